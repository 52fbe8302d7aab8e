"""The call frame: the C types every export uses, loading the shared object,
the buffer functions, call statuses, and the load-time check that the library
is the one the binding was generated from."""
from __future__ import annotations

import ctypes
import os
import threading
from .errors import CallCancelledError, InternalError

LIBRARY_ENV = "VELMORA_SDK_LIBRARY"

u64 = ctypes.c_uint64


class ByteBuffer(ctypes.Structure):
    _fields_ = [("capacity", u64), ("len", u64), ("data", ctypes.POINTER(ctypes.c_uint8))]


class BorrowedBytes(ctypes.Structure):
    _fields_ = [("len", ctypes.c_int32), ("data", ctypes.c_char_p)]


class CallStatus(ctypes.Structure):
    _fields_ = [("code", ctypes.c_int8), ("error_buf", ByteBuffer)]


SUCCESS, ERROR, UNEXPECTED_ERROR, CANCELLED = 0, 1, 2, 3

_libraries: dict[str, ctypes.CDLL] = {}
_libraries_lock = threading.Lock()


def load_library(recorded_path: str) -> ctypes.CDLL:
    """The shared object named by VELMORA_SDK_LIBRARY, or else the one the
    binding was generated from; each file is loaded once. A relative recorded
    path names a file in this package's folder: an installed package carries
    the library beside the runtime."""
    path = os.environ.get(LIBRARY_ENV) or os.path.join(os.path.dirname(os.path.abspath(__file__)), recorded_path)
    with _libraries_lock:
        key = os.path.realpath(path)
        if key not in _libraries:
            try:
                _libraries[key] = ctypes.CDLL(path)
            except OSError as e:
                raise ImportError(f"cannot load the Velmora SDK library {path!r} (set {LIBRARY_ENV} to its path): {e}") from None
        return _libraries[key]


class Frame:
    """The frame functions of one component (ffi_<component>_...)."""

    def __init__(self, lib: ctypes.CDLL, component: str, module: str) -> None:
        self.lib, self.component, self.module = lib, component, module
        prefix = f"ffi_{component}_"
        self._from_bytes = self.function(prefix + "buffer_from_bytes", [BorrowedBytes, ctypes.POINTER(CallStatus)], ByteBuffer)
        self._free = self.function(prefix + "buffer_free", [ByteBuffer, ctypes.POINTER(CallStatus)], None)
        self.prefix = prefix

    def function(self, name: str, argtypes: list, restype) -> ctypes._CFuncPtr:
        try:
            fn = getattr(self.lib, name)
        except AttributeError:
            raise ImportError(f"{self.module}: the library does not export {name}; regenerate the binding") from None
        fn.argtypes, fn.restype = argtypes, restype
        return fn

    def check_library(self, contract_version: int, checksums: dict[str, tuple[int, str]]) -> None:
        """Refuses a library of another contract or whose descriptions differ
        from those the binding was generated from."""
        version = self.function(self.prefix + "contract_version", [], ctypes.c_uint32)()
        if version != contract_version:
            raise ImportError(f"{self.module}: the library implements contract version {version}, "
                              f"this binding was generated for {contract_version}")
        for symbol, (expected, label) in checksums.items():
            actual = self.function(symbol, [], ctypes.c_uint16)()
            if actual != expected:
                raise ImportError(f"{self.module}: {label} differs from the library's "
                                  f"(checksum {actual:#06x}, the binding was generated with {expected:#06x}); "
                                  f"regenerate the binding from this library")

    def to_buffer(self, data: bytes) -> ByteBuffer:
        """A library buffer holding a copy of data."""
        if len(data) > 2**31 - 1:
            raise ValueError(f"{len(data)} bytes are more than the boundary carries")
        status = CallStatus()
        buf = self._from_bytes(BorrowedBytes(len(data), bytes(data)), ctypes.byref(status))
        self.check(status, None)
        return buf

    def take(self, buf: ByteBuffer) -> bytes:
        """The bytes of a buffer the library handed over; the buffer is freed."""
        data = ctypes.string_at(buf.data, buf.len) if buf.len else b""
        if buf.capacity or buf.len:
            status = CallStatus()
            self._free(buf, ctypes.byref(status))
            if status.code != SUCCESS:
                raise InternalError(f"could not free a buffer: code {status.code}")
        return data

    def check(self, status: CallStatus, error_codec) -> None:
        """Raises what a failed call reported: the declared error as its
        exception, an unexpected failure as InternalError."""
        code = status.code
        if code == SUCCESS:
            return
        detail = self.take(status.error_buf)
        if code == ERROR and error_codec is not None:
            raise error_codec.decode(detail)
        if code == CANCELLED:
            raise CallCancelledError("the call was cancelled before it had a result")
        if code == ERROR:
            raise InternalError(f"the library reported a declared error where none is declared: {detail!r}")
        raise InternalError(detail.decode(errors="replace") or f"unexpected failure (code {code})")


def failure_status(frame: Frame, code: int, message: str) -> CallStatus:
    status = CallStatus()
    status.code = code
    status.error_buf = frame.to_buffer(message.encode(errors="replace"))
    return status

