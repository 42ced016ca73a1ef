"""Long split lists: the computation is sized by the distinct counts of the
wheel (at most 37), before anything that grows with the list; a list longer
than any table takes is refused with one clear line."""

from __future__ import annotations

import os
import subprocess
import sys
import textwrap

import pytest

import tessaly_odds
from tessaly_odds import _core, cli

TYPICAL = (1, 100, 50, 100)

SIZED_UNDER_A_MEMORY_LIMIT = """
    import resource
    limit = 3 * 2**30
    resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
    import tessaly_odds
    print(tessaly_odds.work_size(0.01, 10**6, 10**6, 10**6, [(1, 1)] * 1000))
"""


@pytest.mark.skipif(sys.platform == "win32", reason="RLIMIT_AS is POSIX")
@pytest.mark.skipif("libasan" in os.environ.get("LD_PRELOAD", ""),
                    reason="AddressSanitizer's shadow memory alone passes any address-space limit")
def test_a_repeated_number_is_sized_under_a_3_gb_limit():
    """Number 1 stands 2000 times in the list: sized per count 1 .. 2000 over
    200 000 levels, this needed more than 3 GB."""
    child = subprocess.run([sys.executable, "-c", textwrap.dedent(SIZED_UNDER_A_MEMORY_LIMIT)],
                           capture_output=True, text=True, timeout=120)
    assert child.returncode == 0, child.stderr
    assert int(child.stdout) > tessaly_odds.DEFAULT_BUDGET


def test_a_list_of_many_repeats_computes_like_its_wheel():
    """The same wheel from a long list of repeats and from a short one: 36
    numbers nowhere, one number standing 2 * n times."""
    long_list = tessaly_odds.profile(0.01, 20, 5, 20, splits=[(1, 1)] * 500)
    assert 0 < long_list.goal_percent < 100
    n_splits, pockets = 500, (36,) + (0,) * 999 + (1,)
    assert _core.solve([0.01], 20, 5, 20, n_splits, pockets, None)[0][0] * 100 == \
        long_list.goal_percent


@pytest.mark.parametrize("splits", [
    pytest.param([(1, 2)] * (_core.MAX_SPLITS + 1), id="list"),
    pytest.param(",".join(["(1,2)"] * (_core.MAX_SPLITS + 1)), id="text"),
])
def test_a_list_longer_than_any_table_takes_is_refused(splits):
    with pytest.raises(ValueError, match=rf"too long: it holds {_core.MAX_SPLITS + 1} splits"):
        tessaly_odds.work_size(*TYPICAL, splits=splits)


def test_the_longest_list_is_computed():
    size = tessaly_odds.work_size(0.01, 100, 50, 100, splits=[(1, 2)] * _core.MAX_SPLITS)
    assert size > 0


@pytest.mark.parametrize("n_splits, pockets, match", [
    pytest.param(_core.MAX_SPLITS + 1, (11, 26), "too long", id="too-many-splits"),
    pytest.param(2**40, (11, 26), "too long", id="count-beyond-32-bits"),
    pytest.param(2**70, (11, 26), "too long", id="count-beyond-64-bits"),
    pytest.param(0, (37,), "at least 1", id="no-split"),
    pytest.param(13, (2**32 + 11, 26), "counts from 0 to 37", id="pocket-count-beyond-32-bits"),
    pytest.param(13, (11,) + (0,) * 30 + (26,), "at most twice", id="more-counts-than-splits-allow"),
    pytest.param(13, (10, 26), "all 37", id="a-number-missing"),
])
def test_the_core_refuses_wheels_that_no_list_makes(n_splits, pockets, match):
    with pytest.raises(ValueError, match=match):
        _core.work_size(*TYPICAL, n_splits, pockets)


def test_the_command_line_refuses_a_long_list_with_one_line(capsys):
    text = ",".join(["(1,1)"] * 20_000)
    code = cli.main(["--balance", "1000", "--goal", "500", "--max-loss", "1000",
                     "--units", "0.1", "--splits", text])
    out, err = capsys.readouterr()
    assert code == cli.EXIT_BAD_INPUT
    assert out == ""
    assert err.count("\n") == 1 and "too long: it holds 20000 splits" in err


MEMORY_AFTER_A_LARGE_CALL = """
    import re
    from tessaly_odds import _core

    def resident_kb():
        return int(re.search(r"VmRSS:\\s+(\\d+)", open("/proc/self/status").read()).group(1))

    _core.solve([1], 100, 50, 100, 13, (11, 26), None)
    before = resident_kb()
    # A deep chain: some 130 000 depths per level, on eight threads.
    _core.solve([0.01], 2000, 1, 2000, 3, (34, 2, 1), None, threads=8, tolerance=1e-24)
    print(resident_kb() - before)
"""


@pytest.mark.skipif(not sys.platform.startswith("linux"), reason="reads /proc/self/status")
@pytest.mark.skipif("libasan" in os.environ.get("LD_PRELOAD", ""),
                    reason="AddressSanitizer's allocator keeps freed memory quarantined")
def test_the_scratch_memory_is_given_back_after_a_large_call():
    """Each thread's scratch here is about 2 MB; kept in the threads' own
    arenas, the process held some 16 MB more after the call."""
    child = subprocess.run([sys.executable, "-c", textwrap.dedent(MEMORY_AFTER_A_LARGE_CALL)],
                           capture_output=True, text=True, timeout=120)
    assert child.returncode == 0, child.stderr
    assert int(child.stdout) < 6 * 1024


def test_solve_checks_the_size_before_any_work():
    sizes, shares = [], []

    def refuse(size, threads):
        sizes.append((size, threads))
        raise LookupError("over budget")

    with pytest.raises(LookupError, match="over budget"):
        _core.solve([1], 100, 50, 100, 13, (11, 26), shares.append, size_check=refuse)
    assert sizes == [_core.work_plan(1, 100, 50, 100, 13, (11, 26), 0)]
    assert shares == []


def test_a_chain_of_too_many_levels_is_sized_before_it_is_refused():
    sizes = []
    with pytest.raises(ValueError, match="far too large"):
        _core.solve([0.01], 1e6, 1, 1e6, 13, (11, 26), None,
                    size_check=lambda size, threads: sizes.append(size))
    assert sizes == [_core.work_size(0.01, 1e6, 1, 1e6, 13, (11, 26))]
    assert sizes[0] > tessaly_odds.DEFAULT_BUDGET
