"""Hostile Python code for the scripts of test_reentrancy.py.

Each script runs in a fresh interpreter.  Its Python code runs while a module
is at work (a comparison, an `__iter__`, a host operation) and reaches an
object the module keeps to itself, through the garbage collector's list of
objects, to change it under the module's feet.
"""

from __future__ import annotations

import gc
import types

from doubles.recorders import Recorder
from models import live_run, simulation_rules


def reach(test):
    """The first object the garbage collector tracks that passes `test`."""
    for obj in gc.get_objects():
        if test(obj):
            return obj
    raise AssertionError("no object passed the test")


def reach_list(value):
    """The list, other than `value` itself, that equals `value`."""
    return reach(lambda obj: type(obj) is list and obj is not value and obj == value)


# Calls whose keyword dict empty_call_dict found and emptied.
emptied = 0
# Objects made to take the place of freed ones.
decoys = []


def empty_call_dict(*names, decoy=None):
    """Empties the keyword dict of the running native call (the one dict
    whose keys are exactly `names`), so that it no longer keeps the arguments
    alive; then makes objects by `decoy()` that are likely to take the freed
    arguments' memory, so that a use of a freed argument shows.  A Python
    function's call has no such dict: then nothing happens."""
    global emptied
    keys = set(names)
    found = [obj for obj in gc.get_objects() if type(obj) is dict and obj.keys() == keys]
    for call_dict in found:
        call_dict.clear()
        emptied += 1
    del found
    if decoy is not None:
        decoys.extend(decoy() for _ in range(64))


def installer():
    """Add_strategy_Tessaly, imported with no host files to patch."""
    import contextlib
    import io
    import sys
    import tempfile

    sys._MEIPASS = tempfile.mkdtemp()
    with contextlib.redirect_stdout(io.StringIO()):
        import Add_strategy_Tessaly
    del sys._MEIPASS
    return Add_strategy_Tessaly


def text_file(content):
    """A new text file holding `content`, as a pathlib.Path."""
    import pathlib
    import tempfile

    path = pathlib.Path(tempfile.mkdtemp()) / "page.txt"
    path.write_text(content)
    return path


class Casino:
    """A host identifier that nothing but the call's arguments refer to."""

    def __init__(self, name):
        self.name = name

    def __repr__(self):
        return self.name


# A live run on a table that always takes bets; `time` pauses take no time.
STRATEGY_ARGS = ("casino", "table", "currency", "base_unit", "initial_balance", "goal",
                 "max_loss", "number", "to_addr", "version", "liveStats")
QUIET_TIME = types.SimpleNamespace(sleep=lambda seconds: None, time=lambda: 0.0)


def table(results, **behaviour):
    """A `Rotavio` whose wheel gives `results` in order, then 0 (a loss)."""
    numbers = iter(results)
    given = dict(max_bets=[0, 500], can_I_bet=True, bet_time_closed=True,
                 find_best_combination={1.0: 1},
                 result_check=lambda *args: next(numbers, 0))
    given.update(behaviour)
    return Recorder("Rotavio", **given)


def live_outcome(host):
    """The summary row the run stored and what it clicked, as text."""
    (row,) = [call.args[0] for call in host.calls if call.name == "save_data"]
    clicks = [call.args[2:] for call in host.calls if call.name == "click_on_cheval"]
    return repr((row[1:], clicks))


def strategy_both_ways(make_host, make_args):
    """Plays the engine and the Python rules on hosts and arguments made
    alike; prints "same" when they stored the same run, else both."""
    import Tessaly

    engine_host = make_host()
    Tessaly.Rotavio, Tessaly.time = engine_host, QUIET_TIME
    Tessaly.Tessaly_Strategy(**make_args())
    model_host = make_host()
    ns = types.SimpleNamespace(Rotavio=model_host, time=QUIET_TIME,
                               datetime=Tessaly.datetime, Pulse_Chart=Tessaly.Pulse_Chart)
    live_run.strategy(ns, **make_args())
    engine, model = live_outcome(engine_host), live_outcome(model_host)
    print("same" if engine == model else f"engine {engine}\nrules  {model}")


def seeded_both_ways(seed, engine_call, rules_call):
    """Runs the engine's and the rules' call from the same seed of `random`;
    prints "same" when results and the generator's state after them agree."""
    import random

    import Tessaly

    random.seed(seed)
    engine = engine_call(Tessaly), random.getstate()
    random.seed(seed)
    rules = rules_call(simulation_rules), random.getstate()
    print("same" if engine == rules else f"engine {engine[0]!r}\nrules  {rules[0]!r}")
