"""The exact odds refuse as never-ending exactly the settings the simulator
refuses, with its text, on the simulator's own list of splits: a table of
settings at the edges of each check.

Both modules ask the one never-ending check and stall test of
src/rules/refusals.h and take its texts, so this does not check the rules
against each other: it checks the wiring around them, that each module
hands the check the same rounded base stake, balance, goal and loss limit
(Python's numbers as each converts them) and raises its answer as the
same ValueError.  The rules themselves are checked against the plain model
of tests/models/simulation_rules.py by the simulator's own tests."""

from __future__ import annotations

import math

import pytest

import Tessaly
import tessaly_odds

# The texts of settings the simulator plays but the exact odds do not compute.
ODDS_ONLY = ("base stake is negative", "goal is infinite", "too large")

SETTINGS = [
    pytest.param((0.0003, 100, 50, 100), id="stake-rounds-to-zero"),
    pytest.param((0.0004, 100, 50, 100), id="stake-rounds-to-a-cent"),
    pytest.param((-0.0003, 100, 50, 100), id="negative-unit-zero-stake"),
    pytest.param((0, 100, 50, 100), id="zero-unit"),
    pytest.param((0.0003, 100, 0, 100), id="zero-stake-goal-at-once"),
    pytest.param((1, 100, 50, math.inf), id="endless-loss"),
    pytest.param((1, 100, math.inf, math.inf), id="endless-loss-and-goal"),
    pytest.param((1, 100, 50, 13 * 5e23), id="loss-at-the-reach-bound"),
    pytest.param((1, 100, 50, 13 * 5e23 * 1.0001), id="loss-beyond-reach"),
    pytest.param((-1, 100, math.inf, 100), id="negative-stake-endless-goal"),
    pytest.param((-1, 100, 50, 100), id="negative-stake-finite-goal"),
    pytest.param((1, 100, math.inf, 100), id="endless-goal-positive-stake"),
    pytest.param((1, 1e20, 1e6, 100), id="stalled"),
    pytest.param((1, 1e15, 1e6, 100), id="large-not-stalled"),
    pytest.param((1, math.nan, 50, 100), id="nan-balance"),
    pytest.param((math.nan, 100, 50, 100), id="nan-unit"),
    pytest.param((1, 100, 50, 100), id="typical"),
]


def simulator_refusal(args):
    try:
        Tessaly.Tessaly_Simulator(*args)
    except ValueError as refusal:
        return str(refusal)
    return None


def odds_refusal(args):
    # work_size lays the chain out as exact_percentage does, with no budget.
    try:
        tessaly_odds.work_size(*args)
    except ValueError as refusal:
        return str(refusal)
    return None


@pytest.mark.parametrize("args", SETTINGS)
def test_the_odds_refuse_what_the_simulator_refuses(args):
    expected = simulator_refusal(args)
    refused = odds_refusal(args)
    if expected is not None:
        assert refused == expected
    else:
        assert refused is None or any(text in refused for text in ODDS_ONLY)
