"""Substitutes the engine tests bind in place of `random` and `Rotavio`."""

from __future__ import annotations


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


class RecordingHost:
    """A `Rotavio` offering fixed candidate base units, recording the calls."""

    def __init__(self, base_units):
        self.base_units = base_units
        self.calls = []

    def get_base_units(self, casino, table, currency):
        self.calls.append(("get_base_units", casino, table, currency))
        return self.base_units


def outcome(function, *args):
    """The result of a call, or the type and text of the error it raised."""
    try:
        return ("result", function(*args))
    except Exception as error:  # compared, never swallowed
        return ("error", type(error), str(error))
