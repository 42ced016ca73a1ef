"""The Python-facing layer of the extension modules, driven through the
test-only module `pyutil_probe` (tests/pyutil/), with Python callables in
place of the work the modules do around it."""

from __future__ import annotations

import operator
import sys
import traceback

import pytest

from probes import import_probe

pyutil_probe = import_probe("pyutil_probe")


class CleanupFailed(OSError):
    pass


def failing_cleanup(calls):
    def cleanup():
        calls.append("cleanup")
        raise CleanupFailed("clean-up failed too")

    return cleanup


def quiet_cleanup(calls):
    def cleanup():
        calls.append("cleanup")
        # Python code runs normally here: no exception is pending meanwhile.
        try:
            raise KeyError("inside")
        except KeyError:
            pass

    return cleanup


@pytest.mark.parametrize("make_cleanup", [failing_cleanup, quiet_cleanup],
                         ids=["cleanup-raises", "cleanup-succeeds"])
def test_the_first_error_survives_the_cleanup_unchanged(make_cleanup):
    calls = []
    error = ValueError("the first error")
    with pytest.raises(ValueError) as raised:
        pyutil_probe.keep_error(error, make_cleanup(calls))
    assert raised.value is error
    assert raised.value.__context__ is None
    assert calls == ["cleanup"]


@pytest.mark.parametrize("make_cleanup", [failing_cleanup, quiet_cleanup],
                         ids=["cleanup-raises", "cleanup-succeeds"])
def test_no_error_before_the_cleanup_leaves_none_after_it(make_cleanup):
    calls = []
    assert pyutil_probe.keep_error(None, make_cleanup(calls)) is None
    assert calls == ["cleanup"]


def test_a_taken_error_becomes_the_context_of_the_cleanups_error():
    error = ValueError("the first error")
    with pytest.raises(CleanupFailed) as raised:
        pyutil_probe.error_as_context(error, failing_cleanup([]))
    assert raised.value.__context__ is error


def test_a_taken_error_is_restored_when_the_cleanup_succeeds():
    error = ValueError("the first error")
    with pytest.raises(ValueError) as raised:
        pyutil_probe.error_as_context(error, quiet_cleanup([]))
    assert raised.value is error


@pytest.mark.parametrize("args, kwargs", [
    pytest.param((2, 3, operator.sub), {}, id="positional"),
    pytest.param((), {"c": operator.sub, "b": 3, "a": 2}, id="keywords"),
    pytest.param((2,), {"c": operator.sub, "b": 3}, id="mixed"),
])
def test_arguments_reach_the_body_in_order(args, kwargs):
    assert pyutil_probe.call_with(*args, **kwargs) == -1


# CPython's own parser words these, under the function's name.
@pytest.mark.parametrize("args, kwargs, message", [
    pytest.param((1, 2), {}, "call_with() missing required argument 'c' (pos 3)",
                 id="missing"),
    pytest.param((1, 2, 3, 4), {}, "call_with() takes at most 3 arguments (4 given)",
                 id="too-many"),
    pytest.param((), {"a": 1, "b": 2, "c": 3, "d": 4},
                 "call_with() takes at most 3 keyword arguments (4 given)", id="too-many-keywords"),
])
def test_a_wrong_call_gets_the_interpreters_type_error(args, kwargs, message):
    with pytest.raises(TypeError) as raised:
        pyutil_probe.call_with(*args, **kwargs)
    assert str(raised.value) == message
    assert traceback.extract_tb(raised.tb)[-1].name != "pyutil_probe.call_with"


def test_an_error_from_the_body_gains_the_functions_traceback_entry():
    def fails(a, b):
        raise LookupError(a, b)

    with pytest.raises(LookupError) as raised:
        pyutil_probe.call_with(1, 2, fails)
    assert raised.value.args == (1, 2)
    entries = [(entry.filename, entry.name) for entry in traceback.extract_tb(raised.tb)]
    assert entries[-2:] == [("<pyutil_probe>", "pyutil_probe.call_with"),
                            (__file__, "fails")]


def test_the_arguments_are_held_while_the_body_runs():
    # The body drops the caller's last reference to an argument: the call
    # itself still holds one.
    box = [object()]
    before = sys.getrefcount(box[0])

    def drop(a, b):
        box.clear()
        return sys.getrefcount(a)

    assert pyutil_probe.call_with(box[0], None, drop) >= before


def test_refs_neither_leak_nor_free_too_early():
    obj = object()
    before = sys.getrefcount(obj)
    for _ in range(100):
        assert pyutil_probe.refs(obj) is obj
    assert sys.getrefcount(obj) == before


@pytest.mark.parametrize("status, error, message", [
    pytest.param("no_memory", MemoryError, "", id="no-memory"),
    pytest.param("cancelled", RuntimeError, "the work was cancelled", id="cancelled"),
    pytest.param("python_error", SystemError, "native error reported without an exception",
                 id="error-without-exception"),
    pytest.param("ok", SystemError, "no error to raise", id="ok-is-no-error"),
    pytest.param("not_applicable", SystemError, "no error to raise", id="not-applicable"),
])
def test_each_failed_status_raises_its_exception(status, error, message):
    with pytest.raises(error) as raised:
        pyutil_probe.raise_status(status, "the work was cancelled")
    assert type(raised.value) is error
    assert str(raised.value) == message


@pytest.mark.parametrize("status, failed", [
    ("ok", False), ("not_applicable", False),
    ("python_error", True), ("cancelled", True), ("no_memory", True),
])
def test_only_errors_count_as_failures(status, failed):
    assert pyutil_probe.failed(status) is failed


def test_a_failing_cleanup_with_no_error_before_it_raises_its_own():
    with pytest.raises(CleanupFailed) as raised:
        pyutil_probe.error_as_context(None, failing_cleanup([]))
    assert raised.value.__context__ is None
    assert pyutil_probe.error_as_context(None, quiet_cleanup([])) is None


@pytest.mark.parametrize("args, kwargs, result", [
    pytest.param(("a",), {}, ("a", 3, "x"), id="defaults"),
    pytest.param(("a",), {"label": "y", "count": 5}, ("a", 5, "y"), id="keywords"),
])
def test_typed_arguments_are_converted_by_the_parser(args, kwargs, result):
    assert pyutil_probe.typed(*args, **kwargs) == result


@pytest.mark.parametrize("args, kwargs, message", [
    pytest.param((), {"first": 1}, "typed() takes exactly 1 positional argument (0 given)",
                 id="positional-only-by-keyword"),
    pytest.param(("a", 5), {}, "typed() takes at most 1 positional argument (2 given)",
                 id="keyword-only-by-position"),
    pytest.param(("a",), {"count": "5"}, "'str' object cannot be interpreted as an integer",
                 id="wrong-type"),
])
def test_typed_arguments_refuse_a_wrong_call_as_the_parser_words_it(args, kwargs, message):
    with pytest.raises(TypeError) as raised:
        pyutil_probe.typed(*args, **kwargs)
    assert str(raised.value) == message


def test_a_function_without_parameters_refuses_arguments():
    with pytest.raises(TypeError, match="state_marker"):
        pyutil_probe.state_marker(1)


def test_the_modules_state_is_seen_by_the_garbage_collector():
    # The state holds an object made at set-up; the collector reaches it
    # through the module, so a cycle through the state can be collected.
    import gc

    assert any(obj is pyutil_probe.state_marker() for obj in gc.get_referents(pyutil_probe))
