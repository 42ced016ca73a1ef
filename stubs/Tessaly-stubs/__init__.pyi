"""Tessaly split-bet strategy engine."""

import ast as ast
import json as json
import os as os
import random as random
import time as time
from datetime import datetime as datetime
from types import ModuleType
from typing import Any, Literal

Rotavio: ModuleType
Pulse_Chart: ModuleType

def read_data_from_file(file_path: Any) -> Any: ...
def process_data(data: Any) -> Any: ...
def Tessaly_Strategy(
    casino: Any,
    table: Any,
    currency: Any,
    base_unit: Any,
    initial_balance: Any,
    goal: Any,
    max_loss: Any,
    number: Any,
    to_addr: Any,
    version: Any,
    liveStats: Any,
) -> None: ...
def Tessaly_Simulator(
    base_unit: Any, initial_balance: Any, goal: Any, max_loss: Any
) -> Literal["yes", "no"]: ...
def Tessaly_Percentage(base_unit: Any, initial_balance: Any, goal: Any, max_loss: Any) -> float: ...
def Tessaly_Optimal_Base_Unit(
    casino: Any, table: Any, currency: Any, initial_balance: Any, goal: Any, max_loss: Any
) -> tuple[Any, float]: ...
