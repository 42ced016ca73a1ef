"""Long computations report progress, let other threads run and answer Ctrl-C."""

from __future__ import annotations

import threading

import pytest

import tessaly_odds
from engine.interrupting import interrupt_after_first_line
from other_threads import ticks_amid

# About a third of a second on a machine with a handful of cores.
MEDIUM = (0.1, 1000, 50, 1000)
LONG = (0.1, 1000, 500, 1000)


def test_progress_rises_to_the_end_on_the_calling_thread():
    calls = []
    caller = threading.get_ident()
    result = tessaly_odds.exact_percentage(
        *MEDIUM, progress=lambda done: calls.append((done, threading.get_ident())))
    assert result == tessaly_odds.exact_percentage(*MEDIUM)
    shares = [done for done, _ in calls]
    assert shares, "no progress reported"
    assert all(type(done) is float and 0.0 <= done <= 1.0 for done in shares)
    assert shares == sorted(shares)
    assert {thread for _, thread in calls} == {caller}


class Stop(Exception):
    pass


@pytest.mark.parametrize("function", [
    pytest.param(lambda **kw: tessaly_odds.exact_percentage(*LONG, **kw), id="exact_percentage"),
    pytest.param(lambda **kw: tessaly_odds.best_base_unit([0.1, 0.2], *LONG[1:], **kw),
                 id="best_base_unit"),
])
def test_an_error_in_progress_ends_the_computation(function):
    calls = []

    def progress(done):
        calls.append(done)
        raise Stop(done)

    with pytest.raises(Stop):
        function(budget=10**12, progress=progress)
    assert len(calls) == 1


def test_other_threads_run_during_a_computation():
    _, middle_ticks = ticks_amid(lambda: tessaly_odds.exact_percentage(*MEDIUM))
    assert middle_ticks


# About a minute and a half on 15 cores, so that it is still running at the
# interrupt 0.3 s in on a machine of many more and faster cores too.
INTERRUPTED_CHILD = """
    import tessaly_odds
    print("computing", flush=True)
    try:
        tessaly_odds.exact_percentage(0.025, 1000, 500, 1000, budget=10**14)
    except KeyboardInterrupt:
        print("interrupted")
"""


def test_ctrl_c_ends_a_long_computation():
    first, rest, returncode = interrupt_after_first_line(INTERRUPTED_CHILD, timeout=30)
    assert (first, rest, returncode) == ("computing\n", "interrupted\n", 0)
