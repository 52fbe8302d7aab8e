"""Types as TypeScript declarations and as codec expressions of the runtime."""
from __future__ import annotations

from velmora_interface import description as d
from velmora_interface.generator import ComponentTypes, module_alias

_PRIMITIVES = {d.U8: ("number", "w.U8"), d.U16: ("number", "w.U16"), d.U32: ("number", "w.U32"),
               d.U64: ("number", "w.U64"), d.BOOL: ("boolean", "w.BOOL"), d.STRING: ("string", "w.STRING")}


class TypeWriter(ComponentTypes):
    def _named(self, t: d.Type, codec: bool) -> str:
        if t.component == self.component:
            return f"codecs.{t.name}" if codec else t.name
        self.imported.add(t.component)
        alias = module_alias(self.foreign_modules[t.component])
        return f"{alias}._codecs.{t.name}" if codec else f"{alias}.{t.name}"

    def declared(self, t: d.Type | None, reading: bool = False) -> str:
        """The TypeScript type; reading: as the library returns it (a Buffer
        for bytes, which callers may pass as any Uint8Array)."""
        if t is None:
            return "void"
        if t.code in _PRIMITIVES:
            return _PRIMITIVES[t.code][0]
        if t.code == d.SEQUENCE and t.inner[0].code == d.U8:
            return "Buffer" if reading else "Uint8Array"
        if t.code == d.OPTIONAL:
            return f"{self.declared(t.inner[0], reading)} | undefined"
        if t.code == d.SEQUENCE:
            inner = self.declared(t.inner[0], reading)
            return f"({inner})[]" if " " in inner else f"{inner}[]"
        if t.code == d.MAP:
            key, value = (self.declared(i, reading) for i in t.inner)
            return f"Record<string, {value}>" if t.inner[0].code == d.STRING else f"Map<{key}, {value}>"
        if t.code in d.NAMED:
            return self._named(t, codec=False)
        raise ValueError(f"no TypeScript form for type code {t.code}")

    def codec(self, t: d.Type | None) -> str:
        if t is None:
            return "null"
        if t.code in _PRIMITIVES:
            return _PRIMITIVES[t.code][1]
        if t.code == d.SEQUENCE and t.inner[0].code == d.U8:
            return "w.BYTES"
        if t.code == d.OPTIONAL:
            return f"new w.Optional({self.codec(t.inner[0])})"
        if t.code == d.SEQUENCE:
            return f"new w.Sequence({self.codec(t.inner[0])})"
        if t.code == d.MAP:
            return f"new w.MapCodec({self.codec(t.inner[0])}, {self.codec(t.inner[1])})"
        if t.code in d.NAMED:
            return self._named(t, codec=True)
        raise ValueError(f"no codec for type code {t.code}")
