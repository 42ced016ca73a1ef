"""The engine's own sampled estimate, for comparison with the exact chance.

`Tessaly.Tessaly_Percentage` counts how many of 10000 simulated runs reach
the goal, so its figure carries sampling noise; the interval given with it
is the Wilson score interval at 95 %, which stays inside 0 to 100 % and
keeps its coverage near the ends, where the plain normal interval fails.
"""

from __future__ import annotations

import contextlib
import importlib
import io
import math
from statistics import NormalDist
from types import ModuleType
from typing import NamedTuple

RUNS = 10000  # simulated runs behind one Tessaly_Percentage figure
CONFIDENCE = 0.95
_Z = NormalDist().inv_cdf(0.5 + CONFIDENCE / 2)


class Estimate(NamedTuple):
    percent: float  # the engine's figure, percent
    low: float      # the interval's bounds, percent
    high: float


def wilson_interval(successes: int, runs: int) -> tuple[float, float]:
    """The 95 % Wilson score interval of a success count, in percent."""
    share = successes / runs
    z2n = _Z * _Z / runs
    centre = (share + z2n / 2) / (1 + z2n)
    half = _Z / (1 + z2n) * math.sqrt(share * (1 - share) / runs + z2n / (4 * runs))
    return 100 * max(centre - half, 0.0), 100 * min(centre + half, 1.0)


def load_engine() -> ModuleType:
    """`import Tessaly`; it needs the host's modules `Rotavio` and
    `Pulse_Chart`, so an ImportError here means the estimate is unavailable."""
    return importlib.import_module("Tessaly")


def sampled_estimate(engine: ModuleType, base_unit: int | float, initial_balance: int | float,
                     goal: int | float, max_loss: int | float) -> Estimate:
    """One `Tessaly_Percentage` call with its interval. The call's
    "Please wait ..." line is kept off standard output."""
    with contextlib.redirect_stdout(io.StringIO()):
        percent = engine.Tessaly_Percentage(base_unit, initial_balance, goal, max_loss)
    # The figure is successes * 100 / RUNS, so the count comes back exactly.
    successes = round(percent * RUNS / 100)
    return Estimate(percent, *wilson_interval(successes, RUNS))
