"""One generated Python module per component of the library."""
from __future__ import annotations

from . import description as d
from .data_writer import Written, write_enum, write_record
from .interface import Component, Interface
from .object_writer import write_callback_interface, write_export, write_function, write_object
from .type_writer import TypeWriter, module_alias

# The calling contract the runtime implements (buffers, status codes, handles, futures).
CONTRACT_VERSION = 30

_FRAME = "_FRAME"


def _by_place(items):
    return sorted(items, key=lambda i: (i.module, i.name))


def _standard_imports(component: Component) -> str:
    """Only what the module's classes use."""
    needed = [("abc", component.callback_interfaces),
              ("dataclasses", component.records or any(e.is_error for e in component.enums)),
              ("enum", any(not e.is_error for e in component.enums)),
              ("typing", any(e.is_error for e in component.enums))]
    return "".join(f"import {name} as _{name}\n" for name, used in needed if used)


def write_module(interface: Interface, component: Component, library_path: str,
                 checksums: dict[str, int] | None = None) -> str:
    """The source of component's module. checksums (checksum symbol ->
    value) defaults to those of the library's own descriptions."""
    checksums = checksums if checksums is not None else interface.checksums()
    foreign = {c.name: c.foreign_module for c in interface.components.values()}
    types = TypeWriter(component.name, foreign)
    parts: list[Written] = []
    parts += [write_enum(e, types) for e in _by_place(component.enums)]
    parts += [write_record(r, types) for r in _by_place(component.records)]
    parts += [write_object(o, component.callables, types, _FRAME) for o in _by_place(component.objects)]
    for iface in _by_place(component.callback_interfaces):
        method = next(c for c in component.callables if c.kind == d.CALLBACK_METHOD and c.object == iface.name)
        parts.append(write_callback_interface(iface, method, types, _FRAME))
    functions = _by_place(c for c in component.callables if c.kind == d.FUNCTION)
    parts += [write_function(f, types) for f in functions]
    # Callback-interface methods are only ever called by the library.
    exports = [write_export(c, types, _FRAME) for c in _by_place(component.callables) if c.kind != d.CALLBACK_METHOD]

    expected = {}
    for c in _by_place(component.callables):
        label = f"{c.object}.{c.name}" if c.object else c.name
        expected[d.checksum_symbol(c)] = (checksums[d.checksum_symbol(c)], label)
    public = sorted(name for p in parts for name in p.public)
    imports = "".join(f"import {foreign[c]} as {module_alias(foreign[c])}\n" for c in sorted(types.imported))

    return "".join([
        f'"""The {component.name} component of the Velmora SDK library.\n\n'
        f"Generated from the library's interface description by bindings/python/generate.py;\n"
        f'do not edit. The library is loaded from ${{VELMORA_SDK_LIBRARY}}, else from LIBRARY_PATH."""\n',
        "from __future__ import annotations\n\n",
        _standard_imports(component), "\n",
        "import velmora_runtime as _rt\nfrom velmora_runtime import wire as _w\n",
        imports, "\n",
        f"LIBRARY_PATH = {library_path!r}\nCONTRACT_VERSION = {CONTRACT_VERSION}\n\n",
        f"{_FRAME} = _rt.Frame(_rt.load_library(LIBRARY_PATH), {component.name!r}, {component.foreign_module!r})\n",
        f"{_FRAME}.check_library(CONTRACT_VERSION, {{\n",
        "".join(f"    {s!r}: ({v:#06x}, {label!r}),\n" for s, (v, label) in expected.items()),
        "})\n\n\n",
        "".join(p.classes for p in parts),
        "# Codecs, once every class exists.\n",
        "".join(p.codecs for p in parts), "\n",
        "".join(p.contents for p in parts if p.contents and "CallbackInterface" not in p.contents), "\n",
        "".join(exports), "\n",
        "# The callback tables, registered with the library before any implementation is handed over.\n",
        "".join(p.contents for p in parts if "CallbackInterface" in p.contents), "\n",
        # The release of the library loaded, where the component can tell it.
        "__version__ = sdk_version()\n\n" if any(f.name == "sdk_version" for f in functions) else "",
        "__all__ = [\n", "".join(f"    {name!r},\n" for name in public), "]\n",
    ])
