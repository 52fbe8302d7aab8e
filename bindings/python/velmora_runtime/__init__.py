"""Support shared by the generated Velmora SDK modules: the call frame, the
value encoding, library objects, futures driven from asyncio and Python
implementations of the callback interfaces. Written by hand; the generated
modules build on it."""
from .callbacks import CallbackInterface, foreign_objects
from .calls import Export
from .errors import (CallCancelledError, ErrorEnum, InternalError, LiftError, ObjectClosedError, VelmoraError,
                     attach_variant)
from .frame import LIBRARY_ENV, Frame, load_library
from .futures import counters as future_counters
from .objects import LibraryObject
from .wire import CallbackCodec

__all__ = ["CallbackCodec", "CallbackInterface", "foreign_objects", "Export", "CallCancelledError", "ErrorEnum",
           "InternalError", "LiftError", "ObjectClosedError", "VelmoraError", "attach_variant", "LIBRARY_ENV", "Frame",
           "load_library", "future_counters", "LibraryObject"]
