"""Demo of the probability estimate and the base-unit search.

`show_estimates` prints, for given settings, the estimate of Tessaly_Percentage
and the result of Tessaly_Optimal_Base_Unit over the host's candidate base
units.  The host modules come from demo/host/ when present, else from the
test stand-ins in tests/host/.
"""

from __future__ import annotations

import random
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
for host_dir in (ROOT / "demo" / "host", ROOT / "tests" / "host"):
    if (host_dir / "Rotavio.py").exists():
        sys.path.insert(0, str(host_dir))
        break

import Tessaly  # noqa: E402  (binds Rotavio and Pulse_Chart from the host folder)


def show_estimates(base_unit, initial_balance, goal, max_loss,
                   casino="Demo Casino", table="Demo Table", currency="EUR", seed=2024):
    """Prints the estimate for `base_unit` and the best of the host's base units."""
    random.seed(seed)  # a repeatable demo; the engine itself never seeds
    print(f"Settings: balance {initial_balance}, goal {goal}, loss limit {max_loss}")
    print(f"Estimate for base unit {base_unit}:")
    start = time.perf_counter()
    percentage = Tessaly.Tessaly_Percentage(base_unit, initial_balance, goal, max_loss)
    print(f"  {percentage} % of 10000 simulated runs reach the goal "
          f"({(time.perf_counter() - start) * 1e3:.1f} ms)")
    candidates = Tessaly.Rotavio.get_base_units(casino, table, currency)
    print(f"Base-unit search over the table's candidates {list(candidates)}:")
    start = time.perf_counter()
    best, best_percentage = Tessaly.Tessaly_Optimal_Base_Unit(
        casino, table, currency, initial_balance, goal, max_loss)
    print(f"  best base unit {best}: {best_percentage} % "
          f"({(time.perf_counter() - start) * 1e3:.1f} ms)")


if __name__ == "__main__":
    show_estimates(1, 100, 50, 100)
