"""A host choosing its base unit with the exact odds, as it would frozen.

`Tessaly.Tessaly_Optimal_Base_Unit` rates each candidate by an estimate of
10000 simulated runs, whose noise (about half a point either way) is often
more than the gap between two units, so its pick changes from start to
start.  `tessaly_odds.best_base_unit` applies the same rule to the exact
chances and always gives the same, best answer.

    python choose_base_unit.py BALANCE GOAL MAX_LOSS [SPLITS]

`Rotavio` is the host's own module: its `get_base_units(casino, table,
currency)` gives the candidates.  The script needs nothing else of the host
and does not import `Tessaly`.
"""

import sys

import Rotavio
import tessaly_odds


def choose_base_unit(casino, table, currency, balance, goal, max_loss, splits=None):
    """(unit, percent) by the base-unit search's rule on the exact chances,
    and why the live run could not play that unit as set (None if it can)."""
    candidates = Rotavio.get_base_units(casino, table, currency)
    unit, percent = tessaly_odds.best_base_unit(candidates, balance, goal, max_loss, splits)
    return unit, percent, tessaly_odds.profile(unit, balance, goal, max_loss, splits).unplayable


def number(text):
    return float(text) if any(mark in text for mark in ".eE") else int(text)


if __name__ == "__main__":
    balance, goal, max_loss = (number(text) for text in sys.argv[1:4])
    splits = sys.argv[4] if len(sys.argv) > 4 else None
    unit, percent, unplayable = choose_base_unit("casino", "table", "EUR", balance, goal,
                                                 max_loss, splits)
    print(f"tessaly_odds {tessaly_odds.__version__}")
    print(f"Best base unit: {unit} ({percent:.4f} % chance of the goal)")
    if unplayable:
        print(f"Note: it cannot be played as set: {unplayable}")
