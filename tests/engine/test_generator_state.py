"""Short engine calls draw their spins from the interpreter's own generator
without Python's randint: its state is read and written in place.  Anything
else (a rebound or patched generator, a subclass, a layout the engine does not
recognise) is drawn through Python, with the same results and states."""

import json
import os
import random
import subprocess
import sys
import textwrap
import types
from decimal import Decimal
from pathlib import Path

import pytest

import Tessaly
from models import simulation_rules as rules

TESTS_DIR = Path(__file__).parents[1]

# The functions that a spin drawn through Python runs.
DRAWING = {"randint", "randrange", "_randbelow_with_getrandbits"}


def python_calls(call, *args):
    """The names of the Python functions that `call(*args)` runs."""
    names = []

    def profile(frame, event, arg):
        if event == "call":
            names.append(frame.f_code.co_name)

    sys.setprofile(profile)
    try:
        call(*args)
    finally:
        sys.setprofile(None)
    return names


def simulate_runs(module, runs, *args):
    return [module.Tessaly_Simulator(*args) for _ in range(runs)]


def same_as_rules(seed, runs, *args):
    random.seed(seed)
    engine = simulate_runs(Tessaly, runs, *args)
    engine_state = random.getstate()
    random.seed(seed)
    assert engine == simulate_runs(rules, runs, *args)
    assert engine_state == random.getstate()


SHORT_CALLS = [
    pytest.param((1, 100, 50, 100), id="ints"),
    pytest.param((0.37, 55.55, 12.3, 40.01), id="floats"),
    pytest.param((Decimal(1), Decimal(100), Decimal(50), Decimal(100)), id="decimals"),
]


@pytest.mark.parametrize("args", SHORT_CALLS)
def test_single_calls_draw_no_spin_through_python(args):
    random.seed(8)
    assert not DRAWING & set(python_calls(simulate_runs, Tessaly, 30, *args))
    same_as_rules(8, 30, *args)


def test_gauss_next_is_left_as_it_was():
    random.seed(3)
    random.gauss()  # keeps its second value for the next call
    waiting = random.getstate()[2]
    assert waiting is not None
    simulate_runs(Tessaly, 20, 1, 100, 50, 100)
    assert random.getstate()[2] == waiting


def test_state_set_between_calls_mid_block():
    # Each call takes the state from the generator's object as it finds it,
    # wherever in its block of 624 words the index stands.
    random.seed(21)
    for _ in range(300):
        random.getrandbits(32)
    mid_block = random.getstate()
    random.seed(99)
    engine = [Tessaly.Tessaly_Simulator(1, 100, 50, 100)]
    random.setstate(mid_block)
    engine += simulate_runs(Tessaly, 40, 1, 100, 50, 100)
    engine_state = random.getstate()
    random.seed(99)
    model = [rules.Tessaly_Simulator(1, 100, 50, 100)]
    random.setstate(mid_block)
    model += simulate_runs(rules, 40, 1, 100, 50, 100)
    assert engine == model and engine_state == random.getstate()


class OwnBits(random.Random):
    """A subclass with its own getrandbits (every draw a 1) and random()."""

    def getrandbits(self, k):
        return 1

    def random(self):
        return 0.5


GENERATORS = [
    pytest.param(lambda: random.Random(5), id="another-Random"),
    pytest.param(lambda: OwnBits(5), id="subclass-with-own-bits"),
]


@pytest.mark.parametrize("make", GENERATORS)
@pytest.mark.parametrize("args", SHORT_CALLS)
def test_rebound_generator_is_drawn_through_python(monkeypatch, make, args):
    engine_generator, model_generator = make(), make()
    monkeypatch.setattr(Tessaly, "random", types.SimpleNamespace(randint=engine_generator.randint))
    monkeypatch.setattr(rules, "random", types.SimpleNamespace(randint=model_generator.randint))
    random.seed(4)
    before = random.getstate()
    engine = simulate_runs(Tessaly, 10, *args)
    assert random.getstate() == before
    assert engine == simulate_runs(rules, 10, *args)
    assert engine_generator.getstate() == model_generator.getstate()


@pytest.mark.parametrize("make", GENERATORS)
def test_randint_of_another_generator_on_the_module(monkeypatch, make):
    engine_generator, model_generator = make(), make()
    monkeypatch.setattr(random, "randint", engine_generator.randint)
    engine = simulate_runs(Tessaly, 10, 1, 100, 50, 100)
    monkeypatch.setattr(random, "randint", model_generator.randint)
    assert engine == simulate_runs(rules, 10, 1, 100, 50, 100)
    assert engine_generator.getstate() == model_generator.getstate()


# A fresh interpreter whose engine reads the generator's object one word off,
# as an interpreter with another layout would look: its check at import
# fails, and the engine goes through getstate(), setstate() and randint.
MISMATCHED_LAYOUT = textwrap.dedent("""
    import json, random, sys
    from decimal import Decimal
    import Tessaly
    from models import simulation_rules as rules
    names = []
    def profile(frame, event, arg):
        if event == "call":
            names.append(frame.f_code.co_name)
    results = {}
    for args in [(1, 100, 50, 100), (Decimal(1), 100, 50, 100), (0.1, 1000, 500, 1000)]:
        random.seed(12)
        sys.setprofile(profile)
        engine = [Tessaly.Tessaly_Simulator(*args) for _ in range(5)]
        sys.setprofile(None)
        engine_state = random.getstate()
        random.seed(12)
        model = [rules.Tessaly_Simulator(*args) for _ in range(5)]
        results[str(args)] = [engine == model, engine_state == random.getstate()]
    print(json.dumps({"results": results, "randint": "randint" in names}))
""")


@pytest.mark.parametrize("flag, drawn_through_python", [
    pytest.param([], False, id="layout-recognised"),
    pytest.param(["-X", "tessaly_test_layout_mismatch"], True, id="layout-mismatch"),
])
def test_layout_check_at_import_decides_the_path(flag, drawn_through_python):
    env = {**os.environ, "PYTHONPATH": os.pathsep.join([str(TESTS_DIR / "host"), str(TESTS_DIR)])}
    out = subprocess.run([sys.executable, *flag, "-c", MISMATCHED_LAYOUT], env=env,
                         capture_output=True, text=True, timeout=120, check=True)
    report = json.loads(out.stdout.splitlines()[-1])
    assert report["randint"] is drawn_through_python
    assert all(same == [True, True] for same in report["results"].values()), report
