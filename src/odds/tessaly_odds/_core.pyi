"""The C++ core of tessaly_odds: the run as a finite absorbing Markov chain."""

from collections.abc import Callable, Sequence

def work_size(base_unit: int | float, initial_balance: int | float, goal: int | float,
              max_loss: int | float, n_splits: int, pockets: Sequence[int], /) -> int:
    """Size of the exact computation, in the units of the budget."""

def solve(base_units: Sequence[int | float], initial_balance: int | float, goal: int | float,
          max_loss: int | float, n_splits: int, pockets: Sequence[int],
          progress: Callable[[float], object] | None, /
          ) -> list[tuple[float, float, float, float]]:
    """(goal chance, loss-limit chance, expected end balance, expected spins)
    per base unit, the chances as fractions of 1."""
