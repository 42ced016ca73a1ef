"""What the public functions accept, refuse and raise."""

from __future__ import annotations

import math
from decimal import Decimal
from fractions import Fraction

import pytest

import Tessaly
import tessaly_odds
from tessaly_odds import Profile, _core

TYPICAL = (1, 100, 50, 100)
FUNCTIONS = [
    pytest.param(tessaly_odds.exact_percentage, id="exact_percentage"),
    pytest.param(tessaly_odds.profile, id="profile"),
    pytest.param(tessaly_odds.work_size, id="work_size"),
    pytest.param(lambda unit, *rest, **kw: tessaly_odds.best_base_unit([unit], *rest, **kw),
                 id="best_base_unit"),
]


@pytest.mark.parametrize("function", FUNCTIONS)
@pytest.mark.parametrize("position", range(4), ids=["base_unit", "initial_balance", "goal",
                                                    "max_loss"])
@pytest.mark.parametrize("value", [True, "1", None, Decimal(1), Fraction(1), 1j],
                         ids=["bool", "str", "None", "Decimal", "Fraction", "complex"])
def test_only_ints_and_floats(function, position, value):
    args = list(TYPICAL)
    args[position] = value
    with pytest.raises(TypeError, match="must be an int or a float"):
        function(*args)


def engine_refusal(args):
    with pytest.raises(ValueError) as refusal:
        Tessaly.Tessaly_Simulator(*args)
    return str(refusal.value)


@pytest.mark.parametrize("args", [
    pytest.param((0.0001, 100, 50, 100), id="zero-stake"),
    pytest.param((1, 100, 50, math.inf), id="endless-loss"),
    pytest.param((1, 100, 50, 1e30), id="unreachable-loss"),
    pytest.param((-1, 100, math.inf, 100), id="endless-goal"),
    pytest.param((1, 1e20, 1e6, 100), id="stalled"),
])
def test_never_ending_settings_raise_the_simulators_error(args):
    expected = engine_refusal(args)
    for call in (tessaly_odds.exact_percentage, tessaly_odds.work_size):
        with pytest.raises(ValueError) as refusal:
            call(*args)
        assert str(refusal.value) == expected


def test_zero_stake_on_a_user_list_names_its_count():
    with pytest.raises(ValueError, match=r"^the base stake \(2 times base_unit"):
        tessaly_odds.exact_percentage(0.001, 100, 50, 100, splits="(1,2),(3,4)")


@pytest.mark.parametrize("args, match", [
    pytest.param((-1, 100, 50, 100), "base stake is negative", id="negative-stake"),
    pytest.param((1, 100, math.inf, 100), "goal is infinite", id="infinite-goal"),
    pytest.param((1e9, 4e10, 4e10, 4e10), "too large", id="too-large"),
    pytest.param((1, 10**20, 1, 100), "too large", id="int-beyond-doubles"),
    pytest.param((1, 100, 50, -10**400), "too large", id="int-beyond-floats"),
])
def test_settings_outside_the_computation_are_refused(args, match):
    with pytest.raises(ValueError, match=match):
        tessaly_odds.exact_percentage(*args)


def test_a_setting_above_the_budget_names_its_size():
    size = tessaly_odds.work_size(0.05, 1000, 500, 1000)
    assert size > tessaly_odds.DEFAULT_BUDGET
    with pytest.raises(ValueError, match=rf"work size of {size:,}.*budget={size}"):
        tessaly_odds.exact_percentage(0.05, 1000, 500, 1000)
    small = tessaly_odds.work_size(*TYPICAL)
    with pytest.raises(ValueError, match="budget"):
        tessaly_odds.profile(*TYPICAL, budget=small - 1)
    assert tessaly_odds.profile(*TYPICAL, budget=small).goal_percent > 0


@pytest.mark.parametrize("threads", [1, 4])
def test_a_refusal_gives_the_wall_time_on_the_threads_that_would_run(monkeypatch, threads):
    from tessaly_odds._budget import duration, seconds_for

    monkeypatch.setattr(tessaly_odds, "process_threads", lambda: threads)
    size, running = tessaly_odds._work_plan(0.05, 1000, 500, 1000)
    assert running == threads
    wall = duration(seconds_for(size, threads))
    with pytest.raises(ValueError, match=rf"would take {wall} on {threads} threads? \(a work "
                                         rf"size of {size:,}\), above the budget of "):
        tessaly_odds.exact_percentage(0.05, 1000, 500, 1000)


@pytest.mark.parametrize("args, threads, running", [
    pytest.param(TYPICAL, 8, 1, id="small-on-the-calling-thread"),
    pytest.param((0.1, 1000, 500, 1000), 3, 3, id="large-on-every-thread-given"),
])
def test_the_plan_names_the_threads_that_would_run(args, threads, running):
    assert _core.work_plan(*args, 13, (11, 26), threads) == (
        _core.work_size(*args, 13, (11, 26)), running)


def test_work_size_is_an_int_and_0_without_spins():
    assert type(tessaly_odds.work_size(*TYPICAL)) is int
    assert tessaly_odds.work_size(1, 100, 0, 100) == 0


@pytest.mark.parametrize("keyword, value", [
    pytest.param("budget", 1.5, id="float-budget"),
    pytest.param("budget", True, id="bool-budget"),
    pytest.param("progress", 3, id="progress-not-callable"),
])
def test_keyword_types(keyword, value):
    with pytest.raises(TypeError, match=keyword):
        tessaly_odds.exact_percentage(*TYPICAL, **{keyword: value})


def test_profile_is_a_named_record():
    result = tessaly_odds.profile(*TYPICAL)
    assert isinstance(result, Profile)
    assert Profile._fields == ("goal_percent", "loss_percent", "expected_balance",
                               "expected_result", "expected_spins", "unplayable",
                               "error_bound", "covered_run")
    assert all(type(value) is float for value in result[:5])
    assert result.unplayable is None
    assert result.error_bound == (0.0,) * 5
    assert tessaly_odds.exact_percentage(*TYPICAL) == result.goal_percent


@pytest.mark.parametrize("text, same_as", [
    pytest.param("(1,2),(5,8),(23,24)", [(1, 2), (5, 8), (23, 24)], id="pairs"),
    pytest.param(" (1, 2) , (5,8) ,(23,24), ", [(1, 2), (5, 8), (23, 24)], id="spaces-trailing-comma"),
    pytest.param("[1,2],[5,8],[23,24]", [(1, 2), (5, 8), (23, 24)], id="brackets"),
    pytest.param("", None, id="empty-text-is-the-default"),
    pytest.param(" ", None, id="one-space-is-the-default"),
])
def test_split_text_as_the_live_run_reads_it(text, same_as):
    assert (tessaly_odds.exact_percentage(*TYPICAL, splits=text)
            == tessaly_odds.exact_percentage(*TYPICAL, splits=same_as))


def test_a_float_pocket_plays_as_its_int():
    assert (tessaly_odds.profile(*TYPICAL, splits=[(1, 2.0), (5.0, 8)])
            == tessaly_odds.profile(*TYPICAL, splits=[(1, 2), (5, 8)]))


def test_a_number_standing_twice_pays_twice():
    distinct = tessaly_odds.exact_percentage(1, 30, 10, 30, splits=[(1, 2), (3, 5)])
    shared = tessaly_odds.exact_percentage(1, 30, 10, 30, splits=[(1, 2), (2, 5)])
    assert shared != distinct


@pytest.mark.parametrize("splits, error, match", [
    pytest.param("  ", ValueError, "no splits", id="two-spaces-is-an-empty-list"),
    pytest.param([], ValueError, "no splits", id="empty-list"),
    pytest.param("(1,2)(3,4)", ValueError, "not a split list", id="missing-comma"),
    pytest.param("(1,2", ValueError, "not a split list", id="unclosed"),
    pytest.param("1,2", TypeError, r"^split 1 of the split list, 1, is not a group of two numbers$",
                 id="bare-numbers"),
    pytest.param([(1, 2), (1, 2, 3)], ValueError,
                 r"^split 2 of the split list, \(1, 2, 3\), holds 3 numbers instead of two$",
                 id="three-numbers"),
    pytest.param([(1, True)], TypeError,
                 r"^split 1 of the split list, \(1, True\), holds True, which is not a number$",
                 id="bool-number"),
    pytest.param([(1, "2")], TypeError, "holds '2', which is not a number", id="text-number"),
    # The engine checks every split before the first is played: the group
    # error of a later split comes before the range error of an earlier one.
    pytest.param([(1, 37), (5,)], ValueError, "split 2 of the split list", id="groups-first"),
    pytest.param([(1, 37)], ValueError, "whole numbers from 0 to 36", id="number-37"),
    pytest.param([(1, -1)], ValueError, "whole numbers from 0 to 36", id="negative-number"),
    pytest.param([(1, 2.5)], ValueError, "whole numbers from 0 to 36", id="fraction-number"),
    pytest.param(5, TypeError, "splits", id="not-a-list"),
])
def test_bad_split_lists(splits, error, match):
    with pytest.raises(error, match=match):
        tessaly_odds.exact_percentage(*TYPICAL, splits=splits)


def exact_or_zero(unit, balance, goal, loss):
    if unit <= goal and unit <= balance and unit <= loss:
        return tessaly_odds.exact_percentage(unit, balance, goal, loss)
    return 0.0


@pytest.mark.parametrize("units, args", [
    pytest.param([0.5, 1, 2, 5], (100, 50, 100), id="typical"),
    pytest.param([0.1, 0.2, 0.5, 1, 2, 5], (1000, 100, 500), id="large-balance"),
    pytest.param([0.37, 1, 2.5], (55.55, 12.3, 40.01), id="floats"),
    pytest.param([200, 1, 150], (100, 50, 100), id="first-above-the-limits"),
])
def test_best_base_unit_by_the_search_rule(units, args):
    percentages = [exact_or_zero(unit, *args) for unit in units]
    best = max(percentages)
    assert tessaly_odds.best_base_unit(units, *args) == (units[percentages.index(best)], best)


@pytest.mark.parametrize("units, args, expected", [
    pytest.param([1, 1.0], (100, 50, 100), 1, id="tie-goes-to-the-first"),
    pytest.param((200, 300), (100, 50, 100), 200, id="none-rated"),
    pytest.param([60, 1], (100, 50, 100), 1, id="above-goal"),
    pytest.param([101, 1], (100, 200, 200), 1, id="above-balance"),
    pytest.param([20, 1], (100, 50, 15), 1, id="above-loss-limit"),
])
def test_best_base_unit_cases(units, args, expected):
    unit, percent = tessaly_odds.best_base_unit(units, *args)
    assert unit == expected and type(unit) is type(expected)
    assert percent == exact_or_zero(expected, *args)


def test_best_base_unit_needs_a_candidate():
    with pytest.raises(ValueError, match="at least one"):
        tessaly_odds.best_base_unit([], *TYPICAL[1:])


def test_the_simulators_pairs_as_a_list_are_the_default():
    from tessaly_odds._splits import SIMULATOR_SPLITS

    assert (tessaly_odds.profile(*TYPICAL, splits=list(SIMULATOR_SPLITS))
            == tessaly_odds.profile(*TYPICAL))


@pytest.mark.parametrize("args, splits, reason", [
    pytest.param((5, 10, 50, 10), None, "its base stake of 65 is above the balance of 10",
                 id="stake-above-balance"),
    pytest.param((5, 10, 50, 100), None, "its base stake of 65 is above the balance of 10; the "
                 "loss limit of 100 is above the balance of 10: stakes beyond the balance would "
                 "be refused", id="stake-and-loss-limit-above-balance"),
    pytest.param((1, 100, 50, 100), None, "its stake per split of 1.0 is above the table's limit "
                 "of 0.5", id="stake-above-table-limit"),
    pytest.param((5, 10, 50, 10), "(1,2)", None, id="one-split-stakes-one-unit"),
    pytest.param((1, 100, 50, 12.99), None, "its base stake of 13 is above the loss limit of "
                 "12.99: the run ends before its first spin", id="stake-above-loss-limit"),
    pytest.param((0.5, 6.5, 50, 6.5), None, None, id="stake-equal-to-balance"),
    pytest.param((1, 100, 50, 100), None, None, id="typical"),
])
def test_profile_flags_a_unit_that_cannot_be_played(args, splits, reason):
    table_limit = 0.5 if reason and "table" in reason else None
    assert tessaly_odds.profile(*args, splits, table_limit=table_limit).unplayable == reason


def test_the_search_still_picks_by_its_rule_beside_the_flag():
    # Unit 5 stakes 65 against a balance of 10, yet the search's rule, which
    # the engine's own search follows, rates it: the flag does not change it.
    assert tessaly_odds.best_base_unit([0.5, 1, 2, 5], 10, 50, 100)[0] == 5
    assert tessaly_odds.profile(5, 10, 50, 100).unplayable
