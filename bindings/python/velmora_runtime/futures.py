"""Driving the library's futures from asyncio and from blocking calls.

When the library offers its wake queue, an asyncio future is polled with the
library's own continuation: the library only records the poll's token and
makes a descriptor readable, which each event loop that awaits futures watches
(loop.add_reader) and drains on its own thread. No Python code runs on the
library's threads. A blocking call waits in the library (future_wait) in short
slices, so that Ctrl-C is handled between them.

Without those exports (an older library) one Python continuation hands the
result to the awaiting loop with call_soon_threadsafe, and a blocking call
parks on a lock that the continuation releases."""
from __future__ import annotations

import asyncio
import ctypes
import os
import threading
import weakref
from typing import Any, Optional

from .frame import CallStatus, Frame
from .tables import KeyedTable

READY, WAKE = 0, 1

ContinuationFn = ctypes.CFUNCTYPE(None, ctypes.c_uint64, ctypes.c_int8)

# How long one blocking wait lasts in the library before Python checks for
# signals (Ctrl-C) and waits again.
WAIT_SLICE_MS = 50


class Wake(ctypes.Structure):
    _fields_ = [("callback_data", ctypes.c_uint64), ("poll_result", ctypes.c_int8), ("reserved", ctypes.c_uint8 * 7)]


class WakeQueue:
    """The library's wake queue, watched by every event loop that awaits one
    of its futures."""

    DRAIN_CAPACITY = 256

    def __init__(self, lib: ctypes.CDLL) -> None:
        self._fd_fn = _symbol(lib, "ffi_velmora_sdk_wake_queue_fd", [], ctypes.c_int32)
        continuation = _symbol(lib, "ffi_velmora_sdk_wake_queue_continuation", [], ctypes.c_void_p)
        self._drain = _symbol(lib, "ffi_velmora_sdk_wake_queue_drain", [ctypes.POINTER(Wake), ctypes.c_uint32], ctypes.c_uint32)
        self.continuation = ContinuationFn(continuation())
        self._buffer = (Wake * self.DRAIN_CAPACITY)()
        self._lock = threading.Lock()  # one drainer at a time
        self._fd = -1
        self._loops: weakref.WeakSet = weakref.WeakSet()

    def watch(self, loop: asyncio.AbstractEventLoop) -> bool:
        """Makes loop drain the queue when it is readable; False when the
        loop cannot watch a descriptor."""
        if loop in self._loops:
            return True
        with self._lock:
            if self._fd < 0:
                self._fd = self._fd_fn()
            fd = self._fd
        if fd < 0:
            return False
        try:
            loop.add_reader(fd, self.drain)
        except NotImplementedError:
            return False
        self._loops.add(loop)
        return True

    def drain(self) -> None:
        """Settles the waiter of every queued wake, on its own loop."""
        with self._lock:
            taken = []
            while True:
                n = self._drain(self._buffer, self.DRAIN_CAPACITY)
                taken.extend((w.callback_data, w.poll_result) for w in self._buffer[:n])
                if n < self.DRAIN_CAPACITY:
                    break
        for key, result in taken:
            _deliver(key, result)

    def forget_after_fork(self) -> None:
        # The child's queue has a descriptor of its own, watched afresh on first use.
        self._fd = -1
        self._loops = weakref.WeakSet()
        self._lock = threading.Lock()


def _symbol(lib: ctypes.CDLL, name: str, argtypes: list, restype):
    fn = getattr(lib, name)
    fn.argtypes, fn.restype = argtypes, restype
    return fn


class FutureFunctions:
    """poll, complete, cancel and free of one result suffix, and the library's
    wake queue and blocking wait when it has them."""

    def __init__(self, frame: Frame, suffix: str, result_ctype) -> None:
        u64, p = ctypes.c_uint64, f"{frame.prefix}future_"
        self.poll = frame.function(f"{p}poll_{suffix}", [u64, ContinuationFn, u64], None)
        self.complete = frame.function(f"{p}complete_{suffix}", [u64, ctypes.POINTER(CallStatus)], result_ctype)
        self.cancel = frame.function(f"{p}cancel_{suffix}", [u64], None)
        self.free = frame.function(f"{p}free_{suffix}", [u64], None)
        self.wake_queue = wake_queue_of(frame.lib)
        self.wait = _optional_symbol(frame.lib, "ffi_velmora_sdk_future_wait", [u64, ctypes.c_uint32], ctypes.c_int8)


def _optional_symbol(lib: ctypes.CDLL, name: str, argtypes: list, restype):
    try:
        return _symbol(lib, name, argtypes, restype)
    except AttributeError:
        return None


_wake_queues: dict[int, Optional[WakeQueue]] = {}
_wake_queues_lock = threading.Lock()


def wake_queue_of(lib: ctypes.CDLL) -> Optional[WakeQueue]:
    """The library's wake queue, or None when the library has none."""
    with _wake_queues_lock:
        key = id(lib)
        if key not in _wake_queues:
            try:
                _wake_queues[key] = WakeQueue(lib)
            except AttributeError:
                _wake_queues[key] = None
        return _wake_queues[key]


# The asyncio future each outstanding poll waits on, by the poll's callback_data.
_waiters = KeyedTable()


def _after_fork_in_child() -> None:
    global _wake_queues_lock
    _wake_queues_lock = threading.Lock()
    for queue in _wake_queues.values():
        if queue is not None:
            queue.forget_after_fork()
    _waiters.after_fork_in_child()
    _parked.after_fork_in_child()


os.register_at_fork(after_in_child=_after_fork_in_child)


def _settle(waiter: asyncio.Future, result: int) -> None:
    if not waiter.done():
        waiter.set_result(result)


def _deliver(key: int, result: int) -> None:
    entry = _waiters.get(key)
    if entry is None:
        return  # the poll it answers was abandoned
    loop, waiter = entry
    try:
        if loop is _running_loop():
            _settle(waiter, result)
        else:
            loop.call_soon_threadsafe(_settle, waiter, result)
    except RuntimeError:
        pass  # the loop is closed; nobody awaits this future any more


def _running_loop() -> Optional[asyncio.AbstractEventLoop]:
    try:
        return asyncio.get_running_loop()
    except RuntimeError:
        return None


@ContinuationFn
def _continuation(key: int, result: int) -> None:
    # Any thread, possibly under the library's scheduler lock: schedule only.
    entry = _waiters.get(key)
    if entry is None:
        return  # the poll it answers was abandoned
    loop, waiter = entry
    try:
        loop.call_soon_threadsafe(_settle, waiter, result)
    except RuntimeError:
        pass  # the loop is closed; nobody awaits this future any more


class Counters:
    """How many futures were started and freed (for tests and debugging)."""

    def __init__(self) -> None:
        self._lock = threading.Lock()
        self.started = 0
        self.freed = 0

    def count(self, started: int = 0, freed: int = 0) -> None:
        with self._lock:
            self.started += started
            self.freed += freed

    @property
    def in_flight(self) -> int:
        with self._lock:
            return self.started - self.freed


counters = Counters()


class _Owned:
    """One future from start to free: freed exactly once on leaving, and
    cancelled first unless it was completed."""
    __slots__ = ("fns", "handle", "finished")

    def __init__(self, fns: FutureFunctions, handle: int) -> None:
        self.fns, self.handle, self.finished = fns, handle, False

    def __enter__(self) -> "_Owned":
        counters.count(started=1)
        return self

    def __exit__(self, *_) -> None:
        if not self.finished:
            self.fns.cancel(self.handle)
        self.fns.free(self.handle)
        counters.count(freed=1)

    def complete(self) -> tuple[CallStatus, Any]:
        status = CallStatus()
        value = self.fns.complete(self.handle, ctypes.byref(status))
        self.finished = True
        return status, value


async def drive(fns: FutureFunctions, handle: int) -> tuple[CallStatus, Any]:
    """Polls until Ready, then completes. The future is freed exactly once,
    also when the awaiting task is cancelled, which cancels the call."""
    loop = asyncio.get_running_loop()
    queue = fns.wake_queue
    continuation = queue.continuation if queue is not None and queue.watch(loop) else _continuation
    with _Owned(fns, handle) as owned:
        while True:
            waiter = loop.create_future()
            key = _waiters.add((loop, waiter))
            try:
                fns.poll(handle, continuation, key)
                result = await waiter
            finally:
                _waiters.pop(key)
            if result == READY:
                return owned.complete()


class _Parked:
    """A thread waiting for one future's continuation."""
    __slots__ = ("signal", "result")

    def __init__(self) -> None:
        self.signal = threading.Lock()  # held until the continuation lets it go
        self.signal.acquire()
        self.result = READY


# The parked thread each outstanding blocking poll wakes, by the poll's callback_data.
_parked = KeyedTable()


@ContinuationFn
def _wake_parked(key: int, result: int) -> None:
    parked = _parked.get(key)
    if parked is not None:
        parked.result = result
        parked.signal.release()


def refuse_inside_loop(name: str) -> None:
    """A blocking call inside a running loop would stall the loop that the
    operation's Python callbacks may need: it is refused."""
    try:
        asyncio.get_running_loop()
    except RuntimeError:
        return
    raise RuntimeError(f"{name}_blocking() cannot run inside a running event loop; await {name}() instead")


def drive_blocking(fns: FutureFunctions, handle: int) -> tuple[CallStatus, Any]:
    """Waits until Ready on this thread, then completes; the future is freed
    exactly once, also when interrupted (Ctrl-C between two slices)."""
    if fns.wait is None:
        return _drive_parked(fns, handle)
    with _Owned(fns, handle) as owned:
        while fns.wait(handle, WAIT_SLICE_MS) != READY:
            pass
        return owned.complete()


def _drive_parked(fns: FutureFunctions, handle: int) -> tuple[CallStatus, Any]:
    """drive_blocking without the library's wait: polls on this thread and
    parks between polls until the continuation lets it go."""
    parked = _Parked()
    key = _parked.add(parked)
    try:
        with _Owned(fns, handle) as owned:
            while True:
                fns.poll(handle, _wake_parked, key)
                parked.signal.acquire()
                if parked.result == READY:
                    return owned.complete()
    finally:
        _parked.pop(key)
