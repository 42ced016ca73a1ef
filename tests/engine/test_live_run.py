"""Tessaly_Strategy against the pure-Python model of the live-run rules.

Each scenario plays the engine and the model on identical scripted/seeded
hosts and compares the full call traces: every host call, its arguments and
their types, and every pause.
"""

from __future__ import annotations

import itertools
import math
import random
import traceback

import pytest

import Tessaly
from doubles.live_support import (
    ARG_NAMES,
    DEFAULT_SPLITS,
    chart_balances,
    play_engine,
    play_model,
    run_args,
    summary_row,
)
from doubles.recording_host import HostFault

SCENARIOS = {
    "worked-example": (dict(results=[5, 17, 32]), run_args()),
    "worked-example-live": (dict(results=[5, 17, 32]), run_args(liveStats=True)),
    "integers-stay-integers": (dict(seed=3), run_args(base_unit=1, initial_balance=100)),
    "closed-windows": (dict(seed=5, p_refuse=0.3), run_args(liveStats=1)),
    "zero-on-split": (dict(results=[0, 0, 7, 0], seed=1),
                      run_args(number=[(0, 3), (1, 2), (0, 2)], goal=60)),
    "zero-off-split": (dict(results=[0, 0, 0], seed=2), run_args()),
    "number-in-two-splits": (dict(results=[2, 2, 9, 5]), run_args(number=[[1, 2], [2, 5]],
                                                                 goal=60)),
    "table-limit": (dict(seed=11, max_split=3), run_args(base_unit=0.7, goal=500, max_loss=300)),
    "zero-chip-counts": (dict(seed=4, zero_counts=True), run_args(base_unit=0.3)),
    "rounded-settings": (dict(seed=9), run_args(initial_balance=100.005, goal=20.004,
                                                 max_loss=49.996, base_unit=0.125)),
    "empty-split-list": (dict(), run_args(number=[])),
    "empty-list-no-goal": (dict(), run_args(number=[], goal=0, liveStats=True)),
    "tuple-split-list": (dict(seed=8), run_args(number=((4, 7), (5, 8)), goal=10)),
}
SCENARIOS.update({
    f"seeded-{seed}-{'live' if live else 'quiet'}": (
        dict(seed=seed, p_refuse=0.15),
        run_args(liveStats=live, base_unit=0.2, goal=15, max_loss=60))
    for seed, live in itertools.product((21, 22, 23), (False, True))
})


@pytest.mark.parametrize("host_kwargs, args", SCENARIOS.values(), ids=SCENARIOS.keys())
def test_trace_matches_model(monkeypatch, host_kwargs, args):
    engine, engine_error = play_engine(Tessaly, monkeypatch, host_kwargs, args)
    model, model_error = play_model(host_kwargs, args)
    assert engine.trace == model.trace
    assert type(engine_error) is type(model_error)


def test_same_seeded_table_gives_same_trace(monkeypatch):
    host_kwargs, args = SCENARIOS["seeded-22-live"]
    first, _ = play_engine(Tessaly, monkeypatch, host_kwargs, args)
    second, _ = play_engine(Tessaly, monkeypatch, host_kwargs, args)
    assert first.trace == second.trace
    assert len(first.calls("result_check")) > 5


def placements(host):
    """Per pass: 'fresh', 'repeat-only' or 'repeat-and-add', from the clicks."""
    kinds, names = [], host.names()
    for i, name in enumerate(names):
        if name == "chart.keep_alive" or name != "can_I_bet":
            continue
        following = names[i + 1:i + 5]
        if "click_at_repeat" in following[:3] and "time.sleep" in following:
            sleep_arg = host.trace[i + 1 + following.index("time.sleep")][1][1][0][1]
            kinds.append("repeat-only" if sleep_arg == 0.5 else "repeat-and-add")
        elif "find_best_combination" in following:
            kinds.append("fresh")
    return kinds


def test_worked_example(monkeypatch):
    host, error = play_engine(Tessaly, monkeypatch, dict(results=[5, 17, 32, 36, 36]),
                              run_args(base_unit=1.0, liveStats=True))
    assert error is None
    stakes = [args[1][3] for args in host.calls("chart.update_graph")]
    # first point, then passes 1-4 (the 4th is a fresh placement of 13.0) ...
    assert stakes[:5] == [("int", 0), ("float", 13.0), ("float", 26.0), ("float", 26.0),
                          ("float", 13.0)]
    assert chart_balances(host)[:4] == [("int", 100), ("float", 87.0), ("float", 97.0),
                                        ("float", 107.0)]
    assert placements(host)[:4] == ["fresh", "repeat-and-add", "repeat-only", "fresh"]
    assert len(host.calls("find_best_combination")) >= 13 * 3
    assert host.calls("click_at_repeat")[0] == ("list", (
        ("str", "casino-x"), ("str", "table-7"), ("int", 100), ("str", "v2")))


def test_three_losses_raise_the_stake_one_unit_per_split(monkeypatch):
    host, _ = play_engine(Tessaly, monkeypatch, dict(results=[5, 5, 5, 17, 17, 17, 17]),
                          run_args(liveStats=True, initial_balance=200, max_loss=200))
    stakes = [args[1][3][1] for args in host.calls("chart.update_graph")][1:5]
    assert stakes == [13.0, 26.0, 39.0, 52.0]
    assert [round(stake / 13, 2) for stake in stakes] == [1.0, 2.0, 3.0, 4.0]


def test_integers_stay_integers_until_the_first_payout(monkeypatch):
    host, _ = play_engine(Tessaly, monkeypatch, dict(results=[5, 5, 17, 5]),
                          run_args(base_unit=1, initial_balance=100, liveStats=True))
    chart = host.calls("chart.update_graph")
    assert chart[1][1][3] == ("int", 13)       # the base stake
    assert chart[2][1][3] == ("int", 26)       # after a loss, still an int
    assert chart_balances(host)[:4] == [("int", 100), ("int", 87), ("int", 61),
                                        ("float", 61 - 39 + 18 * 39 / 13)]
    assert host.calls("click_at_base_unit")[0][1][4] == ("int", 100)


def test_closed_table_at_the_start_of_a_pass_books_nothing(monkeypatch):
    host, _ = play_engine(Tessaly, monkeypatch,
                          dict(can_bet=[False, False, True, True], results=[17], seed=1),
                          run_args(liveStats=True))
    names = host.names()
    first_bet = names.index("can_I_bet")
    assert names[first_bet:first_bet + 4] == ["can_I_bet", "can_I_bet", "can_I_bet",
                                              "chart.update_graph"]
    assert chart_balances(host)[:2] == [("int", 100), ("float", 87.0 + 18.0)]


def test_betting_time_not_closed_keeps_the_stake_and_places_again(monkeypatch):
    host, _ = play_engine(Tessaly, monkeypatch, dict(closed=[False, True], results=[5], seed=1),
                          run_args(liveStats=True))
    assert chart_balances(host)[:3] == [("int", 100), ("float", 87.0), ("float", 74.0)]
    assert placements(host)[:3] == ["fresh", "fresh", "repeat-and-add"]
    # spin does not advance on the pass whose result was not read
    assert [x for _t, x in host.calls("save_balance")[0][1][0][1]][:3] == [0, 0, 1]


def test_final_chart_point_repeats_x_after_an_early_pass_end(monkeypatch):
    host, _ = play_engine(Tessaly, monkeypatch,
                          dict(can_bet=[True, True, True, False], closed=[True, True],
                               results=[5], seed=1),
                          run_args(goal=50, max_loss=50))
    spins = [x for _t, x in host.calls("save_balance")[0][1][0][1]]
    balances = [b for _t, b in chart_balances(host)]
    assert spins == [0, 1, 1]
    assert balances == [100, 87.0, 61.0]


@pytest.mark.parametrize("host_kwargs, args, word", [
    (dict(), run_args(goal=0), "Won"),
    (dict(), run_args(base_unit=1.0, max_loss=12), "Tied"),
    (dict(max_split=0.5), run_args(), "Tied"),
    (dict(results=[5], max_split=1), run_args(), "Table Limit"),
    (dict(results=[5], max_split=1), run_args(max_loss=20), "Lost"),
    (dict(results=[5, 5, 5]), run_args(max_loss=70), "Lost"),
    (dict(results=[17, 17, 17]), run_args(goal=15), "Won"),
    (dict(results=[17]), run_args(goal=5), "Won"),
], ids=["goal-0", "stake-above-max-loss", "limit-at-start", "table-limit", "lost-and-limit",
        "lost", "won", "won-first-spin"])
def test_outcome(monkeypatch, host_kwargs, args, word):
    host, error = play_engine(Tessaly, monkeypatch, host_kwargs, args)
    assert error is None
    row = summary_row(host)
    assert row[7] == word
    assert (row[0], row[1], row[2]) == ("05/03/2025", "casino-x", "Tessaly")
    assert host.calls("send_email")[0][1][3] == ("str", word)
    model, _ = play_model(host_kwargs, args)
    assert host.trace == model.trace


def test_nan_balance_is_not_tied(monkeypatch):
    # As in Python, nan == nan is false, also when both sides are one object.
    args = run_args(initial_balance=math.nan)
    host, error = play_engine(Tessaly, monkeypatch, dict(), args)
    model, _ = play_model(dict(), args)
    assert error is None
    assert summary_row(host)[7] == summary_row(model)[7] == "Table Limit"


def test_goal_zero_stores_the_single_starting_point(monkeypatch):
    host, _ = play_engine(Tessaly, monkeypatch, dict(), run_args(goal=0))
    assert host.names() == ["time.time", "max_bets", "time.time", "format_time", "datetime.now",
                            "save_balance", "save_balance", "save_data", "send_email"]
    assert host.calls("save_balance") == [("list", (("list", (("int", 0),)),)),
                                          ("list", (("list", (("int", 100),)),))]


def test_duration_is_cut_to_whole_seconds(monkeypatch):
    host, _ = play_engine(Tessaly, monkeypatch, dict(times=[1000.0, 1059.9]), run_args(goal=0))
    assert host.calls("format_time") == [("list", (("int", 59),))]
    assert summary_row(host)[8] == "0:00:59"


def test_result_mail_and_summary_row(monkeypatch):
    host, _ = play_engine(Tessaly, monkeypatch, dict(results=[17]),
                          run_args(goal=5, base_unit=1, initial_balance=100.005))
    (mail,) = [(args, kw) for op, args, kw in host.trace if op == "send_email"]
    args, kw = mail
    assert [v for _t, v in args[1]] == ["casino-x", "table-7", "me@example.com", "Won", "EUR", 1,
                                        100.0, 105.0, 5, "0:00:00", "Tessaly"]
    assert kw == (("from_addr", ("str", "support@tessaly.example")),)
    assert summary_row(host) == ["05/03/2025", "casino-x", "Tessaly", 1, 100.0, 5, 105.0, "Won",
                                 "0:00:00"]


def test_live_chart_is_opened_before_any_bet_and_handed_over_last(monkeypatch):
    host, _ = play_engine(Tessaly, monkeypatch, dict(results=[17]),
                          run_args(goal=5, initial_balance=100.005, liveStats=True))
    names = host.names()
    assert names[:5] == ["time.time", "max_bets", "PulseChart", "chart.update_graph",
                         "chart.keep_alive"]
    assert host.trace[2][1] == ("list", (("str", "Live Stats"), ("str", "Tessaly"),
                                         ("str", "assets/Rotavio_logo.ico"), ("float", 100.0)))
    assert host.trace[3][1] == ("list", (("str", "Tessaly"), ("list", (("int", 0),)),
                                         ("list", (("float", 100.0),)), ("int", 0)))
    assert names[-1] == "chart.run"


def test_quiet_run_touches_no_chart_and_stores_the_same(monkeypatch):
    quiet, _ = play_engine(Tessaly, monkeypatch, dict(seed=2), run_args(liveStats=0))
    live, _ = play_engine(Tessaly, monkeypatch, dict(seed=2), run_args(liveStats=True))
    assert not [n for n in quiet.names() if "chart" in n.lower()]
    stored = ("save_balance", "save_data", "send_email")
    assert ([call for call in quiet.trace if call[0] in stored]
            == [call for call in live.trace if call[0] in stored])


# ------------------------------------------------------------ set-up checks

@pytest.mark.parametrize("splits, error, named", [
    ([(1, 4), 5], TypeError, "5"),
    ([(1, 4), (3,)], ValueError, "(3,)"),
    ([(1, 2, 3)], ValueError, "(1, 2, 3)"),
    ([1, 2], TypeError, "1"),
    ([(1, 4), "25"], TypeError, "'25'"),
    ([(1, "4")], TypeError, "'4'"),
    ([(True, 4)], TypeError, "True"),
], ids=["bare-number", "group-of-one", "group-of-three", "bare-pair", "text", "text-number",
        "bool"])
def test_bad_split_stops_the_run_before_any_chart_or_click(monkeypatch, splits, error, named):
    host, raised = play_engine(Tessaly, monkeypatch, dict(), run_args(number=splits,
                                                                      liveStats=True))
    assert type(raised) is error
    assert named in str(raised)
    assert host.names() == ["time.time", "max_bets"]


@pytest.mark.parametrize("base_unit, number", [
    (0, DEFAULT_SPLITS), (0.0, [(1, 2)]), (0.001, [(1, 2)]),
], ids=["zero", "zero-float", "rounds-to-zero"])
def test_zero_base_stake_is_refused_at_set_up(monkeypatch, base_unit, number):
    host, raised = play_engine(Tessaly, monkeypatch, dict(),
                               run_args(base_unit=base_unit, number=number, liveStats=True))
    assert type(raised) is ValueError
    assert "base stake is 0" in str(raised)
    assert host.names() == ["time.time", "max_bets"]


@pytest.mark.parametrize("changes, word", [
    (dict(goal=0), "Won"), (dict(max_loss=-1), "Tied"),
], ids=["goal-0", "negative-loss-limit"])
def test_zero_base_stake_that_ends_at_once_still_runs(monkeypatch, changes, word):
    host, raised = play_engine(Tessaly, monkeypatch, dict(), run_args(base_unit=0, **changes))
    assert raised is None
    assert summary_row(host)[7] == word


def test_empty_split_list_divides_by_zero_before_any_table_action(monkeypatch):
    host, raised = play_engine(Tessaly, monkeypatch, dict(), run_args(number=[],
                                                                      liveStats=True))
    assert type(raised) is ZeroDivisionError
    assert host.names() == ["time.time", "max_bets", "PulseChart", "chart.update_graph",
                            "chart.keep_alive"]


# ------------------------------------------------------------ error paths

def full_trace_length(host_kwargs, args):
    model, error = play_model(host_kwargs, args)
    assert error is None
    return len(model.trace)


ERROR_SCENARIO = (dict(results=[5, 17, 32, 36, 0], seed=12, p_refuse=0.2, zero_counts=True),
                  run_args(liveStats=True, base_unit=0.3, goal=4, number=[(1, 4), (2, 3)]))


@pytest.mark.slow
def test_host_error_at_any_step_stops_everything_after_it(monkeypatch):
    host_kwargs, args = ERROR_SCENARIO
    full, _ = play_model(host_kwargs, args)
    assert len(full.trace) > 60
    seen = set()
    for index in range(len(full.trace)):
        host, raised = play_engine(Tessaly, monkeypatch, dict(host_kwargs, fail_at=index), args)
        assert isinstance(raised, HostFault), index
        assert raised.args == (full.trace[index][0], index)
        assert host.trace == full.trace[:index + 1]
        seen.add(full.trace[index][0])
    assert {"max_bets", "can_I_bet", "click_at_repeat", "find_best_combination",
            "click_at_base_unit", "click_on_cheval", "bet_time_closed", "result_check",
            "format_time", "save_balance", "save_data", "send_email", "PulseChart",
            "chart.update_graph", "chart.keep_alive", "chart.run", "time.sleep", "time.time",
            "datetime.now"} <= seen


def test_error_traceback_names_the_engine_function(monkeypatch):
    host_kwargs, args = ERROR_SCENARIO
    _, raised = play_engine(Tessaly, monkeypatch, dict(host_kwargs, fail_at=20), args)
    names = [frame.name for frame in traceback.extract_tb(raised.__traceback__)]
    assert "Tessaly.Tessaly_Strategy" in names
    # the entry stands between the caller and the host's frames below it
    assert names.index("Tessaly.Tessaly_Strategy") < names.index("call")


def test_find_best_combination_must_give_a_mapping(monkeypatch):
    host_kwargs, args = dict(), run_args()
    with monkeypatch.context() as patch:
        from doubles.recording_host import Host
        host = Host()
        host.bind(patch, Tessaly)
        patch.setattr(host.Rotavio, "find_best_combination", lambda *a: None)
        with pytest.raises(AttributeError):
            Tessaly.Tessaly_Strategy(*[args[n] for n in ARG_NAMES])
    assert "click_at_base_unit" not in host.names()


# -------------------------------------------------------------- keywords

@pytest.mark.parametrize("seed", [0, 1, 2])
def test_keyword_call_in_any_order(monkeypatch, seed):
    host_kwargs, args = SCENARIOS["seeded-21-live"]
    positional, _ = play_engine(Tessaly, monkeypatch, host_kwargs, args)
    from doubles.recording_host import Host
    host = Host(**host_kwargs)
    names = list(ARG_NAMES)
    random.Random(seed).shuffle(names)
    with monkeypatch.context() as patch:
        host.bind(patch, Tessaly)
        assert Tessaly.Tessaly_Strategy(**{n: args[n] for n in names}) is None
    assert host.trace == positional.trace


# ------------------------------------------------------------ odd inputs

class FlippingTruth:
    """False the first time it is asked, true afterwards."""

    def __init__(self):
        self.asked = 0

    def __bool__(self):
        self.asked += 1
        return self.asked > 1


def test_live_stats_turning_true_after_set_up_is_an_error_not_a_crash(monkeypatch):
    host, raised = play_engine(Tessaly, monkeypatch, dict(seed=1),
                               run_args(liveStats=FlippingTruth()))
    assert type(raised) is UnboundLocalError
    assert "PulseChart" not in host.names()


@pytest.mark.parametrize("limits, outcome_word", [
    ({1: 10}, None), ([0.1], IndexError), (None, TypeError),
], ids=["mapping", "too-short", "none"])
def test_max_bets_is_indexed_as_python_would(monkeypatch, limits, outcome_word):
    host_kwargs, args = dict(results=[17]), run_args(goal=5)
    from doubles.recording_host import Host
    host = Host(**host_kwargs)
    with monkeypatch.context() as patch:
        host.bind(patch, Tessaly)
        patch.setattr(host.Rotavio, "max_bets", lambda casino, table: limits)
        if outcome_word is None:
            Tessaly.Tessaly_Strategy(*[args[n] for n in ARG_NAMES])
            assert summary_row(host)[7] == "Won"
        else:
            with pytest.raises(outcome_word):
                Tessaly.Tessaly_Strategy(*[args[n] for n in ARG_NAMES])


def test_no_reference_is_leaked(monkeypatch):
    import gc
    import sys
    casino = "".join(["casino", "-", "leak"])
    base_unit = float("0.3")
    splits = [(1, 4), (2, 3)]
    args = run_args(casino=casino, base_unit=base_unit, number=splits, liveStats=True,
                    goal=10)
    host_kwargs = dict(seed=6, p_refuse=0.2)

    def counts():
        gc.collect()  # the recording hosts hold reference cycles
        return [sys.getrefcount(obj) for obj in (casino, base_unit, splits, *splits)]

    for _ in range(3):
        play_engine(Tessaly, monkeypatch, host_kwargs, args)
    before = counts()
    for _ in range(30):
        host, _ = play_engine(Tessaly, monkeypatch, host_kwargs, args)
        del host
    assert counts() == before
