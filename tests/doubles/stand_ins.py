"""Substitutes the engine tests bind in place of `random` and `Rotavio`."""

from __future__ import annotations

from doubles.recorders import Recorder


class ScriptedRandom:
    """A `random` whose randint returns the scripted numbers, in order."""

    def __init__(self, numbers):
        self.numbers = list(numbers)
        self.calls = []

    def randint(self, a, b):
        self.calls.append((a, b))
        if not self.numbers:
            raise AssertionError("more spins than scripted")
        return self.numbers.pop(0)


def candidate_host(base_units):
    """A `Rotavio` offering fixed candidate base units; `calls` records its calls."""
    return Recorder("Rotavio", get_base_units=base_units)


def bind_on_engine_and_rules(monkeypatch, name, make):
    """Binds `name` to a fresh `make()` in Tessaly and another in the Python
    rules, so that both meet the same substitute; returns (engine's, rules')."""
    import Tessaly
    from models import simulation_rules

    engine, model = make(), make()
    monkeypatch.setattr(Tessaly, name, engine)
    monkeypatch.setattr(simulation_rules, name, model)
    return engine, model


def outcome(function, *args):
    """The result of a call, or the type and text of the error it raised."""
    try:
        return ("result", function(*args))
    except Exception as error:  # compared, never swallowed
        return ("error", type(error), str(error))
