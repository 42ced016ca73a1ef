"""Speed of the engine's simulator, estimate and base-unit search against the
rules as plainly written in Python (the model of tests/models/simulation_rules.py
without its refusals of never-ending runs), on the same seed,
in one process.  Run with `make bench`.

Per case it prints both times (each the best of several runs, the two timed
in alternating rounds: the machine may be shared, and its speed drifts), the
speed-up, the simulated spins and the engine's nanoseconds per spin, what the
spin draws alone cost (the engine's own generator through
the test-only `engine_probe`, and Python's random.randint), and whether the
results and the generator's state afterwards are identical.  Single calls of
the simulator are timed as a series of calls from the seed.  At the end it
lists the speed-ups that have targets: a single call, the estimate on its
four settings, and Decimal short runs.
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

import Tessaly  # noqa: E402
from doubles.stand_ins import candidate_host  # noqa: E402
from models import simulation_rules  # noqa: E402

plain_rules = simulation_rules.plain_rules()

try:
    import engine_probe
except ImportError:  # built by `make bench` / `make test`
    engine_probe = None

SEED = 20240612
# Each time is the best of several runs, in PLAIN_REPEATS alternating rounds:
# per round the engine as many runs as fit in about half a second (at least
# MIN_REPEATS, at most MAX_REPEATS), the plain rules one.
MIN_REPEATS, MAX_REPEATS = 3, 25
PLAIN_REPEATS = 3


class Money(float):
    """A float subclass, as a host might pass: takes the generic path."""


# (name, function name, arguments, path, calls timed together, target
# speed-up).  A short call is timed as SHORT_CALLS calls one after the other.
SHORT_CALLS = 2000
DECIMALS = (Decimal(1), Decimal(100), Decimal(50), Decimal(100))
CASES = [
    ("single call Tessaly_Simulator(1, 100, 50, 100)", "Tessaly_Simulator", (1, 100, 50, 100),
     "fast", SHORT_CALLS, 20),
    ("estimate 1, 100, 50, 100", "Tessaly_Percentage", (1, 100, 50, 100), "fast", 1, 650),
    ("estimate 0.5, 200, 20, 200", "Tessaly_Percentage", (0.5, 200, 20, 200), "fast", 1, 650),
    ("estimate 2, 1000, 100, 500", "Tessaly_Percentage", (2, 1000, 100, 500), "fast", 1, 650),
    ("estimate 0.37, 55.55, 12.3, 40.01", "Tessaly_Percentage", (0.37, 55.55, 12.3, 40.01),
     "fast", 1, 650),
    ("simulator 0.005, 2**53, 24.0, 11.21", "Tessaly_Simulator", (0.005, 2**53, 24.0, 11.21),
     "fast", 1, None),
    ("Decimal short runs: single calls Tessaly_Simulator(Decimal(1), Decimal(100), "
     "Decimal(50), Decimal(100))", "Tessaly_Simulator", DECIMALS, "generic", SHORT_CALLS, 1.5),
    ("estimate Decimal(1), 100, 50, 100", "Tessaly_Percentage", (Decimal(1), 100, 50, 100),
     "generic", 1, None),
    ("estimate Money(1.0), Money(100.0), 50, 100", "Tessaly_Percentage",
     (Money(1.0), Money(100.0), 50, 100), "generic", 1, None),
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


def timed(function, args, calls=1):
    """Seconds for `calls` calls of `function(*args)` from the seed, the last
    result (all results when several calls) and the generator's state."""
    random.seed(SEED)
    with contextlib.redirect_stdout(io.StringIO()):
        if calls == 1:
            start = time.perf_counter()
            result = function(*args)
            elapsed = time.perf_counter() - start
        else:
            start = time.perf_counter()
            result = [function(*args) for _ in range(calls)]
            elapsed = time.perf_counter() - start
    return elapsed, result, random.getstate()


def best_of(repeats, function, args, calls=1):
    """The best of `repeats` timed runs (None: as many as fit in about half a
    second, within the limits), its result and state, and the repeats."""
    runs = [timed(function, args, calls)]
    if repeats is None:
        repeats = max(MIN_REPEATS, min(MAX_REPEATS, int(0.5 / max(runs[0][0], 1e-9))))
    runs += [timed(function, args, calls) for _ in range(repeats - 1)]
    return min(run[0] for run in runs), runs[-1][1], runs[-1][2], repeats


def count_spins(function, args, calls=1):
    counter = CountingRandom()
    plain_rules.random = counter
    try:
        timed(function, args, calls)
    finally:
        plain_rules.random = random
    return counter.spins


def shown(result):
    """A result as printed: several calls' results as counts."""
    if isinstance(result, list):
        return f"{result.count('yes')} yes / {result.count('no')} no of {len(result)} calls"
    return repr(result)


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


def alternating(engine_call, plain_call, args, calls=1):
    """The best times of the engine and of the plain rules, timed in
    alternating rounds (each round the engine's best of several runs, then
    one run of the plain rules): the speed of a shared or virtual machine
    drifts over seconds, and both sides then meet the same drift.  Returns
    (engine time, result, state, plain time, result, state)."""
    engine_time = plain_time = float("inf")
    repeats = None
    for _ in range(PLAIN_REPEATS):
        elapsed, engine_result, engine_state, repeats = best_of(repeats, engine_call, args, calls)
        engine_time = min(engine_time, elapsed)
        elapsed, plain_result, plain_state = timed(plain_call, args, calls)
        plain_time = min(plain_time, elapsed)
    return engine_time, engine_result, engine_state, plain_time, plain_result, plain_state


def compare(name, path, engine_call, plain_call, args, calls=1):
    """Prints one case; returns (identical, speed-up)."""
    (engine_time, engine_result, engine_state,
     plain_time, plain_result, plain_state) = alternating(engine_call, plain_call, args, calls)
    spins = count_spins(plain_call, args, calls)
    native_draw, python_draw = draw_costs(spins)
    identical = engine_result == plain_result and engine_state == plain_state
    speed_up = plain_time / engine_time
    print(f"\n{name} ({path} path)")
    print(f"  result      engine {shown(engine_result)}   plain {shown(plain_result)}   "
          f"identical (result and generator state): {'yes' if identical else 'NO'}")
    print(f"  time        engine {engine_time * 1e3:9.2f} ms   plain {plain_time * 1e3:9.1f} ms"
          f"   speed-up {speed_up:7.1f}x")
    if calls > 1:
        print(f"  per call    {calls} calls: engine {engine_time / calls * 1e6:7.2f} us, "
              f"plain {plain_time / calls * 1e6:7.2f} us")
    print(f"  per spin    {spins} spins: engine {engine_time / spins * 1e9:7.1f} ns, "
          f"plain {plain_time / spins * 1e9:7.0f} ns")
    native_text = (f"{native_draw:5.2f} ns" if native_draw is not None
                   else "n/a (engine_probe missing)")
    print(f"  draws alone C++ {native_text}, Python randint {python_draw:5.0f} ns per spin")
    return identical, speed_up


def main():
    print(f"Tessaly benchmark against the plain Python rules (seed {SEED}; {PLAIN_REPEATS} "
          f"alternating rounds of {MIN_REPEATS} to {MAX_REPEATS} engine runs and one plain run)")
    spin_kernel = engine_probe.KERNEL if engine_probe is not None else "unknown (no engine_probe)"
    print(f"spin kernel: {spin_kernel} (TESSALY_DISABLE_CPU_FEATURES narrows it)")
    all_identical = True
    targets = []
    for name, function, args, path, calls, target in CASES:
        identical, speed_up = compare(name, path, getattr(Tessaly, function),
                                      getattr(plain_rules, function), args, calls)
        all_identical &= identical
        if target is not None:
            targets.append((name, speed_up, target))
    saved = Tessaly.Rotavio, plain_rules.Rotavio
    Tessaly.Rotavio = candidate_host(SEARCH_UNITS)
    plain_rules.Rotavio = candidate_host(SEARCH_UNITS)
    try:
        identical, _ = compare(
            f"search: candidates {SEARCH_UNITS}, balance 100, goal 50, loss 100", "fast",
            Tessaly.Tessaly_Optimal_Base_Unit, plain_rules.Tessaly_Optimal_Base_Unit,
            SEARCH_ARGS)
        all_identical &= identical
    finally:
        Tessaly.Rotavio, plain_rules.Rotavio = saved
    print("\nSpeed-ups against their targets:")
    for name, speed_up, target in targets:
        verdict = "met" if speed_up >= target else "BELOW"
        print(f"  {speed_up:7.1f}x  (target {target}x, {verdict})  {name}")
    print("\nall results identical" if all_identical else "\nRESULTS DIFFER")
    return 0 if all_identical else 1


if __name__ == "__main__":
    sys.exit(main())
