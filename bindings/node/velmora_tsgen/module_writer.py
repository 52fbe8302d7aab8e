"""One generated CommonJS module and its declarations per component of the
library, and the package entry points that gather them."""
from __future__ import annotations

from velmora_interface import description as d
from velmora_interface.interface import CONTRACT_VERSION, Component, Interface, by_place, callback_method

from .data_writer import Written, write_enum, write_record
from .names import literal
from .object_writer import write_callback_interface, write_export, write_function, write_object
from .type_writer import TypeWriter, module_alias

_GENERATED = "Generated from the library's interface description by bindings/node/generate.py; do not edit."


def _parts(component: Component, types: TypeWriter) -> list[Written]:
    parts: list[Written] = []
    parts += [write_enum(e, types) for e in by_place(component.enums)]
    parts += [write_record(r, types) for r in by_place(component.records)]
    parts += [write_object(o, component.callables, types) for o in by_place(component.objects)]
    parts += [write_callback_interface(i, callback_method(component, i), types)
              for i in by_place(component.callback_interfaces)]
    parts += [write_function(f, types) for f in by_place(c for c in component.callables if c.kind == d.FUNCTION)]
    return parts


def write_module(interface: Interface, component: Component, library_path: str,
                 checksums: dict[str, int] | None = None) -> tuple[str, str]:
    """The JS source and the declarations of component's module."""
    foreign = {c.name: c.foreign_module for c in interface.components.values()}
    types = TypeWriter(component.name, foreign)
    parts = _parts(component, types)
    # Callback-interface methods are only ever called by the library.
    exports = [write_export(c, types) for c in by_place(component.callables) if c.kind != d.CALLBACK_METHOD]
    expected = interface.expected_checksums(component, checksums)
    public = sorted(n for p in parts for n in p.public)
    imported = sorted(types.imported)
    requires = "".join(f"const {module_alias(foreign[c])} = require('./{foreign[c]}.cjs');\n" for c in imported)
    js = "".join([
        f"'use strict';\n// The {component.name} component of the Velmora SDK library.\n// {_GENERATED}\n"
        f"// The library is loaded from $VELMORA_SDK_LIBRARY, else from LIBRARY_PATH.\n",
        "const rt = require('./runtime/index.cjs');\nconst w = rt.wire;\n", requires, "\n",
        f"const LIBRARY_PATH = {literal(library_path)};\nconst CONTRACT_VERSION = {CONTRACT_VERSION};\n",
        f"const FRAME = rt.frame(LIBRARY_PATH, {literal(component.name)}, {literal(component.foreign_module)});\n",
        "FRAME.checkLibrary(CONTRACT_VERSION, {\n",
        "".join(f"  {s}: [0x{v:04x}, {literal(lbl)}],\n" for s, (v, lbl) in expected.items()),
        "});\n\n",
        "".join(p.classes for p in parts),
        "// Codecs, once every class exists.\nconst codecs = {};\n",
        "".join(p.codecs for p in parts), "\n",
        "".join(p.contents for p in parts if "CallbackInterface" not in p.contents), "\n",
        "".join(exports), "\n",
        "// The callback tables, registered with the library before any implementation is handed over.\n",
        "".join(p.contents for p in parts if "CallbackInterface" in p.contents), "\n",
        "module.exports = {\n", "".join(f"  {n},\n" for n in public), "};\n",
        "Object.defineProperty(module.exports, '_codecs', { value: codecs });\n",
    ])
    type_imports = "".join(f"import type * as {module_alias(foreign[c])} from './{foreign[c]}';\n" for c in imported)
    dts = "".join([
        f"// The {component.name} component of the Velmora SDK library.\n// {_GENERATED}\n",
        "import { CallOptions, CallbackOptions, ErrorEnum, LibraryObject } from './runtime';\n", type_imports, "\n",
        "".join(p.declarations for p in parts),
    ])
    return js, dts


def write_entry_points(interface: Interface, extras: list[str]) -> dict[str, str]:
    """index.cjs, index.mjs and index.d.ts: every component's names, the
    runtime's public classes and the hand-written modules in extras."""
    modules = [c.foreign_module for c in sorted(interface.components.values(), key=lambda c: c.name, reverse=True)]
    runtime_names = ["VelmoraError", "InternalError", "LiftError", "CallCancelledError", "ObjectClosedError"]
    cjs = (f"'use strict';\n// The package's CommonJS entry point. {_GENERATED}\n"
           "const rt = require('./runtime/index.cjs');\n"
           "module.exports = {\n"
           + "".join(f"  ...require('./{m}.cjs'),\n" for m in modules + extras)
           + "".join(f"  {n}: rt.{n},\n" for n in runtime_names) + "};\n")
    foreign = {c.name: c.foreign_module for c in interface.components.values()}
    names = list(runtime_names)
    for c in interface.components.values():
        names += [n for p in _parts(c, TypeWriter(c.name, foreign)) for n in p.public]
    names += [n for extra in extras for n in _EXTRA_EXPORTS.get(extra, [])]
    duplicated = sorted({n for n in names if names.count(n) > 1})
    if duplicated:
        raise SystemExit(f"names exported by more than one module: {', '.join(duplicated)}")
    mjs = (f"// The package's ES module entry point: the CommonJS one, so both share one state. {_GENERATED}\n"
           "import sdk from './index.cjs';\n\n"
           f"export const {{\n{''.join(f'  {n},{chr(10)}' for n in sorted(names))}}} = sdk;\n")
    dts = (f"// {_GENERATED}\n"
           + "".join(f"export * from './{m}';\n" for m in modules + extras)
           + f"export {{ {', '.join(runtime_names)}, CallOptions, CallbackOptions }} from './runtime';\n")
    return {"index.cjs": cjs, "index.mjs": mjs, "index.d.ts": dts}


# What the hand-written modules beside the generated ones export.
_EXTRA_EXPORTS = {"lease": ["Lease"]}

