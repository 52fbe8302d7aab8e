"""Objects as classes that own their handle, with their constructors and
methods; functions; callback interfaces as interfaces a user implements; and
the runtime exports every callable goes through."""
from __future__ import annotations

from velmora_interface import description as d

from .data_writer import Written
from .names import camel, jsdoc, literal, parameter
from .type_writer import TypeWriter

# Names the object base class or every class already has; such a method gets an underscore.
_RESERVED = {"close", "closed", "constructor", "name", "length", "prototype", "call", "apply", "bind"}


def export_name(c: d.Callable) -> str:
    return "E_" + d.checksum_symbol(c).split("_checksum_", 1)[1]


def _method_name(c: d.Callable) -> str:
    name = camel(c.name)
    return name + "_" if name in _RESERVED else name


def _parameters(c: d.Callable, types: TypeWriter, reading: bool = False) -> tuple[list[str], list[str]]:
    """The declared parameters and the JS names. A trailing run of arguments
    that default to absent may be left out."""
    declared, names = [], []
    for i, a in enumerate(c.args):
        name = parameter(a.name)
        omittable = a.default_absent and all(b.default_absent for b in c.args[i + 1:])
        t = a.type.inner[0] if omittable and a.type.code == d.OPTIONAL else a.type
        declared.append(f"{name}{'?' if omittable else ''}: {types.declared(t, reading)}")
        names.append(name)
    return declared, names


def _doc(c: d.Callable, types: TypeWriter) -> str:
    throws = f"Throws {types.declared(c.error)} (a subclass per variant) on failure." if c.error else ""
    aborts = ("Aborting options.signal cancels the operation in the library and rejects with the signal's reason."
              if c.is_async else "")
    return "\n\n".join(t for t in (c.doc, throws, aborts) if t)


def _returns(c: d.Callable, types: TypeWriter) -> str:
    result = types.declared(c.result, reading=True)
    return f"Promise<{result}>" if c.is_async else result


def _method(c: d.Callable, types: TypeWriter, receiver: str, static: bool) -> tuple[str, str]:
    """The JS definition and the declaration of a method or function."""
    declared, names = _parameters(c, types)
    exp = export_name(c)
    name = _method_name(c) if receiver == "this" or static else camel(c.name)
    if c.is_async:
        js_params = ", ".join(names + ["options"])
        body = f"return {exp}.callAsync({receiver}, [{', '.join(names)}], options);"
        declared = declared + ["options?: CallOptions"]
    else:
        js_params = ", ".join(names)
        body = f"return {exp}.call({', '.join([receiver] + names)});"
    signature = f"{name}({', '.join(declared)}): {_returns(c, types)};"
    if receiver == "null" and not static:
        return (f"function {name}({js_params}) {{\n  {body}\n}}\n",
                f"{jsdoc(_doc(c, types), '')}export declare function {signature}\n\n")
    prefix = "static " if static else ""
    return (f"  {prefix}{name}({js_params}) {{\n    {body}\n  }}\n",
            f"{jsdoc(_doc(c, types), '  ')}  {prefix}{signature}\n")


def write_object(obj: d.Object, callables: list[d.Callable], types: TypeWriter) -> Written:
    js, declared = "", ""
    mine = [c for c in callables if c.object == obj.name]
    plain = next((c for c in mine if c.kind == d.CONSTRUCTOR and c.name == "new"), None)
    if plain is not None:  # the object's plain constructor is its JS constructor
        params, names = _parameters(plain, types)
        js += (f"  constructor(...args) {{\n    if (args[0] === rt.ADOPT) super(...args);\n"
               f"    else super(rt.ADOPT, {export_name(plain)}.call(null, ...args)._release());\n  }}\n")
        declared += f"{jsdoc(_doc(plain, types), '  ')}  constructor({', '.join(params)});\n"
    else:
        declared += "  private constructor();\n"
    for c in mine:
        if c.kind == d.CONSTRUCTOR and c is not plain:
            code, decl = _method(c, types, "null", static=True)
            js, declared = js + code, declared + decl
    for c in mine:
        if c.kind == d.METHOD:
            code, decl = _method(c, types, "this", static=False)
            js, declared = js + code, declared + decl
    lower = obj.name.lower()
    contents = (f"{obj.name}._bind(FRAME, {literal(d.object_symbol(obj.component, 'clone', lower))}, "
                f"{literal(d.object_symbol(obj.component, 'free', lower))});\n")
    return Written(classes=f"// {obj.module}\nclass {obj.name} extends rt.LibraryObject {{\n{js}}}\n\n",
                   codecs=f"codecs.{obj.name} = new w.ObjectCodec({obj.name});\n", contents=contents,
                   declarations=(f"{jsdoc(obj.doc, '')}export declare class {obj.name} extends LibraryObject {{\n"
                                 f"{declared}}}\n\n"),
                   public=[obj.name])


def write_function(c: d.Callable, types: TypeWriter) -> Written:
    code, decl = _method(c, types, "null", static=False)
    return Written(classes=f"// {c.module}\n{code}\n", declarations=decl, public=[camel(c.name)])


def write_callback_interface(iface: d.Object, method: d.Callable, types: TypeWriter) -> Written:
    declared, _ = _parameters(method, types, reading=True)
    name = camel(method.name)
    error = (f"Throw a {types.declared(method.error)} variant to report a declared failure; anything else "
             f"reaches the library as an unexpected failure." if method.error else "")
    abandon = "options.signal is aborted when the library no longer waits for the outcome."
    result = types.declared(method.result)
    mdoc = "\n\n".join(t for t in (method.doc, error, abandon) if t)
    declarations = (f"{jsdoc(iface.doc, '')}export interface {iface.name} {{\n{jsdoc(mdoc, '  ')}"
                    f"  {name}({', '.join(declared + ['options: CallbackOptions'])}): Promise<{result}> | {result};\n}}\n\n")
    args = ", ".join(f"[{literal(parameter(a.name))}, {types.codec(a.type)}]" for a in method.args)
    register = d.object_symbol(iface.component, "init_callback_vtable", iface.name)
    contents = (f"codecs.{iface.name}.binding = new rt.CallbackInterface(\n  FRAME, {literal(iface.name)}, "
                f"{literal(register)}, {literal(method.name)}, {literal(name)}, [{args}],\n"
                f"  {types.codec(method.result)}, {types.codec(method.error)});\n")
    return Written(codecs=f"codecs.{iface.name} = new w.CallbackCodec({literal(iface.name)});\n",
                   contents=contents, declarations=declarations)


def js_label(c: d.Callable) -> str:
    """How messages name a callable as JS code calls it: "VelmoraClient.listPools", "new TemplateBuilder"."""
    if c.kind == d.CONSTRUCTOR and c.name == "new":
        return f"new {c.object}"
    return f"{c.object}.{_method_name(c)}" if c.object else camel(c.name)


def write_export(c: d.Callable, types: TypeWriter) -> str:
    """The runtime export a callable's definitions call; its codecs are read on first use."""
    args = ", ".join(f"[{literal(parameter(a.name))}, {types.codec(a.type)}]" for a in c.args)
    receiver = c.kind in (d.METHOD, d.CALLBACK_METHOD)
    error = f"() => {types.codec(c.error)}" if c.error else "null"
    return (f"const {export_name(c)} = new rt.Export(FRAME, {literal(d.export_symbol(c))}, {literal(js_label(c))},\n"
            f"  () => [{args}],\n  {{ result: () => {types.codec(c.result)}, error: {error}, "
            f"receiver: {'true' if receiver else 'false'}, isAsync: {'true' if c.is_async else 'false'} }});\n")
