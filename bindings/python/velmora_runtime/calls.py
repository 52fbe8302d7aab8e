"""Calling the library's exports: arguments lowered to C values, results
lifted back, declared errors raised as their exception classes.

A value passed as a whole argument or result travels by its kind: integers
as C scalars, booleans as int8, objects and callback implementations as
handles, a string as a buffer of its raw UTF-8 bytes, anything else as a
buffer holding exactly one encoded value."""
from __future__ import annotations

import ctypes
from typing import Any, Optional

from . import futures
from .errors import LiftError
from .frame import ByteBuffer, CallStatus, Frame
from .wire import Bool, CallbackCodec, Codec, ErrorCodec, ObjectCodec, String, UInt, Writer, context

u64 = ctypes.c_uint64


class _Top:
    """How one kind of value is passed as a whole argument or result."""
    ctype: Any = ByteBuffer
    suffix = "buffer"  # the future functions that return it

    def __init__(self, codec: Codec) -> None:
        self.codec = codec

    def stage(self, value: Any, w: Writer) -> Any:
        """Checks and encodes in Python; nothing reaches the library yet."""
        sub = Writer()
        sub.lent = w.lent
        self.codec.write(sub, value)
        return bytes(sub.out)

    def to_c(self, frame: Frame, staged: Any) -> Any:
        return frame.to_buffer(staged)

    def lift(self, frame: Frame, raw: Any) -> Any:
        return self.codec.decode(frame.take(raw))

    def as_bytes(self, value: Any) -> bytes:
        """A callback's result as the buffer bytes the library expects."""
        w = self.codec.encode(value)
        return bytes(w.out)


class _ScalarTop(_Top):
    def __init__(self, codec: UInt) -> None:
        super().__init__(codec)
        self.ctype = {8: ctypes.c_uint8, 16: ctypes.c_uint16, 32: ctypes.c_uint32, 64: ctypes.c_uint64}[codec.bits]
        self.suffix = f"u{codec.bits}"

    def stage(self, value: Any, w: Writer) -> int:
        return self.codec.check(value)

    def to_c(self, frame: Frame, staged: int) -> int:
        return staged

    def lift(self, frame: Frame, raw: int) -> int:
        return int(raw)


class _BoolTop(_ScalarTop):
    ctype, suffix = ctypes.c_int8, "i8"

    def __init__(self, codec: Bool) -> None:
        _Top.__init__(self, codec)

    def stage(self, value: Any, w: Writer) -> int:
        return 1 if self.codec.check(value) else 0

    def lift(self, frame: Frame, raw: int) -> bool:
        if raw not in (0, 1):
            raise LiftError("unexpected byte for Boolean")
        return raw == 1


class _StringTop(_Top):
    def stage(self, value: Any, w: Writer) -> bytes:
        return String.raw(value)

    def lift(self, frame: Frame, raw: ByteBuffer) -> str:
        data = frame.take(raw)
        try:
            return data.decode()
        except UnicodeDecodeError as e:
            raise LiftError(f"a string is not UTF-8: {e}") from None

    def as_bytes(self, value: Any) -> bytes:
        return String.raw(value)


class _HandleTop(_ScalarTop):
    """A library object or a callback implementation, as its handle."""
    ctype, suffix = ctypes.c_uint64, "u64"

    def __init__(self, codec: Codec) -> None:
        _Top.__init__(self, codec)

    def stage(self, value: Any, w: Writer) -> int:
        if isinstance(self.codec, CallbackCodec):
            return self.codec.lend(value, w.lent)
        return self.codec.lend(w, value)

    def lift(self, frame: Frame, raw: int) -> Any:
        if isinstance(self.codec, CallbackCodec):
            raise LiftError("a callback implementation cannot come back from the library")
        return self.codec.cls._adopt(raw)


def top(codec: Codec) -> _Top:
    if isinstance(codec, Bool):
        return _BoolTop(codec)
    if isinstance(codec, UInt):
        return _ScalarTop(codec)
    if isinstance(codec, String):
        return _StringTop(codec)
    if isinstance(codec, (ObjectCodec, CallbackCodec)):
        return _HandleTop(codec)
    return _Top(codec)


class Export:
    """One exported constructor, method or function."""

    def __init__(self, frame: Frame, symbol: str, label: str, args: tuple[tuple[str, Codec], ...],
                 result: Optional[Codec], error: Optional[ErrorCodec], receiver: bool, is_async: bool) -> None:
        self.frame, self.label, self.error, self.receiver = frame, label, error, receiver
        self.args = tuple((name, top(codec)) for name, codec in args)
        self.result = top(result) if result is not None else None
        argtypes = ([u64] if receiver else []) + [t.ctype for _, t in self.args]
        if is_async:
            suffix = self.result.suffix if self.result else "void"
            complete_type = {"void": None, "buffer": ByteBuffer}.get(suffix, self.result.ctype if self.result else None)
            self.future = futures.FutureFunctions(frame, suffix, complete_type)
            self.fn = frame.function(symbol, argtypes, u64)
        else:
            argtypes.append(ctypes.POINTER(CallStatus))
            self.fn = frame.function(symbol, argtypes, self.result.ctype if self.result else None)

    def _lower(self, receiver: Any, values: tuple) -> list:
        """All arguments as C values, the receiver's lent reference first.
        If any argument is refused, every reference lent so far is returned."""
        w = Writer()
        try:
            staged = []
            for (name, t), value in zip(self.args, values):
                with context(f"{self.label}: argument {name!r}"):
                    staged.append(t.stage(value, w))
            c_args = []
            if self.receiver:
                handle = receiver._lend()
                w.lent.append(lambda: type(receiver)._free_handle(handle))
                c_args.append(handle)
            return c_args + [t.to_c(self.frame, s) for (_, t), s in zip(self.args, staged)]
        except BaseException:
            w.release_lent()
            raise

    def _lift(self, status: CallStatus, raw: Any) -> Any:
        self.frame.check(status, self.error)
        return self.result.lift(self.frame, raw) if self.result is not None else None

    def call(self, receiver: Any, *values: Any) -> Any:
        args = self._lower(receiver, values)
        status = CallStatus()
        raw = self.fn(*args, ctypes.byref(status))
        return self._lift(status, raw)

    async def call_async(self, receiver: Any, *values: Any) -> Any:
        args = self._lower(receiver, values)
        status, raw = await futures.drive(self.future, self.fn(*args))
        return self._lift(status, raw)

    def call_blocking(self, receiver: Any, *values: Any) -> Any:
        futures.refuse_inside_loop(self.label)
        args = self._lower(receiver, values)
        status, raw = futures.drive_blocking(self.future, self.fn(*args))
        return self._lift(status, raw)
