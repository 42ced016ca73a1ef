"""Speed of the engine's simulator, estimate and base-unit search against the
rules as plainly written in Python (bench/plain_rules.py), on the same seed,
in one process.  Run with `make bench`.

Per case it prints both times (each the best of several runs: the machine
may be shared), the speed-up, the simulated spins and the engine's nanoseconds
per spin, what the spin draws alone cost (the engine's own generator through
the test-only `engine_probe`, and Python's random.randint), and whether the
results and the generator's state afterwards are identical.
"""

from __future__ import annotations

import contextlib
import io
import random
import sys
import time
from decimal import Decimal
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tests" / "host"))
sys.path.insert(0, str(ROOT / "tests"))
sys.path.insert(0, str(ROOT / "bench"))

import Tessaly  # noqa: E402
import plain_rules  # noqa: E402
from doubles.stand_ins import candidate_host  # noqa: E402

try:
    import engine_probe  # noqa: E402
except ImportError:  # built by `make bench` / `make test`
    engine_probe = None

SEED = 20240612
# Each time is the best of several runs: as many as fit in about half a
# second, at least MIN_REPEATS and at most MAX_REPEATS (the plain rules: 2).
MIN_REPEATS, MAX_REPEATS = 3, 25
PLAIN_REPEATS = 2


class Money(float):
    """A float subclass, as a host might pass: takes the generic path."""


# (name, function name, arguments, path)
CASES = [
    ("estimate 1, 100, 50, 100", "Tessaly_Percentage", (1, 100, 50, 100), "fast"),
    ("estimate 0.5, 200, 20, 200", "Tessaly_Percentage", (0.5, 200, 20, 200), "fast"),
    ("estimate 2, 1000, 100, 500", "Tessaly_Percentage", (2, 1000, 100, 500), "fast"),
    ("estimate 0.37, 55.55, 12.3, 40.01", "Tessaly_Percentage", (0.37, 55.55, 12.3, 40.01),
     "fast"),
    ("simulator 0.005, 2**53, 24.0, 11.21", "Tessaly_Simulator", (0.005, 2**53, 24.0, 11.21),
     "fast"),
    ("estimate Decimal(1), 100, 50, 100", "Tessaly_Percentage", (Decimal(1), 100, 50, 100),
     "generic"),
    ("estimate Money(1.0), Money(100.0), 50, 100", "Tessaly_Percentage",
     (Money(1.0), Money(100.0), 50, 100), "generic"),
]
SEARCH_UNITS = [0.5, 1, 2, 5, 200]
SEARCH_ARGS = ("casino", "table", "EUR", 100, 50, 100)


class CountingRandom:
    """Counts the spins of a run of the plain rules, drawing from the real generator."""

    def __init__(self):
        self.spins = 0

    def randint(self, a, b):
        self.spins += 1
        return random.randint(a, b)


def timed(function, args):
    random.seed(SEED)
    with contextlib.redirect_stdout(io.StringIO()):
        start = time.perf_counter()
        result = function(*args)
        elapsed = time.perf_counter() - start
    return elapsed, result, random.getstate()


def best_of(repeats, function, args):
    runs = [timed(function, args)]
    if repeats is None:
        repeats = max(MIN_REPEATS, min(MAX_REPEATS, int(0.5 / max(runs[0][0], 1e-9))))
    runs += [timed(function, args) for _ in range(repeats - 1)]
    return min(run[0] for run in runs), runs[-1][1], runs[-1][2]


def count_spins(function, args):
    counter = CountingRandom()
    plain_rules.random = counter
    try:
        timed(function, args)
    finally:
        plain_rules.random = random
    return counter.spins


def draw_costs(spins):
    """Nanoseconds per spin for the draws alone: C++ and Python's randint."""
    random.seed(SEED)
    native = None
    if engine_probe is not None:
        count = max(spins, 100_000)
        native = min(engine_probe.spin_seconds(random.getstate()[1], count)[0]
                     for _ in range(5)) / count * 1e9
    calls = 200_000
    python = float("inf")
    for _ in range(3):
        start = time.perf_counter()
        for _ in range(calls):
            random.randint(0, 36)
        python = min(python, (time.perf_counter() - start) / calls * 1e9)
    return native, python


def compare(name, path, engine_call, plain_call, args):
    engine_time, engine_result, engine_state = best_of(None, engine_call, args)
    plain_time, plain_result, plain_state = best_of(PLAIN_REPEATS, plain_call, args)
    spins = count_spins(plain_call, args)
    native_draw, python_draw = draw_costs(spins)
    identical = engine_result == plain_result and engine_state == plain_state
    print(f"\n{name} ({path} path)")
    print(f"  result      engine {engine_result!r}   plain {plain_result!r}   "
          f"identical (result and generator state): {'yes' if identical else 'NO'}")
    print(f"  time        engine {engine_time * 1e3:9.2f} ms   plain {plain_time * 1e3:9.1f} ms"
          f"   speed-up {plain_time / engine_time:7.1f}x")
    print(f"  per spin    {spins} spins: engine {engine_time / spins * 1e9:7.1f} ns, "
          f"plain {plain_time / spins * 1e9:7.0f} ns")
    native_text = (f"{native_draw:5.2f} ns" if native_draw is not None
                   else "n/a (engine_probe missing)")
    print(f"  draws alone C++ {native_text}, Python randint {python_draw:5.0f} ns per spin")
    return identical


def main():
    print(f"Tessaly benchmark against the plain Python rules (seed {SEED}; best of "
          f"{MIN_REPEATS} to {MAX_REPEATS} engine and {PLAIN_REPEATS} plain runs)")
    all_identical = True
    for name, function, args, path in CASES:
        all_identical &= compare(name, path, getattr(Tessaly, function),
                                 getattr(plain_rules, function), args)
    saved = Tessaly.Rotavio, plain_rules.Rotavio
    Tessaly.Rotavio = candidate_host(SEARCH_UNITS)
    plain_rules.Rotavio = candidate_host(SEARCH_UNITS)
    try:
        all_identical &= compare(
            f"search: candidates {SEARCH_UNITS}, balance 100, goal 50, loss 100", "fast",
            Tessaly.Tessaly_Optimal_Base_Unit, plain_rules.Tessaly_Optimal_Base_Unit,
            SEARCH_ARGS)
    finally:
        Tessaly.Rotavio, plain_rules.Rotavio = saved
    print("\nall results identical" if all_identical else "\nRESULTS DIFFER")
    return 0 if all_identical else 1


if __name__ == "__main__":
    sys.exit(main())
