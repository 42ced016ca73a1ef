"""One run of the simulator's rules played on any split list, in plain Python.

As the live run credits a win: the base stake is the count of splits times the
base unit, rounded, and a winning number that stands `counts` times in the
list pays counts times round(18 * bet_amount / splits_nb, 2).
"""

from __future__ import annotations


def play(base_unit, initial_balance, goal, max_loss, splits, randint):
    """(reached the goal, final balance, spins) of one run; `randint(0, 36)`
    draws the numbers."""
    initial_balance = round(initial_balance, 2)
    balance = last_balance = initial_balance
    max_loss = round(max_loss, 2)
    goal = round(goal, 2)
    splits_nb = len(splits)
    base_stake = round(splits_nb * base_unit, 2)
    bet_amount = base_stake
    winning_numbers = [number for split in splits for number in split]
    spins = 0
    while balance - bet_amount >= initial_balance - max_loss and balance < initial_balance + goal:
        balance = round(balance - round(bet_amount, 2), 2)
        result = randint(0, 36)
        spins += 1
        if result in winning_numbers:
            counts = winning_numbers.count(result)
            balance = round(balance + counts * round((18 * bet_amount) / splits_nb, 2), 2)
            if balance >= round(last_balance, 2):
                last_balance = round(balance, 2)
                bet_amount = base_stake
        else:
            bet_amount = bet_amount + base_stake
    return balance >= initial_balance + goal, balance, spins
