"""Python objects that implement the library's callback interfaces.

Each object handed to the library gets an odd handle of its own; the library
gives it back through the table's free slot. A call of the interface's method
arrives on the thread that polls the calling operation: on an event loop's
thread the method runs as a task on that loop; on a thread without one (a
blocking call) it runs on the binding's own loop thread. Either way it reports
through the library's completion function once, whatever happens, also when
the library drops the call early."""
from __future__ import annotations

import asyncio
import concurrent.futures
import ctypes
import inspect
import os
import threading
from typing import Any, Callable

from .calls import top
from .frame import ERROR, UNEXPECTED_ERROR, ByteBuffer, CallStatus, Frame, failure_status
from .tables import KeyedTable

u64 = ctypes.c_uint64


class ForeignCallResult(ctypes.Structure):
    _fields_ = [("return_value", ByteBuffer), ("call_status", CallStatus)]


FreeFn = ctypes.CFUNCTYPE(None, u64)
CloneFn = ctypes.CFUNCTYPE(u64, u64)
CompletionFn = ctypes.CFUNCTYPE(None, u64, ForeignCallResult)


class DroppedCallback(ctypes.Structure):
    _fields_ = [("handle", u64), ("callback", FreeFn)]


# Odd handle -> the Python object it names; one handle per reference.
foreign_objects = KeyedTable(first=1, step=2)
# Method calls in progress (loop and task), by the handle given to the DroppedCallback.
_calls = KeyedTable()


@FreeFn
def _dropped(token: int) -> None:
    # The library stopped waiting (or is done): abandon the work if it runs.
    entry = _calls.pop(token)
    if entry is None:
        return
    loop, task = entry
    if isinstance(task, concurrent.futures.Future):
        task.cancel()  # thread-safe: cancels the task on the binding's own loop
        return
    try:
        loop.call_soon_threadsafe(task.cancel)
    except RuntimeError:
        pass  # the loop is closed and the task with it


_own_loop: asyncio.AbstractEventLoop | None = None
_own_loop_lock = threading.Lock()


def _callback_loop() -> asyncio.AbstractEventLoop:
    """The loop that runs methods called from threads without one, started on
    first use on a daemon thread of its own."""
    global _own_loop
    with _own_loop_lock:
        if _own_loop is None:
            loop = asyncio.new_event_loop()
            threading.Thread(target=loop.run_forever, name="velmora-callbacks", daemon=True).start()
            _own_loop = loop
        return _own_loop


def _after_fork_in_child() -> None:
    # The loop thread did not survive the fork, and the inherited loop's
    # selector is still the parent's: the child starts a loop of its own on
    # first use and leaves the inherited one alone.
    global _own_loop, _own_loop_lock
    _own_loop = None
    _own_loop_lock = threading.Lock()
    for table in (foreign_objects, _calls):
        table.after_fork_in_child()


os.register_at_fork(after_in_child=_after_fork_in_child)


@FreeFn
def _free(handle: int) -> None:
    foreign_objects.pop(handle)


@CloneFn
def _clone(handle: int) -> int:
    obj = foreign_objects.get(handle)
    return foreign_objects.add(obj) if obj is not None else 0


class CallbackInterface:
    """The callback table of one interface (one method), registered with the
    library when the binding is imported."""

    def __init__(self, frame: Frame, abc: type, register_symbol: str, method: str,
                 args: tuple[tuple[str, Any], ...], result: Any, error: Any) -> None:
        self.frame, self.abc, self.method = frame, abc, method
        self.args = tuple((name, top(codec)) for name, codec in args)
        self.result, self.error = top(result), error
        method_fn = ctypes.CFUNCTYPE(None, u64, *(t.ctype for _, t in self.args), CompletionFn, u64,
                                     ctypes.POINTER(DroppedCallback))

        class Table(ctypes.Structure):
            _fields_ = [("free", FreeFn), ("clone", CloneFn), ("method", method_fn)]

        self._method = method_fn(self._call)
        self.table = Table(_free, _clone, self._method)  # kept alive as long as the binding
        register = frame.function(register_symbol, [ctypes.POINTER(Table)], None)
        register(ctypes.byref(self.table))

    def lend(self, obj: Any, lent: list[Callable[[], None]]) -> int:
        if not isinstance(obj, self.abc):
            raise TypeError(f"expected an implementation of {self.abc.__name__}, got {type(obj).__name__}")
        handle = foreign_objects.add(obj)
        lent.append(lambda: foreign_objects.pop(handle))
        return handle

    def _call(self, handle: int, *rest: Any) -> None:
        # Runs inside the library's poll; must not raise and must not block.
        *raw_args, completion, data, dropped = rest
        try:
            args = self._lift_args(raw_args)
            obj = foreign_objects[handle]
            try:
                loop = asyncio.get_running_loop()
                task = loop.create_task(self._outcome(obj, args))
            except RuntimeError:  # a blocking call: no loop on this thread
                loop = None
                task = asyncio.run_coroutine_threadsafe(self._outcome(obj, args), _callback_loop())
        except BaseException as e:
            completion(data, self._unexpected(f"{self.abc.__name__}.{self.method} could not start: {e!r}"))
            return

        def report(done) -> None:
            # Exactly once, also for a task cancelled before it ever ran.
            outcome = None if done.cancelled() or done.exception() else done.result()
            completion(data, outcome or self._unexpected(f"{self.abc.__name__}.{self.method} was abandoned"))

        task.add_done_callback(report)
        token = _calls.add((loop, task))
        task.add_done_callback(lambda _: _calls.pop(token))
        dropped.contents.handle = token
        dropped.contents.callback = _dropped

    def _lift_args(self, raw_args: list) -> list:
        """Every argument is taken over (buffers freed) even if one fails."""
        args, failure = [], None
        for (name, t), raw in zip(self.args, raw_args):
            try:
                args.append(t.lift(self.frame, raw))
            except Exception as e:
                failure = failure or ValueError(f"argument {name!r}: {e}")
        if failure is not None:
            raise failure
        return args

    async def _outcome(self, obj: Any, args: list) -> ForeignCallResult:
        label = f"{self.abc.__name__}.{self.method}"
        try:
            value = getattr(obj, self.method)(*args)
            if inspect.isawaitable(value):
                value = await value
            return ForeignCallResult(self.frame.to_buffer(self.result.as_bytes(value)), CallStatus())
        except asyncio.CancelledError:
            return self._unexpected(f"{label} was abandoned")
        except Exception as e:
            if not isinstance(e, self.error.cls):
                return self._unexpected(f"{label} failed: {type(e).__name__}: {e}")
            try:
                encoded = bytes(self.error.encode(e).out)
            except Exception as bad:
                return self._unexpected(f"{label} raised {e!r}, which cannot be reported: {bad}")
            status = CallStatus()
            status.code = ERROR
            status.error_buf = self.frame.to_buffer(encoded)
            return ForeignCallResult(ByteBuffer(), status)

    def _unexpected(self, message: str) -> ForeignCallResult:
        return ForeignCallResult(ByteBuffer(), failure_status(self.frame, UNEXPECTED_ERROR, message))
