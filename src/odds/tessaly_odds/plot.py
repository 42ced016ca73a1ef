"""The chart of `tessaly-odds --plot`: the exact chance of the goal and the
expected result of a run against the base unit, in two panels sharing the
unit axis, with the engine's sampled estimates and their intervals beside
the exact chance when there are any.

matplotlib comes from the optional extra `plot`; it is drawn with the Agg
canvas directly, so no window system and no global pyplot state is touched.
"""

from __future__ import annotations

from collections.abc import Sequence
from pathlib import Path
from typing import NamedTuple

from .sampled_estimate import Estimate

INSTALL_HINT = 'pip install "tessaly[plot]"'


class PlotPoint(NamedTuple):
    unit: float
    goal_percent: float
    expected_result: float
    estimate: Estimate | None  # the engine's sampled figure, where there is one


class MatplotlibMissing(Exception):
    """--plot was asked for but matplotlib cannot be imported."""


def require_matplotlib() -> None:
    """Raises MatplotlibMissing, naming how to install it, when matplotlib is
    not importable; called before any computation starts."""
    try:
        import matplotlib  # noqa: F401
    except ImportError:
        raise MatplotlibMissing(
            f"--plot needs matplotlib, which is not installed: "
            f"install it with {INSTALL_HINT} (or pip install matplotlib)") from None


def write_plot(path: Path, points: Sequence[PlotPoint], title: str,
               best_unit: float | None = None) -> None:
    """Writes the chart of `points` to `path` as a PNG file."""
    from matplotlib.backends.backend_agg import FigureCanvasAgg
    from matplotlib.figure import Figure
    from matplotlib.ticker import NullLocator

    points = sorted(points, key=lambda point: point.unit)
    units = [point.unit for point in points]
    figure = Figure(figsize=(7.0, 6.0), layout="constrained")
    FigureCanvasAgg(figure)
    chance_axes, result_axes = figure.subplots(2, 1, sharex=True)

    chance_axes.plot(units, [p.goal_percent for p in points], "o-", color="tab:blue",
                     label="exact chance")
    sampled = [(point.unit, point.estimate) for point in points if point.estimate]
    if sampled:
        chance_axes.errorbar(
            [unit for unit, _ in sampled], [estimate.percent for _, estimate in sampled],
            yerr=[[estimate.percent - estimate.low for _, estimate in sampled],
                  [estimate.high - estimate.percent for _, estimate in sampled]],
            fmt="s", color="tab:orange", capsize=3, markersize=4,
            label="10000-run estimate, 95 % interval")
    chance_axes.set_ylabel("chance of the goal (%)")
    chance_axes.set_title(title, fontsize="medium")

    result_axes.plot(units, [p.expected_result for p in points], "o-", color="tab:red")
    result_axes.axhline(0.0, color="grey", linewidth=0.8)
    result_axes.set_ylabel("expected result per run")
    result_axes.set_xlabel("base unit")

    if best_unit is not None:
        for axes in (chance_axes, result_axes):
            axes.axvline(best_unit, color="tab:green", linestyle=":", linewidth=1.2,
                         label="exact best unit" if axes is chance_axes else None)
    if len(units) > 1 and units[0] > 0 and units[-1] / units[0] >= 10:
        result_axes.set_xscale("log")
    # Ticks at the candidates themselves, in plain numbers.
    result_axes.set_xticks(units, labels=[f"{unit:g}" for unit in units])
    result_axes.xaxis.set_minor_locator(NullLocator())
    for axes in (chance_axes, result_axes):
        axes.grid(True, alpha=0.3)
    chance_axes.legend(fontsize="small")
    figure.savefig(path, format="png", dpi=100)
