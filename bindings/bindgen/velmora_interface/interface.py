"""The whole interface of a built library: every description decoded, grouped
by component, and checked against the functions the library exports."""
from __future__ import annotations

import re
from dataclasses import dataclass, field

from . import description as d
from .elf_symbols import SharedObject

# The calling contract every binding's runtime implements (buffers, status
# codes, handles, futures); a library of another contract is refused at load.
CONTRACT_VERSION = 30

_CALLABLE_EXPORT = re.compile(r"^bind_(.+?)_(fn|checksum)_(constructor|method|func)_")


@dataclass
class Component:
    name: str
    foreign_module: str
    callables: list[d.Callable] = field(default_factory=list)
    records: list[d.Record] = field(default_factory=list)
    enums: list[d.Enum] = field(default_factory=list)
    objects: list[d.Object] = field(default_factory=list)
    callback_interfaces: list[d.Object] = field(default_factory=list)


@dataclass
class Interface:
    library: str
    components: dict[str, Component]
    descriptions: dict[str, bytes]  # meta symbol -> description bytes
    items: dict[str, d.Item]  # meta symbol -> decoded item
    problems: list[str]

    def checksums(self) -> dict[str, int]:
        """checksum symbol -> the checksum of its callable's description."""
        return {d.checksum_symbol(item): d.checksum(self.descriptions[symbol])
                for symbol, item in self.items.items() if isinstance(item, d.Callable)}

    def expected_checksums(self, component: Component,
                           checksums: dict[str, int] | None = None) -> dict[str, tuple[int, str]]:
        """checksum symbol -> (value, label) of every callable of component,
        which a binding checks at load; checksums defaults to the library's own."""
        checksums = checksums if checksums is not None else self.checksums()
        return {d.checksum_symbol(c): (checksums[d.checksum_symbol(c)], label(c)) for c in by_place(component.callables)}

    def find(self, component: str, name: str):
        """The record, enum, object or callback interface of that name."""
        c = self.components[component]
        for item in (*c.records, *c.enums, *c.objects, *c.callback_interfaces):
            if item.name == name:
                return item
        raise KeyError(f"{component}::{name}")


def by_place(items):
    """Items in the order every writer emits them: by module, then name."""
    return sorted(items, key=lambda i: (i.module, i.name))


def label(c: d.Callable) -> str:
    """How messages name a callable: "VelmoraClient.list_pools", "pool_display_status"."""
    return f"{c.object}.{c.name}" if c.object else c.name


def callback_method(component: Component, iface: d.Object) -> d.Callable:
    """The one method of a callback interface."""
    return next(c for c in component.callables if c.kind == d.CALLBACK_METHOD and c.object == iface.name)


def read_interface(path: str) -> Interface:
    so = SharedObject(path)
    descriptions = {n: so.data(n) for n in sorted(so.symbols) if n.startswith("BIND_META_")}
    items: dict[str, d.Item] = {}
    problems: list[str] = []
    for symbol, data in descriptions.items():
        try:
            item = d.decode(data)
        except d.DescriptionError as e:
            problems.append(f"{symbol}: {e}")
            continue
        if d.meta_symbol(item) != symbol:
            problems.append(f"{symbol} describes an item whose symbol would be {d.meta_symbol(item)}")
        items[symbol] = item

    components = {i.component: Component(i.component, i.foreign_module)
                  for i in items.values() if isinstance(i, d.Namespace)}
    for symbol, item in items.items():
        if isinstance(item, d.Namespace):
            continue
        c = components.get(item.component)
        if c is None:
            problems.append(f"{symbol} belongs to {item.component}, which has no namespace item")
        elif isinstance(item, d.Callable):
            c.callables.append(item)
        elif isinstance(item, d.Record):
            c.records.append(item)
        elif isinstance(item, d.Enum):
            c.enums.append(item)
        elif item.kind == d.OBJECT_ITEM:
            c.objects.append(item)
        else:
            c.callback_interfaces.append(item)

    interface = Interface(path, components, descriptions, items, problems)
    _check_exports(interface, so.functions())
    _check_references(interface)
    return interface


def _check_exports(interface: Interface, functions: set[str]) -> None:
    """Every described callable is exported with its checksum, and every
    exported callable or checksum is described."""
    expected = set()
    for item in interface.items.values():
        if isinstance(item, d.Callable):
            expected |= {d.export_symbol(item), d.checksum_symbol(item)}
    for name in sorted(expected - functions):
        interface.problems.append(f"{name} is described but not exported")
    for name in sorted(functions - expected):
        m = _CALLABLE_EXPORT.match(name)
        if m and m.group(1) in interface.components:
            interface.problems.append(f"{name} is exported but has no description")


def _check_references(interface: Interface) -> None:
    """Every type names an item that is described, of the right kind."""
    kinds = {d.RECORD: (d.Record,), d.ENUM: (d.Enum,), d.OBJECT: (d.Object,), d.CALLBACK: (d.Object,)}

    def visit(t, where):
        if t is None:
            return
        if t.code in d.NAMED:
            try:
                found = interface.find(t.component, t.name)
            except KeyError:
                interface.problems.append(f"{where} refers to {t.module}::{t.name}, which is not described")
                return
            wanted = {d.OBJECT: d.OBJECT_ITEM, d.CALLBACK: d.CALLBACK_INTERFACE}.get(t.code)
            if not isinstance(found, kinds[t.code]) or (wanted is not None and found.kind != wanted):
                interface.problems.append(f"{where} refers to {t.name} as type code {t.code}")
        for inner in t.inner:
            visit(inner, where)

    for symbol, item in interface.items.items():
        if isinstance(item, d.Callable):
            for a in item.args:
                visit(a.type, symbol)
            visit(item.returns, symbol)
        elif isinstance(item, d.Record):
            for f in item.fields:
                visit(f.type, symbol)
        elif isinstance(item, d.Enum):
            for v in item.variants:
                for f in v.fields:
                    visit(f.type, symbol)
