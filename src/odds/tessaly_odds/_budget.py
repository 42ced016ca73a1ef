"""How much work a computation may take, and how a refusal says it.

Work is counted in the units of `work_size`; `DEFAULT_BUDGET` of them are
about a minute of one core of a typical machine.  Refusals give the size as
the time it would take on the threads that would run it, which is what a
user can weigh.
"""

from __future__ import annotations

#: About a minute of work on one core of a typical machine, in the units of
#: `work_size`.
DEFAULT_BUDGET: int = 300_000_000_000
WORK_PER_SECOND = DEFAULT_BUDGET / 60


def seconds_for(size: int, threads: int = 1) -> float:
    """About how long work of `size` takes on `threads` threads."""
    return size / (WORK_PER_SECOND * max(1, threads))


def on_threads(threads: int) -> str:
    return "on 1 thread" if threads == 1 else f"on {threads} threads"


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


def budget_refusal(size: int, threads: int, limit: str, allow: str) -> str:
    """The text that refuses a computation of `size` on `threads` threads
    above `limit` (what it is above, as a person reads it); `allow` says how
    to run it anyway."""
    return (f"this computation would take {duration(seconds_for(size, threads))} "
            f"{on_threads(threads)} (a work size of {size:,}), above {limit}; {allow}")


def budget_limit(budget: int, threads: int) -> str:
    """A budget as `budget_refusal` names it, with its time on `threads`."""
    return (f"the budget of {budget:,} ({duration(seconds_for(budget, threads))} "
            f"{on_threads(threads)})")


def check_budget(size: int, budget: int | None, threads: int = 1) -> None:
    """Refuses, with ValueError, a computation above `budget` (DEFAULT_BUDGET
    when None) that would run on `threads` threads."""
    if budget is None:
        budget = DEFAULT_BUDGET
    elif type(budget) is not int:
        raise TypeError(f"budget must be an int or None, not {type(budget).__name__}")
    if size > budget:
        raise ValueError(budget_refusal(size, threads, budget_limit(budget, threads),
                                        f"pass budget={size} or more to run it anyway"))
