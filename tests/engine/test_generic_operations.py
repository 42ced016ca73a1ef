"""With number types that run Python code, the engine makes exactly the rules'
operations: the same calls, on the same operands, in the same order.  The only
others are those of its refusals of never-ending runs, once per run."""

import random
from decimal import Decimal

import pytest

import Tessaly
from models import simulation_rules as rules

# The rules as a user would write them, without the refusals.
plain = rules.plain_rules()


def value(x):
    return x.value if isinstance(x, Recorded) else x


class Recorded:
    """A number that writes every operation made on it into `log`, as
    (operation, left operand, right operand), and gives Recorded results."""

    def __init__(self, number, log):
        self.value, self.log = number, log

    def _note(self, operation, left, right):
        self.log.append((operation, value(left), value(right)))
        self.hook(operation)

    def hook(self, operation):
        pass

    def _new(self, number):
        return type(self)(number, self.log)

    def __add__(self, other):
        self._note("+", self, other)
        return self._new(self.value + value(other))

    def __radd__(self, other):
        self._note("+", other, self)
        return self._new(value(other) + self.value)

    def __sub__(self, other):
        self._note("-", self, other)
        return self._new(self.value - value(other))

    def __rsub__(self, other):
        self._note("-", other, self)
        return self._new(value(other) - self.value)

    def __mul__(self, other):
        self._note("*", self, other)
        return self._new(self.value * value(other))

    def __rmul__(self, other):
        self._note("*", other, self)
        return self._new(value(other) * self.value)

    def __truediv__(self, other):
        self._note("/", self, other)
        return self._new(self.value / value(other))

    def __round__(self, ndigits=None):
        self._note("round", self, ndigits)
        return self._new(round(self.value, ndigits))

    def _compare(self, operation, other, test):
        self._note(operation, self, other)
        return test(self.value, value(other))

    def __eq__(self, other):
        return self._compare("==", other, lambda a, b: a == b)

    def __ne__(self, other):
        return self._compare("!=", other, lambda a, b: a != b)

    def __lt__(self, other):
        return self._compare("<", other, lambda a, b: a < b)

    def __le__(self, other):
        return self._compare("<=", other, lambda a, b: a <= b)

    def __gt__(self, other):
        return self._compare(">", other, lambda a, b: a > b)

    def __ge__(self, other):
        return self._compare(">=", other, lambda a, b: a >= b)

    __hash__ = None


def recorded_run(module, number, args, seed, kind=Recorded):
    """One Tessaly_Simulator run of `module` on Recorded amounts made with
    `number` (float or Decimal): (result, operations, state afterwards)."""
    log = []
    random.seed(seed)
    result = module.Tessaly_Simulator(*(kind(number(a), log) for a in args))
    return result, log, random.getstate()


# (base_unit, initial_balance, goal, max_loss): short and long runs, new highs,
# losing streaks, the loss limit reached exactly, the goal reached at once.
SETTINGS = [
    pytest.param((1, 100, 50, 100), id="usual"),
    pytest.param(("0.1", 10, "0.5", 10), id="tenth-unit"),
    pytest.param(("0.37", "55.55", "12.3", "40.01"), id="cents"),
    pytest.param((5, 100, 50, 65), id="loss-limit-one-stake"),
    pytest.param((1, 100, 0, 100), id="goal-0"),
]
SEEDS = [0, 7, 20240612]
NUMBERS = [pytest.param(float, id="float"), pytest.param(Decimal, id="decimal")]


def number_of(kind):
    return (lambda text: float(text)) if kind is float else (lambda text: Decimal(str(text)))


@pytest.mark.parametrize("kind", NUMBERS)
@pytest.mark.parametrize("seed", SEEDS)
@pytest.mark.parametrize("args", SETTINGS)
def test_operations_are_those_of_the_rules(kind, seed, args):
    number = number_of(kind)
    engine = recorded_run(Tessaly, number, args, seed)
    model = recorded_run(rules, number, args, seed)
    assert engine == model


@pytest.mark.parametrize("kind", NUMBERS)
@pytest.mark.parametrize("args", SETTINGS[:4])
def test_operations_beyond_the_plain_rules_are_one_fixed_block(kind, args):
    # Against the rules as a user writes them: the engine's operations are
    # theirs with one block inserted, the same for every run of the settings
    # however long it is.
    number = number_of(kind)
    blocks, lengths = set(), set()
    for seed in range(12):
        result, engine, state = recorded_run(Tessaly, number, args, seed)
        assert (result, state) == recorded_run(plain, number, args, seed)[::2]
        plain_log = recorded_run(plain, number, args, seed)[1]
        start = next((i for i, (a, b) in enumerate(zip(engine, plain_log)) if a != b),
                     len(plain_log))
        end = len(engine) - (len(plain_log) - start)
        assert engine[end:] == plain_log[start:]
        blocks.add((start, tuple(engine[start:end])))
        lengths.add(len(plain_log))
    assert len(blocks) == 1 and len(lengths) > 2


class Hooked(Recorded):
    """A Recorded number whose `operation` draws from or reseeds `random`."""

    operation = None
    action = None

    def hook(self, operation):
        if operation == self.operation:
            self.action()


HOOKS = [
    pytest.param(operation, action, id=f"{operation}-{name}")
    for operation in ["+", "-", "*", "/", "round", ">=", "<", "==", "!="]
    for name, action in [("draws", lambda: random.random()),
                         ("reseeds", lambda: random.seed(len(random.getstate()[1]) + 1))]
]


@pytest.mark.parametrize("operation, action", HOOKS)
def test_hooks_that_use_the_generator(operation, action):
    kind = type("Hook", (Hooked,), {"operation": operation, "action": staticmethod(action)})
    number = number_of(float)
    for seed in [1, 2]:
        engine = [recorded_run(Tessaly, number, (1, 100, 20, 60), seed, kind) for _ in range(3)]
        model = [recorded_run(rules, number, (1, 100, 20, 60), seed, kind) for _ in range(3)]
        assert engine == model


class ReseedingMoney(float):
    """A float subclass whose arithmetic stays Money and whose != reseeds."""

    def __ne__(self, other):
        random.seed(1)
        return float(self) != float(other)

    def __eq__(self, other):
        return float(self) == float(other)

    __hash__ = float.__hash__


def _money_operation(name):
    def operation(self, *others):
        return ReseedingMoney(getattr(float, name)(self, *others))
    return operation


for _name in ["__add__", "__radd__", "__sub__", "__rsub__", "__mul__", "__rmul__",
              "__truediv__", "__round__"]:
    setattr(ReseedingMoney, _name, _money_operation(_name))


def test_float_subclass_reseeding_on_not_equal_plays_as_the_rules():
    # The rules never ask `!=`: nor may the engine, or every run replays the first.
    args = [ReseedingMoney(a) for a in (1, 100, 50, 100)]
    random.seed(5)
    engine = [Tessaly.Tessaly_Simulator(*args) for _ in range(300)]
    engine_state = random.getstate()
    random.seed(5)
    assert engine == [plain.Tessaly_Simulator(*args) for _ in range(300)]
    assert engine_state == random.getstate()
    assert len(set(engine)) == 2


# The fixed block compares with == and > and multiplies, on the limits that
# the loop test computed: a hook on any other operation sees the engine play
# exactly as the rules do.
@pytest.mark.parametrize("operation", ["+", "-", "/", "round", ">=", "<", "!="])
@pytest.mark.parametrize("action", [pytest.param(lambda: random.random(), id="draws"),
                                    pytest.param(lambda: random.seed(3), id="reseeds")])
def test_hooks_outside_the_fixed_block_meet_the_plain_rules(operation, action):
    kind = type("Hook", (Hooked,), {"operation": operation, "action": staticmethod(action)})
    number = number_of(Decimal)
    for seed in [1, 2]:
        result, _, state = recorded_run(Tessaly, number, (1, 100, 20, 60), seed, kind)
        assert (result, state) == recorded_run(plain, number, (1, 100, 20, 60), seed, kind)[::2]
