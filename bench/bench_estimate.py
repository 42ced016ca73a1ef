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

Given a build it improves on (`--baseline PATH`, or TESSALY_BENCH_BASELINE:
that build's Tessaly extension file, or a folder holding it, such as another
checkout or its virtual environment), each case also times that build in the
same alternating rounds, loaded into this process beside the current one,
and prints the speed-up against it.  The long cases (the engine's worst
settings, where the plain rules would take hours for one estimate) time the
estimate against the baseline, and the rules per spin on the estimate's
first runs; `--long` adds the slowest of them.
"""

from __future__ import annotations

import argparse
import contextlib
import importlib.machinery
import importlib.util
import io
import os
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
# The engine's worst settings: (name, arguments, runs the plain rules play,
# target speed-up against the baseline, in the default set).  Past the level
# table's first 256 levels at the first, beyond the cents limit (on doubles)
# at the others.
LONG_CASES = [
    ("estimate 0.01, 1e7, 1e5, 1e7 (deep levels)", (0.01, 1e7, 1e5, 1e7), 3, 1.5, True),
    ("estimate 0.01, 1e11, 20, 2e4 (doubles)", (0.01, 1e11, 20, 2e4), 200, None, True),
    ("estimate 0.01, 1e9, 1e5, 1e9 (doubles, deep levels)", (0.01, 1e9, 1e5, 1e9), 1, None,
     False),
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


def alternating(engine_call, plain_call, args, calls=1, baseline_call=None):
    """The best times of the engine, of the baseline build (if any) and of the
    plain rules, timed in alternating rounds (each round the engine's best of
    several runs, the baseline's as many, then one run of the plain rules):
    the speed of a shared or virtual machine drifts over seconds, and all
    sides then meet the same drift.  Returns (engine time, result, state,
    plain time, result, state, baseline time or None, result, state)."""
    engine_time = plain_time = baseline_time = float("inf")
    baseline_result = baseline_state = None
    repeats = None
    for _ in range(PLAIN_REPEATS):
        elapsed, engine_result, engine_state, repeats = best_of(repeats, engine_call, args, calls)
        engine_time = min(engine_time, elapsed)
        if baseline_call is not None:
            elapsed, baseline_result, baseline_state, _ = best_of(repeats, baseline_call, args,
                                                                  calls)
            baseline_time = min(baseline_time, elapsed)
        elapsed, plain_result, plain_state = timed(plain_call, args, calls)
        plain_time = min(plain_time, elapsed)
    if baseline_call is None:
        baseline_time = None
    return (engine_time, engine_result, engine_state, plain_time, plain_result, plain_state,
            baseline_time, baseline_result, baseline_state)


def baseline_line(engine_time, baseline_time, same):
    return (f"  baseline    {baseline_time * 1e3:9.2f} ms   speed-up {baseline_time / engine_time:5.2f}x"
            f" against it   identical: {'yes' if same else 'NO'}")


def compare(name, path, engine_call, plain_call, args, calls=1, baseline_call=None):
    """Prints one case; returns (identical, speed-up, speed-up against the
    baseline or None)."""
    (engine_time, engine_result, engine_state, plain_time, plain_result, plain_state,
     baseline_time, baseline_result, baseline_state) = alternating(
         engine_call, plain_call, args, calls, baseline_call)
    spins = count_spins(plain_call, args, calls)
    native_draw, python_draw = draw_costs(spins)
    identical = engine_result == plain_result and engine_state == plain_state
    same_as_baseline = baseline_result == engine_result and baseline_state == engine_state
    identical &= baseline_time is None or same_as_baseline
    speed_up = plain_time / engine_time
    print(f"\n{name} ({path} path)")
    print(f"  result      engine {shown(engine_result)}   plain {shown(plain_result)}   "
          f"identical (result and generator state): {'yes' if identical else 'NO'}")
    print(f"  time        engine {engine_time * 1e3:9.2f} ms   plain {plain_time * 1e3:9.1f} ms"
          f"   speed-up {speed_up:7.1f}x")
    if baseline_time is not None:
        print(baseline_line(engine_time, baseline_time, same_as_baseline))
    if calls > 1:
        print(f"  per call    {calls} calls: engine {engine_time / calls * 1e6:7.2f} us, "
              f"plain {plain_time / calls * 1e6:7.2f} us")
    print(f"  per spin    {spins} spins: engine {engine_time / spins * 1e9:7.1f} ns, "
          f"plain {plain_time / spins * 1e9:7.0f} ns")
    native_text = (f"{native_draw:5.2f} ns" if native_draw is not None
                   else "n/a (engine_probe missing)")
    print(f"  draws alone C++ {native_text}, Python randint {python_draw:5.0f} ns per spin")
    return identical, speed_up, None if baseline_time is None else baseline_time / engine_time


def compare_long(name, args, plain_runs, baseline):
    """Prints one of the long cases: the estimate, timed once each against the
    baseline, in two alternating rounds; the rules and the engine per spin on
    the estimate's first `plain_runs` runs (as calls of the simulator from the
    seed).  Returns (identical, speed-up against the baseline or None)."""
    engine_time = baseline_time = float("inf")
    baseline_result = baseline_state = None
    for _ in range(2):
        elapsed, engine_result, engine_state = timed(Tessaly.Tessaly_Percentage, args)
        engine_time = min(engine_time, elapsed)
        if baseline is not None:
            elapsed, baseline_result, baseline_state = timed(baseline.Tessaly_Percentage, args)
            baseline_time = min(baseline_time, elapsed)
    (runs_time, runs_result, runs_state, plain_time, plain_result, plain_state,
     _, _, _) = alternating(Tessaly.Tessaly_Simulator, plain_rules.Tessaly_Simulator, args,
                            plain_runs)
    spins = count_spins(plain_rules.Tessaly_Simulator, args, plain_runs)
    identical = runs_result == plain_result and runs_state == plain_state
    same_as_baseline = baseline_result == engine_result and baseline_state == engine_state
    identical &= baseline is None or same_as_baseline
    print(f"\n{name} (fast path)")
    print(f"  estimate    engine {engine_time:7.2f} s   result {engine_result!r}")
    if baseline is not None:
        print(baseline_line(engine_time, baseline_time, same_as_baseline))
    print(f"  first runs  {plain_runs} simulator calls, {spins} spins: engine "
          f"{runs_time / spins * 1e9:5.2f} ns, plain {plain_time / spins * 1e9:5.0f} ns per spin,"
          f"   speed-up {plain_time / runs_time:7.1f}x   identical (results and generator "
          f"state): {'yes' if identical else 'NO'}")
    return identical, None if baseline is None else baseline_time / engine_time


def extension_file(path):
    """The Tessaly extension file at `path`, or in the folder `path` (searched
    through its virtual environment's packages, and then anywhere below)."""
    path = Path(path)
    if path.is_file():
        return path
    suffixes = importlib.machinery.EXTENSION_SUFFIXES
    for pattern in (".venv/lib/python3*/site-packages/Tessaly*", "Tessaly*",
                    "lib/python3*/site-packages/Tessaly*", "**/Tessaly*"):
        for found in sorted(path.glob(pattern)):
            if found.is_file() and any(found.name == "Tessaly" + s for s in suffixes):
                return found
    raise SystemExit(f"no Tessaly extension for this interpreter in {path}")


def load_baseline(path):
    """The Tessaly module of another build, loaded beside the current one (an
    extension module of the same name, from its own file, not in sys.modules)."""
    spec = importlib.util.spec_from_file_location("Tessaly", extension_file(path))
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def kernel_and_threads():
    """The spin generator's kernel, as the probe names it, and the threads."""
    kernel = engine_probe.KERNEL if engine_probe is not None else "unknown (no engine_probe)"
    return (f"spin kernel: {kernel} (TESSALY_DISABLE_CPU_FEATURES narrows it); the engine runs "
            f"on one thread, the caller's (this machine has {os.cpu_count()})")


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--baseline", default=os.environ.get("TESSALY_BENCH_BASELINE"),
                        help="a build to compare with: its Tessaly extension or a folder")
    parser.add_argument("--long", action="store_true", help="also the slowest long case")
    options = parser.parse_args(argv)
    baseline = load_baseline(options.baseline) if options.baseline else None
    print(f"Tessaly benchmark against the plain Python rules (seed {SEED}; {PLAIN_REPEATS} "
          f"alternating rounds of {MIN_REPEATS} to {MAX_REPEATS} engine runs and one plain run)")
    print(kernel_and_threads())
    if baseline is not None:
        print(f"baseline build: {baseline.__file__}")
    all_identical = True
    targets = []
    baseline_speed_ups = []
    for name, function, args, path, calls, target in CASES:
        identical, speed_up, against_baseline = compare(
            name, path, getattr(Tessaly, function), getattr(plain_rules, function), args, calls,
            None if baseline is None else getattr(baseline, function))
        all_identical &= identical
        if target is not None:
            targets.append((name, speed_up, target))
        if against_baseline is not None:
            baseline_speed_ups.append((name, against_baseline, None))
    saved = Tessaly.Rotavio, plain_rules.Rotavio
    Tessaly.Rotavio = candidate_host(SEARCH_UNITS)
    plain_rules.Rotavio = candidate_host(SEARCH_UNITS)
    if baseline is not None:
        baseline.Rotavio = candidate_host(SEARCH_UNITS)
    try:
        name = f"search: candidates {SEARCH_UNITS}, balance 100, goal 50, loss 100"
        identical, _, against_baseline = compare(
            name, "fast", Tessaly.Tessaly_Optimal_Base_Unit,
            plain_rules.Tessaly_Optimal_Base_Unit, SEARCH_ARGS,
            baseline_call=None if baseline is None else baseline.Tessaly_Optimal_Base_Unit)
        all_identical &= identical
        if against_baseline is not None:
            baseline_speed_ups.append((name, against_baseline, None))
    finally:
        Tessaly.Rotavio, plain_rules.Rotavio = saved
    for name, args, plain_runs, target, default in LONG_CASES:
        if not (default or options.long):
            continue
        identical, against_baseline = compare_long(name, args, plain_runs, baseline)
        all_identical &= identical
        if against_baseline is not None:
            baseline_speed_ups.append((name, against_baseline, target))
    print("\nSpeed-ups against their targets:")
    for name, speed_up, target in targets:
        verdict = "met" if speed_up >= target else "BELOW"
        print(f"  {speed_up:7.1f}x  (target {target}x, {verdict})  {name}")
    if baseline is not None:
        print("\nSpeed-ups against the baseline build:")
        for name, speed_up, target in baseline_speed_ups:
            verdict = "" if target is None else (
                f"  (target {target}x, {'met' if speed_up >= target else 'BELOW'})")
            print(f"  {speed_up:7.2f}x{verdict}  {name}")
    print("\nall results identical" if all_identical else "\nRESULTS DIFFER")
    return 0 if all_identical else 1


if __name__ == "__main__":
    sys.exit(main())
