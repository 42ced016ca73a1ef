"""The simulator, the estimate and the base-unit search as plainly written in
Python: what a user would write from the rules, without the engine's refusal
of runs that could never end.  The benchmark times the engine against this.
"""

import random

import Rotavio

SPLITS = [(1, 2), (3, 6), (4, 5), (7, 8), (9, 12), (10, 11), (13, 14), (15, 18),
          (16, 17), (19, 20), (21, 24), (22, 23), (25, 26)]


def Tessaly_Simulator(base_unit, initial_balance, goal, max_loss):
    initial_balance = round(initial_balance, 2)
    balance = initial_balance
    last_balance = initial_balance
    max_loss = round(max_loss, 2)
    goal = round(goal, 2)
    splits_nb = len(SPLITS)
    base_stake = round(splits_nb * base_unit, 2)
    bet_amount = base_stake
    winning_numbers = [number for split in SPLITS for number in split]
    while balance - bet_amount >= initial_balance - max_loss and balance < initial_balance + goal:
        balance = round(balance - round(bet_amount, 2), 2)
        result = random.randint(0, 36)
        if result in winning_numbers:
            counts = winning_numbers.count(result)
            split_return = round((18 * bet_amount) / splits_nb, 2)
            balance = round(balance + counts * split_return, 2)
            if balance >= round(last_balance, 2):
                last_balance = round(balance, 2)
                bet_amount = base_stake
        else:
            bet_amount = bet_amount + base_stake
    if balance >= initial_balance + goal:
        return "yes"
    return "no"


def estimate(base_unit, initial_balance, goal, max_loss):
    result = 0
    repetition = 10000
    for _ in range(repetition):
        if Tessaly_Simulator(base_unit, initial_balance, goal, max_loss) == "yes":
            result += 1
    return result * 100 / repetition


def Tessaly_Percentage(base_unit, initial_balance, goal, max_loss):
    print("Please wait while calculating the probability ...")
    return estimate(base_unit, initial_balance, goal, max_loss)


def Tessaly_Optimal_Base_Unit(casino, table, currency, initial_balance, goal, max_loss):
    print("Please wait while calculating the optimal base unit ...")
    percentages = []
    base_units = Rotavio.get_base_units(casino, table, currency)
    for base_unit in base_units:
        if base_unit <= goal and base_unit <= initial_balance and base_unit <= max_loss:
            percentages.append(estimate(base_unit, initial_balance, goal, max_loss))
        else:
            percentages.append(0.0)
    max_percentage = max(percentages)
    index = percentages.index(max_percentage)
    return (base_units[index], max_percentage)
