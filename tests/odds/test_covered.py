"""The covered run: the run that the balance and the table can play, against
the whole chain of the same rules with the two stops added."""

from __future__ import annotations

import math

import pytest

import tessaly_odds
from models import run_chain
from tessaly_odds import Figures


def model_figures(args, table_limit=None, splits=None):
    """The covered run's five figures by the whole-chain model: the loss
    limit's test, then the balance's own (balance - bet_amount >= 0), then
    the table's."""
    kwargs = {"splits": splits} if splits else {}
    chain = run_chain.build(*args, table_limit=table_limit, within_balance=True, **kwargs)
    goal, balance, spins = run_chain.solve(chain)
    return 100 * goal, balance, spins


def assert_covered_matches(args, table_limit=None, splits=None):
    goal, balance, spins = model_figures(args, table_limit, splits)
    covered = tessaly_odds.profile(*args, splits=splits, table_limit=table_limit).covered
    assert covered.goal_percent == pytest.approx(goal, abs=1e-9)
    assert covered.goal_percent + covered.loss_percent == pytest.approx(100, abs=1e-9)
    assert covered.expected_balance == pytest.approx(balance, rel=1e-11, abs=1e-9)
    assert covered.expected_result == pytest.approx(balance - round(args[1], 2), abs=1e-9)
    assert covered.expected_spins == pytest.approx(spins, rel=1e-11, abs=1e-9)


@pytest.mark.parametrize("args", [
    pytest.param((0.5, 10, 50, 100), id="issue-example"),
    pytest.param((0.2, 10, 5, 30), id="float-stakes"),
    pytest.param((1, 30, 20, 45.5), id="ints-float-limit"),
    pytest.param((0.37, 12.345, 6, 40), id="balance-rounded"),
    # The balance equals the base stake: the first spin is played.
    pytest.param((0.5, 6.5, 5, 100), id="balance-equals-the-stake"),
    # 1.3 + 1.3 + 1.3 is 3.9000000000000004: at a balance of 3.9 the third
    # stake is refused, the second (2.6 after 1.3) is played.
    pytest.param((0.1, 3.9, 2, 100), id="float-sum-above-the-balance"),
    pytest.param((0.2, 7.8, 3, 50), id="float-sum-above-a-balance-of-three-stakes"),
    pytest.param((0.5, 6.49, 5, 100), id="balance-a-cent-below-the-stake"),
])
def test_the_loss_limit_cut_to_the_balance_matches_the_model(args):
    assert_covered_matches(args)


def test_the_cut_loss_limit_is_the_balance():
    balance, *_ = tessaly_odds.profile(0.5, 10, 50, 10)
    assert tessaly_odds.profile(0.5, 10, 50, 100).covered == tessaly_odds.profile(
        0.5, 10, 50, 10)[:5]


@pytest.mark.parametrize("args, table_limit", [
    pytest.param((1, 100, 50, 100), 3, id="int-limit"),
    pytest.param((1, 100, 50, 100), 2.5, id="limit-between-levels"),
    # Stakes per split 0.2, 0.4, 0.6 (round of 7.800000000000001 / 13): the
    # third level is played at a limit of 0.6.
    pytest.param((0.2, 10, 5, 10), 0.6, id="tie-at-the-limit"),
    pytest.param((0.2, 10, 5, 10), 0.59, id="a-cent-below-the-tie"),
    pytest.param((0.2, 10, 5, 30), 0.8, id="limit-and-balance"),
    pytest.param((0.5, 6.5, 5, 100), 0.5, id="balance-equals-the-stake-at-the-limit"),
    pytest.param((0.1, 5, 3, 5), 0.1, id="only-the-base-stake"),
    pytest.param((1, 100, 50, 100), 1000, id="limit-never-reached"),
])
def test_table_limits_match_the_model(args, table_limit):
    assert_covered_matches(args, table_limit)


def test_table_limit_on_a_user_list_matches_the_model():
    splits = [(1, 2), (2, 5), (8, 9)]
    assert_covered_matches((1, 30, 10, 40), 3, splits)


@pytest.mark.parametrize("table_limit", [0.99, 0, -1], ids=["below-base", "zero", "negative"])
def test_a_base_stake_above_the_table_limit_plays_no_spin(table_limit):
    result = tessaly_odds.profile(1, 100, 50, 100, table_limit=table_limit)
    assert result.covered == (0.0, 100.0, 100, 0.0, 0.0)
    assert "above the table's limit" in result.unplayable


def test_the_issues_table_example():
    covered = tessaly_odds.profile(1, 1000, 500, 1000, table_limit=5).covered
    assert round(covered.goal_percent, 4) == 0.8618
    assert round(tessaly_odds.exact_percentage(1, 1000, 500, 1000), 4) == 41.8131
    assert tessaly_odds.exact_percentage(1, 1000, 500, 1000, table_limit=5,
                                         covered=True) == covered.goal_percent


@pytest.mark.parametrize("args", [
    pytest.param((1, 100, 50, 100), id="limit-equals-balance"),
    pytest.param((0.2, 10, 5, 8), id="limit-below-balance"),
    pytest.param((1, 100, 50, 12.99), id="no-spin"),
    pytest.param((1, 100, 50, math.nan), id="nan-loss-limit"),
])
def test_covered_is_the_profile_itself_within_the_balance(args):
    result = tessaly_odds.profile(*args)
    assert result.covered_run is None
    assert result.covered == Figures(*result[:5])


def test_an_infinite_table_limit_takes_every_stake():
    result = tessaly_odds.profile(1, 100, 50, 100, table_limit=math.inf)
    assert result.covered == result[:5] and result.unplayable is None


@pytest.mark.parametrize("table_limit, error", [
    pytest.param(math.nan, ValueError, id="nan"),
    pytest.param("5", TypeError, id="text"),
    pytest.param(True, TypeError, id="bool"),
])
def test_bad_table_limits(table_limit, error):
    with pytest.raises(error, match="table_limit"):
        tessaly_odds.profile(1, 100, 50, 100, table_limit=table_limit)


def test_profile_names_a_loss_limit_above_the_balance():
    assert tessaly_odds.profile(0.5, 10, 50, 100).unplayable == (
        "the loss limit of 100 is above the balance of 10: stakes beyond the balance would "
        "be refused")


@pytest.mark.parametrize("units, args, kwargs, best", [
    pytest.param([0.5, 1, 2, 5], (10, 50, 100), {}, 0.5, id="only-one-playable"),
    pytest.param([0.05, 0.1, 0.2, 0.5], (10, 50, 100), {}, 0.2, id="issue-example"),
    # At most 1 per split: 0.2 wins without the table, 0.1 at it.
    pytest.param([0.05, 0.1, 0.2, 0.5], (10, 50, 100), {"table_limit": 1}, 0.1,
                 id="table-limit-changes-the-pick"),
    pytest.param([5, 0.2, 0.2], (10, 50, 100), {}, 0.2, id="tie-goes-to-the-first"),
])
def test_best_covered_unit(units, args, kwargs, best):
    unit, percent = tessaly_odds.best_base_unit(units, *args, covered=True, **kwargs)
    assert unit == best
    expected = tessaly_odds.profile(best, *args, **kwargs).covered.goal_percent
    assert percent == expected
    for other in units:
        playable = tessaly_odds.profile(other, *args, **kwargs)
        if not playable.unplayable or "base stake" not in playable.unplayable:
            assert playable.covered.goal_percent <= percent


def test_best_covered_unit_never_picks_an_unplayable_one():
    # 5 is above the balance, 0.5 above the table's limit: 0.25 is the pick
    # whatever its chance, though the search's rule would rate 0.5 and 5.
    unit, _ = tessaly_odds.best_base_unit([5, 0.5, 0.25], 10, 50, 100, covered=True,
                                          table_limit=0.25)
    assert unit == 0.25
    with pytest.raises(ValueError, match="no candidate base unit can be played"):
        tessaly_odds.best_base_unit([1, 2, 5], 10, 50, 100, covered=True)


def test_the_search_rule_stays_the_default():
    assert tessaly_odds.best_base_unit([0.5, 1, 2, 5], 10, 50, 100) == (
        5, tessaly_odds.exact_percentage(5, 10, 50, 100))


def test_the_work_size_counts_the_covered_run():
    own = tessaly_odds.work_size(0.5, 10, 50, 100) - tessaly_odds.work_size(0.5, 10, 50, 10)
    assert own > 0
    with pytest.raises(ValueError, match="budget"):
        tessaly_odds.profile(0.5, 10, 50, 100, budget=own)
    assert tessaly_odds.profile(0.5, 10, 50, 100, budget=tessaly_odds.work_size(0.5, 10, 50, 100))
