"""The core keeps no references to its arguments, on success and on errors."""

from __future__ import annotations

import gc
import sys

import pytest

from tessaly_odds import _core


class Pockets(tuple):
    """Pockets whose identity the test can watch (a plain tuple of small ints
    is shared with the rest of the interpreter)."""


def progress(done):
    return None


def stop(done):
    raise KeyboardInterrupt


CASES = [
    pytest.param(_core.solve, ([0.5, 1.0], 100.0, 50.0, 100.0, 13, Pockets((11, 26)), progress),
                 id="solve"),
    pytest.param(_core.solve, ([0.5, 1.0], 100.0, 50.0, 100.0, [13], Pockets((11, 26)), None),
                 id="solve-bad-count"),
    pytest.param(_core.solve, ([0.5, "1"], 100.0, 50.0, 100.0, 13, Pockets((11, 26)), None),
                 id="solve-bad-unit"),
    pytest.param(_core.solve, ([0.0001], 100.0, 50.0, 100.0, 13, Pockets((11, 26)), None),
                 id="solve-never-ending"),
    pytest.param(_core.solve, ([0.5], 100.0, 50.0, 100.0, 13, Pockets((11, 25)), None),
                 id="solve-bad-pockets"),
    pytest.param(_core.work_size, (0.5, 100.0, 50.0, 100.0, 13, Pockets((11, 26))),
                 id="work_size"),
    pytest.param(_core.work_size, (0.5, 100.0, 50.0, None, 13, Pockets((11, 26))),
                 id="work_size-bad-limit"),
]


@pytest.mark.parametrize("function, args", CASES)
def test_calls_leak_no_references(function, args):
    watched = [*args, *(args[0] if isinstance(args[0], list) else [])]

    def refcounts():
        gc.collect()
        return [sys.getrefcount(obj) for obj in watched]

    def call_many():
        for _ in range(200):
            try:
                function(*args)
            except (TypeError, ValueError):
                pass

    call_many()
    before = refcounts()
    call_many()
    assert refcounts() == before


def test_an_interrupted_computation_leaks_no_references():
    args = ([0.1], 1000.0, 50.0, 1000.0, 13, Pockets((11, 26)), stop)
    watched = list(args) + args[0]

    def refcounts():
        gc.collect()
        return [sys.getrefcount(obj) for obj in watched]

    for _ in range(2):
        with pytest.raises(KeyboardInterrupt):
            _core.solve(*args)
    before = refcounts()
    for _ in range(3):
        with pytest.raises(KeyboardInterrupt):
            _core.solve(*args)
    assert refcounts() == before
