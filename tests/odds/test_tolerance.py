"""The opt-in tolerance: what it leaves out stays within the bound it
reports, and without it every figure is exact to the last bit."""

from __future__ import annotations

import math

import pytest

import tessaly_odds
from tessaly_odds import cli

USER_LIST = [(1, 2), (2, 5), (8, 9), (0, 0)]


@pytest.mark.parametrize("args, splits, tolerance", [
    pytest.param((0.5, 300, 60, 300), None, 1e-6, id="simulator-pairs"),
    pytest.param((0.2, 100, 50, 100), None, 1e-8, id="smaller-tolerance"),
    pytest.param((0.5, 300, 60, 300), USER_LIST, 1e-5, id="user-list"),
    pytest.param((0.37, 150, 40.5, 120.3), None, 1e-7, id="floats"),
])
def test_what_is_left_out_stays_within_the_bound(args, splits, tolerance):
    exact = tessaly_odds.profile(*args, splits=splits)
    cut = tessaly_odds.profile(*args, splits=splits, tolerance=tolerance)
    bound = cut.error_bound
    # Something is left out, so the figures move, but no further than the bound.
    assert 0 < abs(exact.goal_percent - cut.goal_percent) <= bound.goal_percent
    assert abs(exact.loss_percent - cut.loss_percent) <= bound.loss_percent
    assert abs(exact.expected_balance - cut.expected_balance) <= bound.expected_balance
    assert abs(exact.expected_result - cut.expected_result) <= bound.expected_result
    assert abs(exact.expected_spins - cut.expected_spins) <= bound.expected_spins
    assert 0 < bound.goal_percent < 1e3 * tolerance * 100


@pytest.mark.parametrize("tolerance", [None, 0, 0.0, 1e-300],
                         ids=["none", "int-0", "float-0", "below-any-mass"])
def test_without_a_cut_the_figures_are_the_exact_bits(tolerance):
    args = (0.2, 100, 50, 100)
    exact = tessaly_odds.profile(*args)
    assert tessaly_odds.profile(*args, tolerance=tolerance) == exact
    assert exact.error_bound == (0.0,) * 5


def test_exact_percentage_takes_the_tolerance():
    args = (0.5, 300, 60, 300)
    assert (tessaly_odds.exact_percentage(*args, tolerance=1e-6)
            == tessaly_odds.profile(*args, tolerance=1e-6).goal_percent)


@pytest.mark.parametrize("tolerance, error", [
    pytest.param("1e-9", TypeError, id="text"),
    pytest.param(True, TypeError, id="bool"),
    pytest.param(-1e-9, ValueError, id="negative"),
    pytest.param(0.5, ValueError, id="too-large"),
    pytest.param(math.nan, ValueError, id="nan"),
])
def test_bad_tolerances(tolerance, error):
    with pytest.raises(error, match="tolerance"):
        tessaly_odds.profile(1, 100, 50, 100, tolerance=tolerance)


def test_the_command_line_prints_the_bound(capsys):
    code = cli.main(["--balance", "300", "--goal", "60", "--max-loss", "300", "--units", "0.5",
                     "--splits", "(1,2),(2,5),(8,9),(0,3)", "--tolerance", "1e-5"])
    out, _ = capsys.readouterr()
    assert code == 0
    # The command line takes only splits of the layout.
    layout_list = [(1, 2), (2, 5), (8, 9), (0, 3)]
    bound = tessaly_odds.profile(0.5, 300, 60, 300, layout_list, tolerance=1e-5).error_bound
    assert (f"Tolerance 1e-05: the exact chances are off by at most {bound.goal_percent:.2g} "
            f"points, the expected results by at most {bound.expected_result:.2g}.") in out


@pytest.mark.parametrize("text, says", [
    pytest.param("-1e-9", "tolerance must be at least 0 and below 0.001, not -1e-09",
                 id="negative"),
    pytest.param("0.5", "tolerance must be at least 0 and below 0.001, not 0.5", id="too-large"),
    pytest.param("much", "not a number: 'much'", id="not-a-number"),
])
def test_the_command_line_refuses_a_bad_tolerance(capsys, text, says):
    code = cli.main(["--balance", "100", "--goal", "50", "--max-loss", "100", "--units", "1",
                     f"--tolerance={text}"])
    _, err = capsys.readouterr()
    assert code == cli.EXIT_BAD_INPUT and f"argument --tolerance: {says}" in err
    if text != "much":  # the range is the functions' own
        with pytest.raises(ValueError, match=f"^{says}$"):
            tessaly_odds.profile(1, 100, 50, 100, tolerance=float(text))
