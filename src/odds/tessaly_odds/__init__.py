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

Those rules let a stake go beyond the balance when the loss limit is above
it, and never look at the table's stake limit.  A live run cannot play such
stakes: the table refuses chips the balance does not hold, and the run stops
before a spin whose stake per split is above the table's limit.  Each
`Profile` therefore also carries the figures of the covered run, the run the
money and the table can play: the same rules with the loss limit cut to the
balance and, given ``table_limit``, the table's stop.
"""

from __future__ import annotations

import math
from collections.abc import Callable, Sequence
from typing import TYPE_CHECKING, NamedTuple, Union

from tessaly_odds import _core
from tessaly_odds._budget import DEFAULT_BUDGET, check_budget
from tessaly_odds._cpus import process_threads
from tessaly_odds._search import (
    base_stake,
    covered_loss_limit,
    first_best,
    unplayable_reason,
    unrated_reason,
    within_table,
)
from tessaly_odds._splits import Splits, wheel_of

if TYPE_CHECKING:
    from tessaly_odds._split_text import check_split_text

__all__ = ["DEFAULT_BUDGET", "ErrorBound", "Figures", "Profile", "__version__",
           "best_base_unit", "check_split_text", "exact_percentage", "profile", "work_size"]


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


def __getattr__(name: str) -> object:
    """What the package loads at its first use and keeps: ``__version__``,
    the installed distribution's version, from its metadata, and
    `check_split_text`, whose reader needs the parser's and the dataclasses'
    modules (each of the two would take longer to import than the rest of
    the package)."""
    value: object
    if name == "__version__":
        value = _installed_version()
    elif name == "check_split_text":
        from tessaly_odds._split_text import check_split_text as value
    else:
        raise AttributeError(f"module {__name__!r} has no attribute {name!r}")
    globals()[name] = value
    return value


Number = Union[int, float]
Progress = Callable[[float], object]


class ErrorBound(NamedTuple):
    """How far each figure of a `Profile` can lie from the exact one at most,
    for what a ``tolerance`` left out (all 0.0 without one); the rounding of
    the computation itself, some units of the 15th digit, comes on top."""

    goal_percent: float
    """Points the chance of the goal can be off."""
    loss_percent: float
    """Points the chance of stopping short of the goal can be off."""
    expected_balance: float
    """How far the expected end balance can be off."""
    expected_result: float
    """How far the expected result can be off (as the balance)."""
    expected_spins: float
    """How far the expected spins can be off; inf when at some stake a spin
    does not lose on average."""


EXACT = ErrorBound(0.0, 0.0, 0.0, 0.0, 0.0)


class Figures(NamedTuple):
    """The five figures of one run: its chances and expectations."""

    goal_percent: float
    """Chance in percent that the run reaches the goal."""
    loss_percent: float
    """Chance in percent that the run stops short of the goal (the rest)."""
    expected_balance: float
    """Expected balance at the end of the run."""
    expected_result: float
    """Expected balance minus the rounded initial balance: negative is the
    expected loss per run."""
    expected_spins: float
    """Expected number of spins of a run."""


class Profile(NamedTuple):
    """What one run of the rules comes to, exactly, and what the run that the
    money and the table can play comes to (`covered`)."""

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
    """Why a live run could not play these settings as set, or None: its
    first stake above the balance, the loss limit or the table's limit, or a
    loss limit above the balance.  The figures above are those of the
    simulator's rules, which never look at it; `covered` are those of the
    run that can be played."""
    error_bound: ErrorBound = EXACT
    """With a ``tolerance``, the most each figure above, and each of
    `covered`, can be off."""
    covered_run: Figures | None = None
    """The covered run's figures when they may differ from the figures above
    (a loss limit above the balance, or a table limit given), else None;
    read them through `covered`."""

    @property
    def covered(self) -> Figures:
        """The figures of the run that the money and the table can play: the
        run stops before any stake the balance cannot pay (the loss limit cut
        to the balance) and, with a ``table_limit``, before a spin whose
        stake per split is above it.  ``loss_percent`` is then the chance of
        stopping short of the goal for any of these reasons."""
        if self.covered_run is not None:
            return self.covered_run
        return Figures(self.goal_percent, self.loss_percent, self.expected_balance,
                       self.expected_result, self.expected_spins)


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


#: A tolerance is at least 0 and below this: above, the bound it reports
#: would say nothing.
_TOLERANCE_LIMIT = 1e-3


def _tolerance(tolerance: float | None) -> float:
    """The core's tolerance: 0.0 (exact) for None.  The one check of its
    range, for the functions and the command line alike."""
    if tolerance is None:
        return 0.0
    if type(tolerance) is bool or not isinstance(tolerance, (int, float)):
        raise TypeError(f"tolerance must be a float or None, not {type(tolerance).__name__}")
    if not 0 <= tolerance < _TOLERANCE_LIMIT:
        raise ValueError(f"tolerance must be at least 0 and below {_TOLERANCE_LIMIT:g}, not "
                         f"{tolerance!r}")
    return float(tolerance)


def work_size(base_unit: Number, initial_balance: Number, goal: Number, max_loss: Number,
              splits: Splits = None, *, table_limit: Number | None = None) -> int:
    """The size of the exact computation of `profile` for these settings, in
    the units of ``budget`` (about ``DEFAULT_BUDGET`` per minute of one
    core), the covered run's included.  Raises the same ValueError as the
    computation for settings it refuses."""
    return _work_plan(base_unit, initial_balance, goal, max_loss, splits,
                      table_limit=table_limit)[0]


def _covered_settings(initial_balance: Number, max_loss: Number,
                      table_limit: Number | None) -> tuple[Number, float] | None:
    """(loss limit, table limit) of the covered run, or None when it is the
    run of the rules itself: a loss limit within the balance, no table limit."""
    covered_loss = covered_loss_limit(initial_balance, max_loss)
    if covered_loss is max_loss and table_limit is None:
        return None
    return covered_loss, _table_limit(table_limit)


def _table_limit(table_limit: object) -> float:
    """The core's table limit: inf for None (a table without one)."""
    if table_limit is None:
        return math.inf
    value = _number("table_limit", table_limit)
    if isinstance(value, int):
        # Every stake lies far below 2^53, where a float holds every int; a
        # larger limit takes every stake, as does inf.
        return float(value) if abs(value) < 2**53 else math.copysign(math.inf, value)
    if math.isnan(value):
        raise ValueError("table_limit must be a number of money, not nan")
    return value


def _goal_percent(outcome: tuple[float, ...]) -> float:
    """The chance of the goal in a core's outcome, in percent."""
    return 100.0 * outcome[0]


def _figures(outcome: tuple[float, ...], initial_balance: Number) -> Figures:
    _, stop_chance, balance, spins = outcome[:4]
    return Figures(goal_percent=_goal_percent(outcome), loss_percent=100.0 * stop_chance,
                   expected_balance=balance, expected_result=balance - round(initial_balance, 2),
                   expected_spins=spins)


def _bound(outcome: tuple[float, ...]) -> ErrorBound:
    left_out, balance_bound, spins_bound = outcome[4:7]
    if left_out == 0:
        return EXACT
    return ErrorBound(100.0 * left_out, 100.0 * left_out, balance_bound, balance_bound,
                      spins_bound)


def _wider(one: ErrorBound, other: ErrorBound) -> ErrorBound:
    return ErrorBound(*(max(a, b) for a, b in zip(one, other)))


def _work_plan(base_unit: Number, initial_balance: Number, goal: Number, max_loss: Number,
               splits: Splits = None, *, table_limit: Number | None = None) -> tuple[int, int]:
    """(`work_size`, the threads the computation would run on)."""
    _number("base_unit", base_unit)
    _check_limits(initial_balance, goal, max_loss)
    covered = _covered_settings(initial_balance, max_loss, table_limit)
    n_splits, pockets = wheel_of(splits)
    size, threads = _core.work_plan(base_unit, initial_balance, goal, max_loss, n_splits,
                                    pockets, process_threads())
    if covered is not None:
        size += _core.work_size(base_unit, initial_balance, goal, covered[0], n_splits,
                                pockets, covered[1])
    return size, threads


def profile(base_unit: Number, initial_balance: Number, goal: Number, max_loss: Number,
            splits: Splits = None, *, budget: int | None = None,
            progress: Progress | None = None, tolerance: float | None = None,
            table_limit: Number | None = None) -> Profile:
    """The exact chances and expectations of one run of the rules, and of the
    run that the money and the table can play (`Profile.covered`).

    ``splits`` is None for the simulator's 13 pairs, a list of pairs such as
    ``[(1, 2), (5, 8)]`` or its text form ``"(1,2),(5,8)"``.  ``table_limit``
    is the table's largest stake per split, as ``Rotavio.max_bets(casino,
    table)[1]`` gives it, or None; it counts for ``covered`` and
    ``unplayable`` only.  A computation larger than ``budget``
    (``DEFAULT_BUDGET`` when None) raises ValueError with its size;
    ``progress``, when given, is called on the calling thread with the share
    done (0.0 to 1.0) about 20 times a second; an exception it raises ends
    the computation.  Ctrl-C raises KeyboardInterrupt.  Settings the
    simulator refuses as never-ending raise its ValueError.  ``unplayable``
    tells when a live run could not play the settings as set.

    Without ``tolerance`` every figure is exact to the last bit.  With one
    (for example 1e-24), the computation stops following a run where its
    chance of going on falls below it, which is faster on long runs;
    ``error_bound`` then holds how far each figure can be off at most.
    """
    own, covered_outcome, n_splits = _solve_run(base_unit, initial_balance, goal, max_loss,
                                                splits, budget, progress, tolerance, table_limit)
    bound = _bound(own)
    covered_run = None
    if covered_outcome is not None:
        covered_run = _figures(covered_outcome, initial_balance)
        bound = _wider(bound, _bound(covered_outcome))
    return Profile(*_figures(own, initial_balance),
                   unplayable=unplayable_reason(base_unit, initial_balance, max_loss, n_splits,
                                                table_limit),
                   error_bound=bound, covered_run=covered_run)


def _solve_run(base_unit: Number, initial_balance: Number, goal: Number, max_loss: Number,
               splits: Splits, budget: int | None, progress: Progress | None,
               tolerance: float | None, table_limit: Number | None
               ) -> tuple[tuple[float, ...], tuple[float, ...] | None, int]:
    """The core's outcome of the run of the rules, that of the covered run
    (None when it is the same run) and the count of splits: what `profile`
    reports, for the arguments `profile` takes."""
    _number("base_unit", base_unit)
    _check_limits(initial_balance, goal, max_loss)
    _check_progress(progress)
    cut = _tolerance(tolerance)
    covered = _covered_settings(initial_balance, max_loss, table_limit)
    n_splits, pockets = wheel_of(splits)
    covered_size = 0 if covered is None else _core.work_size(
        base_unit, initial_balance, goal, covered[0], n_splits, pockets, covered[1])
    # The run's share of the progress, once its size is known.
    share = [1.0]

    def check_size(size: int, threads: int) -> None:
        check_budget(size + covered_size, budget, threads)
        share[0] = size / (size + covered_size) if size + covered_size else 1.0

    def own_progress(done: float) -> object:
        assert progress is not None
        return progress(done * share[0])

    def covered_progress(done: float) -> object:
        assert progress is not None
        return progress(share[0] + done * (1.0 - share[0]))

    # Each chain is laid out once: solve checks its size before any work.
    [own] = _core.solve([base_unit], initial_balance, goal, max_loss, n_splits, pockets,
                        None if progress is None else own_progress,
                        threads=process_threads(), tolerance=cut, size_check=check_size)
    if covered is None:
        return own, None, n_splits
    [outcome] = _core.solve([base_unit], initial_balance, goal, covered[0], n_splits,
                            pockets, None if progress is None else covered_progress,
                            threads=process_threads(), tolerance=cut, table_limit=covered[1])
    return own, outcome, n_splits


def exact_percentage(base_unit: Number, initial_balance: Number, goal: Number,
                     max_loss: Number, splits: Splits = None, *, budget: int | None = None,
                     progress: Progress | None = None, tolerance: float | None = None,
                     table_limit: Number | None = None, covered: bool = False) -> float:
    """The exact chance in percent (0.0 to 100.0) that one run of the rules
    reaches the goal: what ``Tessaly.Tessaly_Percentage`` estimates from 10000
    runs.  With ``covered=True``, the chance of the run that the money and
    the table (``table_limit``) can play, `Profile.covered`.  Arguments as
    for `profile`."""
    # profile(...).goal_percent (or .covered.goal_percent) without the rest
    # of the profile, which a small call would spend a tenth of its time on.
    own, covered_outcome, _ = _solve_run(base_unit, initial_balance, goal, max_loss, splits,
                                         budget, progress, tolerance, table_limit)
    outcome = covered_outcome if covered and covered_outcome is not None else own
    return _goal_percent(outcome)


def best_base_unit(base_units: Sequence[Number], initial_balance: Number, goal: Number,
                   max_loss: Number, splits: Splits = None, *, budget: int | None = None,
                   progress: Progress | None = None, table_limit: Number | None = None,
                   covered: bool = False) -> tuple[Number, float]:
    """``(unit, percent)``: the candidate with the best exact chance.

    By default by the rule of ``Tessaly.Tessaly_Optimal_Base_Unit``: a
    candidate above the goal, the initial balance or the loss limit
    (compared as passed) rates 0.0 without being computed, and the chances
    are those of the rules as they stand.  With ``covered=True``, among the
    candidates whose base stake the balance covers and the table
    (``table_limit``) takes, the one with the best chance of the run the
    money and the table can play (`Profile.covered`); ValueError when no
    candidate can be played.  Ties go to the first; an empty sequence raises
    ValueError.  The candidates are computed together on the machine's
    cores; ``budget`` bounds their total work.  ``table_limit`` counts only
    with ``covered=True``."""
    units = list(base_units)
    for unit in units:
        _number("base_unit", unit)
    _check_limits(initial_balance, goal, max_loss)
    _check_progress(progress)
    limit = _table_limit(table_limit)
    if not units:
        raise ValueError("best_base_unit() needs at least one candidate base unit")
    n_splits, pockets = wheel_of(splits)
    if covered:
        balance = round(initial_balance, 2)
        rated = [base_stake(unit, n_splits) <= balance
                 and within_table(unit, n_splits, table_limit) for unit in units]
        if not any(rated):
            raise ValueError(
                f"no candidate base unit can be played: each one's base stake is above the "
                f"balance of {balance!r} or its stake per split above the table's limit")
        max_loss = covered_loss_limit(initial_balance, max_loss)
    else:
        rated = [unrated_reason(unit, initial_balance, goal, max_loss) is None for unit in units]
        limit = math.inf
    chosen = [unit for unit, rate in zip(units, rated) if rate]
    # The chains are laid out once: solve checks their total size against the
    # budget before any work.
    outcomes = iter(_core.solve(chosen, initial_balance, goal, max_loss, n_splits, pockets,
                                progress, threads=process_threads(), table_limit=limit,
                                size_check=lambda size, threads: check_budget(size, budget,
                                                                              threads)))
    percentages = [_goal_percent(next(outcomes)) if rate else 0.0 for rate in rated]
    if covered:
        # Only a candidate that can be played is picked, whatever it rates.
        best = max(p for p, rate in zip(percentages, rated) if rate)
        index = next(i for i, (p, rate) in enumerate(zip(percentages, rated))
                     if rate and p == best)
    else:
        index = first_best(percentages)
    return units[index], percentages[index]
