"""Library objects as Python objects that own one reference each."""
from __future__ import annotations

import ctypes
import threading
from typing import Any, Optional, TypeVar

from .errors import InternalError, ObjectClosedError
from .frame import SUCCESS, CallStatus, Frame

_Object = TypeVar("_Object", bound="LibraryObject")


class LibraryObject:
    """Owns one handle: a reference to a library object. The reference is
    given back exactly once, by close(), by leaving a with block or when the
    object is collected; a call made with the object lends the library a
    reference of its own, so the object stays usable afterwards."""

    _clone_fn: Any = None
    _free_fn: Any = None
    _handle: int = 0

    def __init__(self, *args: Any, **kwargs: Any) -> None:
        raise TypeError(f"{type(self).__name__} is made by its constructors or returned by the library")

    @classmethod
    def _bind(cls, frame: Frame, clone_symbol: str, free_symbol: str) -> None:
        status = ctypes.POINTER(CallStatus)
        cls._clone_fn = frame.function(clone_symbol, [ctypes.c_uint64, status], ctypes.c_uint64)
        cls._free_fn = frame.function(free_symbol, [ctypes.c_uint64, status], None)
        cls._frame = frame

    @classmethod
    def _adopt(cls, handle: int) -> "LibraryObject":
        """Wraps a handle whose reference now belongs to the new object."""
        if handle == 0:
            raise InternalError(f"the library returned a null {cls.__name__}")
        obj = cls.__new__(cls)
        obj._lock = threading.Lock()
        obj._handle = handle
        return obj

    def _take_over(self, made: "LibraryObject") -> None:
        """Moves made's reference into self (constructors that are __init__)."""
        self._lock = threading.Lock()
        with made._lock:
            self._handle, made._handle = made._handle, 0

    @classmethod
    def _free_handle(cls, handle: int) -> None:
        status = CallStatus()
        cls._free_fn(handle, ctypes.byref(status))
        cls._frame.check(status, None)

    def _lend(self) -> int:
        """A new reference for the library to consume."""
        with self._lock:
            if not self._handle:
                raise ObjectClosedError(f"{type(self).__name__} is closed")
            status = CallStatus()
            handle = self._clone_fn(self._handle, ctypes.byref(status))
            self._frame.check(status, None)
            return handle

    @property
    def closed(self) -> bool:
        return not self._handle

    def close(self) -> None:
        """Gives the reference back; later calls raise ObjectClosedError."""
        lock: Optional[threading.Lock] = getattr(self, "_lock", None)
        if lock is None:
            return
        with lock:
            handle, self._handle = self._handle, 0
        if handle:
            status = CallStatus()
            self._free_fn(handle, ctypes.byref(status))
            if status.code != SUCCESS:
                self._frame.take(status.error_buf)

    def __enter__(self: _Object) -> _Object:
        return self

    def __exit__(self, *exc: Any) -> None:
        self.close()

    def __del__(self) -> None:
        try:
            self.close()
        except Exception:  # the interpreter may be tearing the module down
            pass

    def __copy__(self):
        return type(self)._adopt(self._lend())

    def __deepcopy__(self, memo: dict):
        return self.__copy__()

    def __reduce__(self):
        raise TypeError(f"{type(self).__name__} holds a library reference and cannot be pickled")

    def __repr__(self) -> str:
        state = "closed" if self.closed else f"handle {self._handle:#x}"
        return f"<{type(self).__name__} {state}>"
