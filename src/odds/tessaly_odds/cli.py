"""`tessaly-odds` / `python -m tessaly_odds`: the exact odds of a Tessaly run
for one or several base units, beside the engine's 10000-run estimate.

Exit status: 0 on success, 2 for bad input (one line on standard error),
1 when the plot or the output cannot be written, 130 after Ctrl-C.
"""

from __future__ import annotations

import argparse
import math
import os
import random
import re
import sys
from collections.abc import Sequence
from dataclasses import dataclass
from pathlib import Path

from . import DEFAULT_BUDGET, Profile, profile, work_size
from ._splits import wheel_of
from .plot import MatplotlibMissing, PlotPoint, require_matplotlib, write_plot
from .progress_bar import ProgressBar
from .sampled_estimate import RUNS, Estimate, load_engine, sampled_estimate

Number = int | float

EXIT_BAD_INPUT = 2
EXIT_WRITE_FAILED = 1
EXIT_INTERRUPTED = 130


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

    @property
    def exact_rating(self) -> float:
        return 0.0 if self.unrated else self.exact.goal_percent

    @property
    def estimate_rating(self) -> float:
        return 0.0 if self.unrated or self.estimate is None else self.estimate.percent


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


def split_text(text: str) -> str | None:
    """The split list's text; a blank field ("" or one space) leaves the live
    run on its default list of 13 disjoint pairs, whose odds are those of the
    simulator's pairs, so it counts as no list of one's own.  A text that is
    no list of pairs is refused here, once, rather than for each unit."""
    if text in ("", " "):
        return None
    try:
        wheel_of(text)
    except ValueError as error:
        raise argparse.ArgumentTypeError(str(error)) from None
    return text


def count(text: str) -> int:
    try:
        value = int(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"not a whole number: {text!r}") from None
    if value <= 0:
        raise argparse.ArgumentTypeError(f"must be above 0: {text!r}")
    return value


def tolerance(text: str) -> float:
    try:
        value = float(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"not a number: {text!r}") from None
    if not 0 <= value < 1e-3:
        raise argparse.ArgumentTypeError(f"must be at least 0 and below 1e-3: {text!r}")
    return value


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
               "Pulse_Chart on the module path. Exit status: 0 when done, 2 for bad input, "
               "1 when the plot or the output cannot be written, 130 after Ctrl-C.")
    parser.add_argument("--balance", type=amount, required=True, help="starting balance")
    parser.add_argument("--goal", type=amount, required=True, help="the profit to reach")
    parser.add_argument("--max-loss", type=amount, required=True, help="the loss limit")
    parser.add_argument("--units", type=unit_list, required=True, metavar="U1,U2,...",
                        help="base units to compare (one or several, comma-separated)")
    parser.add_argument("--splits", type=split_text, metavar='"(1,2),(5,8)"',
                        help="your split list as the strategy's text field takes it "
                             "(default: the simulator's 13 pairs)")
    parser.add_argument("--plot", type=Path, metavar="FILE.png",
                        help="also draw chance and expected result against the base unit "
                             '(needs matplotlib: pip install "tessaly[plot]")')
    parser.add_argument("--seed", type=seed,
                        help="seed the estimate's random generator, for repeatable estimates")
    parser.add_argument("--tolerance", type=tolerance, metavar="MASS",
                        help="leave out what a run reaches with a chance below MASS (e.g. 1e-24): "
                             "faster on long runs; prints the bound this guarantees")
    parser.add_argument("--budget", type=count, default=DEFAULT_BUDGET,
                        help="largest computation size allowed per unit "
                             f"(default {DEFAULT_BUDGET}, about a minute of work)")
    return parser


# --- the base-unit search's rule -----------------------------------------

def unrated_reason(unit: Number, balance: Number, goal: Number, max_loss: Number) -> str | None:
    """Why the base-unit search rates `unit` 0 without computing it, or None:
    it must not exceed the goal, the balance or the loss limit (as given)."""
    if not unit <= goal:
        return "above the goal"
    if not unit <= balance:
        return "above the balance"
    if not unit <= max_loss:
        return "above the loss limit"
    return None


def first_best(ratings: Sequence[float]) -> int:
    """The position of the first largest rating: ties go to the first."""
    return max(range(len(ratings)), key=lambda i: (ratings[i], -i))


# --- computing -------------------------------------------------------------

def compute_exact(args: argparse.Namespace) -> list[UnitOdds]:
    settings = (args.balance, args.goal, args.max_loss, args.splits)
    sizes = []
    for unit in args.units:
        try:
            size = work_size(unit, *settings)
        except (ValueError, OverflowError) as error:
            raise UsageError(f"unit {show(unit)}: {error}") from None
        except MemoryError:
            raise UsageError(f"unit {show(unit)}: not enough memory to size it") from None
        if size > args.budget:
            seconds = max(1, round(60 * size / DEFAULT_BUDGET))
            raise UsageError(
                f"unit {show(unit)}: the computation has size {size:,} (about {seconds:,} s "
                f"of work on one core), above the budget of {args.budget:,}; "
                f"allow it with --budget {size}")
        sizes.append(max(size, 1))

    total = sum(sizes)
    done = 0
    odds = []
    with ProgressBar("exact odds") as bar:
        bar(0.0)
        for unit, size in zip(args.units, sizes):
            def progress(fraction: float, done: int = done, size: int = size) -> None:
                bar((done + fraction * size) / total)

            try:
                exact = profile(unit, *settings, budget=args.budget, progress=progress,
                                tolerance=args.tolerance)
            except (ValueError, OverflowError) as error:
                raise UsageError(f"unit {show(unit)}: {error}") from None
            except MemoryError:
                raise UsageError(f"unit {show(unit)}: not enough memory for the computation") \
                    from None
            done += size
            bar(done / total)
            odds.append(UnitOdds(unit, exact, unrated_reason(unit, *settings[:3])))
    return odds


def add_estimates(args: argparse.Namespace, odds: list[UnitOdds]) -> str:
    """Fills in the engine's estimates where they apply; returns the note
    that tells what was done."""
    if args.splits is not None:
        return ("No estimate: Tessaly_Percentage always plays the simulator's 13 pairs, "
                "not these splits.")
    try:
        engine = load_engine()
    except ImportError as error:
        return f"No estimate: the engine Tessaly is unavailable ({error})."
    if args.seed is not None:
        random.seed(args.seed)
    with ProgressBar("estimates") as bar:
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


# --- output ----------------------------------------------------------------

def show(number: Number) -> str:
    return repr(number) if isinstance(number, float) else str(number)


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


def report(args: argparse.Namespace, odds: list[UnitOdds], estimate_note: str) -> list[str]:
    splits = "the simulator's 13 pairs" if args.splits is None else args.splits
    lines = [f"Balance {show(args.balance)}, goal {show(args.goal)}, loss limit "
             f"{show(args.max_loss)}; splits: {splits}", ""]
    sampled = any(row.estimate is not None for row in odds)
    several = len(odds) > 1
    exact_best = first_best([row.exact_rating for row in odds])
    picked = first_best([row.estimate_rating for row in odds]) if sampled else None

    header = ["unit", "exact chance", "expected result", "expected spins"]
    if sampled:
        header += ["estimate", "95 % interval"]
    rows = [header + [""]]
    for position, row in enumerate(odds):
        cells = [show(row.unit), f"{row.exact.goal_percent:.4f} %",
                 f"{row.exact.expected_result:+.2f}", f"{row.exact.expected_spins:.1f}"]
        if row.estimate is not None:
            estimate = row.estimate
            cells += [f"{estimate.percent:.2f} %", f"{estimate.low:.2f} - {estimate.high:.2f}"]
        elif sampled:
            cells += ["", ""]
        marks = []
        if several and position == exact_best:
            marks.append("<- exact best")
        if several and position == picked:
            marks.append("<- estimate's pick")
        if several and row.unrated:
            marks.append(f"(rated 0: {row.unrated})")
        rows.append(cells + [" ".join(marks)])
    lines += table(rows)
    lines.append("")

    if several:
        best = odds[exact_best]
        lines.append(f"Exact best: unit {show(best.unit)} ({best.exact_rating:.4f} %).")
        if picked is not None:
            pick = odds[picked]
            shortfall = best.exact_rating - pick.exact_rating
            verdict = ("the exact best as well" if picked == exact_best else
                       f"exact chance {pick.exact_rating:.4f} %, "
                       f"{shortfall:.4f} points below the best")
            lines.append(f"The estimate would pick: unit {show(pick.unit)} "
                         f"({pick.estimate_rating:.2f} %), {verdict}.")
    lines.append(estimate_note)
    if getattr(args, "tolerance", None):
        chance = max(row.exact.error_bound.goal_percent for row in odds)
        result = max(row.exact.error_bound.expected_result for row in odds)
        lines.append(f"Tolerance {args.tolerance:g}: the exact chances are off by at most "
                     f"{chance:.2g} points, the expected results by at most {result:.2g}.")
    return lines


def plot_points(odds: list[UnitOdds]) -> list[PlotPoint]:
    return [PlotPoint(float(row.unit), row.exact.goal_percent, row.exact.expected_result,
                      row.estimate) for row in odds]


# --- entry point -----------------------------------------------------------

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
    except BrokenPipeError:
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
    print("\n".join(report(args, odds, estimate_note)))

    if args.plot is not None:
        several = len(odds) > 1
        best = odds[first_best([row.exact_rating for row in odds])].unit if several else None
        title = (f"balance {show(args.balance)}, goal {show(args.goal)}, loss limit "
                 f"{show(args.max_loss)}; splits: "
                 f"{'the 13 pairs' if args.splits is None else args.splits}")
        try:
            write_plot(args.plot, plot_points(odds), title,
                       None if best is None else float(best))
        except OSError as error:
            raise PlotNotWritten(f"cannot write the plot: {error}") from None
        print(f"Plot written to {args.plot}")
    return 0
