"""Records as dataclasses, plain enums as Python enums, error enums as
exception classes with one subclass per variant."""
from __future__ import annotations

from dataclasses import dataclass, field

from velmora_interface import description as d

from .python_names import constant, docstring, identifier
from .type_writer import TypeWriter

# Attributes every exception already has; a field of that name is renamed.
_EXCEPTION_ATTRIBUTES = {"args", "with_traceback", "add_note"}


@dataclass
class Written:
    """Code for one item: its class, the creation of its codec, and the
    codec's contents (set once every codec of the module exists)."""
    classes: str = ""
    codecs: str = ""
    contents: str = ""
    public: list[str] = field(default_factory=list)


def _attributes_doc(doc: str, fields: tuple[d.Argument, ...], names: list[str]) -> str:
    documented = [(n, f.doc) for n, f in zip(names, fields) if f.doc]
    if not documented:
        return doc
    lines = [doc, "", "Attributes:"] if doc else ["Attributes:"]
    lines += [f"    {n}: {text}" for n, text in documented]
    return "\n".join(lines)


def _dataclass_fields(fields: tuple[d.Argument, ...], names: list[str], types: TypeWriter) -> str:
    """Fields in declared order. A field that defaults to absent gets "= None";
    where a field without default follows it, it becomes keyword-only so that
    the declared order stays."""
    out = []
    for i, (name, f) in enumerate(zip(names, fields)):
        line = f"    {name}: {types.hint(f.type)}"
        if f.default_absent:
            trailing = all(later.default_absent for later in fields[i + 1:])
            line += " = None" if trailing else " = _dataclasses.field(default=None, kw_only=True)"
        out.append(line + "\n")
    return "".join(out) or "    pass\n"


def _field_codecs(fields: tuple[d.Argument, ...], names: list[str], types: TypeWriter) -> str:
    pairs = "".join(f"({n!r}, {types.codec(f.type)}), " for n, f in zip(names, fields))
    return f"({pairs})"


def write_record(r: d.Record, types: TypeWriter) -> Written:
    names = [identifier(f.name) for f in r.fields]
    doc = _attributes_doc(r.doc, r.fields, names)
    classes = (f"# {r.module}\n@_dataclasses.dataclass\nclass {r.name}:\n{docstring(doc, '    ')}"
               f"{_dataclass_fields(r.fields, names, types)}\n\n")
    return Written(classes, f"{r.name}._codec = _w.RecordCodec({r.name})\n",
                   f"{r.name}._codec.fields = {_field_codecs(r.fields, names, types)}\n", [r.name])


def write_enum(e: d.Enum, types: TypeWriter) -> Written:
    if e.is_error:
        return _write_error(e, types)
    members = [constant(v.name) for v in e.variants]
    doc = _attributes_doc(e.doc, e.variants, members)
    body = "".join(f"    {m} = {number}\n" for number, m in enumerate(members, start=1))
    classes = f"# {e.module}\nclass {e.name}(_enum.Enum):\n{docstring(doc, '    ')}{body}\n\n"
    return Written(classes, f"{e.name}._codec = _w.EnumCodec({e.name})\n", "", [e.name])


def _variant_field_names(v: d.Variant) -> list[str]:
    return [identifier(f.name) + ("_" if f.name in _EXCEPTION_ATTRIBUTES else "") for f in v.fields]


def _write_error(e: d.Enum, types: TypeWriter) -> Written:
    listed = "\n".join(f"    {e.name}.{v.name}" for v in e.variants)
    doc = f"{e.doc}\n\nVariants:\n{listed}" if e.doc else f"Variants:\n{listed}"
    # The variants are attached after the class; declaring them here lets a
    # type checker see them (except SdkError.Status as error: ...).
    hints = "".join(f"    {v.name}: _typing.ClassVar[type[_{e.name}_{v.name}]]\n" for v in e.variants)
    classes = f"# {e.module}\nclass {e.name}(_rt.ErrorEnum):\n{docstring(doc, '    ')}{hints}\n\n"
    variants = []
    for v in e.variants:
        names = _variant_field_names(v)
        private = f"_{e.name}_{v.name}"
        vdoc = _attributes_doc(v.doc, v.fields, names)
        classes += (f"@_dataclasses.dataclass(eq=False, repr=False)\nclass {private}({e.name}):\n"
                    f"{docstring(vdoc, '    ')}{_dataclass_fields(v.fields, names, types)}\n\n"
                    f"_rt.attach_variant({e.name}, {private}, {v.name!r})\n\n\n")
        variants.append(f"({e.name}.{v.name}, {_field_codecs(v.fields, names, types)}), ")
    contents = f"{e.name}._codec.variants = ({''.join(variants)})\n"
    return Written(classes, f"{e.name}._codec = _w.ErrorCodec({e.name})\n", contents, [e.name])
