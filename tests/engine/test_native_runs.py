"""Runs played on the engine's own generator against the Python rules: from
any position of the generator, through losing streaks deeper than the
engine's table of stake levels, across pauses, and on the generic path where
Decimal arithmetic runs between native draws."""

import builtins
import decimal
import gc
import random
import threading
import time
from decimal import Decimal

import pytest

import Tessaly
from doubles.stand_ins import bind_on_engine_and_rules, outcome
from models import simulation_rules as rules

WIN, LOSS = 1, 0


def same_on_engine_and_rules(call, seed, *args, warm_up=0):
    """Calls `call(module, *args)` for the engine and for the rules from the same
    generator position; asserts that results and states are equal."""
    random.seed(seed)
    for _ in range(warm_up):
        random.getrandbits(32)
    engine = outcome(call, Tessaly, *args)
    engine_state = random.getstate()
    random.seed(seed)
    for _ in range(warm_up):
        random.getrandbits(32)
    model = outcome(call, rules, *args)
    assert engine == model
    assert engine_state == random.getstate()
    return engine


def simulate_runs(module, runs, *args):
    return [module.Tessaly_Simulator(*args) for _ in range(runs)]


def estimate(module, *args):
    return module.estimate(*args) if module is rules else module.Tessaly_Percentage(*args)


# Long runs (over a thousand spins each): a single run takes the generator's
# state up after its first spins, in whatever block position it then is.
LONG_RUN = (0.1, 1000, 500, 1000)


@pytest.mark.parametrize("warm_up", [0, 1, 63, 64, 311, 623, 624, 625])
def test_long_runs_from_any_position_of_the_generator(warm_up):
    same_on_engine_and_rules(simulate_runs, 5, 8, *LONG_RUN, warm_up=warm_up)


# Short runs of a few spins: the estimate draws natively from its first spin.
@pytest.mark.parametrize("warm_up", [0, 311, 623])
def test_estimate_from_any_position_of_the_generator(capsys, warm_up):
    same_on_engine_and_rules(estimate, 9, 5, 100, 10, 65, warm_up=warm_up)


# Beyond the cents limit, on doubles: long runs one call at a time, and an
# estimate of short ones sharing its stake levels.
@pytest.mark.parametrize("call, args", [
    pytest.param(simulate_runs, (3, 0.01, 1e11, 20, 2e4), id="long-runs"),
    pytest.param(estimate, (0.5, 7e10, 10, 65), id="estimate"),
])
def test_runs_on_doubles_from_the_generator(capsys, call, args):
    same_on_engine_and_rules(call, 11, *args, warm_up=311)


class Streaks:
    """A `random` whose spins come in streaks: `losses` losing spins, then
    `wins` winning ones, again and again; `calls` counts the spins."""

    def __init__(self, losses, wins):
        self.pattern = [LOSS] * losses + [WIN] * wins
        self.calls = 0

    def randint(self, a, b):
        spin = self.pattern[self.calls % len(self.pattern)]
        self.calls += 1
        return spin


@pytest.mark.parametrize("args", [
    # Stake 13: 300 losses lose 13 * 300 * 301 / 2, won back by the wins that
    # follow; the goal needs two such streaks.
    pytest.param((1, 10**6, 2000, 10**6), id="int-stake"),
    pytest.param((0.01, 10**4, 20, 10**4), id="float-stake"),
    pytest.param((0.37, 555.55e3, 4000.3, 400.01e3), id="float-amounts"),
    # Balances beyond the cents limit: the loop on doubles, with its own table.
    pytest.param((1, 2**37, 2000, 10**6), id="int-stake-on-doubles"),
    pytest.param((0.01, 7e10, 20, 10**4), id="float-stake-on-doubles"),
])
def test_losing_streaks_deeper_than_the_stake_table(monkeypatch, args):
    engine, model = bind_on_engine_and_rules(monkeypatch, "random", lambda: Streaks(300, 600))
    assert Tessaly.Tessaly_Simulator(*args) == rules.Tessaly_Simulator(*args)
    assert engine.calls == model.calls > 1000


@pytest.mark.parametrize("args", [
    pytest.param((0.05, 5000, 3, 5000), id="in-cents"),
    pytest.param((0.05, 7e10, 3, 5000), id="on-doubles"),
])
def test_streaks_in_one_estimate_reuse_the_stake_levels(monkeypatch, capsys, args):
    # Every run climbs past the table and back: the levels worked out for one
    # run serve the next.
    engine, model = bind_on_engine_and_rules(monkeypatch, "random", lambda: Streaks(270, 30))
    assert Tessaly.Tessaly_Percentage(*args) == rules.Tessaly_Percentage(*args)
    assert engine.calls == model.calls


class RebindingRandom:
    """Draws from the real generator; at spin `at` it rebinds the simulator
    of `namespace` to one that always answers "yes"."""

    def __init__(self, namespace, at):
        self.namespace, self.at, self.calls = namespace, at, 0

    def randint(self, a, b):
        self.calls += 1
        if self.calls == self.at:
            self.namespace.Tessaly_Simulator = lambda *args: "yes"
        return random.randint(a, b)


def test_simulator_rebound_by_a_spin_is_used_from_the_next_run(monkeypatch, capsys):
    monkeypatch.setattr(Tessaly, "Tessaly_Simulator", Tessaly.Tessaly_Simulator)
    monkeypatch.setattr(rules, "Tessaly_Simulator", rules.Tessaly_Simulator)
    monkeypatch.setattr(Tessaly, "random", RebindingRandom(Tessaly, 5000))
    monkeypatch.setattr(rules, "random", RebindingRandom(rules, 5000))
    random.seed(4)
    engine = Tessaly.Tessaly_Percentage(1, 100, 50, 100)
    engine_state = random.getstate()
    random.seed(4)
    assert engine == rules.Tessaly_Percentage(1, 100, 50, 100) > 90
    assert engine_state == random.getstate()


def test_simulator_rebound_by_another_thread_is_used_after_a_pause(monkeypatch, capsys):
    # The estimate pauses about every 10 ms; a rebinding made meanwhile must
    # count from the next run on.
    calls = []
    monkeypatch.setattr(Tessaly, "Tessaly_Simulator", Tessaly.Tessaly_Simulator)
    rebind = threading.Timer(0.05, setattr, (Tessaly, "Tessaly_Simulator",
                                             lambda *args: calls.append(args) or "yes"))
    rebind.start()
    try:
        Tessaly.Tessaly_Percentage(1, 100, 10**5, 10**5)  # about a second
    finally:
        rebind.join()
    assert 0 < len(calls) < 10000


# ------------------------------------------------- Decimal between native draws


DECIMAL_RUN = (Decimal("0.1"), 1000, Decimal("50.5"), 1000)


@pytest.mark.parametrize("collector_on", [True, False])
def test_decimal_runs_leave_the_collector_as_they_found_it(collector_on):
    was = gc.isenabled()
    (gc.enable if collector_on else gc.disable)()
    try:
        same_on_engine_and_rules(simulate_runs, 6, 3, *DECIMAL_RUN)
        assert gc.isenabled() == collector_on
    finally:
        (gc.enable if was else gc.disable)()


def test_decimal_error_mid_run_reaches_the_caller_with_the_state_written_back():
    # With 6 digits of precision, round(balance, 2) fails once the balance
    # passes 10000, long after the run has taken the generator's state up.
    with decimal.localcontext() as context:
        context.prec = 6
        result = same_on_engine_and_rules(simulate_runs, 6, 1, Decimal("0.1"), 9950, 100, 900)
    assert result[:2] == ("error", decimal.InvalidOperation)
    assert gc.isenabled()


def test_decimal_runs_call_a_rebound_round(monkeypatch):
    seen = []

    def counting_round(number, ndigits=None):
        seen.append(type(number))
        return original(number, ndigits)

    original = builtins.round
    monkeypatch.setattr(builtins, "round", counting_round)
    same_on_engine_and_rules(simulate_runs, 6, 2, *DECIMAL_RUN)
    engine_rounds = len(seen)
    assert Decimal in seen and engine_rounds > 0


def test_decimal_runs_draw_through_a_patched_generator(monkeypatch):
    numbers = iter([WIN] * 200)
    monkeypatch.setattr(random, "randint", lambda a, b: next(numbers))
    # Base stake 1.3, each win +0.5: 101 spins reach the goal of 50.5.
    assert Tessaly.Tessaly_Simulator(*DECIMAL_RUN) == "yes"
    assert len(list(numbers)) == 99


def test_other_threads_never_see_the_collector_held_off():
    # Other threads run only in the pauses of a run, where the generator's
    # state is handed back and the collector is running again.
    seen = []
    stop = threading.Event()

    def worker():
        while not stop.is_set():
            seen.append(gc.isenabled())
            time.sleep(0.001)

    thread = threading.Thread(target=worker)
    random.seed(2)
    thread.start()
    try:
        with_thread = [Tessaly.Tessaly_Simulator(Decimal("0.01"), 10**5, 10**4, 10**6)
                       for _ in range(8)]  # about half a second
    finally:
        stop.set()
        thread.join()
    state_with_thread = random.getstate()
    random.seed(2)
    assert simulate_runs(Tessaly, 8, Decimal("0.01"), 10**5, 10**4, 10**6) == with_thread
    assert random.getstate() == state_with_thread
    assert len(seen) > 5 and all(seen)
