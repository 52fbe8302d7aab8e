"""Records as interfaces of plain objects, plain enums as string-literal
unions, error enums as Error classes with one subclass per variant."""
from __future__ import annotations

from dataclasses import dataclass, field

from velmora_interface import description as d

from .names import camel, jsdoc, literal
from .type_writer import TypeWriter

# Properties every Error has; a field of that name gets a trailing underscore.
_ERROR_PROPERTIES = {"name", "message", "stack", "cause"}


@dataclass
class Written:
    """Code for one item: its JS class, the creation of its codec, the codec's
    contents (set once every codec of the module exists), and its declaration."""
    classes: str = ""
    codecs: str = ""
    contents: str = ""
    declarations: str = ""
    public: list[str] = field(default_factory=list)


def field_names(fields: tuple[d.Argument, ...], avoid: set[str] = frozenset()) -> list[str]:
    return [camel(f.name) + ("_" if camel(f.name) in avoid else "") for f in fields]


def _is_optional(f: d.Argument) -> bool:
    return f.type.code == d.OPTIONAL or f.default_absent


def field_codecs(fields: tuple[d.Argument, ...], names: list[str], types: TypeWriter) -> str:
    entries = ", ".join(f"[{literal(n)}, {types.codec(f.type)}, {'true' if _is_optional(f) else 'false'}]"
                        for n, f in zip(names, fields))
    return f"[{entries}]"


def _members(fields: tuple[d.Argument, ...], names: list[str], types: TypeWriter, indent: str,
             readonly: bool = False) -> str:
    out = []
    for n, f in zip(names, fields):
        t = f.type.inner[0] if f.type.code == d.OPTIONAL else f.type
        mark = "?" if _is_optional(f) else ""
        out.append(f"{jsdoc(f.doc, indent)}{indent}{'readonly ' if readonly else ''}{n}{mark}: {types.declared(t, reading=readonly)};\n")
    return "".join(out)


def write_record(r: d.Record, types: TypeWriter) -> Written:
    names = field_names(r.fields)
    declarations = (f"{jsdoc(r.doc, '')}export interface {r.name} {{\n"
                    f"{_members(r.fields, names, types, '  ')}}}\n\n")
    return Written(codecs=f"codecs.{r.name} = new w.RecordCodec({literal(r.name)});\n",
                   contents=f"codecs.{r.name}.fields = {field_codecs(r.fields, names, types)};\n",
                   declarations=declarations)


def write_enum(e: d.Enum, types: TypeWriter) -> Written:
    if e.is_error:
        return _write_error(e, types)
    names = [v.name for v in e.variants]
    listed = "\n".join(f"  {v.name}: {v.doc}" for v in e.variants if v.doc)
    doc = jsdoc("\n\n".join(t for t in (e.doc, listed) if t), "")
    union = " | ".join(literal(n) for n in names)
    return Written(codecs=f"codecs.{e.name} = new w.EnumCodec({literal(e.name)}, {literal(names)});\n",
                   declarations=f"{doc}export type {e.name} = {union};\n\n")


def _write_error(e: d.Enum, types: TypeWriter) -> Written:
    classes = f"// {e.module}\nclass {e.name} extends rt.ErrorEnum {{}}\n"
    variants, declared = [], []
    for v in e.variants:
        names = field_names(v.fields, _ERROR_PROPERTIES)
        classes += f"rt.variant({e.name}, {literal(v.name)}, {literal(names)});\n"
        variants.append(f"[{e.name}.{v.name}, {field_codecs(v.fields, names, types)}]")
        fields = _members(v.fields, names, types, "      ")
        shape = f"{{\n{fields}    }}" if v.fields else "{}"
        arg = f"fields: {shape}" if v.fields else "fields?: {}"
        declared.append(f"{jsdoc(v.doc, '  ')}  class {v.name} extends {e.name} {{\n"
                        f"    constructor({arg});\n{_members(v.fields, names, types, '    ', readonly=True)}  }}\n")
    doc = jsdoc(e.doc + ("\n\n" if e.doc else "") + "Thrown as one of its variants: "
                + ", ".join(f"{e.name}.{v.name}" for v in e.variants) + ".", "")
    declarations = (f"{doc}export declare abstract class {e.name} extends ErrorEnum {{}}\n"
                    f"export declare namespace {e.name} {{\n{''.join(declared)}}}\n\n")
    return Written(classes=classes + "\n", codecs=f"codecs.{e.name} = new w.ErrorCodec({e.name});\n",
                   contents=f"codecs.{e.name}.variants = [{', '.join(variants)}];\n",
                   declarations=declarations, public=[e.name])
