"""Values under unique integer keys, shared between the event loop and the
library's threads."""
from __future__ import annotations

import itertools
import threading
from typing import Any


class KeyedTable:
    def __init__(self, first: int = 1, step: int = 1) -> None:
        # Re-entrant: a collection on this thread may run a finalizer that
        # frees a client, whose callback objects the library then releases here.
        self._lock = threading.RLock()
        self._keys = itertools.count(first, step)
        self._values: dict[int, Any] = {}

    def after_fork_in_child(self) -> None:
        """A lock that another thread held at the fork stays held in the
        child; the child's table gets a new one."""
        self._lock = threading.RLock()

    def add(self, value: Any) -> int:
        with self._lock:
            key = next(self._keys)
            self._values[key] = value
            return key

    def __getitem__(self, key: int) -> Any:
        with self._lock:
            return self._values[key]

    def get(self, key: int) -> Any:
        with self._lock:
            return self._values.get(key)

    def pop(self, key: int) -> Any:
        with self._lock:
            return self._values.pop(key, None)

    def __len__(self) -> int:
        with self._lock:
            return len(self._values)
