"""Another Python thread that keeps ticking while this one is inside a call."""

from __future__ import annotations

import threading
import time
from collections.abc import Callable
from typing import TypeVar

T = TypeVar("T")


def ticks_amid(call: Callable[[], T]) -> tuple[T, list[float]]:
    """Runs `call` while a second thread ticks about every millisecond.
    Returns its result and the ticks of the middle third of the call: some
    exist only if the call let the other thread run throughout."""
    ticks: list[float] = []
    stop = threading.Event()

    def worker() -> None:
        while not stop.is_set():
            ticks.append(time.perf_counter())
            time.sleep(0.001)

    thread = threading.Thread(target=worker)
    thread.start()
    try:
        start = time.perf_counter()
        result = call()
        end = time.perf_counter()
    finally:
        stop.set()
        thread.join()
    third = (end - start) / 3
    return result, [tick for tick in ticks if start + third < tick < end - third]
