"""One generated Python module per component of the library."""
from __future__ import annotations

from velmora_interface import description as d
from velmora_interface.interface import CONTRACT_VERSION, Component, Interface, by_place, callback_method

from .data_writer import Written, write_enum, write_record
from .object_writer import write_callback_interface, write_export, write_function, write_object
from .type_writer import TypeWriter, module_alias

_FRAME = "_FRAME"

# Hand-written conveniences over a generated class: class name -> the runtime
# module whose install(cls) adds them.
_CONVENIENCES = {"VelmoraClient": "velmora_runtime.lease"}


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
    foreign = {c.name: c.foreign_module for c in interface.components.values()}
    types = TypeWriter(component.name, foreign)
    parts: list[Written] = []
    parts += [write_enum(e, types) for e in by_place(component.enums)]
    parts += [write_record(r, types) for r in by_place(component.records)]
    parts += [write_object(o, component.callables, types, _FRAME) for o in by_place(component.objects)]
    for iface in by_place(component.callback_interfaces):
        parts.append(write_callback_interface(iface, callback_method(component, iface), types, _FRAME))
    functions = by_place(c for c in component.callables if c.kind == d.FUNCTION)
    parts += [write_function(f, types) for f in functions]
    # Callback-interface methods are only ever called by the library.
    exports = [write_export(c, types, _FRAME) for c in by_place(component.callables) if c.kind != d.CALLBACK_METHOD]

    expected = interface.expected_checksums(component, checksums)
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
        _conveniences(component),
        "__all__ = [\n", "".join(f"    {name!r},\n" for name in public), "]\n",
    ])


def _conveniences(component: Component) -> str:
    lines = [f"import {_CONVENIENCES[o.name]}  # noqa: E402\n{_CONVENIENCES[o.name]}.install({o.name})\n"
             for o in by_place(component.objects) if o.name in _CONVENIENCES]
    return "".join(lines) + ("\n" if lines else "")
