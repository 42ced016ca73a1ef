"""Speed of Tessaly_Percentage and Tessaly_Optimal_Base_Unit against the
pure-Python rules (tests/models/simulation_rules.py), on the same seed, in one
process.  Run with `make bench`.

Per case it prints both times, the speed-up, the simulated spins and the
engine's nanoseconds per spin, whether the results and the generator's state
afterwards are identical, and, for comparison, what the spin draws alone cost
in C++ (the engine's own generator, through the test-only `engine_probe`) and
through Python's random.randint.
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
from models import simulation_rules as rules  # noqa: E402
from models.stand_ins import candidate_host  # noqa: E402

try:
    import engine_probe  # noqa: E402
except ImportError:  # built by `make bench` / `make test`
    engine_probe = None

SEED = 20240612
ENGINE_REPEATS = 5

ESTIMATES = [
    ("unit 1, balance 100, goal 50, loss 100", (1, 100, 50, 100)),
    ("unit 0.5, balance 100, goal 50, loss 100", (0.5, 100, 50, 100)),
    ("floats 0.37, 55.55, 12.3, 40.01", (0.37, 55.55, 12.3, 40.01)),
    ("Decimal unit 1 (generic path)", (Decimal(1), 100, 50, 100)),
]
SEARCH_UNITS = [0.5, 1, 2, 5, 200]
SEARCH_ARGS = ("casino", "table", "EUR", 100, 50, 100)


class CountingRandom:
    """Counts the spins of a model run, drawing from the real generator."""

    def __init__(self):
        self.spins = 0

    def randint(self, a, b):
        self.spins += 1
        return random.randint(a, b)


def timed(function, *args):
    random.seed(SEED)
    with contextlib.redirect_stdout(io.StringIO()):
        start = time.perf_counter()
        result = function(*args)
        elapsed = time.perf_counter() - start
    return elapsed, result, random.getstate()


def count_spins(function, *args):
    counter = CountingRandom()
    rules.random = counter
    try:
        timed(function, *args)
    finally:
        rules.random = random
    return counter.spins


def draw_costs(spins):
    """Nanoseconds per spin for the draws alone: C++ and Python's randint."""
    random.seed(SEED)
    native = None
    if engine_probe is not None:
        native = min(engine_probe.spin_seconds(random.getstate()[1], spins)[0]
                     for _ in range(3)) / spins * 1e9
    calls = 200_000
    start = time.perf_counter()
    for _ in range(calls):
        random.randint(0, 36)
    python = (time.perf_counter() - start) / calls * 1e9
    return native, python


def compare(name, engine_call, model_call, args):
    engine_time = min(timed(engine_call, *args)[0] for _ in range(ENGINE_REPEATS))
    _, engine_result, engine_state = timed(engine_call, *args)
    model_time, model_result, model_state = timed(model_call, *args)
    spins = count_spins(model_call, *args)
    native_draw, python_draw = draw_costs(spins)
    identical = engine_result == model_result and engine_state == model_state
    print(f"\n{name}")
    print(f"  result        engine {engine_result!r}   model {model_result!r}   "
          f"identical (result and generator state): {'yes' if identical else 'NO'}")
    print(f"  time          engine {engine_time * 1e3:9.2f} ms   model {model_time * 1e3:9.1f} ms"
          f"   speed-up {model_time / engine_time:7.1f}x")
    print(f"  per spin      {spins} spins: engine {engine_time / spins * 1e9:6.1f} ns, "
          f"model {model_time / spins * 1e9:7.0f} ns")
    native_text = f"{native_draw:5.1f} ns" if native_draw is not None else "n/a (engine_probe missing)"
    print(f"  draws alone   C++ {native_text}, Python randint {python_draw:5.0f} ns per spin")
    return identical


def main():
    print(f"Tessaly estimate benchmark (seed {SEED}, engine best of {ENGINE_REPEATS}, model once)")
    all_identical = True
    for name, args in ESTIMATES:
        all_identical &= compare(f"Tessaly_Percentage: {name}", Tessaly.Tessaly_Percentage,
                                 rules.Tessaly_Percentage, args)
    saved = Tessaly.Rotavio, rules.Rotavio
    Tessaly.Rotavio, rules.Rotavio = candidate_host(SEARCH_UNITS), candidate_host(SEARCH_UNITS)
    try:
        all_identical &= compare(
            f"Tessaly_Optimal_Base_Unit: candidates {SEARCH_UNITS}, balance 100, goal 50, loss 100",
            Tessaly.Tessaly_Optimal_Base_Unit, rules.Tessaly_Optimal_Base_Unit, SEARCH_ARGS)
    finally:
        Tessaly.Rotavio, rules.Rotavio = saved
    print("\nall results identical" if all_identical else "\nRESULTS DIFFER")
    return 0 if all_identical else 1


if __name__ == "__main__":
    sys.exit(main())
