"""Exact odds of the Tessaly progression.

``Tessaly.Tessaly_Percentage`` estimates from 10000 simulated runs how often a
run reaches its goal; this package computes that chance exactly.  A run is a
finite absorbing Markov chain (balance, last high, losses since the last
high), solved here in C++ on the run's own arithmetic: every stake, return and
comparison is the one the simulator makes, rounding to cents included.

The chain follows the rules of the simulator, played on the simulator's 13
pairs or on the user's own split list as the live run plays it: the base
stake is the count of splits times the base unit, rounded, and a spin pays
``counts`` times (18 times the stake, divided by the count of splits,
rounded), ``counts`` being how often the winning number stands in the list.
The table's stake limits, which can end a live run early, are not modelled.
"""

from __future__ import annotations

from collections.abc import Callable, Sequence
from typing import NamedTuple, Union

from tessaly_odds import _core
from tessaly_odds._budget import DEFAULT_BUDGET, check_budget
from tessaly_odds._cpus import process_threads
from tessaly_odds._search import first_best, unplayable_reason, unrated_reason
from tessaly_odds._splits import Splits, wheel_of

__all__ = ["DEFAULT_BUDGET", "ErrorBound", "Profile", "__version__", "best_base_unit",
           "exact_percentage", "profile", "work_size"]


def _installed_version() -> str:
    # importlib.metadata takes longer to import than the rest of the package
    # together: it is read only when the version is asked for.
    import importlib.metadata

    # A frozen host may leave the distribution's metadata behind.
    try:
        return importlib.metadata.version("tessaly")
    except importlib.metadata.PackageNotFoundError:
        return "unknown"


#: The installed distribution's version, from its metadata (see __getattr__).
__version__: str


def __getattr__(name: str) -> str:
    """``__version__``, the installed distribution's version, from its
    metadata: read at the first use and kept."""
    if name == "__version__":
        version = _installed_version()
        globals()["__version__"] = version
        return version
    raise AttributeError(f"module {__name__!r} has no attribute {name!r}")

Number = Union[int, float]
Progress = Callable[[float], object]


class ErrorBound(NamedTuple):
    """How far each figure of a `Profile` can lie from the exact one at most,
    for what a ``tolerance`` left out (all 0.0 without one); the rounding of
    the computation itself, some units of the 15th digit, comes on top."""

    goal_percent: float
    loss_percent: float
    expected_balance: float
    expected_result: float
    expected_spins: float
    """inf when at some stake a spin does not lose on average."""


EXACT = ErrorBound(0.0, 0.0, 0.0, 0.0, 0.0)


class Profile(NamedTuple):
    """What one run of the rules comes to, exactly (the table's stake limits
    are not modelled)."""

    goal_percent: float
    """Chance in percent that the run reaches the goal."""
    loss_percent: float
    """Chance in percent that the run stops at the loss limit (the rest)."""
    expected_balance: float
    """Expected balance at the end of the run."""
    expected_result: float
    """Expected balance minus the rounded initial balance: negative is the
    expected loss per run."""
    expected_spins: float
    """Expected number of spins of a run."""
    unplayable: str | None = None
    """Why a live run could not play these settings as set (its first stake
    above the balance or the loss limit), or None.  Information only: the
    chances are those of the simulator's rules, which never look at it."""
    error_bound: ErrorBound = EXACT
    """With a ``tolerance``, the most each figure above can be off."""


def _number(name: str, value: object) -> Number:
    if type(value) is bool or not isinstance(value, (int, float)):
        raise TypeError(f"{name} must be an int or a float, not {type(value).__name__}")
    return value


def _check_limits(initial_balance: object, goal: object, max_loss: object) -> None:
    _number("initial_balance", initial_balance)
    _number("goal", goal)
    _number("max_loss", max_loss)


def _check_progress(progress: Progress | None) -> None:
    if progress is not None and not callable(progress):
        raise TypeError(f"progress must be callable or None, not {type(progress).__name__}")


def _tolerance(tolerance: float | None) -> float:
    """The core's tolerance: 0.0 (exact) for None."""
    if tolerance is None:
        return 0.0
    if type(tolerance) is bool or not isinstance(tolerance, (int, float)):
        raise TypeError(f"tolerance must be a float or None, not {type(tolerance).__name__}")
    if not 0 <= tolerance < 1e-3:
        raise ValueError(f"tolerance must be at least 0 and below 1e-3, not {tolerance!r}")
    return float(tolerance)


def work_size(base_unit: Number, initial_balance: Number, goal: Number, max_loss: Number,
              splits: Splits = None) -> int:
    """The size of the exact computation for these settings, in the units of
    ``budget`` (about ``DEFAULT_BUDGET`` per minute of one core).  Raises the
    same ValueError as the computation for settings it refuses."""
    _number("base_unit", base_unit)
    _check_limits(initial_balance, goal, max_loss)
    n_splits, pockets = wheel_of(splits)
    return _core.work_size(base_unit, initial_balance, goal, max_loss, n_splits, pockets)


def _work_plan(base_unit: Number, initial_balance: Number, goal: Number, max_loss: Number,
               splits: Splits = None) -> tuple[int, int]:
    """(`work_size`, the threads the computation would run on)."""
    _number("base_unit", base_unit)
    _check_limits(initial_balance, goal, max_loss)
    n_splits, pockets = wheel_of(splits)
    return _core.work_plan(base_unit, initial_balance, goal, max_loss, n_splits, pockets,
                           process_threads())


def profile(base_unit: Number, initial_balance: Number, goal: Number, max_loss: Number,
            splits: Splits = None, *, budget: int | None = None,
            progress: Progress | None = None, tolerance: float | None = None) -> Profile:
    """The exact chances and expectations of one run of the rules.

    ``splits`` is None for the simulator's 13 pairs, a list of pairs such as
    ``[(1, 2), (5, 8)]`` or its text form ``"(1,2),(5,8)"``.  A computation
    larger than ``budget`` (``DEFAULT_BUDGET`` when None) raises ValueError
    with its size; ``progress``, when given, is called on the calling thread
    with the share done (0.0 to 1.0) about 20 times a second; an exception it
    raises ends the computation.  Ctrl-C raises KeyboardInterrupt.  Settings
    the simulator refuses as never-ending raise its ValueError.  The table's
    stake limits are not modelled; ``unplayable`` tells when a live run
    could not place the first stake as set.

    Without ``tolerance`` every figure is exact to the last bit.  With one
    (for example 1e-24), the computation stops following a run where its
    chance of going on falls below it, which is faster on long runs;
    ``error_bound`` then holds how far each figure can be off at most.
    """
    _number("base_unit", base_unit)
    _check_limits(initial_balance, goal, max_loss)
    _check_progress(progress)
    cut = _tolerance(tolerance)
    n_splits, pockets = wheel_of(splits)
    # The chain is laid out once: solve checks its size against the budget
    # before any work.
    [(goal_chance, stop_chance, balance, spins, left_out, balance_bound, spins_bound)] = \
        _core.solve([base_unit], initial_balance, goal, max_loss, n_splits, pockets, progress,
                    threads=process_threads(), tolerance=cut,
                    size_check=lambda size, threads: check_budget(size, budget, threads))
    bound = EXACT if left_out == 0 else ErrorBound(
        100.0 * left_out, 100.0 * left_out, balance_bound, balance_bound, spins_bound)
    return Profile(goal_percent=100.0 * goal_chance, loss_percent=100.0 * stop_chance,
                   expected_balance=balance,
                   expected_result=balance - round(initial_balance, 2),
                   expected_spins=spins,
                   unplayable=unplayable_reason(base_unit, initial_balance, max_loss, n_splits),
                   error_bound=bound)


def exact_percentage(base_unit: Number, initial_balance: Number, goal: Number,
                     max_loss: Number, splits: Splits = None, *, budget: int | None = None,
                     progress: Progress | None = None, tolerance: float | None = None) -> float:
    """The exact chance in percent (0.0 to 100.0) that one run of the rules
    reaches the goal: what ``Tessaly.Tessaly_Percentage`` estimates from 10000
    runs.  Arguments as for `profile`; the table's stake limits are not
    modelled."""
    return profile(base_unit, initial_balance, goal, max_loss, splits, budget=budget,
                   progress=progress, tolerance=tolerance).goal_percent


def best_base_unit(base_units: Sequence[Number], initial_balance: Number, goal: Number,
                   max_loss: Number, splits: Splits = None, *, budget: int | None = None,
                   progress: Progress | None = None) -> tuple[Number, float]:
    """``(unit, percent)``: the candidate with the best exact chance, by the
    rule of ``Tessaly.Tessaly_Optimal_Base_Unit``.  A candidate above the goal,
    the initial balance or the loss limit (compared as passed) rates 0.0
    without being computed; ties go to the first; an empty sequence raises
    ValueError.  The candidates are computed together on the machine's cores;
    ``budget`` bounds their total work.  The table's stake limits are not
    modelled."""
    units = list(base_units)
    for unit in units:
        _number("base_unit", unit)
    _check_limits(initial_balance, goal, max_loss)
    _check_progress(progress)
    if not units:
        raise ValueError("best_base_unit() needs at least one candidate base unit")
    n_splits, pockets = wheel_of(splits)
    rated = [unrated_reason(unit, initial_balance, goal, max_loss) is None for unit in units]
    chosen = [unit for unit, rate in zip(units, rated) if rate]
    # The chains are laid out once: solve checks their total size against the
    # budget before any work.
    outcomes = iter(_core.solve(chosen, initial_balance, goal, max_loss, n_splits, pockets,
                                progress, threads=process_threads(),
                                size_check=lambda size, threads: check_budget(size, budget,
                                                                              threads)))
    percentages = [100.0 * next(outcomes)[0] if rate else 0.0 for rate in rated]
    index = first_best(percentages)
    return units[index], percentages[index]
