"""The Tessaly module frame: bindings, identity across re-import, one
interpreter per process, signatures, argument errors, traceback entries and
reference counts on error paths."""

from __future__ import annotations

import ast
import datetime
import gc
import importlib
import inspect
import json
import os
import random
import subprocess
import sys
import textwrap
import time
import traceback
import types

import pytest

import Tessaly
from doubles.recorders import Recorder
from engine.subinterpreter import import_in_subinterpreter

TESTS_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
HOST_DIR = os.path.join(TESTS_DIR, "host")

BINDINGS = ["Rotavio", "time", "random", "os", "json", "datetime", "ast", "Pulse_Chart"]

PARAMETERS = {
    "read_data_from_file": ["file_path"],
    "process_data": ["data"],
    "Tessaly_Strategy": [
        "casino", "table", "currency", "base_unit", "initial_balance", "goal",
        "max_loss", "number", "to_addr", "version", "liveStats",
    ],
    "Tessaly_Simulator": ["base_unit", "initial_balance", "goal", "max_loss"],
    "Tessaly_Percentage": ["base_unit", "initial_balance", "goal", "max_loss"],
    "Tessaly_Optimal_Base_Unit": [
        "casino", "table", "currency", "initial_balance", "goal", "max_loss",
    ],
}
FUNCTIONS = list(PARAMETERS)

# What the loader itself puts into a module's namespace.
LOADER_DUNDERS = {"__name__", "__doc__", "__package__", "__loader__", "__spec__", "__file__"}

INTERPRETER_CHANGE = (
    "Interpreter change detected - this module can only be loaded into one "
    "interpreter per process."
)


# ------------------------------------------------------------------ namespace


def test_namespace_holds_the_bindings_then_the_functions_in_order():
    names = list(vars(Tessaly))
    public = [n for n in names if not (n.startswith("__") and n.endswith("__"))]
    assert public == BINDINGS + FUNCTIONS
    assert set(names) - set(public) <= LOADER_DUNDERS
    assert "__file__" in names


@pytest.mark.parametrize(
    "name, expected",
    [
        ("Rotavio", lambda: sys.modules["Rotavio"]),
        ("time", lambda: time),
        ("random", lambda: random),
        ("os", lambda: os),
        ("json", lambda: json),
        ("datetime", lambda: datetime.datetime),
        ("ast", lambda: ast),
        ("Pulse_Chart", lambda: sys.modules["Pulse_Chart"]),
    ],
    ids=BINDINGS,
)
def test_each_binding_is_the_imported_object(name, expected):
    assert getattr(Tessaly, name) is expected()


# ------------------------------------------------------------ failing imports

# Run in a fresh interpreter: import Tessaly with only the host modules of
# `host_dir` importable, then (when asked) once more after the host was
# mended.  Prints one JSON line per attempt, then what the chart stand-in saw.
IMPORT_SCRIPT = textwrap.dedent(
    """
    import inspect, json, pathlib, sys
    sys.path.insert(0, sys.argv[1])
    sys.seen_by_chart = []
    for attempt in range(int(sys.argv[2])):
        try:
            import Tessaly
        except BaseException as exc:
            print(json.dumps({"error": type(exc).__name__, "message": str(exc),
                              "left_in_sys_modules": "Tessaly" in sys.modules}))
            pathlib.Path(sys.argv[1], "mended").touch()
        else:
            print(json.dumps({"error": None, "names": list(vars(Tessaly)),
                              "signature": str(inspect.signature(Tessaly.Tessaly_Simulator))}))
    seen = sys.seen_by_chart
    print(json.dumps({"names": [names for _, names in seen],
                      "distinct_modules": len({id(module) for module, _ in seen})}))
    """
)

# A Pulse_Chart that notes how far the Tessaly being set up has got, then
# fails unless the test has mended the host.
BROKEN_PULSE_CHART = textwrap.dedent(
    """
    import os, sys
    tessaly = sys.modules["Tessaly"]
    sys.seen_by_chart.append((tessaly, [n for n in vars(tessaly) if not n.startswith("__")]))
    if not os.path.exists(os.path.join(os.path.dirname(__file__), "mended")):
        raise RuntimeError("chart window unavailable")
    """
)


def run_import(host_dir, attempts=1):
    env = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
    out = subprocess.run(
        [sys.executable, "-c", IMPORT_SCRIPT, str(host_dir), str(attempts)],
        capture_output=True, text=True, env=env, cwd=host_dir, timeout=60, check=True,
    )
    *attempts_made, seen_by_chart = [json.loads(line) for line in out.stdout.splitlines()]
    return attempts_made, seen_by_chart


@pytest.mark.parametrize(
    "present, missing",
    [(["Rotavio"], "Pulse_Chart"), (["Pulse_Chart"], "Rotavio")],
    ids=["no Pulse_Chart", "no Rotavio"],
)
def test_import_fails_when_a_host_module_is_missing(tmp_path, present, missing):
    for name in present:
        (tmp_path / f"{name}.py").write_text("")
    [result], _ = run_import(tmp_path)
    assert result == {
        "error": "ModuleNotFoundError",
        "message": f"No module named '{missing}'",
        "left_in_sys_modules": False,
    }


def test_failing_host_import_stops_the_bindings_and_a_later_import_starts_afresh(tmp_path):
    (tmp_path / "Rotavio.py").write_text("")
    (tmp_path / "Pulse_Chart.py").write_text(BROKEN_PULSE_CHART)
    (failed, retried), seen_by_chart = run_import(tmp_path, attempts=2)
    assert failed == {
        "error": "RuntimeError",
        "message": "chart window unavailable",
        "left_in_sys_modules": False,
    }
    assert retried["error"] is None
    assert [n for n in retried["names"] if not n.startswith("__")] == BINDINGS + FUNCTIONS
    assert retried["signature"] == "(base_unit, initial_balance, goal, max_loss)"
    # Both attempts reached Pulse_Chart with the earlier bindings in place, the
    # second on a new module rather than the half set-up one.
    assert seen_by_chart == {"names": [BINDINGS[:-1]] * 2, "distinct_modules": 2}


def test_import_from_inside_the_set_up_gets_the_module_being_set_up(tmp_path):
    # A host module that, while Tessaly binds it, imports Tessaly once more
    # after taking it out of sys.modules.
    (tmp_path / "Rotavio.py").write_text(textwrap.dedent(
        """
        import sys
        outer = sys.modules.pop("Tessaly")
        import Tessaly as inner
        SAME = inner is outer
        NAMES_SEEN = [n for n in vars(inner) if not n.startswith("__")]
        """
    ))
    (tmp_path / "Pulse_Chart.py").write_text("")
    script = textwrap.dedent(
        """
        import json, sys
        sys.path.insert(0, sys.argv[1])
        import Tessaly
        print(json.dumps([Tessaly.Rotavio.SAME, Tessaly.Rotavio.NAMES_SEEN,
                          [n for n in vars(Tessaly) if not n.startswith("__")]]))
        """
    )
    out = subprocess.run([sys.executable, "-c", script, str(tmp_path)],
                         capture_output=True, text=True, timeout=60, check=True)
    assert json.loads(out.stdout) == [True, [], BINDINGS + FUNCTIONS]


# ------------------------------------------------------------------ re-import


def test_reimport_gives_the_same_module_and_keeps_rebindings(monkeypatch):
    functions = {name: getattr(Tessaly, name) for name in FUNCTIONS}
    substitute_host, substitute_simulator = object(), object()
    monkeypatch.setattr(Tessaly, "Rotavio", substitute_host)
    monkeypatch.setattr(Tessaly, "Tessaly_Simulator", substitute_simulator)
    monkeypatch.delitem(sys.modules, "Tessaly")

    again = importlib.import_module("Tessaly")

    assert again is Tessaly
    assert again.Rotavio is substitute_host
    assert again.Tessaly_Simulator is substitute_simulator
    for name in FUNCTIONS:
        if name != "Tessaly_Simulator":
            assert getattr(again, name) is functions[name]
    assert [n for n in vars(again) if not n.startswith("__")] == BINDINGS + FUNCTIONS


# --------------------------------------------------------- other interpreters


@pytest.mark.parametrize("isolated", [True, False], ids=["own GIL", "shared GIL"])
def test_a_second_interpreter_is_refused(isolated):
    assert import_in_subinterpreter(isolated) == ("ImportError", INTERPRETER_CHANGE)
    # The refusal leaves the first interpreter's module as it was.
    assert sys.modules["Tessaly"] is Tessaly
    assert Tessaly.Tessaly_Simulator.__self__ is Tessaly


def test_the_main_interpreter_is_refused_after_a_subinterpreter_loaded_it():
    script = textwrap.dedent(
        f"""
        import sys
        sys.path.insert(0, {HOST_DIR!r})
        sys.path.insert(0, {TESTS_DIR!r})
        from engine.subinterpreter import import_in_subinterpreter
        print(import_in_subinterpreter(isolated=True))
        try:
            import Tessaly
        except ImportError as exc:
            print(type(exc).__name__, exc)
        """
    )
    out = subprocess.run(
        [sys.executable, "-c", script], capture_output=True, text=True, timeout=60, check=True
    )
    assert out.stdout.splitlines() == ["None", f"ImportError {INTERPRETER_CHANGE}"]


# ----------------------------------------------------------------- signatures


@pytest.mark.parametrize("name", FUNCTIONS)
def test_function_is_a_builtin_of_the_module_with_its_signature(name):
    function = getattr(Tessaly, name)
    assert isinstance(function, types.BuiltinFunctionType)
    assert function.__self__ is Tessaly
    assert function.__module__ == "Tessaly"
    assert function.__name__ == function.__qualname__ == name
    parameters = inspect.signature(function).parameters.values()
    assert [p.name for p in parameters] == PARAMETERS[name]
    assert {p.kind for p in parameters} == {inspect.Parameter.POSITIONAL_OR_KEYWORD}
    assert all(p.default is inspect.Parameter.empty for p in parameters)


# ------------------------------------------------------------ argument errors


def wrong_calls(name):
    """(id, args, kwargs, CPython's message) for calls that do not fit `name`."""
    params = PARAMETERS[name]
    n = len(params)
    every = {p: i for i, p in enumerate(params)}

    def missing(param):
        return f"{name}() missing required argument '{param}' (pos {params.index(param) + 1})"

    def too_many(kind=""):
        noun = "argument" if n == 1 else "arguments"
        return f"{name}() takes at most {n} {kind}{noun} ({n + 1} given)"

    return [
        ("no arguments", (), {}, missing(params[0])),
        ("one too few", tuple(range(n - 1)), {}, missing(params[-1])),
        ("one too many", tuple(range(n + 1)), {}, too_many()),
        ("unknown keyword", tuple(range(n)), {"bogus": 0}, too_many()),
        ("unknown keyword for the last", tuple(range(n - 1)), {"bogus": 0}, missing(params[-1])),
        ("given twice", tuple(range(n)), {params[0]: 0}, too_many()),
        ("keywords plus an unknown one", (), {**every, "bogus": 0},
         too_many("keyword ")),
        ("first keyword missing", (), {p: i for p, i in every.items() if p != params[0]},
         missing(params[0])),
    ]


WRONG_CALLS = [
    pytest.param(name, args, kwargs, message, id=f"{name}-{label}")
    for name in FUNCTIONS
    for label, args, kwargs, message in wrong_calls(name)
]


@pytest.mark.parametrize("name, args, kwargs, message", WRONG_CALLS)
def test_wrong_call_fails_before_anything_happens(name, args, kwargs, message, fake_host,
                                                 monkeypatch, capsys):
    spy_random = Recorder("random")
    spy_time = Recorder("time")
    monkeypatch.setattr(Tessaly, "random", spy_random)
    monkeypatch.setattr(Tessaly, "time", spy_time)
    state = random.getstate()

    with pytest.raises(TypeError) as excinfo:
        getattr(Tessaly, name)(*args, **kwargs)

    assert str(excinfo.value) == message
    assert type(excinfo.value) is TypeError
    assert random.getstate() == state
    assert fake_host.log == spy_random.calls == spy_time.calls == []
    assert capsys.readouterr() == ("", "")
    # Like a Python function that was never entered: no entry of its own.
    assert not any(f.name.startswith("Tessaly.") for f in traceback.extract_tb(excinfo.tb))


# -------------------------------------------------- errors and their tracebacks


class HostError(Exception):
    pass


def host_error():
    error = HostError("from the host", 42)
    error.__cause__ = ValueError("cause")
    error.__context__ = KeyError("context")
    return error


def failing(error):
    def fail(*args, **kwargs):
        raise error

    return fail


class FailingPath:
    """A path-like object whose conversion to a path fails."""

    def __init__(self, error):
        self.error = error

    def __fspath__(self):
        raise self.error


class FailingMapping:
    """A mapping on which every lookup fails."""

    def __init__(self, error):
        self.error = error

    def fail(self, *args, **kwargs):
        raise self.error

    __getitem__ = __contains__ = get = keys = __iter__ = __len__ = fail


def through_read_data_from_file(error, host, monkeypatch):
    return Tessaly.read_data_from_file, (FailingPath(error),), "__fspath__"


def through_process_data(error, host, monkeypatch):
    return Tessaly.process_data, (FailingMapping(error),), "fail"


def through_strategy(error, host, monkeypatch):
    host.rotavio.behaviour["max_bets"] = failing(error)
    args = ("casino", "table", "EUR", 1, 100, 50, 100, [(1, 2)], "to@example.org", "v1", False)
    return Tessaly.Tessaly_Strategy, args, "fail"


def through_simulator(error, host, monkeypatch):
    monkeypatch.setattr(Tessaly, "random", Recorder("random", randint=failing(error)))
    return Tessaly.Tessaly_Simulator, (1, 100, 50, 100), "fail"


def through_percentage(error, host, monkeypatch):
    monkeypatch.setattr(Tessaly, "Tessaly_Simulator", failing(error))
    return Tessaly.Tessaly_Percentage, (1, 100, 50, 100), "fail"


def through_optimal_base_unit(error, host, monkeypatch):
    host.rotavio.behaviour["get_base_units"] = failing(error)
    return Tessaly.Tessaly_Optimal_Base_Unit, ("casino", "table", "EUR", 100, 50, 100), "fail"


ERROR_ROUTES = {
    "read_data_from_file": through_read_data_from_file,
    "process_data": through_process_data,
    "Tessaly_Strategy": through_strategy,
    "Tessaly_Simulator": through_simulator,
    "Tessaly_Percentage": through_percentage,
    "Tessaly_Optimal_Base_Unit": through_optimal_base_unit,
}


@pytest.mark.parametrize("name", FUNCTIONS)
def test_error_reaches_the_caller_unchanged_with_an_entry_for_the_function(
        name, fake_host, monkeypatch):
    error = host_error()
    cause, context = error.__cause__, error.__context__
    function, args, raiser = ERROR_ROUTES[name](error, fake_host, monkeypatch)

    with pytest.raises(HostError) as excinfo:
        function(*args)

    assert excinfo.value is error
    assert error.args == ("from the host", 42)
    assert error.__cause__ is cause and error.__context__ is context
    assert error.__suppress_context__ is True
    entries = [f.name for f in traceback.extract_tb(excinfo.tb)]
    # Caller, then the function, then whatever it called down to the raiser.
    assert entries[1] == f"Tessaly.{name}" and entries[-1] == raiser
    assert [e for e in entries if e.startswith("Tessaly.")] == [f"Tessaly.{name}"]
    # The entry names no source file, so no line is printed under it.
    text = "".join(traceback.format_exception(error))
    assert f'  File "<Tessaly>", line 0, in Tessaly.{name}\n  File ' in text


@pytest.mark.parametrize(
    "name, args, missing",
    [
        ("Tessaly_Optimal_Base_Unit", ("casino", "table", "EUR", 100, 50, 100), "Rotavio"),
        ("Tessaly_Percentage", (1, 100, 50, 100), "Tessaly_Simulator"),
        ("Tessaly_Simulator", (1, 100, 50, 100), "random"),
    ],
    ids=["search without Rotavio", "estimate without Tessaly_Simulator",
         "simulator without random"],
)
def test_a_removed_global_fails_as_in_python(name, args, missing, monkeypatch, capsys):
    monkeypatch.delattr(Tessaly, missing)
    with pytest.raises(NameError) as excinfo:
        getattr(Tessaly, name)(*args)
    assert str(excinfo.value) == f"name '{missing}' is not defined"
    assert excinfo.value.name == missing


# ------------------------------------------------------------ reference counts


def fresh(value):
    """A new object equal to `value` that nothing else refers to."""
    if isinstance(value, str):
        return "".join(list(value))
    if isinstance(value, float):
        return float(repr(value))
    return value


def wrong_arity(name, args):
    return getattr(Tessaly, name), args + (fresh("extra"),), {}


def given_twice(name, args):
    return getattr(Tessaly, name), args, {PARAMETERS[name][0]: fresh("twice")}


def unknown_keyword(name, args):
    kwargs = dict(zip(PARAMETERS[name], args), bogus=fresh("bogus"))
    return getattr(Tessaly, name), (), kwargs


def failing_path(name, args, monkeypatch):
    # An exception class, so that each call raises a new error: one raised
    # again would keep collecting traceback entries and the frames in them.
    return Tessaly.read_data_from_file, (FailingPath(HostError),), {}


def host_failure(name, args, monkeypatch):
    # A plain namespace, not a Recorder: the recording would keep the arguments.
    host = types.SimpleNamespace(get_base_units=failing(HostError))
    monkeypatch.setattr(Tessaly, "Rotavio", host)
    return Tessaly.Tessaly_Optimal_Base_Unit, args, {}


SAMPLE_ARGS = {
    "read_data_from_file": ("/no/such/form_data.txt",),
    "process_data": ("not a mapping",),
    "Tessaly_Strategy": ("casino", "table", "EUR", 1.5, 100.5, 50.5, 100.5, "(1,2)",
                         "to@example.org", "v1", "no"),
    "Tessaly_Simulator": (1.5, 100.5, 50.5, 100.5),
    "Tessaly_Percentage": (1.5, 100.5, 50.5, 100.5),
    "Tessaly_Optimal_Base_Unit": ("casino", "table", "EUR", 100.5, 50.5, 100.5),
}

LEAK_CASES = [
    pytest.param(name, shape, id=f"{name}-{shape.__name__}")
    for name in FUNCTIONS
    for shape in (wrong_arity, given_twice, unknown_keyword)
] + [
    pytest.param("Tessaly_Optimal_Base_Unit", host_failure,
                 id="Tessaly_Optimal_Base_Unit-host_failure"),
    pytest.param("read_data_from_file", failing_path, id="read_data_from_file-failing_path"),
]


@pytest.mark.parametrize("name, shape", LEAK_CASES)
def test_error_paths_leak_no_references(name, shape, monkeypatch, capsys):
    args = tuple(fresh(a) for a in SAMPLE_ARGS[name])
    if shape in (host_failure, failing_path):
        function, args, kwargs = shape(name, args, monkeypatch)
    else:
        function, args, kwargs = shape(name, args)
    watched = [*args, *kwargs.values(), function, vars(Tessaly)]

    def refcounts():
        gc.collect()
        return [sys.getrefcount(obj) for obj in watched]

    def call_many():
        for _ in range(300):
            try:
                function(*args, **kwargs)
            except Exception:
                pass

    call_many()  # warm-up: first-use caches inside the interpreter
    before = refcounts()
    call_many()
    assert refcounts() == before
