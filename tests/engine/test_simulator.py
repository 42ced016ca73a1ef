"""Tessaly_Simulator against the pure-Python rules, worked examples, edge cases."""

import math
import random
import re
from decimal import Decimal
from fractions import Fraction

import pytest

import Tessaly
from doubles.stand_ins import ScriptedRandom, bind_on_engine_and_rules, outcome
from models import simulation_rules as rules

inf, nan = math.inf, math.nan


class Money(float):
    """A float subclass, as a host might pass: must take Python's own path."""


# (base_unit, initial_balance, goal, max_loss)
CASES = [
    pytest.param((1, 100, 50, 100), id="ints"),
    pytest.param((0.1, 100, 50, 100), id="tenth-unit"),
    pytest.param((1, 100.5, 50.25, 100), id="int-unit-float-amounts"),
    pytest.param((0.37, 55.55, 12.3, 40.01), id="floats"),
    pytest.param((2.675, 100.005, 10.125, 30.375), id="near-ties"),
    pytest.param((0.0004, 10, 1, 5), id="smallest-stake-0.01"),
    pytest.param((1.15, 20, 0.01, 20), id="tiny-goal"),
    pytest.param((5, 100, 50, 13 * 5), id="loss-limit-one-stake"),
    pytest.param((1, -50, 20, 30), id="negative-balance"),
    pytest.param((-1, 100, 20, 30), id="negative-unit"),
    pytest.param((-0.5, 100, 20.5, 30), id="negative-float-unit"),
    pytest.param((1, 100, -5, 50), id="negative-goal"),
    pytest.param((1, 100, 50, -10), id="negative-loss-limit"),
    pytest.param((1, 100, 0, 100), id="goal-0"),
    pytest.param((10, 100, 50, 100), id="stake-above-loss-limit"),
    pytest.param((nan, 100, 50, 100), id="nan-unit"),
    pytest.param((1, nan, 50, 100), id="nan-balance"),
    pytest.param((1, 100, nan, 100), id="nan-goal"),
    pytest.param((1, 100, 50, nan), id="nan-loss-limit"),
    pytest.param((1, inf, 50, 100), id="inf-balance"),
    pytest.param((1, -inf, 50, 100), id="minus-inf-balance"),
    pytest.param((0.5, 100, inf, 60), id="inf-goal-float-unit"),
    pytest.param((1, 100, inf, 60), id="inf-goal-int-unit"),
    pytest.param((inf, 100, 50, 100), id="inf-unit"),
    pytest.param((-inf, 100, 50, 100), id="minus-inf-unit"),
    pytest.param((1, 10**20, 50, 100), id="huge-int-balance"),
    pytest.param((1, 2**40, 50, 100), id="largest-fast-int"),
    pytest.param((1, 2**40 + 1, 50, 100), id="int-just-past-fast"),
    pytest.param((0.03, 2**52 + 1, 3.0, 2.0), id="float-stake-int-balance-past-2**52"),
    pytest.param((0.5, 2**53 - 7, 6.0, 3.5), id="float-stake-int-balance-near-2**53"),
    pytest.param((0.5, 2**53, 2**53, 10), id="int-sum-past-2**53"),
    pytest.param((1, 1e15, 50.5, 100), id="int-unit-large-float"),
    pytest.param((0.5, 1e15, 50, 100), id="large-float-balance"),
    pytest.param((0.5, 3e11, 70, 100), id="above-cents-range"),
    pytest.param((Decimal("0.5"), 100, 20, 50), id="decimal-unit"),
    pytest.param((Decimal("0.5"), Decimal("100.25"), Decimal("20"), Decimal("50")), id="decimals"),
    pytest.param((Decimal("0.5"), 100.0, 20, 50), id="decimal-with-float"),
    pytest.param((Fraction(1, 3), 50, 10, 30), id="fraction"),
    pytest.param((True, 100, 20, 50), id="bool-unit"),
    pytest.param((1, 100, True, 50), id="bool-goal"),
    pytest.param((Money(0.2), Money(100.0), 20, 50), id="float-subclass"),
    pytest.param((0, 100, 50, 100), id="zero-stake"),
    pytest.param((0.0003, 100, 50, 100), id="stake-rounds-to-0"),
    pytest.param((-0.0, 100, 50, 100), id="minus-zero-unit"),
    pytest.param((1, 100, 50, inf), id="inf-loss-limit"),
    pytest.param((1, -1e308, 50, 1e308), id="loss-floor-overflows"),
    pytest.param((-1, 100, inf, 30), id="negative-unit-inf-goal"),
    pytest.param((1, 100, 50, 10**400), id="huge-int-loss-limit"),
    pytest.param((0.5, 100, 50, 6.5e24), id="loss-limit-out-of-reach"),
    pytest.param((0, 100, 0, 100), id="zero-stake-goal-0"),
    pytest.param((0, nan, 50, 100), id="zero-stake-nan-balance"),
    pytest.param((None, 100, 50, 100), id="none"),
    pytest.param((1, "100", 50, 100), id="string"),
]

SEEDS = [0, 20240612]
RUNS = 150


def simulate_many(simulator, args, runs):
    return [outcome(simulator, *args) for _ in range(runs)]


@pytest.mark.parametrize("seed", SEEDS)
@pytest.mark.parametrize("args", CASES)
def test_simulator_matches_the_rules(args, seed):
    runs = 20 if isinstance(args[0], Fraction) else RUNS
    random.seed(seed)
    engine = simulate_many(Tessaly.Tessaly_Simulator, args, runs)
    engine_state = random.getstate()
    random.seed(seed)
    model = simulate_many(rules.Tessaly_Simulator, args, runs)
    assert engine == model
    assert engine_state == random.getstate()


@pytest.fixture
def scripted(monkeypatch):
    """Binds a scripted `random` on both the engine and the rules."""
    def bind(numbers):
        return bind_on_engine_and_rules(monkeypatch, "random", lambda: ScriptedRandom(numbers))
    return bind


WIN, LOSS = 1, 0

# (args, spins, result, spins used): hand-computed runs.
WORKED = [
    # 100 -13 +18 = 105 (high), -13 = 92 (stake 26), -26 +36 = 102 (stake stays
    # 26), -26 +36 = 112: a goal of 12 is reached exactly there.
    pytest.param((1, 100, 12, 100), [WIN, LOSS, WIN, WIN], "yes", 4, id="win-loss-win-win"),
    # Had the stake gone back to 13 after 102, the last win would give 107.
    pytest.param((1, 100, 12.01, 100), [WIN, LOSS, WIN, WIN, LOSS, LOSS, LOSS], "no", 7,
                 id="same-spins-goal-missed"),
    # Base stake 1.3; a win returns 1.8: 10 - 1.3 + 1.8 = 10.5 hits the goal.
    pytest.param((0.1, 10, 0.5, 10), [WIN], "yes", 1, id="tenth-unit-win"),
    # The stake 13 uses up the allowance exactly and is still placed.
    pytest.param((1, 100, 50, 13), [LOSS], "no", 1, id="stake-uses-allowance"),
    pytest.param((1, 100, 0, 100), [], "yes", 0, id="goal-0-no-spin"),
    pytest.param((1, 100, 50, 12.99), [], "no", 0, id="loss-limit-below-stake"),
    # 0 and 27..36 lose; a number the wheel never shows simply loses.
    pytest.param((1, 100, 5, 13), [36], "no", 1, id="36-loses"),
    pytest.param((1, 100, 5, 13), [26], "yes", 1, id="26-wins"),
    pytest.param((1, 100, 5, 13), [99], "no", 1, id="off-wheel-number"),
    pytest.param((1, 100, 5, 13), [26.0], "yes", 1, id="float-number-wins"),
]


@pytest.mark.parametrize("args, spins, result, used", WORKED)
def test_worked_examples(scripted, args, spins, result, used):
    engine, model = scripted(spins)
    assert Tessaly.Tessaly_Simulator(*args) == result
    assert rules.Tessaly_Simulator(*args) == result
    assert engine.calls == [(0, 36)] * used == model.calls


class EqualsEverything:
    """A spin result equal to every number: counts as 26 occurrences."""

    def __eq__(self, other):
        return True

    __hash__ = None


def test_spin_result_compared_like_python(scripted):
    engine, _ = scripted([EqualsEverything()])
    rules.random.numbers = [EqualsEverything()]
    # 100 - 13 + 26 * 18 = 555 >= 100 + 400
    assert Tessaly.Tessaly_Simulator(1, 100, 400, 100) == "yes"
    assert rules.Tessaly_Simulator(1, 100, 400, 100) == "yes"


NEVER_ENDING = [
    pytest.param((0, 100, 50, 100), rules.ZERO_STAKE, id="zero-unit"),
    pytest.param((0.0003, 100, 50, 0), rules.ZERO_STAKE, id="stake-rounds-to-0"),
    pytest.param((Decimal("0.0001"), 100, 50, 100), rules.ZERO_STAKE, id="decimal-zero-stake"),
    pytest.param((1, 100, 50, inf), rules.ENDLESS_LOSS, id="inf-loss-limit"),
    pytest.param((1.0, 100, 50, 1e308 * 10), rules.ENDLESS_LOSS, id="inf-loss-limit-float"),
    pytest.param((-1, 100, inf, 30), rules.ENDLESS_GOAL, id="negative-unit-inf-goal"),
    pytest.param((0.01, 1e17, 100, 100), rules.STALLED, id="stake-lost-in-huge-balance"),
    pytest.param((1, 100, 50, 10**400), rules.UNREACHABLE_LOSS, id="huge-int-loss-limit"),
    pytest.param((0.5, 100, 50, 1e300), rules.UNREACHABLE_LOSS, id="huge-float-loss-limit"),
    pytest.param((Fraction(1, 2), 100, 50, Fraction(10**30)), rules.UNREACHABLE_LOSS,
                 id="huge-fraction-loss-limit"),
]


@pytest.mark.parametrize("args, message", NEVER_ENDING)
def test_never_ending_runs_are_refused_before_any_spin(args, message):
    before = random.getstate()
    with pytest.raises(ValueError, match="^" + re.escape(message) + "$"):
        Tessaly.Tessaly_Simulator(*args)
    assert random.getstate() == before


class Unorderable:
    """A number-like object whose arithmetic works but whose comparisons raise."""

    def __round__(self, ndigits):
        return self

    def __sub__(self, other):
        return self

    __rsub__ = __add__ = __radd__ = __mul__ = __rmul__ = __sub__

    def __ge__(self, other):
        raise ArithmeticError("no comparing")

    __le__ = __lt__ = __gt__ = __ge__


BAD_CALLS = [
    pytest.param((1, 100, 50), {}, TypeError, id="three-arguments"),
    pytest.param((1, 100, 50, 100, 5), {}, TypeError, id="five-arguments"),
    pytest.param((1, 100, 50), {"loss": 1}, TypeError, id="unknown-keyword"),
    pytest.param((None, 100, 50, 100), {}, TypeError, id="none-unit"),
    pytest.param(("1", 100, 50, 100), {}, TypeError, id="string-unit"),
    pytest.param((1, [100], 50, 100), {}, TypeError, id="list-balance"),
    pytest.param((1, 100.0, 50, Decimal(5)), {}, TypeError, id="float-minus-decimal"),
    pytest.param((1, Unorderable(), 50, 100), {}, ArithmeticError, id="raising-compare"),
]


@pytest.mark.parametrize("args, kwargs, error", BAD_CALLS)
def test_argument_errors_draw_nothing(args, kwargs, error):
    random.seed(7)
    before = random.getstate()
    with pytest.raises(error):
        Tessaly.Tessaly_Simulator(*args, **kwargs)
    assert random.getstate() == before


def test_huge_int_balance_stalls_once_a_win_makes_it_a_float():
    # 10**20 - 13 + 18.0 is the float 1e20, where a stake of 13 vanishes.
    random.seed(1)
    with pytest.raises(ValueError, match="^the balance is too large for the stake"):
        Tessaly.Tessaly_Simulator(1, 10**20, 50, 100)


def test_error_names_the_function_in_the_traceback():
    with pytest.raises(ValueError) as raised:
        Tessaly.Tessaly_Simulator(0, 100, 50, 100)
    assert "Tessaly.Tessaly_Simulator" in [entry.name for entry in raised.traceback]


def test_keyword_call_is_the_positional_call():
    random.seed(3)
    positional = [Tessaly.Tessaly_Simulator(0.5, 100, 20, 50) for _ in range(50)]
    random.seed(3)
    keywords = [Tessaly.Tessaly_Simulator(max_loss=50, goal=20, initial_balance=100, base_unit=0.5)
                for _ in range(50)]
    assert positional == keywords


def test_rebound_random_is_called_for_every_spin(monkeypatch):
    substitute = ScriptedRandom([LOSS, LOSS, WIN, WIN, WIN])
    monkeypatch.setattr(Tessaly, "random", substitute)
    before = random.getstate()
    # 100-13=87, 87-26=61, 61-39+54=76, 76-39+54=91, 91-39+54=106 (high)
    assert Tessaly.Tessaly_Simulator(1, 100, 6, 100) == "yes"
    assert substitute.calls == [(0, 36)] * 5
    assert random.getstate() == before


def test_patched_randint_on_the_standard_module_is_used(monkeypatch):
    numbers = iter([WIN] * 3)
    monkeypatch.setattr(random, "randint", lambda a, b: next(numbers))
    assert Tessaly.Tessaly_Simulator(1, 100, 15, 100) == "yes"  # 105, 110, 115
    assert next(numbers, "spent") == "spent"


def test_runs_differ_and_continue_the_shared_stream():
    random.seed(11)
    first = [Tessaly.Tessaly_Simulator(1, 100, 50, 100) for _ in range(200)]
    follow_up = random.random()
    random.seed(11)
    again = [rules.Tessaly_Simulator(1, 100, 50, 100) for _ in range(200)]
    assert first == again and set(first) == {"yes", "no"}
    assert random.random() == follow_up


@pytest.mark.parametrize("owner, name, replacement", [
    pytest.param(random.Random, "_randbelow", lambda self, n: 1, id="class-randbelow"),
    pytest.param(random.Random, "randrange", lambda self, a, b: 1, id="class-randrange"),
    pytest.param(random.Random, "getrandbits", lambda self, k: 1, id="class-getrandbits"),
    pytest.param(random._inst, "getrandbits", lambda k: 1, id="instance-getrandbits"),
])
def test_patched_generator_is_called_not_replayed(monkeypatch, capsys, owner, name, replacement):
    monkeypatch.setattr(owner, name, replacement)
    before = random.getstate()
    # Every spin now shows 1, a winning number: 105, 110, ..., 150 in every run.
    assert Tessaly.Tessaly_Percentage(1, 100, 50, 100) == 100.0
    assert random.getstate() == before
