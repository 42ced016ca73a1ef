"""Stand-in for the host's `Rotavio` module, importable when Tessaly loads.

Tests replace `Tessaly.Rotavio` with a recording fake (see conftest.py); this
module only has to exist so that the engine's import can bind it.
"""


def get_base_units(casino, table, currency):
    return [0.1, 0.2, 0.5, 1, 2, 5]


def max_bets(casino, table):
    # (largest stake on a number, largest stake on a split)
    return [2.5, 5]
