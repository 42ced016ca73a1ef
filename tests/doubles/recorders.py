"""Recording stand-ins for the host's modules `Rotavio` and `Pulse_Chart`.

Bind them into Tessaly (`monkeypatch.setattr(Tessaly, "Rotavio", rotavio)`)
and every call the engine makes on them is recorded, in order, in one shared
list of `Call`s:

    log = []
    rotavio = Recorder("Rotavio", log, max_bets=[0, 500], can_I_bet=True)
    pulse_chart = pulse_chart_recorder(log)
    ...
    assert log[0] == Call("max_bets", ("casino", "table"))

What an operation does is given per name: a callable is called with the
operation's arguments and its result returned; an exception (class or
instance) is raised; any other value is returned as it is.  Operations not
given return None.  Arguments are recorded as passed, by reference (a list
the engine keeps growing shows its latest state); a behaviour callable can
take a copy when the state at the time of the call matters.  Calls on a chart
object are recorded as "PulseChart"
(the construction), "update_graph", "keep_alive" and "run".
"""

from __future__ import annotations

import types
from typing import Any, NamedTuple


class Call(NamedTuple):
    name: str
    args: tuple = ()
    kwargs: dict = {}  # noqa: RUF012 - only ever compared, never changed


def _perform(behaviour: Any, args: tuple, kwargs: dict) -> Any:
    if isinstance(behaviour, BaseException) or (
        isinstance(behaviour, type) and issubclass(behaviour, BaseException)
    ):
        raise behaviour
    if callable(behaviour):
        return behaviour(*args, **kwargs)
    return behaviour


class Recorder(types.ModuleType):
    """A module whose every attribute is an operation that records its calls."""

    def __init__(self, name: str = "Rotavio", log: list[Call] | None = None, **behaviour: Any):
        super().__init__(name)
        self.calls: list[Call] = [] if log is None else log
        self.behaviour: dict[str, Any] = behaviour

    def __getattr__(self, op: str) -> Any:
        if op.startswith("__"):
            raise AttributeError(op)

        def operation(*args: Any, **kwargs: Any) -> Any:
            self.calls.append(Call(op, args, kwargs))
            return _perform(self.behaviour.get(op), args, kwargs)

        operation.__name__ = operation.__qualname__ = op
        return operation

    def names(self) -> list[str]:
        """The names of the recorded calls, in order."""
        return [call.name for call in self.calls]


def pulse_chart_recorder(log: list[Call] | None = None, **behaviour: Any) -> Recorder:
    """A `Pulse_Chart` module whose class `PulseChart` records its construction
    and its method calls in the module's log; `charts` lists the objects made.
    `behaviour` may give "PulseChart" (the construction) and the methods."""
    module = Recorder("Pulse_Chart", log, **behaviour)
    module.charts = []

    class PulseChart:
        def __init__(self, *args: Any, **kwargs: Any):
            module.calls.append(Call("PulseChart", args, kwargs))
            _perform(module.behaviour.get("PulseChart"), args, kwargs)
            module.charts.append(self)

        def _record(self, op: str, args: tuple, kwargs: dict) -> Any:
            module.calls.append(Call(op, args, kwargs))
            return _perform(module.behaviour.get(op), args, kwargs)

        def update_graph(self, *args: Any, **kwargs: Any) -> Any:
            return self._record("update_graph", args, kwargs)

        def keep_alive(self, *args: Any, **kwargs: Any) -> Any:
            return self._record("keep_alive", args, kwargs)

        def run(self, *args: Any, **kwargs: Any) -> Any:
            return self._record("run", args, kwargs)

    module.PulseChart = PulseChart
    return module
