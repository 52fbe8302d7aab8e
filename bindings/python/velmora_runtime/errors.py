"""The exceptions the binding raises besides the library's declared errors."""
from __future__ import annotations

import dataclasses


class VelmoraError(Exception):
    """Base of every error the library reports."""


class InternalError(VelmoraError):
    """An unexpected failure inside the library (or an argument it could not
    decode), reported with the library's message rather than a declared error."""


class LiftError(InternalError):
    """Bytes from the library that do not decode as the value they should hold."""


class CallCancelledError(VelmoraError):
    """A future completed without a result: it was cancelled before it finished."""


class ObjectClosedError(ValueError):
    """An object used after close(): its handle was already given back."""


class ErrorEnum(VelmoraError):
    """Base of a declared error enum; each variant is a dataclass subclass
    carrying the variant's fields."""

    def __post_init__(self) -> None:
        Exception.__init__(self, *(getattr(self, f.name) for f in dataclasses.fields(self)))

    def __str__(self) -> str:
        fields = ", ".join(f"{f.name}={getattr(self, f.name)!r}" for f in dataclasses.fields(self))
        return f"{type(self).__qualname__}({fields})"

    __repr__ = __str__


def attach_variant(error: type, variant: type, name: str) -> None:
    """Makes variant reachable as error.<name>, e.g. SdkError.Status."""
    variant.__name__ = name
    variant.__qualname__ = f"{error.__qualname__}.{name}"
    setattr(error, name, variant)
