"""Decimal amounts under any decimal context: the engine's own checks leave no
trace.  The result or the error, the context's flags afterwards and the
generator's state are those of the rules, whatever the exponent range, the
traps, the precision or the rounding."""

import decimal
import random
from decimal import Decimal

import pytest

import Tessaly
from doubles.stand_ins import bind_on_engine_and_rules, candidate_host
from models import simulation_rules as rules

REFUSALS = {rules.ZERO_STAKE, rules.ENDLESS_LOSS, rules.UNREACHABLE_LOSS, rules.ENDLESS_GOAL,
            rules.STALLED}


# The rules as a user would write them, without the refusals.
plain = rules.plain_rules()


def under(context, call, seed=11):
    """`call()` under a copy of `context` with its flags cleared and the
    generator seeded: (result or error, flags raised, generator state)."""
    random.seed(seed)
    with decimal.localcontext(context) as active:
        active.clear_flags()
        try:
            result = ("result", call())
        except (ArithmeticError, ValueError, TypeError) as error:
            result = ("error", type(error), str(error))
        flags = {signal.__name__ for signal, raised in active.flags.items() if raised}
    return result, flags, random.getstate()


def runs(simulator, args, count=25):
    return lambda: [simulator(*args) for _ in range(count)]


def is_refusal(result):
    return result[0] == "error" and result[2] in REFUSALS


def D(*values):
    return tuple(Decimal(str(value)) for value in values)


TRAPS = [decimal.InvalidOperation, decimal.DivisionByZero, decimal.Overflow]
# (context, (base_unit, initial_balance, goal, max_loss)): cases where the
# checks, made with operations on the amounts, overflowed, rounded or were
# compared with a float.
CASES = [
    pytest.param(decimal.Context(Emax=20), D(1, 100, 50, 100), id="emax-20"),
    pytest.param(decimal.Context(Emax=20, traps=[]), D(1, 100, 50, 100), id="emax-20-untrapped"),
    pytest.param(decimal.Context(traps=[*TRAPS, decimal.Rounded]), D(100, 10000, 5000, 10000),
                 id="rounded-trap"),
    pytest.param(decimal.Context(traps=[*TRAPS, decimal.Inexact]), D("100.01", 10000, 5000, 10000),
                 id="inexact-trap"),
    pytest.param(decimal.Context(), D("100.01", 10000, 5000, 10000), id="default-context"),
    pytest.param(decimal.Context(traps=[*TRAPS, decimal.FloatOperation]), D(1, 100, 50, 100),
                 id="float-operation-trap"),
    pytest.param(decimal.Context(prec=12, rounding=decimal.ROUND_CEILING), D("0.37", "55.55",
                 "12.3", "40.01"), id="prec-12-ceiling"),
    pytest.param(decimal.Context(prec=60, rounding=decimal.ROUND_DOWN),
                 D("1234.5678", "1E+40", 20000, 30000), id="prec-60-down"),
    pytest.param(decimal.Context(rounding=decimal.ROUND_05UP, Emin=-5, Emax=30),
                 D("0.5", 100, "20.5", 30), id="05up-narrow-range"),
    # The rules' own operations trap or fail: the same error from both.
    pytest.param(decimal.Context(prec=7), D("0.01", "99999.99", 5, "99999.99"),
                 id="prec-7-outgrown-by-the-balance"),
    pytest.param(decimal.Context(prec=5), D(1, 1000, 50, 100), id="prec-5-rounding-fails"),
    pytest.param(decimal.Context(Emax=20), D(1, "-9E+20", 50, "9E+20"), id="floor-overflows"),
    pytest.param(decimal.Context(traps=[*TRAPS, decimal.Rounded]), D("0.077", 100, 50, 100),
                 id="rounded-trap-at-the-base-stake"),
    # Refusals on the limits the rules compute in the context: an overflow to
    # -Infinity or Infinity (untrapped) leaves only the other limit.
    pytest.param(decimal.Context(Emax=20, traps=[]), D(1, "-9E+20", 50, "9E+20"),
                 id="floor-overflows-to-minus-infinity"),
    pytest.param(decimal.Context(Emax=20, traps=[]), D(-1, "9E+20", "9E+20", 10),
                 id="target-overflows-to-infinity"),
    pytest.param(decimal.Context(Emax=20), D("0.0001", 100, 50, 100), id="zero-stake"),
    # 13 * 0.5 * 5e23 is 3249999999999999945474048: a loss limit above is out of reach.
    pytest.param(decimal.Context(Emax=26, traps=[decimal.Rounded, decimal.Inexact]),
                 D("0.5", 100, 50, "3249999999999999945474048.01"), id="loss-limit-out-of-reach"),
    pytest.param(decimal.Context(Emax=26, traps=[decimal.Rounded, decimal.Inexact]),
                 D("0.5", 100, 50, "3249999999999999945474048"), id="loss-limit-at-the-reach"),
]


@pytest.mark.parametrize("context, args", CASES)
def test_simulator_under_a_context_is_the_rules(context, args):
    engine = under(context, runs(Tessaly.Tessaly_Simulator, args))
    model = under(context, runs(rules.Tessaly_Simulator, args))
    assert engine == model
    if not is_refusal(model[0]):
        # The model's checks are as unseen as the engine's: a run that ends
        # is the plain rules' run, flags included.
        assert model == under(context, runs(plain.Tessaly_Simulator, args))


# With an int or a float among the amounts: the rules' own comparisons of a
# Decimal with a float set FloatOperation (and raise when it is trapped); the
# reach of the loss limit is asked exactly.
MIXED = [
    pytest.param((Decimal("0.5"), 100, 20, 50.0), id="float-loss-limit"),
    pytest.param((Decimal("0.5"), 100, 20.0, Decimal(50)), id="float-goal"),
    pytest.param((0.5, 100, Decimal(20), Decimal(50)), id="float-unit"),
    pytest.param((Decimal("0.5"), 100, 20, 10**30), id="int-loss-limit-out-of-reach"),
    # 13 * 1300.01 * 5e23 is ...280.96 exactly, ...281 in 28 digits.
    pytest.param((Decimal("1300.01"), 100, 20, 8450064999999999858231434281),
                 id="int-loss-limit-just-past-the-reach"),
]


@pytest.mark.parametrize("traps", [pytest.param(TRAPS, id="default-traps"),
                                   pytest.param([*TRAPS, decimal.FloatOperation],
                                                id="float-operation-trap")])
@pytest.mark.parametrize("args", MIXED)
def test_mixed_amounts_under_a_context_are_the_rules(args, traps):
    context = decimal.Context(traps=traps)
    engine = under(context, runs(Tessaly.Tessaly_Simulator, args))
    assert engine == under(context, runs(rules.Tessaly_Simulator, args))


class Tagged:
    """A number type of its own around a Decimal: its operations run Python
    code and give Tagged results (comparisons give bools)."""

    def __init__(self, value):
        self.value = value

    __hash__ = None


def _tagged_operation(name):
    def operation(self, *others):
        plain_others = [other.value if isinstance(other, Tagged) else other for other in others]
        result = getattr(self.value, name)(*plain_others)
        return result if isinstance(result, bool) else Tagged(result)
    return operation


for _name in ["__add__", "__radd__", "__sub__", "__rsub__", "__mul__", "__rmul__",
              "__truediv__", "__round__", "__eq__", "__lt__", "__le__", "__gt__", "__ge__"]:
    setattr(Tagged, _name, _tagged_operation(_name))


@pytest.mark.parametrize("context", [
    pytest.param(decimal.Context(), id="default-context"),
    pytest.param(decimal.Context(traps=[*TRAPS, decimal.FloatOperation]), id="float-operation-trap"),
])
def test_other_number_type_among_decimals_leaves_the_context_as_the_rules(context):
    # The stake is Tagged, the loss floor and the target are Decimals: only
    # the stake's questions are operations, made by the Tagged stake itself
    # (its product with the factor is exact here), and no Decimal is ever
    # compared with a float.
    args = (Tagged(Decimal(1)), *D(100, 50, 100))
    engine = under(context, runs(Tessaly.Tessaly_Simulator, args))
    assert engine == under(context, runs(rules.Tessaly_Simulator, args))
    assert engine == under(context, runs(plain.Tessaly_Simulator, args))


def random_settings(rng):
    """Decimal settings in cents of any size, with runs of a few dozen spins."""
    scale = 10 ** rng.randint(0, 24)
    unit = Decimal(rng.randint(1, 10**4) * scale) / 100
    stake = 13 * unit
    balance = Decimal(rng.randint(-10**6, 10**6) * scale) / 100
    goal = stake * rng.randint(0, 6) + Decimal(rng.randint(0, 99)) / 100
    max_loss = stake * rng.randint(0, 40) + Decimal(rng.randint(0, 99)) / 100
    return unit, balance, goal, max_loss


def test_random_amounts_under_the_default_context_set_the_rules_flags():
    rng = random.Random(22)
    context = decimal.Context()
    for _ in range(300):
        args = random_settings(rng)
        engine = under(context, runs(Tessaly.Tessaly_Simulator, args, 3))
        assert engine == under(context, runs(plain.Tessaly_Simulator, args, 3)), args


ESTIMATE_CONTEXT = decimal.Context(Emax=20, traps=[*TRAPS, decimal.Rounded])


def test_estimate_under_a_context_is_the_rules(capsys):
    args = D(100, 10000, 1000, 10000)
    engine = under(ESTIMATE_CONTEXT, lambda: Tessaly.Tessaly_Percentage(*args))
    assert engine == under(ESTIMATE_CONTEXT, lambda: plain.Tessaly_Percentage(*args))
    assert engine[0][0] == "result"


def test_search_under_a_context_is_the_rules(monkeypatch, capsys):
    candidates = D(100, 200, 50000)  # the last one is not rated
    bind_on_engine_and_rules(monkeypatch, "Rotavio", lambda: candidate_host(candidates))
    args = ("casino", "table", "EUR", *D(10000, 2000, 10000))
    engine = under(ESTIMATE_CONTEXT, lambda: Tessaly.Tessaly_Optimal_Base_Unit(*args))
    assert engine == under(ESTIMATE_CONTEXT, lambda: rules.Tessaly_Optimal_Base_Unit(*args))
    assert engine[0][0] == "result"
