"""The interface-description bytes of the library's BIND_META_ symbols: the
model they describe, a strict decoder, the encoder that writes the same bytes
back, the checksum of a callable and the names of the symbols of an item."""
from __future__ import annotations

import struct
from dataclasses import dataclass
from typing import Optional, Union

# Type codes.
U8, U16, U32, U64, BOOL, STRING = 0, 1, 2, 3, 10, 11
OPTIONAL, RECORD, ENUM, OBJECT, SEQUENCE, MAP, RESULT, CALLBACK = 12, 13, 14, 16, 17, 18, 23, 25
NONE = 255
PRIMITIVES = {U8, U16, U32, U64, BOOL, STRING}
NAMED = {RECORD, ENUM, OBJECT, CALLBACK}

# Item kinds.
FUNCTION, METHOD, RECORD_ITEM, ENUM_ITEM, OBJECT_ITEM = 0, 1, 2, 3, 4
NAMESPACE_ITEM, CONSTRUCTOR, CALLBACK_METHOD, CALLBACK_INTERFACE = 6, 7, 10, 13
CALLABLE_KINDS = {FUNCTION, METHOD, CONSTRUCTOR, CALLBACK_METHOD}


class DescriptionError(ValueError):
    """Bytes that are not a description this decoder understands."""


@dataclass(frozen=True)
class Type:
    """A type: a code and, by code, its inner types or the named item."""
    code: int
    inner: tuple[Optional["Type"], ...] = ()  # optional/sequence: (T,); map: (K, V); result: (ok or None, err)
    module: str = ""
    name: str = ""

    @property
    def component(self) -> str:
        return self.module.split("::")[0]


@dataclass(frozen=True)
class Argument:
    name: str
    type: Type
    default_absent: bool = False
    doc: str = ""  # record fields carry one; arguments do not


@dataclass(frozen=True)
class Variant:
    name: str
    fields: tuple[Argument, ...]
    doc: str


@dataclass(frozen=True)
class Callable:
    kind: int
    module: str
    object: str  # receiver or constructed object; "" for functions
    name: str
    is_async: bool
    args: tuple[Argument, ...]
    returns: Optional[Type]  # None: no result; a RESULT type when it can fail
    doc: str

    @property
    def component(self) -> str:
        return self.module.split("::")[0]

    @property
    def result(self) -> Optional[Type]:
        r = self.returns
        return r.inner[0] if r is not None and r.code == RESULT else r

    @property
    def error(self) -> Optional[Type]:
        r = self.returns
        return r.inner[1] if r is not None and r.code == RESULT else None


@dataclass(frozen=True)
class Record:
    module: str
    name: str
    fields: tuple[Argument, ...]
    doc: str
    kind: int = RECORD_ITEM

    @property
    def component(self) -> str:
        return self.module.split("::")[0]


@dataclass(frozen=True)
class Enum:
    module: str
    name: str
    is_error: bool
    variants: tuple[Variant, ...]
    doc: str
    kind: int = ENUM_ITEM

    @property
    def component(self) -> str:
        return self.module.split("::")[0]


@dataclass(frozen=True)
class Object:
    """An object (kind 4) or a callback interface (kind 13)."""
    kind: int
    module: str
    name: str
    doc: str

    @property
    def component(self) -> str:
        return self.module.split("::")[0]


@dataclass(frozen=True)
class Namespace:
    component: str
    foreign_module: str
    kind: int = NAMESPACE_ITEM


Item = Union[Callable, Record, Enum, Object, Namespace]


# ---- decoding ----

class _Reader:
    def __init__(self, data: bytes):
        self.data, self.at = data, 0

    def u8(self) -> int:
        if self.at >= len(self.data):
            raise DescriptionError(f"description ends early at byte {self.at}")
        self.at += 1
        return self.data[self.at - 1]

    def text(self, n: int) -> str:
        if self.at + n > len(self.data):
            raise DescriptionError(f"description ends inside a text at byte {self.at}")
        raw = self.data[self.at:self.at + n]
        self.at += n
        try:
            return raw.decode()
        except UnicodeDecodeError as e:
            raise DescriptionError(f"text at byte {self.at - n} is not UTF-8: {e}") from None

    def name(self) -> str:
        return self.text(self.u8())

    def docstring(self) -> str:
        low = self.u8()
        return self.text(low | self.u8() << 8)

    def expect(self, value: int, what: str) -> None:
        got = self.u8()
        if got != value:
            raise DescriptionError(f"{what}: expected {value}, got {got} at byte {self.at - 1}")

    def type(self, allow_none: bool = False) -> Optional[Type]:
        code = self.u8()
        if code in PRIMITIVES:
            return Type(code)
        if code in (OPTIONAL, SEQUENCE):
            return Type(code, (self.type(),))
        if code == MAP:
            return Type(code, (self.type(), self.type()))
        if code in NAMED:
            return Type(code, module=self.name(), name=self.name())
        if code == RESULT:
            return Type(code, (self.type(allow_none=True), self.type()))
        if code == NONE and allow_none:
            return None
        raise DescriptionError(f"unknown type code {code} at byte {self.at - 1}")

    def default(self) -> bool:
        tag = self.u8()
        if tag == 0:
            return False
        if tag == 1 and self.u8() == 1 and self.u8() == 4:
            return True
        raise DescriptionError(f"unknown default at byte {self.at - 1}")

    def arguments(self) -> tuple[Argument, ...]:
        return tuple(Argument(self.name(), self.type(), self.default()) for _ in range(self.u8()))

    def fields(self) -> tuple[Argument, ...]:
        return tuple(Argument(self.name(), self.type(), self.default(), self.docstring()) for _ in range(self.u8()))

    def variant(self) -> Variant:
        name = self.name()
        self.expect(0, f"discriminant flag of variant {name}")
        return Variant(name, self.fields(), self.docstring())


def decode(data: bytes) -> Item:
    """The item described by data; every byte must belong to it."""
    r = _Reader(bytes(data))
    kind = r.u8()
    if kind == NAMESPACE_ITEM:
        item: Item = Namespace(r.name(), r.name())
    elif kind in CALLABLE_KINDS:
        module = r.name()
        obj = r.name() if kind != FUNCTION else ""
        if kind == CALLBACK_METHOD:
            for _ in range(4):
                r.expect(0, "method index")
        name = r.name()
        is_async = r.u8()
        if is_async not in (0, 1):
            raise DescriptionError(f"asynchronous flag {is_async} of {name}")
        args = r.arguments()
        item = Callable(kind, module, obj, name, bool(is_async), args, r.type(allow_none=True), r.docstring())
    elif kind == RECORD_ITEM:
        item = Record(r.name(), r.name(), r.fields(), r.docstring())
    elif kind == ENUM_ITEM:
        module, name = r.name(), r.name()
        shape = r.u8()
        if shape not in (0, 1):
            raise DescriptionError(f"enum shape {shape} of {name}")
        r.expect(0, f"discriminant type of {name}")
        variants = tuple(r.variant() for _ in range(r.u8()))
        r.expect(0, f"non-exhaustive flag of {name}")
        item = Enum(module, name, shape == 1, variants, r.docstring())
    elif kind in (OBJECT_ITEM, CALLBACK_INTERFACE):
        item = Object(kind, r.name(), r.name(), r.docstring())
    else:
        raise DescriptionError(f"unknown item kind {kind}")
    if r.at != len(r.data):
        raise DescriptionError(f"{len(r.data) - r.at} bytes left after the item")
    return item


# ---- encoding: the exact inverse of decode ----

class _Writer:
    def __init__(self):
        self.out = bytearray()

    def u8(self, v: int) -> None:
        self.out.append(v)

    def name(self, text: str) -> None:
        raw = text.encode()
        if len(raw) > 255:
            raise DescriptionError(f"name longer than 255 bytes: {text[:40]}...")
        self.out += bytes([len(raw)]) + raw

    def docstring(self, text: str) -> None:
        raw = text.encode()
        if len(raw) > 0xFFFF:
            raise DescriptionError("docstring longer than 65535 bytes")
        self.out += struct.pack("<H", len(raw)) + raw

    def type(self, t: Optional[Type]) -> None:
        if t is None:
            self.u8(NONE)
            return
        self.u8(t.code)
        if t.code in NAMED:
            self.name(t.module)
            self.name(t.name)
        for inner in t.inner:
            self.type(inner)

    def fields(self, fields: tuple[Argument, ...], with_doc: bool) -> None:
        self.u8(len(fields))
        for f in fields:
            self.name(f.name)
            self.type(f.type)
            self.out += b"\x01\x01\x04" if f.default_absent else b"\x00"
            if with_doc:
                self.docstring(f.doc)


def encode(item: Item) -> bytes:
    w = _Writer()
    w.u8(item.kind)
    if isinstance(item, Namespace):
        w.name(item.component)
        w.name(item.foreign_module)
    elif isinstance(item, Callable):
        w.name(item.module)
        if item.kind != FUNCTION:
            w.name(item.object)
        if item.kind == CALLBACK_METHOD:
            w.out += bytes(4)
        w.name(item.name)
        w.u8(int(item.is_async))
        w.fields(item.args, with_doc=False)
        w.type(item.returns)
        w.docstring(item.doc)
    elif isinstance(item, Record):
        w.name(item.module)
        w.name(item.name)
        w.fields(item.fields, with_doc=True)
        w.docstring(item.doc)
    elif isinstance(item, Enum):
        w.name(item.module)
        w.name(item.name)
        w.out += bytes([int(item.is_error), 0, len(item.variants)])
        for v in item.variants:
            w.name(v.name)
            w.u8(0)
            w.fields(v.fields, with_doc=True)
            w.docstring(v.doc)
        w.u8(0)
        w.docstring(item.doc)
    else:
        w.name(item.module)
        w.name(item.name)
        w.docstring(item.doc)
    return bytes(w.out)


def checksum(data: bytes) -> int:
    """FNV-1a 64 of the description bytes, folded to 16 bits."""
    h = 0xCBF29CE484222325
    for b in data:
        h = ((h ^ b) * 0x100000001B3) & 0xFFFFFFFFFFFFFFFF
    return (h ^ (h >> 16) ^ (h >> 32) ^ (h >> 48)) & 0xFFFF


# ---- symbol names ----

_META_KIND = {FUNCTION: "FUNC", METHOD: "METHOD", CALLBACK_METHOD: "METHOD", CONSTRUCTOR: "CONSTRUCTOR",
              RECORD_ITEM: "RECORD", OBJECT_ITEM: "INTERFACE", CALLBACK_INTERFACE: "INTERFACE"}


def _callable_suffix(c: Callable) -> str:
    """"constructor_velmoraclient_connect", "method_x_y" or "func_z"."""
    family = {FUNCTION: "func", CONSTRUCTOR: "constructor"}.get(c.kind, "method")
    if c.kind == FUNCTION:
        return f"{family}_{c.name}"
    return f"{family}_{c.object.lower()}_{c.name}"


def meta_symbol(item: Item) -> str:
    """The name of the data symbol that holds item's description."""
    if isinstance(item, Namespace):
        return "BIND_META_NAMESPACE_" + item.foreign_module.upper()
    if isinstance(item, Enum):
        kind = "ERROR" if item.is_error else "ENUM"
    else:
        kind = _META_KIND[item.kind]
    names = item.name
    if isinstance(item, Callable) and item.kind != FUNCTION:
        names = f"{item.object}_{item.name}"
    return f"BIND_META_{item.component.upper()}_{kind}_{names.upper()}"


def export_symbol(c: Callable) -> str:
    """The exported function that runs the callable."""
    return f"bind_{c.component}_fn_{_callable_suffix(c)}"


def checksum_symbol(c: Callable) -> str:
    return f"bind_{c.component}_checksum_{_callable_suffix(c)}"


def object_symbol(component: str, family: str, obj: str) -> str:
    """clone, free or init_callback_vtable of an object or callback interface."""
    return f"bind_{component}_fn_{family}_{obj.lower()}"
