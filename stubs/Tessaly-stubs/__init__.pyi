"""Tessaly split-bet strategy engine."""

import ast as ast
import json as json
import os as os
import random as random
import time as time
from collections.abc import Mapping, Sequence
from datetime import datetime as datetime
from decimal import Decimal
from fractions import Fraction
from types import ModuleType
from typing import Any, Literal, TypeAlias

from _typeshed import FileDescriptorOrPath

# Amounts as the engine takes them: ints and floats on the fast paths, any
# other number type through the interpreter's own arithmetic.
_Number: TypeAlias = int | float | Decimal | Fraction
# The live run's split list: pairs of numbers, as process_data's text parses.
_Split: TypeAlias = Sequence[int | float]

Rotavio: ModuleType
Pulse_Chart: ModuleType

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
