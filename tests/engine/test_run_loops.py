"""The engine's run loops on given spins (through the test-only `engine_probe`)
against the rules: the loops in whole cents and on doubles with a level table
of any size, so at the table's edge and beyond it, and the plain loop on
doubles, at the settings each of them serves and at the cents limit's edge;
and the cents spin's conditional-move form against its plain form."""

import random

import pytest

from models import simulation_rules as rules
from probes import import_probe

engine_probe = import_probe("engine_probe")

# A losing and a winning number of the simulator's splits.
NUMBER_OF = {0: 0, 1: 1}
# The cents limit: |initial_balance| + 37 * (|goal| + |max_loss| + |base stake|).
CENTS_LIMIT = 2**36


class GivenSpins:
    """A `random` for the rules that draws the given spins (1 a win, 0 a loss)."""

    def __init__(self, spins):
        self.spins, self.calls = spins, 0

    def randint(self, a, b):
        spin = self.spins[self.calls]
        self.calls += 1
        return NUMBER_OF[spin]


def rules_runs(monkeypatch, args, spins, runs):
    given = GivenSpins(spins)
    monkeypatch.setattr(rules, "random", given)
    results = [1 if rules.Tessaly_Simulator(*args) == "yes" else 0 for _ in range(runs)]
    return results, given.calls


def streaks(*lengths, wins=600):
    """Losing streaks of the given lengths, each followed by `wins` wins."""
    return bytes(spin for length in lengths for spin in [0] * length + [1] * wins)


def drawn(count, seed):
    """`count` spins as the wheel gives them: 26 winning numbers of 37."""
    generator = random.Random(seed)
    return bytes(1 if generator.randrange(37) < 26 else 0 for _ in range(count))


# Streaks around a table of 256 levels between stretches of the wheel's own
# spins, for every run of a few.
EDGE_SPINS = b"".join(streaks(255, 256, 257, 300) + drawn(2000, seed) for seed in range(4))
EDGE_SPINS += drawn(60_000, 99)

SETTINGS = [
    pytest.param((1, 10**6, 2000, 10**6), id="int-stake"),
    pytest.param((0.01, 10**4, 20, 10**4), id="float-stake"),
    pytest.param((0.37, 555.55e3, 4000.3, 400.01e3), id="float-amounts"),
    pytest.param((0.5, -50.25, 30, 2000), id="negative-balance"),
    pytest.param((1, CENTS_LIMIT - 37 * (10**5 + 10**5 + 13), 10**5, 10**5),
                 id="at-the-cents-limit"),
]
TABLE_LEVELS = [1, 2, 255, 256, 257, 2**20]


@pytest.mark.parametrize("table_levels", TABLE_LEVELS, ids=lambda n: f"table-{n}")
@pytest.mark.parametrize("args", SETTINGS)
def test_cents_loop_with_any_table_plays_the_rules(monkeypatch, args, table_levels):
    expected = rules_runs(monkeypatch, args, EDGE_SPINS, 4)
    assert engine_probe.cents_runs(*args, EDGE_SPINS, 4, table_levels) == expected


@pytest.mark.parametrize("args", SETTINGS + [
    pytest.param((1, CENTS_LIMIT - 37 * (10**5 + 10**5 + 13) + 1, 10**5, 10**5),
                 id="past-the-cents-limit"),
    pytest.param((0.01, 7e10, 20, 1e4), id="large-float-amounts"),
    pytest.param((3, 2**40, 5000, 2**39), id="large-int-amounts"),
    pytest.param((0.005, 2**53, 24.0, 11.21), id="stake-below-the-balance-s-cents"),
    pytest.param((-1, 100, 50, 100), id="negative-stake"),
])
def test_doubles_loops_play_the_rules(monkeypatch, args):
    expected = rules_runs(monkeypatch, args, EDGE_SPINS, 4)
    # 0: the plain loop; else the loop on a level table of at most that many.
    for table_levels in [0, *TABLE_LEVELS]:
        assert engine_probe.doubles_runs(*args, EDGE_SPINS, 4, table_levels) == expected


def test_the_cents_loop_ends_at_the_cents_limit():
    at_limit = (1, CENTS_LIMIT - 37 * (10**5 + 10**5 + 13), 10**5, 10**5)
    past_limit = (1, at_limit[1] + 1, 10**5, 10**5)
    engine_probe.cents_runs(*at_limit, EDGE_SPINS, 1, 256)
    with pytest.raises(ValueError, match="not the cents loop"):
        engine_probe.cents_runs(*past_limit, EDGE_SPINS, 1, 256)


def test_cents_and_doubles_loops_agree_on_several_winning_numbers():
    # Only a rebound generator's object can equal several winning numbers.
    spins = bytes([0, 2, 0, 0, 3, 1, 0, 2] * 50) + streaks(260, 270) + drawn(5000, 9)
    args = (0.2, 300, 40, 250)
    doubles = engine_probe.doubles_runs(*args, spins, 6)
    for table_levels in (1, 256, 2**20):
        assert engine_probe.cents_runs(*args, spins, 6, table_levels) == doubles
        assert engine_probe.doubles_runs(*args, spins, 6, table_levels) == doubles


def test_spins_running_out_end_the_run_with_the_error():
    with pytest.raises(IndexError, match="ran out"):
        engine_probe.cents_runs(1, 100, 50, 100, bytes([0, 0, 1]), 1, 256)


def test_conditional_move_spin_equals_the_plain_spin():
    grid = engine_probe.cents_spin_grid()
    if grid is None:
        pytest.skip("the conditional-move form is built only by GCC and Clang on x86-64")
    compared, difference = grid
    assert difference is None
    assert compared > 40_000
