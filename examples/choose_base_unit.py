"""A host choosing its base unit with the exact odds, as it would frozen.

`Tessaly.Tessaly_Optimal_Base_Unit` rates each candidate by an estimate of
10000 simulated runs, whose noise (about half a point either way) is often
more than the gap between two units, and by rules that let a stake go beyond
the balance and never look at the table's stake limit.  Here
`tessaly_odds.best_base_unit(..., covered=True)` rates each candidate by the
exact chance of the run that the balance and the table can play, and picks
only a unit whose base stake they take: the same answer at every start, and
one the live run can play.

    python choose_base_unit.py BALANCE GOAL MAX_LOSS [SPLITS]

`Rotavio` is the host's own module: its `get_base_units(casino, table,
currency)` gives the candidates and `max_bets(casino, table)[1]` the table's
largest stake per split.  The script needs nothing else of the host and does
not import `Tessaly`.
"""

import sys

import Rotavio
import tessaly_odds


def choose_base_unit(casino, table, currency, balance, goal, max_loss, splits=None):
    """(unit, percent, note): the candidate with the best chance of the run
    that the balance and the table can play, that chance, and what the
    settings leave out of the live run as set (None when nothing).  Raises
    ValueError when no candidate's base stake can be placed."""
    candidates = Rotavio.get_base_units(casino, table, currency)
    table_limit = Rotavio.max_bets(casino, table)[1]
    unit, percent = tessaly_odds.best_base_unit(candidates, balance, goal, max_loss, splits,
                                                table_limit=table_limit, covered=True)
    note = tessaly_odds.profile(unit, balance, goal, max_loss, splits,
                                table_limit=table_limit).unplayable
    return unit, percent, note


def number(text):
    return float(text) if any(mark in text for mark in ".eE") else int(text)


if __name__ == "__main__":
    balance, goal, max_loss = (number(text) for text in sys.argv[1:4])
    splits = sys.argv[4] if len(sys.argv) > 4 else None
    print(f"tessaly_odds {tessaly_odds.__version__}")
    try:
        unit, percent, note = choose_base_unit("casino", "table", "EUR", balance, goal,
                                               max_loss, splits)
    except ValueError as error:
        print(f"No base unit: {error}")
        sys.exit(1)
    print(f"Best base unit with the money and the table you have: {unit} "
          f"({percent:.4f} % chance of the goal)")
    if note:
        print(f"Note: {note}; the chance above is that of the run that stops before such "
              f"stakes")
