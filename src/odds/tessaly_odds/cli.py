"""`tessaly-odds` / `python -m tessaly_odds`: the exact odds of a Tessaly run
for one or several base units, beside the engine's 10000-run estimate.

With a loss limit above the balance, or a table limit, it also gives the
chance of the run that the money and the table can play (the covered run)
and recommends by it.

Exit status: 0 on success, 2 for bad input (one line on standard error; a
--plot without matplotlib counts as such, refused before any work), 1 when
the plot or the output cannot be written or memory runs out, 130 after
Ctrl-C.
"""

from __future__ import annotations

import argparse
import errno
import json
import math
import os
import random
import re
import sys
from collections.abc import Sequence
from dataclasses import dataclass
from pathlib import Path
from typing import Any

from . import Figures, Profile, __version__, _tolerance, _work_plan, profile
from ._budget import DEFAULT_BUDGET, budget_limit, budget_refusal, seconds_for
from ._search import (
    base_stake,
    covered_loss_limit,
    first_best,
    show,
    unplayable_reason,
    unrated_reason,
    within_table,
)
from ._split_text import checked_split_text
from ._splits import check_length, is_blank
from .plot import MatplotlibMissing, PlotPoint, require_matplotlib, write_plot
from .progress_bar import ProgressBar
from .sampled_estimate import RUNS, Estimate, load_engine, sampled_estimate

Number = int | float

EXIT_BAD_INPUT = 2
EXIT_WRITE_FAILED = 1
EXIT_INTERRUPTED = 130

DEFAULT_SECONDS = 60


class UsageError(Exception):
    """Bad input: reported as one line, exit status 2."""


class PlotNotWritten(Exception):
    """The plot file could not be written: one line, exit status 1."""


@dataclass
class UnitOdds:
    unit: Number
    exact: Profile
    unrated: str | None            # why the base-unit search rates this unit 0, if it does
    estimate: Estimate | None = None
    covers_stake: bool = True      # the balance and the table take its base stake
    # Why this unit's own stake cannot be played, leaving out a loss limit
    # above the balance, which the settings line tells once for every unit.
    stake_note: str | None = None

    @property
    def exact_rating(self) -> float:
        return 0.0 if self.unrated else self.exact.goal_percent

    @property
    def estimate_rating(self) -> float:
        return 0.0 if self.unrated or self.estimate is None else self.estimate.percent

    @property
    def zero_reason(self) -> str | None:
        """Why the exact chance of this unit is 0, when it is and no other
        note says so."""
        if self.exact.goal_percent == 0.0 and not self.unrated and not self.stake_note:
            return "no run of these settings reaches the goal"
        return None


# --- arguments -------------------------------------------------------------

_INTEGER = re.compile(r"\s*[+-]?\d+\s*")


def parse_number(text: str) -> Number:
    """An int when the text is a whole number, else a float, as Python would
    read the literal; the computation treats the two as Python does."""
    try:
        value: Number = int(text) if _INTEGER.fullmatch(text) else float(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"not a number: {text!r}") from None
    if not math.isfinite(value):
        raise argparse.ArgumentTypeError(f"not a finite number: {text!r}")
    return value


def amount(text: str) -> Number:
    value = parse_number(text)
    if value < 0:
        raise argparse.ArgumentTypeError(f"must not be negative: {text!r}")
    return value


def unit_list(text: str) -> list[Number]:
    units = []
    for item in text.split(","):
        if not item.strip():
            raise argparse.ArgumentTypeError(f"an empty entry in {text!r}")
        unit = parse_number(item)
        if unit <= 0:
            raise argparse.ArgumentTypeError(f"a base unit must be above 0: {item.strip()!r}")
        units.append(unit)
    return units


def split_text(text: str) -> list[tuple[int, int]] | None:
    """The split list of the strategy's text field, checked as a host checks
    it before a live run (`check_split_text`); None for a blank field, which
    leaves the live run on its default list, whose odds are the simulator's
    pairs'."""
    if is_blank(text):
        return None
    try:
        # A list longer than any table takes is refused as such first.
        return checked_split_text(text, check_length)
    except ValueError as error:
        raise argparse.ArgumentTypeError(str(error)) from None


def count(text: str) -> int:
    try:
        value = int(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"not a whole number: {text!r}") from None
    if value <= 0:
        raise argparse.ArgumentTypeError(f"must be above 0: {text!r}")
    return value


def seconds(text: str) -> float:
    try:
        value = float(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"not a number of seconds: {text!r}") from None
    if not math.isfinite(value):
        raise argparse.ArgumentTypeError(f"must be a finite number of seconds: {text!r}")
    if not value > 0:
        raise argparse.ArgumentTypeError(f"must be above 0: {text!r}")
    return value


def tolerance(text: str) -> float:
    try:
        value = float(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"not a number: {text!r}") from None
    try:
        return _tolerance(value)
    except ValueError as error:
        raise argparse.ArgumentTypeError(str(error)) from None


def seed(text: str) -> int:
    try:
        return int(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"not a whole number: {text!r}") from None


class _Parser(argparse.ArgumentParser):
    def error(self, message: str) -> None:  # type: ignore[override]
        raise UsageError(message)


def build_parser(prog: str) -> argparse.ArgumentParser:
    parser = _Parser(
        prog=prog, allow_abbrev=False,
        description="The exact chance that a Tessaly run reaches its goal before its loss "
                    "limit, its expected result and length, for each base unit, beside the "
                    f"engine's {RUNS}-run estimate.",
        epilog="The estimate needs `import Tessaly`, and so the host's modules Rotavio and "
               "Pulse_Chart on the module path. With a loss limit above the balance or a "
               "--table-limit, the covered chance is that of the run the money and the table "
               "can play. Exit status: 0 when done, 2 for bad input (a --plot without "
               "matplotlib included), 1 when the plot or the output cannot be written or "
               "memory runs out, 130 after Ctrl-C.")
    parser.add_argument("--version", action="version", version=f"%(prog)s {__version__}")
    parser.add_argument("--balance", type=amount, required=True, help="starting balance")
    parser.add_argument("--goal", type=amount, required=True, help="the profit to reach")
    parser.add_argument("--max-loss", type=amount, required=True, help="the loss limit")
    parser.add_argument("--units", type=unit_list, required=True, metavar="U1,U2,...",
                        help="base units to compare (one or several, comma-separated)")
    parser.add_argument("--table-limit", type=amount, metavar="AMOUNT",
                        help="the table's largest stake per split, Rotavio.max_bets(casino, "
                             "table)[1]: the covered run stops before a spin above it")
    parser.add_argument("--splits", type=split_text, metavar='"(1,2),(5,8)"',
                        help="your split list as the strategy's text field takes it "
                             "(default: the simulator's 13 pairs)")
    parser.add_argument("--plot", type=Path, metavar="FILE.png",
                        help="also draw chance and expected result against the base unit "
                             "(needs matplotlib)")
    parser.add_argument("--seed", type=seed,
                        help="seed the estimate's random generator, for repeatable estimates")
    limit = parser.add_mutually_exclusive_group()
    limit.add_argument("--max-seconds", type=seconds, metavar="SECONDS",
                       help="refuse a computation that would take longer than this, on the "
                            f"threads it would run on (default {DEFAULT_SECONDS})")
    limit.add_argument("--budget", type=count, metavar="SIZE",
                       help="the limit as a raw work size instead "
                            f"({DEFAULT_BUDGET} is about a minute of one core)")
    parser.add_argument("--json", action="store_true",
                        help="print one JSON document with every figure instead of the table")
    parser.add_argument("--quiet", action="store_true", help="no progress bar")
    parser.add_argument("--tolerance", type=tolerance, metavar="MASS",
                        help="leave out what a run reaches with a chance below MASS (e.g. 1e-24): "
                             "faster on long runs; prints the bound this guarantees")
    return parser


# --- computing -------------------------------------------------------------

def progress_bar(args: argparse.Namespace, label: str) -> ProgressBar:
    # Drawn only for a person watching: never into a log or a pipe.
    return ProgressBar(label, enabled=not args.quiet and sys.stderr.isatty())


def compute_exact(args: argparse.Namespace) -> list[UnitOdds]:
    settings = (args.balance, args.goal, args.max_loss, args.splits)
    plans = []
    for unit in args.units:
        try:
            plans.append(_work_plan(unit, *settings, table_limit=args.table_limit))
        except (ValueError, OverflowError) as error:
            raise UsageError(f"unit {show(unit)}: {error}") from None
    sizes = [size for size, _ in plans]
    total = sum(sizes)
    # The units run one after the other, each on its own threads.
    seconds = sum(seconds_for(size, threads) for size, threads in plans)
    threads = max(threads for _, threads in plans)
    if args.budget is not None:
        if total > args.budget:
            raise UsageError(budget_refusal(total, threads, budget_limit(args.budget, threads),
                                            f"allow it with --budget {total}"))
    else:
        limit = DEFAULT_SECONDS if args.max_seconds is None else args.max_seconds
        if seconds > limit:
            raise UsageError(budget_refusal(total, threads, f"the limit of {limit:g} s",
                                            f"allow it with --max-seconds {math.ceil(seconds)}"))

    shares = [max(size, 1) for size in sizes]
    done = 0
    odds = []
    with progress_bar(args, "exact odds") as bar:
        bar(0.0)
        for unit, share in zip(args.units, shares):
            def progress(fraction: float, done: int = done, share: int = share) -> None:
                bar((done + fraction * share) / sum(shares))

            try:
                # Its size is allowed by now.
                exact = profile(unit, *settings, budget=share, progress=progress,
                                tolerance=args.tolerance, table_limit=args.table_limit)
            except (ValueError, OverflowError) as error:
                raise UsageError(f"unit {show(unit)}: {error}") from None
            done += share
            bar(done / sum(shares))
            n_splits = 13 if args.splits is None else len(args.splits)
            covers = (base_stake(unit, n_splits) <= round(args.balance, 2)
                      and within_table(unit, n_splits, args.table_limit))
            note = unplayable_reason(unit, args.balance,
                                     covered_loss_limit(args.balance, args.max_loss), n_splits,
                                     args.table_limit)
            odds.append(UnitOdds(unit, exact, unrated_reason(unit, *settings[:3]),
                                 covers_stake=covers, stake_note=note))
    return odds


def shows_covered(args: argparse.Namespace) -> bool:
    """Whether the covered run can differ from the run of the rules: a loss
    limit above the balance, or a table limit."""
    return round(args.max_loss, 2) > round(args.balance, 2) or args.table_limit is not None


def add_estimates(args: argparse.Namespace, odds: list[UnitOdds]) -> str:
    """Fills in the engine's estimates where they apply; returns the note
    that tells what was done."""
    if args.splits is not None:
        return ("Estimate: not run for your own splits, since Tessaly_Percentage always "
                "plays the simulator's 13 pairs.")
    try:
        engine = load_engine()
    except ImportError as error:
        return (f"Estimate: not run, since `import Tessaly` needs the host's modules Rotavio "
                f"and Pulse_Chart on the module path ({error}); the exact figures do not.")
    if args.seed is not None:
        random.seed(args.seed)
    with progress_bar(args, "estimates") as bar:
        bar(0.0)
        for position, row in enumerate(odds):
            try:
                row.estimate = sampled_estimate(engine, row.unit, args.balance, args.goal,
                                                args.max_loss)
            except (ValueError, OverflowError) as error:
                raise UsageError(f"unit {show(row.unit)}: {error}") from None
            bar((position + 1) / len(odds))
    seeded = f", seed {args.seed}" if args.seed is not None else ""
    return (f"Estimate: Tessaly_Percentage, {RUNS} simulated runs per unit{seeded}; "
            f"interval: 95 % Wilson score.")


@dataclass
class Ranking:
    exact_best: int | None      # positions in the table; None with a single unit
    estimate_pick: int | None   # None also without estimates
    best_playable: int | None   # the exact best among the playable units, when that differs
    # The best covered chance among the units whose base stake the balance
    # and the table take (None when there is none), whatever the count of units.
    best_covered: int | None = None


def best_covered(odds: list[UnitOdds]) -> int | None:
    """As best_base_unit(covered=True): the first best covered chance among
    the units whose base stake can be placed."""
    candidates = [i for i, row in enumerate(odds) if row.covers_stake]
    if not candidates:
        return None
    return candidates[first_best([odds[i].exact.covered.goal_percent for i in candidates])]


def rank(odds: list[UnitOdds]) -> Ranking:
    if len(odds) < 2:
        return Ranking(None, None, None, best_covered(odds))
    exact_best = first_best([row.exact_rating for row in odds])
    sampled = any(row.estimate is not None for row in odds)
    pick = first_best([row.estimate_rating for row in odds]) if sampled else None
    playable = [i for i, row in enumerate(odds) if not row.exact.unplayable]
    best_playable = None
    if odds[exact_best].exact.unplayable and playable:
        best_playable = playable[first_best([odds[i].exact_rating for i in playable])]
    return Ranking(exact_best, pick, best_playable, best_covered(odds))


# --- output ----------------------------------------------------------------

def percent(value: float) -> str:
    """A chance in percent to four places, never shown as 0 or 100 when it
    is not."""
    if 0.0 < value < 0.00005:
        return f"{value:.1e} %"
    if 99.99995 <= value < 100.0:
        return f"100 - {100.0 - value:.1e} %"
    return f"{value:.4f} %"


def notes(row: UnitOdds) -> list[str]:
    """Every reason a unit is rated 0 or cannot be played, in the table."""
    found = []
    if row.unrated:
        found.append(f"(rated 0: {row.unrated})")
    if row.stake_note:
        found.append(f"(cannot be played as set: {row.stake_note})")
    if row.zero_reason:
        found.append(f"(chance 0: {row.zero_reason})")
    return found


def table(rows: list[list[str]]) -> list[str]:
    """Rows of cells as aligned text: the first column and the last (notes)
    left-aligned, the figures right-aligned."""
    widths = [max(len(row[i]) for row in rows) for i in range(len(rows[0]))]
    lines = []
    for row in rows:
        cells = [row[0].ljust(widths[0])]
        cells += [cell.rjust(width) for cell, width in zip(row[1:-1], widths[1:-1])]
        cells.append(row[-1])
        lines.append("  ".join(cells).rstrip())
    return lines


def splits_label(args: argparse.Namespace) -> str:
    if args.splits is None:
        return "the simulator's 13 pairs"
    return ",".join(f"({n},{m})" for n, m in args.splits)


def caveat(row: UnitOdds) -> str:
    return f"; it cannot be played as set: {row.exact.unplayable}" if row.exact.unplayable else ""


def report(args: argparse.Namespace, odds: list[UnitOdds], ranking: Ranking,
           estimate_note: str) -> list[str]:
    at_table = ("" if args.table_limit is None else
                f", table limit {show(args.table_limit)} per split")
    lines = [f"Balance {show(args.balance)}, goal {show(args.goal)}, loss limit "
             f"{show(args.max_loss)}{at_table}; splits: {splits_label(args)}", ""]
    sampled = any(row.estimate is not None for row in odds)
    covered = shows_covered(args)

    header = ["unit", "exact chance", "expected result", "expected spins"]
    if covered:
        header += ["covered chance", "covered result"]
    if sampled:
        header += ["estimate", "95 % interval"]
    rows = [header + [""]]
    for position, row in enumerate(odds):
        cells = [show(row.unit), percent(row.exact.goal_percent),
                 f"{row.exact.expected_result:+.2f}", f"{row.exact.expected_spins:.1f}"]
        if covered:
            cells += [percent(row.exact.covered.goal_percent),
                      f"{row.exact.covered.expected_result:+.2f}"]
        if row.estimate is not None:
            estimate = row.estimate
            cells += [f"{estimate.percent:.2f} %", f"{estimate.low:.2f} - {estimate.high:.2f}"]
        elif sampled:
            cells += ["", ""]
        marks = []
        if position == ranking.exact_best:
            marks.append("<- exact best")
        if position == ranking.estimate_pick:
            marks.append("<- estimate's pick")
        if position == ranking.best_playable:
            marks.append("<- best playable")
        if covered and position == ranking.best_covered:
            marks.append("<- best with your money")
        rows.append(cells + [" ".join(marks + notes(row))])
    lines += table(rows)
    lines.append("")
    if covered:
        if round(args.max_loss, 2) > round(args.balance, 2):
            lines.append(f"The loss limit of {show(round(args.max_loss, 2))} is above the "
                         f"balance of {show(round(args.balance, 2))}: stakes beyond the balance "
                         f"would be refused, so no unit can be played as set.")
        lines.append(covered_note(args))
        if ranking.best_covered is None:
            lines.append("No unit can be played with the money you have: every base stake is "
                         "above the balance or above the table's limit.")
        else:
            chosen = odds[ranking.best_covered]
            lines.append(f"Best with the money you have: unit {show(chosen.unit)} "
                         f"({percent(chosen.exact.covered.goal_percent)}).")

    if ranking.exact_best is not None:
        best = odds[ranking.exact_best]
        lines.append(f"Exact best: unit {show(best.unit)} ({percent(best.exact_rating)})"
                     f"{caveat(best)}.")
        if ranking.best_playable is not None:
            playable = odds[ranking.best_playable]
            lines.append(f"Best unit that can be played as set: unit {show(playable.unit)} "
                         f"({percent(playable.exact_rating)}).")
        if ranking.estimate_pick is not None:
            pick = odds[ranking.estimate_pick]
            shortfall = best.exact_rating - pick.exact_rating
            verdict = ("the exact best as well" if ranking.estimate_pick == ranking.exact_best
                       else f"exact chance {percent(pick.exact_rating)}, "
                            f"{shortfall:.4f} points below the best")
            lines.append(f"The estimate would pick: unit {show(pick.unit)} "
                         f"({pick.estimate_rating:.2f} %), {verdict}{caveat(pick)}.")
    lines.append(estimate_note)
    if getattr(args, "tolerance", None):
        chance = max(row.exact.error_bound.goal_percent for row in odds)
        result = max(row.exact.error_bound.expected_result for row in odds)
        lines.append(f"Tolerance {args.tolerance:g}: the exact chances are off by at most "
                     f"{chance:.2g} points, the expected results by at most {result:.2g}.")
    return lines


def covered_note(args: argparse.Namespace) -> str:
    """What the covered columns are, for the settings at hand."""
    stops = []
    if round(args.max_loss, 2) > round(args.balance, 2):
        stops.append(f"before any stake above the balance (loss limit {show(args.balance)} "
                     f"instead of {show(args.max_loss)})")
    if args.table_limit is not None:
        stops.append(f"before a spin above {show(args.table_limit)} per split")
    return "Covered: the run the money and the table can play, which stops " + \
        " and ".join(stops) + "."


def figures_of(figures: Figures) -> dict[str, float]:
    return dict(figures._asdict())


def document(args: argparse.Namespace, odds: list[UnitOdds], ranking: Ranking,
             estimate_note: str) -> dict[str, Any]:
    """Every figure of the table, for --json."""
    def unit_at(position: int | None) -> Number | None:
        return None if position is None else odds[position].unit

    return {
        "version": __version__,
        "settings": {"balance": args.balance, "goal": args.goal, "max_loss": args.max_loss,
                     "splits": None if args.splits is None else [list(p) for p in args.splits],
                     "seed": args.seed, "tolerance": args.tolerance,
                     "table_limit": args.table_limit},
        "units": [{
            "unit": row.unit,
            "exact": figures_of(Figures(*row.exact[:5])),
            "covered": figures_of(row.exact.covered),
            # null where a bound is infinite: JSON has no infinity.
            "error_bound": {field: value if math.isfinite(value) else None
                            for field, value in row.exact.error_bound._asdict().items()},
            "rating": row.exact_rating,
            "rated_0": row.unrated,
            "unplayable": row.exact.unplayable,
            "chance_0": row.zero_reason,
            "estimate": None if row.estimate is None else row.estimate._asdict(),
        } for row in odds],
        "exact_best": unit_at(ranking.exact_best),
        "best_playable": unit_at(ranking.best_playable),
        "best_covered": unit_at(ranking.best_covered),
        "estimate_pick": unit_at(ranking.estimate_pick),
        "estimate_note": estimate_note,
        "plot": None if args.plot is None else str(args.plot),
    }


def plot_points(odds: list[UnitOdds], covered: bool) -> list[PlotPoint]:
    return [PlotPoint(float(row.unit), row.exact.goal_percent, row.exact.expected_result,
                      row.estimate, row.exact.unplayable is None,
                      row.exact.covered.goal_percent if covered else None) for row in odds]


# --- entry point -----------------------------------------------------------

def reader_gone(error: OSError) -> bool:
    """Whether `error`, raised by writing standard output, says its reader has
    gone.  Windows' C runtime reports a write into a pipe closed at the
    other end as EINVAL, not as EPIPE."""
    if isinstance(error, BrokenPipeError):
        return True
    return sys.platform == "win32" and error.errno == errno.EINVAL


def main(argv: Sequence[str] | None = None, prog: str = "tessaly-odds") -> int:
    try:
        status = run(build_parser(prog).parse_args(argv))
        sys.stdout.flush()  # a closed pipe shows here, not at exit
        return status
    except UsageError as error:
        print(f"{prog}: error: {error}", file=sys.stderr)
        return EXIT_BAD_INPUT
    except PlotNotWritten as error:
        print(f"{prog}: error: {error}", file=sys.stderr)
        return EXIT_WRITE_FAILED
    except KeyboardInterrupt:
        print(f"{prog}: interrupted", file=sys.stderr)
        return EXIT_INTERRUPTED
    except MemoryError:
        print(f"{prog}: error: out of memory: the computation does not fit in this machine's "
              f"memory", file=sys.stderr)
        return EXIT_WRITE_FAILED
    except OSError as error:
        if not reader_gone(error):
            raise
        # The reader of standard output has gone (`| head`): stop quietly, and
        # point the output at the null device so that the interpreter's own
        # flush at exit finds nothing left to fail on.
        null = os.open(os.devnull, os.O_WRONLY)
        os.dup2(null, sys.stdout.fileno())
        os.close(null)
        return EXIT_WRITE_FAILED


def run(args: argparse.Namespace) -> int:
    if args.plot is not None:
        if args.plot.suffix.lower() != ".png":
            raise UsageError(f"--plot: the file name must end in .png: {str(args.plot)!r}")
        try:
            require_matplotlib()
        except MatplotlibMissing as error:
            raise UsageError(str(error)) from None

    odds = compute_exact(args)
    estimate_note = add_estimates(args, odds)
    ranking = rank(odds)

    if args.plot is not None:
        best = None if ranking.exact_best is None else float(odds[ranking.exact_best].unit)
        title = (f"balance {show(args.balance)}, goal {show(args.goal)}, loss limit "
                 f"{show(args.max_loss)}; splits: "
                 f"{'the 13 pairs' if args.splits is None else splits_label(args)}")
        try:
            write_plot(args.plot, plot_points(odds, shows_covered(args)), title, best)
        except OSError as error:
            raise PlotNotWritten(f"cannot write the plot: {error}") from None

    if args.json:
        print(json.dumps(document(args, odds, ranking, estimate_note), indent=2))
    else:
        print("\n".join(report(args, odds, ranking, estimate_note)))
        if args.plot is not None:
            print(f"Plot written to {args.plot}")
    return 0
