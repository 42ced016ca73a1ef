"""Tessaly_Percentage and Tessaly_Optimal_Base_Unit against the Python rules."""

import random
from decimal import Decimal

import pytest

import Tessaly
from doubles.recorders import Call
from doubles.stand_ins import bind_on_engine_and_rules, candidate_host
from models import simulation_rules as rules

PROBABILITY_LINE = "Please wait while calculating the probability ...\n"
SEARCH_LINE = "Please wait while calculating the optimal base unit ...\n"


@pytest.mark.parametrize("args", [
    pytest.param((1, 100, 50, 100), id="typical"),
    pytest.param((0.37, 55.55, 12.3, 40.01), id="floats"),
    # Runs in whole cents: a win at the smallest stake gains nothing; a
    # deep level's win jumps past the goal; the loss limit allows one stake;
    # ties in the roundings; a balance below zero; a small stake against a
    # deep loss limit, whose runs first reach levels (up to about 40) deep
    # into the estimate.
    pytest.param((0.0004, 10, 1, 0.1), id="base-win-gains-nothing"),
    pytest.param((3, 100, 20, 400), id="reset-win-past-goal"),
    pytest.param((5, 100, 50, 65), id="loss-limit-one-stake"),
    pytest.param((2.675, 100.005, 10.125, 30.375), id="near-ties"),
    pytest.param((1, -50, 20, 30), id="negative-balance"),
    pytest.param((0.02, 100, 1, 100), id="deep-levels"),
    pytest.param((0.5, 1e15, 50, 100), id="large-float-balance"),
    pytest.param((Decimal("0.5"), 100, Decimal("20.5"), 30), id="decimal"),
])
def test_estimate_matches_the_rules(args, capsys):
    random.seed(2024)
    engine = Tessaly.Tessaly_Percentage(*args)
    engine_state = random.getstate()
    random.seed(2024)
    model = rules.Tessaly_Percentage(*args)
    assert (type(engine), engine) == (float, model)
    assert engine_state == random.getstate()
    assert capsys.readouterr().out == PROBABILITY_LINE * 2


def test_same_seed_same_estimate_and_runs_differ(capsys):
    random.seed(99)
    first = Tessaly.Tessaly_Percentage(1, 100, 50, 100)
    second = Tessaly.Tessaly_Percentage(1, 100, 50, 100)
    random.seed(99)
    assert Tessaly.Tessaly_Percentage(1, 100, 50, 100) == first
    assert second != first


@pytest.mark.parametrize("args, expected", [
    pytest.param((1, 100, 0, 100), 100.0, id="goal-0"),
    pytest.param((1, 100, 50, 12.99), 0.0, id="loss-limit-below-stake"),
])
def test_runs_without_spins(args, expected, capsys):
    before = random.getstate()
    assert Tessaly.Tessaly_Percentage(*args) == expected
    assert random.getstate() == before


def counting_simulator(answers):
    """A stand-in simulator answering from `answers` (index -> "yes"/...)."""
    def simulator(base_unit, initial_balance, goal, max_loss):
        simulator.calls.append((base_unit, initial_balance, goal, max_loss))
        return answers(len(simulator.calls) - 1)
    simulator.calls = []
    return simulator


@pytest.mark.parametrize("answers, expected", [
    pytest.param(lambda i: "yes" if i == 0 else "no", 0.01, id="one-success"),
    pytest.param(lambda i: "no" if i == 9999 else "yes", 99.99, id="all-but-one"),
    pytest.param(lambda i: "yes" if i % 2 else "YES", 50.0, id="only-equal-to-yes-counts"),
])
def test_rebound_simulator_is_what_is_counted(monkeypatch, capsys, answers, expected):
    simulator = counting_simulator(answers)
    monkeypatch.setattr(Tessaly, "Tessaly_Simulator", simulator)
    assert Tessaly.Tessaly_Percentage(1, 100, 50, 100) == expected
    assert simulator.calls == [(1, 100, 50, 100)] * 10000


@pytest.mark.parametrize("args", [
    pytest.param((1, 100, 50, 100), id="fast"),
    pytest.param((Decimal(1), 100, 50, 100), id="generic"),
])
def test_simulator_rebound_in_the_middle_is_looked_up_per_run(monkeypatch, capsys, args):
    def halfway(namespace, own):
        def simulator(*args):
            simulator.calls += 1
            if simulator.calls == 5000:
                namespace.Tessaly_Simulator = own
            return "yes"
        simulator.calls = 0
        return simulator
    monkeypatch.setattr(Tessaly, "Tessaly_Simulator", halfway(Tessaly, Tessaly.Tessaly_Simulator))
    monkeypatch.setattr(rules, "Tessaly_Simulator", halfway(rules, rules.Tessaly_Simulator))
    random.seed(5)
    engine = Tessaly.Tessaly_Percentage(*args)
    engine_state = random.getstate()
    random.seed(5)
    assert engine == rules.Tessaly_Percentage(*args) > 50.0
    assert engine_state == random.getstate()


def test_never_ending_run_ends_the_estimate(capsys):
    before = random.getstate()
    with pytest.raises(ValueError, match="^the base stake") as raised:
        Tessaly.Tessaly_Percentage(0, 100, 50, 100)
    names = [entry.name for entry in raised.traceback]
    assert "Tessaly.Tessaly_Percentage" in names and "Tessaly.Tessaly_Simulator" in names
    assert random.getstate() == before
    assert capsys.readouterr().out == PROBABILITY_LINE


def test_wrong_call_prints_nothing(capsys):
    with pytest.raises(TypeError):
        Tessaly.Tessaly_Percentage(1, 100, 50)
    assert capsys.readouterr().out == ""


# ------------------------------------------------------------ base-unit search


@pytest.fixture
def host(monkeypatch):
    """Binds a recording host with the given candidates on engine and rules."""
    def bind(base_units):
        engine, _ = bind_on_engine_and_rules(monkeypatch, "Rotavio",
                                             lambda: candidate_host(base_units))
        return engine
    return bind


def test_search_matches_the_rules(host, capsys):
    recording = host([0.5, 1, 60, 200])  # 60 and 200 fail the tests: 0.0
    random.seed(8)
    engine = Tessaly.Tessaly_Optimal_Base_Unit("casino", "table", "EUR", 100, 50, 100)
    engine_state = random.getstate()
    random.seed(8)
    assert engine == rules.Tessaly_Optimal_Base_Unit("casino", "table", "EUR", 100, 50, 100)
    assert engine_state == random.getstate()
    assert recording.calls == [Call("get_base_units", ("casino", "table", "EUR"))]
    assert capsys.readouterr().out == SEARCH_LINE * 2


@pytest.fixture
def always_yes(monkeypatch):
    simulator = counting_simulator(lambda i: "yes")
    monkeypatch.setattr(Tessaly, "Tessaly_Simulator", simulator)
    return simulator


@pytest.mark.parametrize("candidates, limits, expected, rated", [
    pytest.param([60, 70], (100, 50, 100), (60, 0.0), [], id="none-passes-first-returned"),
    pytest.param([2, 1, 3], (100, 50, 100), (2, 100.0), [2, 1, 3], id="tie-goes-to-first"),
    pytest.param([50], (50, 50, 50), (50, 100.0), [50], id="equal-to-every-limit-is-rated"),
    pytest.param([120, 5], (200, 150, 100), (5, 100.0), [5], id="above-loss-limit-not-rated"),
    pytest.param([30, 5], (20, 50, 100), (5, 100.0), [5], id="above-balance-not-rated"),
    pytest.param([50.004, 1], (100, 50.001, 100), (1, 100.0), [1], id="compared-before-rounding"),
])
def test_search_rules(host, always_yes, capsys, candidates, limits, expected, rated):
    host(candidates)
    initial_balance, goal, max_loss = limits
    assert Tessaly.Tessaly_Optimal_Base_Unit("c", "t", "EUR", initial_balance, goal, max_loss) == expected
    assert [call[0] for call in always_yes.calls[::10000]] == rated


def test_search_returns_the_candidate_object_itself(host, always_yes, capsys):
    candidate = Decimal("2.50")
    host((candidate,))
    best, percentage = Tessaly.Tessaly_Optimal_Base_Unit("c", "t", "EUR", 100, 50, 100)
    assert best is candidate and percentage == 100.0


def test_search_without_candidates_fails_like_max(host, capsys):
    host([])
    with pytest.raises(ValueError) as raised:
        Tessaly.Tessaly_Optimal_Base_Unit("c", "t", "EUR", 100, 50, 100)
    with pytest.raises(ValueError) as python:
        max([])
    assert str(raised.value) == str(python.value)
    assert "Tessaly.Tessaly_Optimal_Base_Unit" in [entry.name for entry in raised.traceback]


def test_host_error_reaches_the_caller_unchanged(monkeypatch, capsys):
    class HostDown(Exception):
        pass

    class BrokenHost:
        def get_base_units(self, casino, table, currency):
            raise HostDown("no table")

    monkeypatch.setattr(Tessaly, "Rotavio", BrokenHost())
    with pytest.raises(HostDown, match="no table"):
        Tessaly.Tessaly_Optimal_Base_Unit("c", "t", "EUR", 100, 50, 100)


def test_search_refuses_a_zero_candidate(host, capsys):
    host([1, 0])
    with pytest.raises(ValueError, match="^the base stake"):
        Tessaly.Tessaly_Optimal_Base_Unit("c", "t", "EUR", 100, 50, 100)
