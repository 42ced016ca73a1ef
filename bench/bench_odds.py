"""Speed of the exact chance (tessaly_odds) against one 10000-run estimate of
Tessaly_Percentage, in one process.  Run with `make bench`.

Per setting it prints the exact chance and the estimate, both times (best of
several calls) and how many times faster the exact computation is, then the
time of the largest setting of the benchmark, (0.1, 1000, 500, 1000), and of
a base-unit search against Tessaly_Optimal_Base_Unit.

Then the fast form of the exact computation against its plain form (every
level to the last, no vector kernel), on the largest setting and on
(0.07, 1000, 500, 1000), on one thread and on all the process may use: both
times, the ratio, and whether every figure is the same to the last bit; and
what a tolerance of 1e-24 saves, with its error bound.
"""

from __future__ import annotations

import contextlib
import io
import os
import random
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tests" / "host"))
sys.path.insert(0, str(ROOT / "tests"))

import Tessaly  # noqa: E402
import tessaly_odds  # noqa: E402
from doubles.stand_ins import candidate_host  # noqa: E402
from tessaly_odds import _core  # noqa: E402
from tessaly_odds._cpus import process_threads  # noqa: E402
from tessaly_odds._splits import wheel_of  # noqa: E402

SEED = 20240612
REPEATS = 7

SETTINGS = [(1, 100, 50, 100), (0.5, 200, 20, 200), (2, 1000, 100, 500),
            (0.37, 55.55, 12.3, 40.01), (0.1, 1000, 500, 1000)]
FORM_SETTINGS = [(0.1, 1000, 500, 1000), (0.07, 1000, 500, 1000)]
TOLERANCE = 1e-24
SEARCH_UNITS = [0.5, 1, 2, 5]
SEARCH_ARGS = (100, 50, 100)


def best_time(function, *args, repeats=REPEATS, **kwargs):
    """(best time in seconds, last result) of `repeats` calls."""
    random.seed(SEED)
    best, result = float("inf"), None
    for _ in range(repeats):
        with contextlib.redirect_stdout(io.StringIO()):
            start = time.perf_counter()
            result = function(*args, **kwargs)
            best = min(best, time.perf_counter() - start)
    return best, result


def speed(exact_time, estimate_time):
    if exact_time <= estimate_time:
        return f"exact is {estimate_time / exact_time:.1f}x faster"
    return f"exact is {exact_time / estimate_time:.1f}x slower"


def row(name, exact_time, exact, estimate_time, estimate):
    print(f"{name:32} exact {exact:10.6f} % in {exact_time * 1e3:9.3f} ms   "
          f"estimate {estimate:6.2f} % in {estimate_time * 1e3:8.3f} ms   "
          f"{speed(exact_time, estimate_time)}")


def main():
    print(f"Exact chance against one 10000-run estimate ({os.cpu_count()} cores, "
          f"best of {REPEATS}; the largest setting once)")
    print(f"mass kernel: {_core.KERNEL} (TESSALY_DISABLE_CPU_FEATURES narrows it)")
    for args in SETTINGS:
        work = tessaly_odds.work_size(*args)
        repeats = REPEATS if work < tessaly_odds.DEFAULT_BUDGET // 100 else 1
        exact_time, exact = best_time(tessaly_odds.exact_percentage, *args, repeats=repeats,
                                      budget=max(work, tessaly_odds.DEFAULT_BUDGET))
        estimate_time, estimate = best_time(Tessaly.Tessaly_Percentage, *args)
        row(str(args), exact_time, exact, estimate_time, estimate)
        print(f"{'':32} work size {work:,}")

    saved = Tessaly.Rotavio
    Tessaly.Rotavio = candidate_host(SEARCH_UNITS)
    try:
        search_time, (unit, percent) = best_time(Tessaly.Tessaly_Optimal_Base_Unit, "casino",
                                                 "table", "EUR", *SEARCH_ARGS)
    finally:
        Tessaly.Rotavio = saved
    exact_time, (best_unit, best_percent) = best_time(tessaly_odds.best_base_unit,
                                                      SEARCH_UNITS, *SEARCH_ARGS)
    print(f"\nsearch {SEARCH_UNITS} at {SEARCH_ARGS}: exact ({best_unit}, {best_percent:.6f}) "
          f"in {exact_time * 1e3:.3f} ms, estimate ({unit}, {percent:.2f}) in "
          f"{search_time * 1e3:.3f} ms: {speed(exact_time, search_time)}")
    forms()
    return 0


def timed_solve(args, **options):
    """(seconds, figures) of one core computation of `args`."""
    n_splits, pockets = wheel_of(None)
    start = time.perf_counter()
    [figures] = _core.solve([args[0]], *args[1:], n_splits, pockets, None, **options)
    return time.perf_counter() - start, figures


def forms():
    everything = process_threads()
    print(f"\nFast form against the plain one (each timed once; {everything} threads available)")
    for args in FORM_SETTINGS:
        for threads in sorted({1, everything}):
            plain_time, plain = timed_solve(args, threads=threads, variant="plain")
            fast_time, fast = timed_solve(args, threads=threads)
            same = [a.hex() for a in plain[:4]] == [b.hex() for b in fast[:4]]
            print(f"{args!s:26} {threads:2} thread{'s' if threads > 1 else ' '}  "
                  f"plain {plain_time:7.3f} s  fast {fast_time:7.3f} s  "
                  f"{plain_time / fast_time:4.2f}x faster  "
                  f"{'bit-identical' if same else 'DIFFERENT: ' + repr((plain, fast))}")
        cut_time, cut = timed_solve(args, threads=everything, tolerance=TOLERANCE)
        print(f"{'':26} tolerance {TOLERANCE:g}: {cut_time:7.3f} s on {everything} threads, "
              f"chance {100 * cut[0]:.15f} %, off by at most {100 * cut[4]:.2g} points")


if __name__ == "__main__":
    sys.exit(main())
