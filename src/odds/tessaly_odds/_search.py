"""The base-unit search's rule, and what a unit's settings allow at a table.

`Tessaly.Tessaly_Optimal_Base_Unit` rates a candidate 0 without computing it
when it exceeds the goal, the balance or the loss limit (compared as the
caller passed them, in this order), and picks the first candidate with the
largest rating.  Nothing in that rule looks at the stake the unit makes:
with 13 splits a unit of 5 stakes 65, which a balance of 10 cannot pay, and a
table refuses the chips.  `unplayable_reason` tells those units apart; it is
information beside the rule, never a change of the pick.

The run that the money and the table can play, the covered run, is the same
run with two more stops: before a stake the balance cannot pay (the loss
limit's own test with the balance as the limit: `covered_loss_limit`), and
before a spin whose stake per split is above the table's limit.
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


def covered_loss_limit(initial_balance: Number, max_loss: Number) -> Number:
    """The loss limit of the run the balance can pay for: `max_loss` itself
    when it is within the balance, else the balance, both rounded as the run
    rounds them.  With the balance as the limit, the loop test
    balance - bet_amount >= initial_balance - max_loss stops the run before
    any stake the balance does not hold."""
    balance = round(initial_balance, 2)
    # A loss limit that is no number (nan) stops the run before its first
    # spin, as it does the run of the rules: it is kept.
    return balance if round(max_loss, 2) > balance else max_loss


def stake_per_split(bet_amount: Number, n_splits: int) -> float:
    """What each split carries at stake `bet_amount`, as the live run tests
    it against the table's limit."""
    return round(bet_amount / n_splits, 2)


def within_table(unit: Number, n_splits: int, table_limit: Number | None) -> bool:
    """Whether the table takes the base stake of `unit` (any table, without
    a limit)."""
    return (table_limit is None
            or stake_per_split(base_stake(unit, n_splits), n_splits) <= table_limit)


def unplayable_reason(unit: Number, initial_balance: Number, max_loss: Number,
                      n_splits: int, table_limit: Number | None = None) -> str | None:
    """Why a live run could not play `unit` as set, or None: its first stake
    is more than the balance can pay (the table refuses the chips), the loss
    limit lets stakes go beyond the balance, the first stake is more than the
    loss limit allows (the run ends before its first spin), or more per split
    than the table takes.  Every reason that holds, joined by "; "."""
    stake = base_stake(unit, n_splits)
    balance = round(initial_balance, 2)
    loss_limit = round(max_loss, 2)
    reasons = []
    if stake > balance:
        reasons.append(f"its base stake of {show(stake)} is above the balance of {show(balance)}")
    if loss_limit > balance:
        reasons.append(f"the loss limit of {show(loss_limit)} is above the balance of "
                       f"{show(balance)}: stakes beyond the balance would be refused")
    if balance >= stake > loss_limit:
        reasons.append(f"its base stake of {show(stake)} is above the loss limit of "
                       f"{show(loss_limit)}: the run ends before its first spin")
    if table_limit is not None and not within_table(unit, n_splits, table_limit):
        reasons.append(f"its stake per split of {show(stake_per_split(stake, n_splits))} is "
                       f"above the table's limit of {show(table_limit)}")
    return "; ".join(reasons) or None
