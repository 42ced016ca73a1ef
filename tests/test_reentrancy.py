"""Python code that runs while the modules work and changes what they hold.

A comparison, an `__iter__`, a `__round__`, an `__fspath__` or a host
operation can run any Python code, which can reach the lists and dicts the
modules keep to themselves (through `gc.get_objects()`) and change or empty
them.  The modules must then go on as Python code would, never read past the
new end of a list or use an object that was freed meanwhile.

Each case runs in a fresh interpreter (tests/hostile.py has its helpers), so
that a crash fails the case instead of ending the suite, and prints its
outcome.  Where the case plays a live run, the simulator or the estimate, the
outcome compares the engine with the Python rules (tests/models) on the same
hostile objects.  The sanitizer job runs the children on its build too.
"""

from __future__ import annotations

import os
import subprocess
import sys
import textwrap
from pathlib import Path

import pytest

TESTS_DIR = Path(__file__).parent

# Live runs on two splits: the winning numbers are [1, 2, 3, 4].
LIVE_ARGS = """
def make_args(**changes):
    args = dict(casino=Casino("casino-x"), table="table-7", currency="EUR", base_unit=1.0,
                initial_balance=100, goal=50, max_loss=20, number=[(1, 2), (3, 4)],
                to_addr="me@example.com", version="v2", liveStats=False)
    args.update(changes)
    return args
"""

# Amounts that nothing but the call's keyword dict refers to; `Emptying`
# empties that dict the first time it is rounded or compared.
AMOUNTS = """
SIMULATOR_ARGS = ("base_unit", "initial_balance", "goal", "max_loss")
SEARCH_ARGS = ("casino", "table", "currency", "initial_balance", "goal", "max_loss")

class Amount(float):
    pass

def decoy():
    return Amount(0.0)

class Emptying(float):
    def empty_once(self, names):
        if not hasattr(self, "done"):
            self.done = True
            empty_call_dict(*names, decoy=decoy)

    def __round__(self, ndigits=None):
        self.empty_once(SIMULATOR_ARGS)
        return round(float(self), ndigits)

    def __ge__(self, other):
        self.empty_once(SEARCH_ARGS)
        return float(self) >= other
"""

CASES = {
    # -- the engine --------------------------------------------------------
    "winning-numbers-emptied-while-counted": (LIVE_ARGS + """
class Emptier:
    # A winning number equal to every number.  Its second comparison is the
    # first of the count that follows the membership test: it empties the
    # list of winning numbers it is being counted in.
    def __init__(self):
        self.compared = 0

    def __eq__(self, other):
        self.compared += 1
        if self.compared == 2:
            reach_list([1, 2, 3, 4]).clear()
        return True

strategy_both_ways(lambda: table([Emptier()]), make_args)
""", "same\n"),
    "split-list-emptied-while-placing": (LIVE_ARGS + """
def make_host():
    clicked = []
    def click(*args):
        # The first click empties the split list the placement is walking.
        if not clicked:
            reach_list([(1, 2), (3, 4)]).clear()
        clicked.append(args)
    return table([1, 5, 3], click_on_cheval=click)

strategy_both_ways(make_host, make_args)
""", "same\n"),
    "strategy-arguments-freed": (LIVE_ARGS + """
class Flag:
    def __init__(self, on):
        self.on = on

    def __bool__(self):
        return self.on

def make_host():
    def can_i_bet(*args):
        empty_call_dict(*STRATEGY_ARGS, decoy=lambda: Flag(True))
        return True
    return table([1, 5, 3], can_I_bet=can_i_bet)

strategy_both_ways(make_host, lambda: make_args(liveStats=Flag(False), version=Casino("v2")))
print("emptied", hostile.emptied)
""", "same\nemptied 1\n"),
    "simulator-arguments-freed": (AMOUNTS + """
def call(module):
    return module.Tessaly_Simulator(**dict(
        base_unit=Amount(1.0), initial_balance=Emptying(100.0), goal=Amount(50.0),
        max_loss=Amount(100.0)))

seeded_both_ways(5, call, call)
print("emptied", hostile.emptied)
""", "same\nemptied 1\n"),
    "estimate-arguments-freed": (AMOUNTS + """
def call(module):
    # With no loss allowed no run plays a spin: 10000 quick runs.
    return module.Tessaly_Percentage(**dict(
        base_unit=Amount(1.0), initial_balance=Emptying(100.0), goal=Amount(50.0),
        max_loss=Amount(0.0)))

seeded_both_ways(5, call, call)
print("emptied", hostile.emptied)
""", "Please wait while calculating the probability ...\n" * 2 + "same\nemptied 1\n"),
    "base-unit-search-arguments-freed": (AMOUNTS + """
from doubles.stand_ins import candidate_host

def call(module):
    module.Rotavio = candidate_host([1, 2])
    return module.Tessaly_Optimal_Base_Unit(**dict(
        casino=Casino("c"), table=Casino("t"), currency=Casino("EUR"),
        initial_balance=Amount(100.0), goal=Emptying(50.0), max_loss=Amount(0.0)))

seeded_both_ways(5, call, call)
print("emptied", hostile.emptied)
""", "Please wait while calculating the optimal base unit ...\n" * 2 + "same\nemptied 1\n"),
    "form-data-path-freed": ("""
import Tessaly

class FormDataPath:
    def __init__(self, path):
        self.path = path

    def __fspath__(self):
        empty_call_dict("file_path", decoy=lambda: FormDataPath("missing"))
        return self.path

path = text_file('{"Tessaly": "(1,2)"}')
print(Tessaly.read_data_from_file(**dict(file_path=FormDataPath(str(path)))))
print("emptied", hostile.emptied)
""", "{'Tessaly': '(1,2)'}\nemptied 1\n"),
    "imported-while-being-created": ("""
import importlib.machinery
import importlib.util
import sys

class ReenteringSpec(importlib.machinery.ModuleSpec):
    # Imports the module from the fourth look-up of its name from native
    # code: the first three are the import machinery's, the fourth the
    # module's own create slot's.
    native_lookups = 0

    def __getattribute__(self, name):
        if name == "name" and sys._getframe(1).f_code.co_name == "_call_with_frames_removed":
            ReenteringSpec.native_lookups += 1
            if ReenteringSpec.native_lookups == 4:
                import Tessaly
        return super().__getattribute__(name)

found = importlib.util.find_spec("Tessaly")
spec = ReenteringSpec(found.name, found.loader, origin=found.origin)
module = importlib.util.module_from_spec(spec)
spec.loader.exec_module(module)
print(ReenteringSpec.native_lookups >= 4, module is sys.modules["Tessaly"],
      callable(getattr(module, "Tessaly_Strategy", None)))
""", "True True True\n"),
    # -- the installer -----------------------------------------------------
    "file-lines-emptied-by-markers": ("""
class Markers:
    def __iter__(self):
        reach_list(["a\\n", "b\\n", "c\\n"]).clear()
        yield "b"

path = text_file("a\\nb\\nc\\n")
installer().delete_blocks_from_html_file(path, Markers())
print(repr(path.read_text()))
""", "'a\\n'\n"),
    "line-under-test-replaced-by-markers": ("""
class Markers:
    replaced = False

    def __iter__(self):
        if not Markers.replaced:
            Markers.replaced = True
            lines = reach_list(["x\\n", "m {\\n", "}\\n", "y\\n"])
            lines[0] = "".join(["re", "placed\\n"])
            decoys.extend("".join(["z", "\\n"]) for _ in range(64))
        yield "m"

path = text_file("x\\nm {\\n}\\ny\\n")
installer().delete_blocks_from_js_file(path, Markers())
print(repr(path.read_text()))
""", "'x\\ny\\n'\n"),
    "file-line-made-not-text-by-markers": ("""
class Markers:
    replaced = False

    def __iter__(self):
        if not Markers.replaced:
            Markers.replaced = True
            reach_list(["a\\n", "b\\n"])[1] = 5
        yield "m"

path = text_file("a\\nb\\n")
try:
    installer().delete_blocks_from_html_file(path, Markers())
except TypeError as error:
    print(error)
print(repr(path.read_text()))
""", "argument of type 'int' is not iterable\n'a\\nb\\n'\n"),
    "removal-arguments-freed": ("""
class Markers:
    def __iter__(self):
        empty_call_dict("file_path", "start_markers", decoy=lambda: Casino("decoy"))
        yield "m"

path = text_file("a\\nm {\\n}\\nb\\n")
installer().delete_blocks_from_js_file(**dict(file_path=path, start_markers=Markers()))
print(repr(path.read_text()))
print("emptied", hostile.emptied)
""", "'a\\nb\\n'\nemptied 1\n"),
    "insertion-arguments-freed": ("""
import pathlib

class PagePath:
    def __init__(self, path):
        self.path = path

    def __fspath__(self):
        empty_call_dict("file_path", "code_to_add", "target_line",
                        decoy=lambda: PagePath("missing"))
        return self.path

class Text(str):
    pass

path = text_file("a\\nb\\n")
installer().add_code_after_line(**dict(
    file_path=PagePath(str(path)), code_to_add=Text(" X\\n"), target_line=Text("a")))
print(repr(path.read_text()))
print("emptied", hostile.emptied)
""", "'a X\\nb\\n'\nemptied 1\n"),
}

PROLOGUE = """
import hostile
from hostile import *
"""


@pytest.mark.parametrize("script, expected", CASES.values(), ids=CASES.keys())
def test_hostile_code_finds_the_modules_sound(script, expected):
    env = {**os.environ, "PYTHONPATH": os.pathsep.join([str(TESTS_DIR / "host"), str(TESTS_DIR)])}
    child = subprocess.run([sys.executable, "-c", PROLOGUE + textwrap.dedent(script)],
                           capture_output=True, text=True, env=env, timeout=300)
    assert (child.returncode, child.stdout) == (0, expected), child.stderr[-3000:]
