"""Types as Python type hints and as codec expressions of the runtime."""
from __future__ import annotations

from velmora_interface import description as d
from velmora_interface.generator import ComponentTypes, module_alias

HINT, CODEC = 0, 1

_PRIMITIVES = {d.U8: ("int", "_w.U8"), d.U16: ("int", "_w.U16"), d.U32: ("int", "_w.U32"), d.U64: ("int", "_w.U64"),
               d.BOOL: ("bool", "_w.BOOL"), d.STRING: ("str", "_w.STRING")}
_BYTES = ("bytes", "_w.BYTES")  # a sequence of u8
_CONTAINERS = {d.OPTIONAL: ("{0} | None", "_w.Optional({0})"), d.SEQUENCE: ("list[{0}]", "_w.Sequence({0})"),
               d.MAP: ("dict[{0}, {1}]", "_w.Map({0}, {1})")}


class TypeWriter(ComponentTypes):
    def qualified(self, t: d.Type) -> str:
        if t.component == self.component:
            return t.name
        self.imported.add(t.component)
        return f"{module_alias(self.foreign_modules[t.component])}.{t.name}"

    def _render(self, t: d.Type, form: int) -> str:
        if t.code in _PRIMITIVES:
            return _PRIMITIVES[t.code][form]
        if t.code == d.SEQUENCE and t.inner[0].code == d.U8:
            return _BYTES[form]
        if t.code in _CONTAINERS:
            return _CONTAINERS[t.code][form].format(*(self._render(i, form) for i in t.inner))
        if t.code in d.NAMED:
            return self.qualified(t) + ("._codec" if form == CODEC else "")
        raise ValueError(f"no Python form for type code {t.code}")

    def hint(self, t: d.Type | None) -> str:
        return "None" if t is None else self._render(t, HINT)

    def codec(self, t: d.Type) -> str:
        return self._render(t, CODEC)

    def optional_codec(self, t: d.Type | None) -> str:
        return "None" if t is None else self.codec(t)
