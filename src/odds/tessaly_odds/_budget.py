"""How much work a computation may take, and how a refusal says it.

Work is counted in the units of `work_size`; `DEFAULT_BUDGET` of them are
about a minute of one core of a typical machine.  Refusals give the size as
time, which is what a user can weigh.
"""

from __future__ import annotations

#: About a minute of work on one core of a typical machine, in the units of
#: `work_size`.
DEFAULT_BUDGET: int = 300_000_000_000
WORK_PER_SECOND = DEFAULT_BUDGET / 60


def budget_for(seconds: float) -> int:
    """The work size that takes about `seconds` on one core."""
    return max(1, round(seconds * WORK_PER_SECOND))


def seconds_for(size: int) -> float:
    return size / WORK_PER_SECOND


def duration(seconds: float) -> str:
    """A time as a person says it: "about 3 min 20 s"."""
    if seconds < 1:
        return "under a second"
    seconds = round(seconds)
    if seconds < 60:
        return f"about {seconds} s"
    minutes, seconds = divmod(seconds, 60)
    if minutes < 60:
        return f"about {minutes} min {seconds} s" if seconds else f"about {minutes} min"
    hours, minutes = divmod(minutes, 60)
    if hours < 48:
        return f"about {hours} h {minutes} min" if minutes else f"about {hours} h"
    return f"about {hours / 24:,.0f} days"


def budget_refusal(size: int, budget: int, allow: str) -> str:
    """The text that refuses a computation of `size` above `budget`; `allow`
    says how to run it anyway."""
    return (f"this computation has a work size of {size:,} ({duration(seconds_for(size))} of "
            f"work on one core), above the budget of {budget:,} "
            f"({duration(seconds_for(budget))}); {allow}")


def check_budget(size: int, budget: int | None) -> None:
    """Refuses, with ValueError, a computation above `budget` (DEFAULT_BUDGET
    when None)."""
    if budget is None:
        budget = DEFAULT_BUDGET
    elif type(budget) is not int:
        raise TypeError(f"budget must be an int or None, not {type(budget).__name__}")
    if size > budget:
        raise ValueError(budget_refusal(size, budget, f"pass budget={size} or more to run it "
                                                      f"anyway"))
