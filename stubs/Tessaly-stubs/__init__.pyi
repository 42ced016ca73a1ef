"""Tessaly split-bet strategy engine."""

import ast as ast
import json as json
import os as os
from collections.abc import Mapping, Sequence
from datetime import datetime as datetime
from decimal import Decimal
from fractions import Fraction
from types import ModuleType
from typing import Any, Literal, Protocol, TypeAlias

from _typeshed import FileDescriptorOrPath

# Amounts as the engine takes them: ints and floats on the fast paths, any
# other number type through the interpreter's own arithmetic.
_Number: TypeAlias = int | float | Decimal | Fraction
# The live run's split list: pairs of numbers, as process_data's text parses.
_Split: TypeAlias = Sequence[int | float]

Rotavio: ModuleType
Pulse_Chart: ModuleType

# What the engine uses of its bindings `time` and `random`, the standard
# modules at import.  Typed by what it calls, so that a host may put a stand-in
# in their place (`Tessaly.time = clock`) and still type-check; the modules
# themselves fit.
class _Clock(Protocol):
    def time(self) -> float: ...
    def sleep(self, secs: float, /) -> None: ...

class _Draws(Protocol):
    def randint(self, a: int, b: int, /) -> int: ...

time: _Clock
random: _Draws

def read_data_from_file(file_path: FileDescriptorOrPath) -> Any:
    """The parsed JSON of the form data file, or None for an empty file."""

def process_data(data: Mapping[str, Any]) -> Any:
    """The form data's member "Tessaly" (the split-list text), or None."""

def Tessaly_Strategy(
    casino: object,
    table: object,
    currency: object,
    base_unit: _Number,
    initial_balance: _Number,
    goal: _Number,
    max_loss: _Number,
    number: _Number | Sequence[_Split],
    to_addr: str,
    version: object,
    liveStats: object,
) -> None:
    """One live run; `number` 0 takes the splits from the form data."""

def Tessaly_Simulator(
    base_unit: _Number, initial_balance: _Number, goal: _Number, max_loss: _Number
) -> Literal["yes", "no"]:
    """One simulated run: "yes" when it reaches the goal."""

def Tessaly_Percentage(
    base_unit: _Number, initial_balance: _Number, goal: _Number, max_loss: _Number
) -> float:
    """Percent of 10000 simulated runs that reach the goal."""

def Tessaly_Optimal_Base_Unit(
    casino: object,
    table: object,
    currency: object,
    initial_balance: _Number,
    goal: _Number,
    max_loss: _Number,
) -> tuple[_Number, float]:
    """(unit, percent): the host's candidate with the best estimate."""
