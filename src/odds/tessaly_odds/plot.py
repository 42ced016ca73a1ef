"""The chart of `tessaly-odds --plot`: for each base unit, the exact chance of
the goal and the expected result of a run, in two panels sharing the units.

The units are separate choices, so each is its own slot on the axis, drawn
as a point (the chance) and a bar (the result), never joined by a line.  The
chance axis starts at 0, so that a gap of a few points looks like one; the
engine's sampled estimate, where it ran, stands in the unit's own slot with
its 95 % interval.  A unit that cannot be played as set is drawn hollow; the
chance of the run the money and the table can play, where it is asked for,
stands in the unit's slot as a green diamond.

matplotlib comes from the optional extra `plot`; it is drawn with the Agg
canvas directly, so no window system and no global pyplot state is touched.
"""

from __future__ import annotations

from collections.abc import Sequence
from pathlib import Path
from typing import NamedTuple

from .sampled_estimate import Estimate

INSTALL_HINT = ('pip install matplotlib (from a source checkout, pip install ".[plot]" '
                'installs it with the project)')
ESTIMATE_OFFSET = 0.18  # the estimate beside the exact point, within the unit's slot


class PlotPoint(NamedTuple):
    unit: float
    goal_percent: float
    expected_result: float
    estimate: Estimate | None  # the engine's sampled figure, where there is one
    playable: bool = True      # False: the first stake cannot be placed as set
    covered_percent: float | None = None  # the covered run's chance, where it is shown


class MatplotlibMissing(Exception):
    """--plot was asked for but matplotlib cannot be imported."""


def require_matplotlib() -> None:
    """Raises MatplotlibMissing, naming how to install it, when matplotlib is
    not importable; called before any computation starts."""
    try:
        # The extra is optional: without it the package still type-checks.
        import matplotlib  # type: ignore[import-not-found,unused-ignore]  # noqa: F401
    except ImportError:
        raise MatplotlibMissing(
            f"--plot needs matplotlib, which is not installed: install it with "
            f"{INSTALL_HINT}") from None


def write_plot(path: Path, points: Sequence[PlotPoint], title: str,
               best_unit: float | None = None) -> None:
    """Writes the chart of `points` to `path` as a PNG file."""
    from matplotlib.backends.backend_agg import (  # type: ignore[import-not-found,unused-ignore]
        FigureCanvasAgg,
    )
    from matplotlib.figure import Figure  # type: ignore[import-not-found,unused-ignore]

    points = sorted(points, key=lambda point: point.unit)
    slots = list(range(len(points)))
    figure = Figure(figsize=(7.0, 6.5), layout="constrained")
    FigureCanvasAgg(figure)
    chance_axes, result_axes = figure.subplots(2, 1, sharex=True)

    for slot, point in zip(slots, points):
        face = "tab:blue" if point.playable else "white"
        chance_axes.plot([slot], [point.goal_percent], "o", color="tab:blue",
                         markerfacecolor=face, markersize=8, linestyle="none",
                         clip_on=False)  # a chance of 0 sits on the axis, whole
        result_axes.bar([slot], [point.expected_result], width=0.5, color="tab:red",
                        alpha=1.0 if point.playable else 0.25, edgecolor="tab:red")
    sampled = [(slot + ESTIMATE_OFFSET, point.estimate) for slot, point in zip(slots, points)
               if point.estimate is not None]
    covered = [(slot - ESTIMATE_OFFSET, point.covered_percent)
               for slot, point in zip(slots, points) if point.covered_percent is not None]
    if covered:
        chance_axes.plot([x for x, _ in covered], [y for _, y in covered], "D",
                         color="tab:green", markersize=6, linestyle="none", clip_on=False)
    if sampled:
        chance_axes.errorbar(
            [x for x, _ in sampled], [estimate.percent for _, estimate in sampled],
            yerr=[[estimate.percent - estimate.low for _, estimate in sampled],
                  [estimate.high - estimate.percent for _, estimate in sampled]],
            fmt="s", color="tab:orange", capsize=3, markersize=4, linestyle="none",
            clip_on=False)

    # Legend entries drawn once, whatever the points are.
    chance_axes.plot([], [], "o", color="tab:blue", label="exact chance")
    if sampled:
        chance_axes.errorbar([], [], yerr=[], fmt="s", color="tab:orange", capsize=3,
                             markersize=4, label="10000-run estimate, 95 % interval")
    if covered:
        chance_axes.plot([], [], "D", color="tab:green", markersize=6,
                         label="chance with the money and table you have")
    if not all(point.playable for point in points):
        chance_axes.plot([], [], "o", color="tab:blue", markerfacecolor="white",
                         label="cannot be played as set")
    top = max([p.goal_percent for p in points] + [e.high for _, e in sampled]
              + [y for _, y in covered] + [1.0])
    chance_axes.set_ylim(0.0, min(100.0, top * 1.15))
    chance_axes.set_ylabel("chance of the goal (%)")
    chance_axes.set_title(title, fontsize="medium")

    result_axes.axhline(0.0, color="grey", linewidth=0.8)
    result_axes.set_ylabel("expected result per run")
    result_axes.set_xlabel("base unit")

    if best_unit is not None:
        for slot, point in zip(slots, points):
            if point.unit == best_unit:
                for axes in (chance_axes, result_axes):
                    axes.axvspan(slot - 0.4, slot + 0.4, color="tab:green", alpha=0.12,
                                 label="exact best unit" if axes is chance_axes else None)
                break
    result_axes.set_xticks(slots, labels=[f"{point.unit:g}" for point in points])
    result_axes.set_xlim(-0.6, len(points) - 0.4)
    for axes in (chance_axes, result_axes):
        axes.grid(True, axis="y", alpha=0.3)
    # Below the panels, where it hides no point.
    figure.legend(*chance_axes.get_legend_handles_labels(), loc="outside lower center",
                  ncols=2, fontsize="small")
    figure.savefig(path, format="png", dpi=100)
