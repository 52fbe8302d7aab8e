"""Objects as classes that own their handle, with their constructors and
methods; functions; callback interfaces as abstract base classes; and the
runtime exports every callable goes through."""
from __future__ import annotations

from velmora_interface import description as d
from velmora_interface.interface import label

from .data_writer import Written
from .python_names import docstring, identifier
from .type_writer import TypeWriter

# Names the object base class uses; a method of that name gets an underscore.
_RESERVED = {"close", "closed"}

_BLOCKING_NOTE = "Waits for the result on this thread; for programs without an event loop."


def export_name(c: d.Callable) -> str:
    return "_" + d.checksum_symbol(c).split("_checksum_", 1)[1]


def _parameters(c: d.Callable, types: TypeWriter) -> tuple[str, str]:
    """The Python parameter list (without self) and the call's argument list.
    An argument that defaults to absent gets "= None" where Python allows it."""
    params, names = [], []
    for i, a in enumerate(c.args):
        name = identifier(a.name)
        default = " = None" if a.default_absent and all(b.default_absent for b in c.args[i + 1:]) else ""
        params.append(f"{name}: {types.hint(a.type)}{default}")
        names.append(name)
    return ", ".join(params), ", ".join(names)


def _method_name(c: d.Callable) -> str:
    name = identifier(c.name)
    return name + "_" if name in _RESERVED else name


def _doc(c: d.Callable, types: TypeWriter, *more: str) -> str:
    """The callable's docstring, with what it raises and any further notes."""
    raises = f"Raises {types.hint(c.error)} (a subclass per variant) on failure." if c.error else ""
    return "\n\n".join(t for t in (c.doc, raises, *more) if t)


def _callable_defs(c: d.Callable, types: TypeWriter, receiver: str, indent: str) -> str:
    """A method or function and, when asynchronous, its blocking twin."""
    params, args = _parameters(c, types)
    name, exp = _method_name(c), export_name(c)
    returns = types.hint(c.result)
    self_param = "self" if receiver == "self" else ""
    signature = ", ".join(p for p in (self_param, params) if p)
    call_args = ", ".join(a for a in (receiver, args) if a)
    inner = indent + "    "
    if not c.is_async:
        return (f"{indent}def {name}({signature}) -> {returns}:\n{docstring(_doc(c, types), inner)}"
                f"{inner}return {exp}.call({call_args})\n\n")
    blocking_doc = _doc(c, types, _BLOCKING_NOTE)
    return (f"{indent}async def {name}({signature}) -> {returns}:\n{docstring(_doc(c, types), inner)}"
            f"{inner}return await {exp}.call_async({call_args})\n\n"
            f"{indent}def {name}_blocking({signature}) -> {returns}:\n{docstring(blocking_doc, inner)}"
            f"{inner}return {exp}.call_blocking({call_args})\n\n")


def _constructor_def(c: d.Callable, obj: d.Object, types: TypeWriter) -> str:
    params, args = _parameters(c, types)
    exp = export_name(c)
    call_args = ", ".join(a for a in ("None", args) if a)
    if c.name == "new":  # the object's plain constructor is its __init__
        signature = ", ".join(p for p in ("self", params) if p)
        return (f"    def __init__({signature}) -> None:\n{docstring(_doc(c, types), '        ')}"
                f"        self._take_over({exp}.call({call_args}))\n\n")
    signature = ", ".join(p for p in ("cls", params) if p)
    return (f"    @classmethod\n    def {identifier(c.name)}({signature}) -> {types.hint(c.result)}:\n"
            f"{docstring(_doc(c, types), '        ')}        return {exp}.call({call_args})\n\n")


def write_object(obj: d.Object, callables: list[d.Callable], types: TypeWriter, frame: str) -> Written:
    body = ""
    for c in callables:
        if c.object == obj.name and c.kind == d.CONSTRUCTOR:
            body += _constructor_def(c, obj, types)
    for c in callables:
        if c.object == obj.name and c.kind == d.METHOD:
            body += _callable_defs(c, types, "self", "    ")
    doc = docstring(obj.doc, "    ")
    classes = f"# {obj.module}\nclass {obj.name}(_rt.LibraryObject):\n{doc}\n{body or '    pass'}\n\n".replace("\n\n\n\n", "\n\n\n")
    lower = obj.name.lower()
    contents = (f"{obj.name}._bind({frame}, {d.object_symbol(obj.component, 'clone', lower)!r}, "
                f"{d.object_symbol(obj.component, 'free', lower)!r})\n")
    return Written(classes, f"{obj.name}._codec = _w.ObjectCodec({obj.name})\n", contents, [obj.name])


def write_function(c: d.Callable, types: TypeWriter) -> Written:
    return Written(f"# {c.module}\n{_callable_defs(c, types, 'None', '')}\n", public=[identifier(c.name)])


def write_callback_interface(iface: d.Object, method: d.Callable, types: TypeWriter, frame: str) -> Written:
    params, _ = _parameters(method, types)
    signature = ", ".join(p for p in ("self", params) if p)
    kind = "async def" if method.is_async else "def"
    name = identifier(method.name)
    error = f"Raise {types.hint(method.error)} to report a declared failure." if method.error else ""
    mdoc = "\n\n".join(t for t in (method.doc, error) if t)
    classes = (f"# {iface.module}\nclass {iface.name}(_abc.ABC):\n{docstring(iface.doc, '    ')}\n"
               f"    @_abc.abstractmethod\n    {kind} {name}({signature}) -> {types.hint(method.result)}:\n"
               f"{docstring(mdoc, '        ')}        raise NotImplementedError\n\n\n")
    args = "".join(f"({identifier(a.name)!r}, {types.codec(a.type)}), " for a in method.args)
    register = d.object_symbol(iface.component, "init_callback_vtable", iface.name)
    contents = (f"{iface.name}._codec.binding = _rt.CallbackInterface(\n    {frame}, {iface.name}, {register!r}, "
                f"{name!r}, ({args}),\n    {types.optional_codec(method.result)}, "
                f"{types.optional_codec(method.error)})\n")
    return Written(classes, f"{iface.name}._codec = _w.CallbackCodec({iface.name})\n", contents, [iface.name])


def write_export(c: d.Callable, types: TypeWriter, frame: str) -> str:
    """The runtime export a callable's Python definitions call."""
    args = "".join(f"({identifier(a.name)!r}, {types.codec(a.type)}), " for a in c.args)
    receiver = c.kind in (d.METHOD, d.CALLBACK_METHOD)
    return (f"{export_name(c)} = _rt.Export(\n    {frame}, {d.export_symbol(c)!r},\n    {label(c)!r}, ({args}),\n"
            f"    result={types.optional_codec(c.result)}, error={types.optional_codec(c.error)}, "
            f"receiver={receiver}, is_async={c.is_async})\n")
