"""The timings of the exact odds that the benchmark takes of this build and of
the build it improves on, the same way in both.

Imported by bench_odds.py for this build; run as a script by another
interpreter (the baseline's), it reads its jobs as JSON from its argument and
prints their results as JSON, importing that interpreter's own tessaly_odds.
Uses only what every build of the package has: `exact_percentage` and the
core's `solve` with its `threads`.
"""

from __future__ import annotations

import json
import sys
import time

# A small call is timed as a batch of calls taking about this long; its time
# is the best batch's, per call.
BATCH_SECONDS = 0.05


def exact_call_seconds(args: list[float], batches: int) -> tuple[float, str]:
    """(best time of one exact_percentage call, its value as hex)."""
    import tessaly_odds

    value = tessaly_odds.exact_percentage(*args, budget=10**16)
    start = time.perf_counter()
    tessaly_odds.exact_percentage(*args, budget=10**16)
    once = max(time.perf_counter() - start, 1e-7)
    calls = max(1, round(BATCH_SECONDS / once))
    best = float("inf")
    for _ in range(batches):
        start = time.perf_counter()
        for _ in range(calls):
            tessaly_odds.exact_percentage(*args, budget=10**16)
        best = min(best, (time.perf_counter() - start) / calls)
    return best, value.hex()


def solve_seconds(args: list[float], threads: int, repeats: int
                  ) -> tuple[float, list[str], float]:
    """(best time of the core's computation on `threads` threads, the goal
    chance, loss chance, expected balance and spins as hex, the processor
    time of all threads in that best run)."""
    from tessaly_odds import _core
    from tessaly_odds._splits import wheel_of

    n_splits, pockets = wheel_of(None)
    best, figures, cpu = float("inf"), [], 0.0
    for _ in range(repeats):
        start, start_cpu = time.perf_counter(), time.process_time()
        [outcome] = _core.solve([args[0]], *args[1:], n_splits, pockets, None, threads=threads)
        elapsed = time.perf_counter() - start
        if elapsed < best:
            best, cpu = elapsed, time.process_time() - start_cpu
        figures = [value.hex() for value in outcome[:4]]
    return best, figures, cpu


def run(jobs: list[list]) -> list[list]:
    """Each job: ["exact", args, batches] or ["solve", args, threads, repeats]."""
    results = []
    for job in jobs:
        if job[0] == "exact":
            results.append(list(exact_call_seconds(job[1], job[2])))
        else:
            results.append(list(solve_seconds(job[1], job[2], job[3])))
    return results


if __name__ == "__main__":
    print(json.dumps(run(json.loads(sys.argv[1]))))
