"""The whole chain of one run, built from the rules in plain Python and solved
as one linear system.

Independent of the package's method: the states are the simulator's own
values (balance, last_balance, bet_amount) reached from the start by its own
operations on Python numbers, with no cents, grid or excursions.  `solve`
solves the system with numpy (floats); `solve_exactly` with Fractions.
"""

from __future__ import annotations

from collections import Counter
from dataclasses import dataclass
from fractions import Fraction

from models.simulation_rules import SPLITS


@dataclass
class RunChain:
    start: tuple
    # transient state -> [(probability numerator out of 37, next state)]
    moves: dict
    # absorbing state -> (reached the goal, final balance)
    ends: dict


def build(base_unit, initial_balance, goal, max_loss, splits=SPLITS, limit=20000,
          tested_stake=lambda bet_amount: bet_amount, table_limit=None, within_balance=False):
    """The reachable states and their moves.  `tested_stake` is what the loop
    test subtracts from the balance: the unrounded bet_amount by the rules.
    With `table_limit`, the loop test also asks, as the live run does, that
    the stake per split round(bet_amount / splits_nb, 2) be at most it.  With
    `within_balance`, that the balance hold the stake: balance - bet_amount
    >= 0, the loss limit's test with the balance as the limit."""
    initial_balance = round(initial_balance, 2)
    max_loss = round(max_loss, 2)
    goal = round(goal, 2)
    splits_nb = len(splits)
    winning_numbers = [number for split in splits for number in split]
    base_stake = round(splits_nb * base_unit, 2)
    per_number = Counter(winning_numbers)
    pockets = Counter(per_number[number] for number in range(37))  # counts -> numbers

    def going(balance, bet_amount):
        return (balance - tested_stake(bet_amount) >= initial_balance - max_loss
                and balance < initial_balance + goal
                and (not within_balance or balance - tested_stake(bet_amount) >= 0)
                and (table_limit is None or round(bet_amount / splits_nb, 2) <= table_limit))

    start = (initial_balance, initial_balance, base_stake)
    moves, ends, todo = {}, {}, [start]
    while todo:
        state = todo.pop()
        if state in moves or state in ends:
            continue
        balance, last_balance, bet_amount = state
        if not going(balance, bet_amount):
            ends[state] = (balance >= initial_balance + goal, balance)
            continue
        if len(moves) >= limit:
            raise AssertionError("chain too large for the model")
        after_stake = round(balance - round(bet_amount, 2), 2)
        out = []
        for counts, numbers in pockets.items():
            if counts == 0:
                after = (after_stake, last_balance, bet_amount + base_stake)
            else:
                split_return = round((18 * bet_amount) / splits_nb, 2)
                won = round(after_stake + counts * split_return, 2)
                if won >= round(last_balance, 2):
                    after = (won, round(won, 2), base_stake)
                else:
                    after = (won, last_balance, bet_amount)
            out.append((numbers, after))
            todo.append(after)
        moves[state] = out
    return RunChain(start, moves, ends)


def solve(chain):
    """(goal chance, expected end balance, expected spins) from the start."""
    import numpy as np

    if chain.start in chain.ends:
        reached, balance = chain.ends[chain.start]
        return float(reached), float(balance), 0.0
    index = {state: i for i, state in enumerate(chain.moves)}
    size = len(index)
    matrix = np.eye(size)
    rhs = np.zeros((size, 3))  # goal, balance, spins
    for state, out in chain.moves.items():
        i = index[state]
        rhs[i, 2] = 1.0
        for numbers, after in out:
            p = numbers / 37
            if after in index:
                matrix[i, index[after]] -= p
            else:
                reached, balance = chain.ends[after]
                rhs[i, 0] += p * reached
                rhs[i, 1] += p * balance
    x = np.linalg.solve(matrix, rhs)
    goal, balance, spins = x[index[chain.start]]
    return float(goal), float(balance), float(spins)


def solve_exactly(chain):
    """The goal chance from the start as a Fraction (Gauss-Jordan elimination)."""
    if chain.start in chain.ends:
        return Fraction(int(chain.ends[chain.start][0]))
    states = list(chain.moves)
    index = {state: i for i, state in enumerate(states)}
    rows = []
    for state in states:
        row = {index[state]: Fraction(1)}
        value = Fraction(0)
        for numbers, after in chain.moves[state]:
            p = Fraction(numbers, 37)
            if after in index:
                row[index[after]] = row.get(index[after], Fraction(0)) - p
            elif chain.ends[after][0]:
                value += p
        rows.append([row, value])
    for i in range(len(rows)):
        pivot_row, pivot_value = rows[i]
        pivot = pivot_row[i]
        for j, (row, value) in enumerate(rows):
            if j == i or i not in row:
                continue
            factor = row.pop(i) / pivot
            for col, entry in pivot_row.items():
                if col != i:
                    row[col] = row.get(col, Fraction(0)) - factor * entry
            rows[j][1] = value - factor * pivot_value
    start = index[chain.start]
    return rows[start][1] / rows[start][0][start]
