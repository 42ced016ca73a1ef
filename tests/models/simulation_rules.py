"""The simulator, the estimate and the base-unit search in plain Python.

This is the oracle the engine is checked against: the rules written out as
straightforward Python, with the engine's globals (`random`, `Rotavio`,
`Tessaly_Simulator`) looked up in this module's namespace at each use, so
tests can rebind them here exactly as they rebind them on `Tessaly`.

`plain_rules()` gives a second copy of this module, with a namespace of its
own, that plays the rules alone, as a user would write them: without the
refusals of runs that could never end.  The benchmark times the engine
against it, and the tests of the engine's operations compare with it.
"""

from __future__ import annotations

import math
import random
from decimal import Decimal
from fractions import Fraction

import Rotavio

# Whether the simulator refuses settings whose run could never end, as the
# engine does; False in the copy that plain_rules() gives.
REFUSES_ENDLESS_RUNS = True

SPLITS = [(1, 2), (3, 6), (4, 5), (7, 8), (9, 12), (10, 11), (13, 14), (15, 18),
          (16, 17), (19, 20), (21, 24), (22, 23), (25, 26)]

ZERO_STAKE = ("the base stake (13 times base_unit, rounded to 2 decimals) is 0: the balance "
              "would never change, so the run would never end")
ENDLESS_LOSS = ("the loss limit is infinite (initial_balance - max_loss is -inf): only the goal "
                "could end the run, so it might never end")
STALLED = ("the balance is too large for the stake: at this size no spin can change it, so the "
           "run would practically never end")
STALL_LOSSES = 20
UNREACHABLE_LOSS = ("the loss limit is out of reach: even losing every spin, the balance would "
                    "take more than 10^12 spins to get there, so the run might practically "
                    "never end")
# n straight losses lose base_stake * n * (n + 1) / 2: with a loss limit above
# base_stake * 5e23 the floor is out of reach for 10^12 spins.
UNREACHABLE_FACTOR = int(5e23)
ENDLESS_GOAL = ("the base stake is negative and the goal is infinite (initial_balance + goal is "
                "inf): the run might never end")


def _value(number):
    """A built-in number's value, read without any arithmetic on it (so no
    Decimal context sees it): a Fraction, or a float for an infinity or a NaN."""
    if isinstance(number, Decimal) and not number.is_finite():
        if number.is_nan():
            return math.nan
        return -math.inf if number.is_signed() else math.inf
    if isinstance(number, float) and not math.isfinite(number):
        return number
    return Fraction(number)


def _check_it_ends(bet_amount, max_loss, floor, target):
    """Refuses, at the first spin, a run that could never end; `floor` and
    `target` are the limits its loop test compared with.  A built-in number
    is asked about its value, read without arithmetic on it: on a Decimal the
    check leaves no trace in the context.  The loss limit's reach is asked on
    the objects when both are ints or floats (their own arithmetic leaves no
    trace, and a float product is rounded), exactly when a Decimal is among
    them.  Numbers of other types see these operations."""
    stake = _value(bet_amount) if _runs_no_code(bet_amount) else bet_amount
    floor = _value(floor) if _runs_no_code(floor) else floor
    target = _value(target) if _runs_no_code(target) else target
    if (_runs_no_code(bet_amount, max_loss)
            and (isinstance(bet_amount, Decimal) or isinstance(max_loss, Decimal))):
        reach_of, loss = stake, _value(max_loss)
    else:
        reach_of, loss = bet_amount, max_loss
    if stake == 0:
        raise ValueError(ZERO_STAKE)
    if floor == float("-inf"):
        raise ValueError(ENDLESS_LOSS)
    if stake > 0 and loss > reach_of * UNREACHABLE_FACTOR:
        raise ValueError(UNREACHABLE_LOSS)
    if target == float("inf"):
        if stake < 0:
            raise ValueError(ENDLESS_GOAL)


def _stalls_at_high(balance, base_stake, initial_balance, goal, max_loss):
    """Whether, at a new high, no spin of the next 20 straight losses could
    change the balance: every win would come back to this same state."""
    bet_amount = base_stake
    for _ in range(STALL_LOSSES):
        if _within_limits(balance, bet_amount, initial_balance, goal, max_loss) is None:
            return False
        after_stake = round(balance - round(bet_amount, 2), 2)
        # `not ==`, never `!=`: the engine's check calls only `==`, so a
        # number type's `__ne__` hook must not run here either.
        if not after_stake == balance:  # noqa: SIM201
            return False
        if not round(after_stake + round((18 * bet_amount) / 13, 2), 2) == balance:  # noqa: SIM201
            return False
        bet_amount = bet_amount + base_stake
    return True


def _within_limits(balance, bet_amount, initial_balance, goal, max_loss):
    """The loop test of the rules, `balance - bet_amount >= initial_balance -
    max_loss and balance < initial_balance + goal`, each truth taken once:
    the loss floor and the target it compared with when it holds, else None."""
    left = balance - bet_amount
    floor = initial_balance - max_loss
    if left >= floor:
        target = initial_balance + goal
        if balance < target:
            return floor, target
    return None


def _runs_no_code(*numbers):
    """Whether every amount is of a built-in number type, whose operations run
    no Python code: nobody can tell how often they are made."""
    return all(type(number) in (int, bool, float, Decimal) for number in numbers)


def Tessaly_Simulator(base_unit, initial_balance, goal, max_loss):
    """The rules as written, with the engine's refusals of runs that could
    never end: those tests are made once per run, at the first spin between
    the stake and the draw, and with built-in number types the stall test
    also at each new high.  On built-in numbers nothing else is added to the
    rules' operations that a Decimal context could see."""
    watch_highs = REFUSES_ENDLESS_RUNS and _runs_no_code(base_unit, initial_balance, goal, max_loss)
    initial_balance = round(initial_balance, 2)
    balance = initial_balance
    last_balance = initial_balance
    max_loss = round(max_loss, 2)
    goal = round(goal, 2)
    splits_nb = len(SPLITS)
    base_stake = round(splits_nb * base_unit, 2)
    bet_amount = base_stake
    winning_numbers = [number for split in SPLITS for number in split]

    first_spin = stall_test_due = REFUSES_ENDLESS_RUNS
    # The rules' loop test, written out (the same operations as
    # _within_limits), keeping the limits it compared with.
    while (balance - bet_amount >= (floor := initial_balance - max_loss)
           and balance < (target := initial_balance + goal)):
        before_stake = balance
        balance = round(balance - round(bet_amount, 2), 2)
        if first_spin:
            first_spin = False
            _check_it_ends(bet_amount, max_loss, floor, target)
        if stall_test_due:
            stall_test_due = False
            if (balance == before_stake
                    and _stalls_at_high(before_stake, base_stake, initial_balance, goal, max_loss)):
                raise ValueError(STALLED)
        result = random.randint(0, 36)
        if result in winning_numbers:
            counts = winning_numbers.count(result)
            split_return = round((18 * bet_amount) / splits_nb, 2)
            balance = round(balance + counts * split_return, 2)
            if balance >= round(last_balance, 2):
                last_balance = round(balance, 2)
                bet_amount = base_stake
                stall_test_due = watch_highs
        else:
            bet_amount = bet_amount + base_stake
    if balance >= initial_balance + goal:
        return "yes"
    return "no"


def estimate(base_unit, initial_balance, goal, max_loss):
    result = 0
    repetition = 10000
    for _ in range(repetition):
        if Tessaly_Simulator(base_unit, initial_balance, goal, max_loss) == "yes":
            result += 1
    return result * 100 / repetition


def Tessaly_Percentage(base_unit, initial_balance, goal, max_loss):
    print("Please wait while calculating the probability ...")
    return estimate(base_unit, initial_balance, goal, max_loss)


def Tessaly_Optimal_Base_Unit(casino, table, currency, initial_balance, goal, max_loss):
    print("Please wait while calculating the optimal base unit ...")
    percentages = []
    base_units = Rotavio.get_base_units(casino, table, currency)
    for base_unit in base_units:
        if base_unit <= goal and base_unit <= initial_balance and base_unit <= max_loss:
            percentages.append(estimate(base_unit, initial_balance, goal, max_loss))
        else:
            percentages.append(0.0)
    max_percentage = max(percentages)
    index = percentages.index(max_percentage)
    return (base_units[index], max_percentage)


def plain_rules():
    """A fresh copy of this module, named `plain_rules`, whose simulator plays
    the rules alone (REFUSES_ENDLESS_RUNS false): what a user would write."""
    import importlib.util

    spec = importlib.util.spec_from_file_location("plain_rules", __file__)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    module.REFUSES_ENDLESS_RUNS = False
    return module
