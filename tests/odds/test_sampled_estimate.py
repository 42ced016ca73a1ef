"""The engine's sampled estimate as the command line shows it."""

from __future__ import annotations

import random

import pytest

from tessaly_odds.sampled_estimate import load_engine, sampled_estimate, wilson_interval


@pytest.mark.parametrize(
    "successes, runs, low, high",
    [
        pytest.param(0, 10, 0.0, 27.753, id="none-of-10"),
        pytest.param(1, 10, 1.788, 40.415, id="one-of-10"),
        pytest.param(5, 10, 23.659, 76.341, id="half-of-10"),
        pytest.param(10, 10, 72.247, 100.0, id="all-of-10"),
        pytest.param(5000, 10000, 49.020, 50.980, id="half-of-10000"),
    ],
)
def test_wilson_interval_in_percent(successes, runs, low, high):
    assert wilson_interval(successes, runs) == pytest.approx((low, high), abs=1e-3)


def test_estimate_is_the_engines_figure_without_its_wait_line(capsys):
    engine = load_engine()
    random.seed(11)
    expected = engine.Tessaly_Percentage(1, 100, 50, 100)
    capsys.readouterr()

    random.seed(11)
    estimate = sampled_estimate(engine, 1, 100, 50, 100)

    assert capsys.readouterr().out == ""
    assert estimate.percent == expected
    assert estimate.low < estimate.percent < estimate.high
    assert estimate.high - estimate.low == pytest.approx(1.9, abs=0.1)  # about 2 x 1.96 x 0.49
