"""The C++ core of tessaly_odds: the run as a finite absorbing Markov chain."""

from collections.abc import Callable, Sequence

def work_size(base_unit: int | float, initial_balance: int | float, goal: int | float,
              max_loss: int | float, n_splits: int, pockets: Sequence[int],
              table_limit: float = ..., /) -> int:
    """Size of the exact computation, in the units of the budget."""

def work_plan(base_unit: int | float, initial_balance: int | float, goal: int | float,
              max_loss: int | float, n_splits: int, pockets: Sequence[int], threads: int, /,
              ) -> tuple[int, int]:
    """(work size, threads the computation would run on, of up to
    ``threads``; 0: one per core)."""

MAX_SPLITS: int
# The instruction set of the mass kernel that variant "best" runs here
# (for example "avx2"; "scalar" without a vector kernel).
KERNEL: str

def solve(base_units: Sequence[int | float], initial_balance: int | float, goal: int | float,
          max_loss: int | float, n_splits: int, pockets: Sequence[int],
          progress: Callable[[float], object] | None, /, *, threads: int = 0,
          tolerance: float = 0.0, variant: str = "best",
          size_check: Callable[[int, int], object] | None = None,
          table_limit: float = ...,
          ) -> list[tuple[float, float, float, float, float, float, float]]:
    """(goal chance, loss-limit chance, expected end balance, expected spins,
    chance left out by the tolerance, bound on the balance, bound on the
    spins) per base unit, the chances as fractions of 1.  ``size_check``,
    when given, is called with the work size (as work_size gives it) and the
    threads the computation would run on before any work; an exception it
    raises ends the call.  ``table_limit`` is the table's largest stake per
    split (inf: none): the run stops before a spin whose stake per split is
    above it."""
