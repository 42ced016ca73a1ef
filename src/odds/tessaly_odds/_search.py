"""The base-unit search's rule, and what a unit's settings allow at a table.

`Tessaly.Tessaly_Optimal_Base_Unit` rates a candidate 0 without computing it
when it exceeds the goal, the balance or the loss limit (compared as the
caller passed them, in this order), and picks the first candidate with the
largest rating.  Nothing in that rule looks at the stake the unit makes:
with 13 splits a unit of 5 stakes 65, which a balance of 10 cannot pay, and a
table refuses the chips.  `unplayable_reason` tells those units apart; it is
information beside the rule, never a change of the pick.
"""

from __future__ import annotations

from collections.abc import Sequence
from typing import Union

Number = Union[int, float]


def unrated_reason(unit: Number, initial_balance: Number, goal: Number,
                   max_loss: Number) -> str | None:
    """Why the base-unit search rates `unit` 0 without computing it, or None."""
    if not unit <= goal:
        return "above the goal"
    if not unit <= initial_balance:
        return "above the balance"
    if not unit <= max_loss:
        return "above the loss limit"
    return None


def first_best(ratings: Sequence[float]) -> int:
    """The position of the first largest rating: ties go to the first."""
    best = max(ratings)
    return list(ratings).index(best)


def base_stake(unit: Number, n_splits: int) -> Number:
    """One base unit on every split, rounded to cents as the run rounds it."""
    return round(n_splits * unit, 2)


def show(number: Number) -> str:
    return repr(number) if isinstance(number, float) else str(number)


def unplayable_reason(unit: Number, initial_balance: Number, max_loss: Number,
                      n_splits: int) -> str | None:
    """Why a live run could not play `unit` as set, or None: its first stake
    is more than the balance can pay (the table refuses the chips), or more
    than the loss limit allows (the run ends before its first spin)."""
    stake = base_stake(unit, n_splits)
    balance = round(initial_balance, 2)
    if stake > balance:
        return f"its base stake of {show(stake)} is above the balance of {show(balance)}"
    if stake > round(max_loss, 2):
        return (f"its base stake of {show(stake)} is above the loss limit of "
                f"{show(round(max_loss, 2))}: the run ends before its first spin")
    return None
