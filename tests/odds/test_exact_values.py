"""The exact chance against independent solutions of the same rules."""

from __future__ import annotations

import contextlib
import io
import math
import random

import pytest

import Tessaly
import tessaly_odds
from models import run_chain, split_rules
from models.simulation_rules import SPLITS

DEFAULT_SETTINGS = [
    pytest.param((1, 50, 20, 50), id="ints"),
    pytest.param((1, 100, 50, 100), id="typical"),
    pytest.param((0.2, 10, 5, 10), id="float-stake-sums"),
    pytest.param((0.37, 20, 7.3, 15.01), id="floats"),
    pytest.param((0.5, 30, 5, 30), id="half-units"),
    pytest.param((0.0123, 1, 0.5, 1), id="unit-with-4-decimals"),
    pytest.param((0.001, 0.2, 0.05, 0.25), id="win-returns-the-stake"),
    pytest.param((1, 100.005, 20.004, 50.006), id="arguments-rounded"),
    pytest.param((2, 100, 30, 100.5), id="int-stake-float-limit"),
    pytest.param((0.2, 10, 1, 15.6), id="cents-and-float-tests-differ"),
]

# Lists as a user might type them: fewer splits, a number standing twice,
# 18 splits (a win with one split only returns the stakes), more than 18
# (a single win nets a loss), a number standing twice within one split, and
# every number of the wheel covered (no spin loses).
USER_LISTS = {
    "four": [(1, 2), (5, 8), (23, 24), (0, 3)],
    "number-twice": [(1, 2), (2, 5), (8, 9)],
    "eighteen": [(2 * i + 1, 2 * i + 2) for i in range(18)],
    "twenty": [(2 * i + 1, 2 * i + 2) for i in range(18)] + [(0, 1), (1, 2)],
    "twenty-four": [(i % 37, (5 * i + 3) % 37) for i in range(24)],
    "same-number-in-a-split": [(7, 7), (7, 8)],
    "every-number": [(2 * i, 2 * i + 1) for i in range(18)] + [(36, 1)],
}

USER_SETTINGS = [(1, 30, 10, 30), (0.5, 20, 6, 25), (0.37, 15, 5.55, 12.3), (0.05, 10, 2, 10)]
# With no losing number the chain of the smallest unit grows large: a smaller
# balance keeps its solve short.
SMALLER = {("every-number", (0.05, 10, 2, 10)): (0.05, 3, 1, 3)}
USER_CASES = [
    pytest.param(name, case, id=f"{name}-{case}")
    for name in USER_LISTS for args in USER_SETTINGS
    for case in [SMALLER.get((name, args), args)]
]


def assert_matches_chain(args, splits=None):
    chain = run_chain.build(*args, splits=splits or SPLITS)
    goal, balance, spins = run_chain.solve(chain)
    result = tessaly_odds.profile(*args, splits=splits)
    assert result.goal_percent == pytest.approx(100 * goal, abs=1e-9)
    assert result.goal_percent + result.loss_percent == pytest.approx(100, abs=1e-9)
    assert result.expected_balance == pytest.approx(balance, rel=1e-11, abs=1e-9)
    assert result.expected_spins == pytest.approx(spins, rel=1e-11, abs=1e-9)
    assert result.expected_result == pytest.approx(balance - round(args[1], 2), abs=1e-9)


@pytest.mark.parametrize("args", DEFAULT_SETTINGS)
def test_matches_the_whole_chain(args):
    assert_matches_chain(args)


@pytest.mark.parametrize("name, args", USER_CASES)
def test_matches_the_whole_chain_on_user_lists(name, args):
    assert_matches_chain(args, USER_LISTS[name])


def test_matches_exact_rationals():
    args = (0.2, 10, 1, 15.6)
    exact = run_chain.solve_exactly(run_chain.build(*args))
    assert tessaly_odds.exact_percentage(*args) == pytest.approx(float(100 * exact), abs=1e-12)


def test_loop_test_compares_with_the_unrounded_stake():
    """At this setting a chain that tests the stake in whole cents is off by
    3 points: the float sum 2.6 + 2.6 + 2.6 is above 7.8."""
    args = (0.2, 10, 1, 15.6)
    in_cents = run_chain.solve(run_chain.build(*args, tested_stake=lambda bet: round(bet, 2)))[0]
    by_the_rules = run_chain.solve(run_chain.build(*args))[0]
    assert abs(100 * (in_cents - by_the_rules)) > 1
    assert tessaly_odds.exact_percentage(*args) == pytest.approx(100 * by_the_rules, abs=1e-12)


@pytest.mark.parametrize("args, goal_percent", [
    pytest.param((1, 100, 0, 100), 100.0, id="goal-0"),
    pytest.param((1, 100, -5, 100), 100.0, id="goal-negative"),
    pytest.param((1, 100, 50, 12.99), 0.0, id="loss-limit-below-stake"),
    pytest.param((1, 100, 50, math.nan), 0.0, id="nan-loss-limit"),
    pytest.param((math.nan, 100, 50, 100), 0.0, id="nan-unit"),
])
def test_runs_without_spins(args, goal_percent):
    result = tessaly_odds.profile(*args)
    assert result[:5] == (goal_percent, 100 - goal_percent, round(args[1], 2), 0.0, 0.0)
    assert result.error_bound == (0.0,) * 5


def engine_percentage(args, calls):
    """Mean of `calls` estimates of 10000 runs each, and its standard error."""
    random.seed(20240611)
    with contextlib.redirect_stdout(io.StringIO()):
        estimates = [Tessaly.Tessaly_Percentage(*args) for _ in range(calls)]
    mean = sum(estimates) / calls
    return mean, math.sqrt(mean * (100 - mean) / (calls * 10000))


@pytest.mark.slow
@pytest.mark.parametrize("args", [
    pytest.param((1, 100, 50, 100), id="typical-ints"),
    pytest.param((0.37, 55.55, 12.3, 40.01), id="floats"),
    pytest.param((0.2, 100, 50, 100), id="cents-and-float-tests-differ"),
    pytest.param((0.5, 200, 20, 200), id="half-units"),
    pytest.param((5, 1000, 100, 500), id="large-ints"),
])
def test_within_4_standard_errors_of_a_million_engine_runs(args):
    mean, standard_error = engine_percentage(args, calls=100)
    assert abs(tessaly_odds.exact_percentage(*args) - mean) < 4 * standard_error


@pytest.mark.slow
@pytest.mark.parametrize("name, args", [
    pytest.param("number-twice", (1, 30, 10, 30), id="number-twice"),
    pytest.param("same-number-in-a-split", (0.5, 20, 6, 25), id="same-number-in-a-split"),
    pytest.param("twenty", (1, 30, 10, 30), id="twenty"),
])
def test_user_lists_within_4_standard_errors_of_the_plain_rules(name, args):
    runs = 200_000
    draw = random.Random(7).randint
    wins = sum(split_rules.play(*args, USER_LISTS[name], draw)[0] for _ in range(runs))
    mean = 100 * wins / runs
    standard_error = math.sqrt(mean * (100 - mean) / runs)
    exact = tessaly_odds.exact_percentage(*args, splits=USER_LISTS[name])
    assert abs(exact - mean) < 4 * standard_error
