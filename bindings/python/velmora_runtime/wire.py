"""The byte encoding of values that cross the library boundary: big-endian
integers, 4-byte signed lengths and counts, 1-byte optional tags and booleans,
enums as 1-based 4-byte variant numbers followed by their fields.

A codec writes a Python value into a Writer and reads one from a Reader. The
generated modules compose codecs for their records, enums, errors and objects.
"""
from __future__ import annotations

import struct
from collections.abc import Mapping
from typing import Any, Callable

from .errors import LiftError

MAX_COUNT = 2**31 - 1


class Writer:
    """Encoded bytes, and the references lent to the library while encoding
    them: if the call never happens, release_lent gives them back."""

    def __init__(self) -> None:
        self.out = bytearray()
        self.lent: list[Callable[[], None]] = []

    def release_lent(self) -> None:
        lent, self.lent = self.lent, []
        for release in reversed(lent):
            release()


class Reader:
    def __init__(self, data: bytes) -> None:
        self.data, self.at = data, 0

    def take(self, n: int) -> bytes:
        left = len(self.data) - self.at
        if left < n:
            raise LiftError(f"not enough bytes remaining in buffer ({left} < {n})")
        self.at += n
        return self.data[self.at - n:self.at]

    def unpack(self, fmt: struct.Struct) -> int:
        (value,) = fmt.unpack(self.take(fmt.size))
        return value

    def count(self) -> int:
        n = self.unpack(_I32)
        if n < 0:
            raise LiftError("out of range integral type conversion attempted")
        return n

    def finish(self) -> None:
        left = len(self.data) - self.at
        if left:
            raise LiftError(f"junk data left in buffer after lifting (count: {left})")


_I32 = struct.Struct(">i")


def _count(n: int) -> bytes:
    if n > MAX_COUNT:
        raise ValueError(f"{n} elements or bytes are more than the boundary carries ({MAX_COUNT})")
    return _I32.pack(n)


def _type_name(value: Any) -> str:
    return type(value).__name__


class Codec:
    """Writes and reads one kind of value inside an encoded value."""
    hint = "value"

    def write(self, w: Writer, value: Any) -> None:
        raise NotImplementedError

    def read(self, r: Reader) -> Any:
        raise NotImplementedError

    def encode(self, value: Any) -> Writer:
        w = Writer()
        try:
            self.write(w, value)
        except BaseException:
            w.release_lent()
            raise
        return w

    def decode(self, data: bytes) -> Any:
        """One whole value: every byte must belong to it."""
        r = Reader(data)
        value = self.read(r)
        r.finish()
        return value


class UInt(Codec):
    def __init__(self, bits: int) -> None:
        self.bits = bits
        self.fmt = struct.Struct({8: ">B", 16: ">H", 32: ">I", 64: ">Q"}[bits])
        self.hint = f"u{bits}"

    def check(self, value: Any) -> int:
        if not isinstance(value, int) or isinstance(value, bool):
            raise TypeError(f"expected an int, got {_type_name(value)}")
        if not 0 <= value < 1 << self.bits:
            raise ValueError(f"{value} is not an unsigned {self.bits}-bit integer")
        return value

    def write(self, w: Writer, value: Any) -> None:
        w.out += self.fmt.pack(self.check(value))

    def read(self, r: Reader) -> int:
        return r.unpack(self.fmt)


class Bool(Codec):
    def check(self, value: Any) -> bool:
        if not isinstance(value, bool):
            raise TypeError(f"expected a bool, got {_type_name(value)}")
        return value

    def write(self, w: Writer, value: Any) -> None:
        w.out.append(1 if self.check(value) else 0)

    def read(self, r: Reader) -> bool:
        b = r.take(1)[0]
        if b > 1:
            raise LiftError("unexpected byte for Boolean")
        return b == 1


class String(Codec):
    @staticmethod
    def raw(value: Any) -> bytes:
        if not isinstance(value, str):
            raise TypeError(f"expected a str, got {_type_name(value)}")
        try:
            return value.encode()
        except UnicodeEncodeError as e:
            raise ValueError(f"the text cannot be written as UTF-8: {e}") from None

    def write(self, w: Writer, value: Any) -> None:
        raw = self.raw(value)
        w.out += _count(len(raw)) + raw

    def read(self, r: Reader) -> str:
        raw = r.take(r.count())
        try:
            return raw.decode()
        except UnicodeDecodeError as e:
            raise LiftError(f"a string is not UTF-8: {e}") from None


class Bytes(Codec):
    """A sequence of unsigned 8-bit values, as Python bytes."""

    def write(self, w: Writer, value: Any) -> None:
        if isinstance(value, str) or not isinstance(value, (bytes, bytearray, memoryview)):
            raise TypeError(f"expected bytes, got {_type_name(value)}")
        raw = bytes(value)
        w.out += _count(len(raw)) + raw

    def read(self, r: Reader) -> bytes:
        return bytes(r.take(r.count()))


class Optional(Codec):
    def __init__(self, inner: Codec) -> None:
        self.inner = inner

    def write(self, w: Writer, value: Any) -> None:
        if value is None:
            w.out.append(0)
        else:
            w.out.append(1)
            self.inner.write(w, value)

    def read(self, r: Reader) -> Any:
        tag = r.take(1)[0]
        if tag > 1:
            raise LiftError("unexpected tag byte for Option")
        return self.inner.read(r) if tag else None


class Sequence(Codec):
    def __init__(self, inner: Codec) -> None:
        self.inner = inner

    def write(self, w: Writer, value: Any) -> None:
        if not isinstance(value, (list, tuple)):
            raise TypeError(f"expected a list, got {_type_name(value)}")
        w.out += _count(len(value))
        for i, element in enumerate(value):
            with context(f"[{i}]"):
                self.inner.write(w, element)

    def read(self, r: Reader) -> list:
        return [self.inner.read(r) for _ in range(r.count())]


class Map(Codec):
    def __init__(self, key: Codec, value: Codec) -> None:
        self.key, self.value = key, value

    def write(self, w: Writer, value: Any) -> None:
        if not isinstance(value, Mapping):
            raise TypeError(f"expected a dict, got {_type_name(value)}")
        w.out += _count(len(value))
        for k, v in value.items():
            with context(f"[{k!r}]"):
                self.key.write(w, k)
                self.value.write(w, v)

    def read(self, r: Reader) -> dict:
        out = {}
        for _ in range(r.count()):
            k = self.key.read(r)
            out[k] = self.value.read(r)  # a repeated key replaces the earlier entry
        return out


class RecordCodec(Codec):
    """A record's fields in declared order; fields are set once every codec of
    the module exists, since records refer to each other."""

    def __init__(self, cls: type) -> None:
        self.cls = cls
        self.fields: tuple[tuple[str, Codec], ...] = ()

    def write(self, w: Writer, value: Any) -> None:
        if not isinstance(value, self.cls):
            raise TypeError(f"expected {self.cls.__name__}, got {_type_name(value)}")
        for name, codec in self.fields:
            with context(f"{self.cls.__name__}.{name}"):
                codec.write(w, getattr(value, name))

    def read(self, r: Reader) -> Any:
        return self.cls(**{name: codec.read(r) for name, codec in self.fields})


class EnumCodec(Codec):
    """A plain enum: the 1-based variant number."""

    def __init__(self, cls: type) -> None:
        self.cls = cls

    def write(self, w: Writer, value: Any) -> None:
        if not isinstance(value, self.cls):
            raise TypeError(f"expected {self.cls.__name__}, got {_type_name(value)}")
        w.out += _I32.pack(value.value)

    def read(self, r: Reader) -> Any:
        number = r.unpack(_I32)
        try:
            return self.cls(number)
        except ValueError:
            raise LiftError(f"Invalid {self.cls.__name__} enum value: {number}") from None


class ErrorCodec(Codec):
    """An error enum: the variant number, then that variant's fields. Each
    variant is an exception class; the variants are set with the fields."""

    def __init__(self, cls: type) -> None:
        self.cls = cls
        self.variants: tuple[tuple[type, tuple[tuple[str, Codec], ...]], ...] = ()

    def write(self, w: Writer, value: Any) -> None:
        for number, (variant, fields) in enumerate(self.variants, start=1):
            if type(value) is variant:
                w.out += _I32.pack(number)
                for name, codec in fields:
                    with context(f"{self.cls.__name__}.{variant.__name__}.{name}"):
                        codec.write(w, getattr(value, name))
                return
        raise TypeError(f"expected a variant of {self.cls.__name__}, got {_type_name(value)}")

    def read(self, r: Reader) -> Any:
        number = r.unpack(_I32)
        if not 1 <= number <= len(self.variants):
            raise LiftError(f"Invalid {self.cls.__name__} enum value: {number}")
        variant, fields = self.variants[number - 1]
        return variant(**{name: codec.read(r) for name, codec in fields})


class ObjectCodec(Codec):
    """A library object as its 8-byte handle. Writing lends the library one
    reference of its own; reading adopts the reference the bytes carry."""

    def __init__(self, cls: type) -> None:
        self.cls = cls

    def lend(self, w: Writer, value: Any) -> int:
        if not isinstance(value, self.cls):
            raise TypeError(f"expected {self.cls.__name__}, got {_type_name(value)}")
        handle = value._lend()
        w.lent.append(lambda: self.cls._free_handle(handle))
        return handle

    def write(self, w: Writer, value: Any) -> None:
        w.out += struct.pack(">Q", self.lend(w, value))

    def read(self, r: Reader) -> Any:
        return self.cls._adopt(r.unpack(_U64))


_U64 = struct.Struct(">Q")


class CallbackCodec(Codec):
    """An implementation of a callback interface, passed as its handle; the
    binding is set once the interface's table is registered."""

    def __init__(self, abc: type) -> None:
        self.abc = abc
        self.binding = None

    def lend(self, value: Any, lent: list) -> int:
        return self.binding.lend(value, lent)


class context:
    """Prefixes a failure while writing with where in the value it happened."""

    def __init__(self, where: str) -> None:
        self.where = where

    def __enter__(self) -> None:
        return None

    def __exit__(self, kind, error, tb) -> bool:
        if isinstance(error, (TypeError, ValueError)) and not isinstance(error, LiftError):
            again = TypeError if isinstance(error, TypeError) else ValueError
            raise again(f"{self.where}: {error}") from None
        return False


U8, U16, U32, U64 = UInt(8), UInt(16), UInt(32), UInt(64)
BOOL, STRING, BYTES = Bool(), String(), Bytes()
