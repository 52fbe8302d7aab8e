"""Driving the library's futures from asyncio.

The library calls one continuation when a future is worth polling again
(Wake) or complete (Ready), from whatever thread ended the wait. That
continuation only hands the result to the event loop that awaits the future,
through loop.call_soon_threadsafe; polling, completing and freeing all happen
on the loop's own thread."""
from __future__ import annotations

import asyncio
import ctypes
import threading
from typing import Any

from .frame import CallStatus, Frame
from .tables import KeyedTable

READY, WAKE = 0, 1

ContinuationFn = ctypes.CFUNCTYPE(None, ctypes.c_uint64, ctypes.c_int8)


class FutureFunctions:
    """poll, complete, cancel and free of one result suffix."""

    def __init__(self, frame: Frame, suffix: str, result_ctype) -> None:
        u64, p = ctypes.c_uint64, f"{frame.prefix}future_"
        self.poll = frame.function(f"{p}poll_{suffix}", [u64, ContinuationFn, u64], None)
        self.complete = frame.function(f"{p}complete_{suffix}", [u64, ctypes.POINTER(CallStatus)], result_ctype)
        self.cancel = frame.function(f"{p}cancel_{suffix}", [u64], None)
        self.free = frame.function(f"{p}free_{suffix}", [u64], None)


# The asyncio future each outstanding poll waits on, by the poll's callback_data.
_waiters = KeyedTable()


def _settle(waiter: asyncio.Future, result: int) -> None:
    if not waiter.done():
        waiter.set_result(result)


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


async def drive(fns: FutureFunctions, handle: int) -> tuple[CallStatus, Any]:
    """Polls until Ready, then completes. The future is freed exactly once,
    also when the awaiting task is cancelled, which cancels the call."""
    counters.count(started=1)
    loop = asyncio.get_running_loop()
    finished = False
    try:
        while True:
            waiter = loop.create_future()
            key = _waiters.add((loop, waiter))
            try:
                fns.poll(handle, _continuation, key)
                result = await waiter
            finally:
                _waiters.pop(key)
            if result == READY:
                status = CallStatus()
                value = fns.complete(handle, ctypes.byref(status))
                finished = True
                return status, value
    finally:
        if not finished:
            fns.cancel(handle)
        fns.free(handle)
        counters.count(freed=1)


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
    """Polls until Ready on this thread, sleeping between polls, then
    completes; the future is freed exactly once, also when interrupted."""
    counters.count(started=1)
    parked = _Parked()
    key = _parked.add(parked)
    finished = False
    try:
        while True:
            fns.poll(handle, _wake_parked, key)
            parked.signal.acquire()
            if parked.result == READY:
                status = CallStatus()
                value = fns.complete(handle, ctypes.byref(status))
                finished = True
                return status, value
    finally:
        _parked.pop(key)
        if not finished:
            fns.cancel(handle)
        fns.free(handle)
        counters.count(freed=1)
