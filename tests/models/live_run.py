"""Pure-Python model of a live run, the oracle for the engine's call traces.

`strategy(ns, ...)` plays the run against the host objects found on `ns`
(`Rotavio`, `time`, `datetime`, `Pulse_Chart`), looked up at each use like the
engine's module globals.  The split list is given directly (not 0).
"""

from __future__ import annotations

SUPPORT_EMAIL = "support@tessaly.example"  # the build's default sender address


def check_splits(splits):
    for position, split in enumerate(splits, start=1):
        if not isinstance(split, (tuple, list)):
            raise TypeError(f"split {position} is not a group: {split!r}")
        if len(split) != 2:
            raise ValueError(f"split {position} does not hold two numbers: {split!r}")
        for number in split:
            if isinstance(number, bool) or not isinstance(number, (int, float)):
                raise TypeError(f"split {position} holds a non-number: {split!r}")


def outcome(balance, bet_amount, initial_balance, goal, max_loss):
    if balance >= initial_balance + goal:
        return "Won"
    if balance - bet_amount < initial_balance - max_loss and balance != initial_balance:
        return "Lost"
    if balance == initial_balance:
        return "Tied"
    return "Table Limit"


def strategy(ns, casino, table, currency, base_unit, initial_balance, goal, max_loss,
             number, to_addr, version, liveStats, sender=SUPPORT_EMAIL):
    assert number != 0, "the model takes the split list directly"
    splits = number
    start_time = ns.time.time()
    repeat = just_lost = False
    initial_balance = round(initial_balance, 2)
    balance = last_balance = initial_balance
    max_loss = round(max_loss, 2)
    goal = round(goal, 2)
    spin, spins, balances = 1, [], []
    max_bets = ns.Rotavio.max_bets(casino, table)
    max_split = max_bets[1]
    splits_nb = len(splits)
    base_stake = bet_amount = round(splits_nb * base_unit, 2)
    check_splits(splits)
    winning_numbers = [n for split in splits for n in split]
    if base_stake == 0 and splits_nb > 0 and goal > 0 and max_loss >= 0:
        raise ValueError("the base stake is 0: the run could never end")
    chart = None
    if liveStats:
        chart = ns.Pulse_Chart.PulseChart("Live Stats", "Tessaly", "assets/Rotavio_logo.ico",
                                          initial_balance)
        chart.update_graph("Tessaly", [0], [initial_balance], 0)
        chart.keep_alive()

    while (balance - bet_amount >= initial_balance - max_loss
           and balance < initial_balance + goal
           and round(bet_amount / splits_nb, 2) <= max_split):
        if not ns.Rotavio.can_I_bet(casino, table):
            continue  # nothing placed: nothing booked, nothing read
        spins.append(spin - 1)
        balances.append(balance)
        if liveStats:
            chart.update_graph("Tessaly", spins, balances, round(bet_amount, 2))
            chart.keep_alive()
        if repeat:
            ns.Rotavio.click_at_repeat(casino, table, initial_balance, version)
            ns.time.sleep(0.5)
        else:
            if just_lost:
                ns.Rotavio.click_at_repeat(casino, table, initial_balance, version)
                ns.time.sleep(0.3)
            for n, m in splits:
                unit_counts_dict = ns.Rotavio.find_best_combination(
                    casino, table, currency, round(base_unit, 2), version)
                for base_unit_0, count in unit_counts_dict.items():
                    ns.Rotavio.click_at_base_unit(casino, table, currency, base_unit_0,
                                                  balance, initial_balance, version)
                    for _click in range(count):
                        ns.Rotavio.click_on_cheval(casino, table, n, m)
                        ns.time.sleep(0.05)
        balance = round(balance - round(bet_amount, 2), 2)
        if not ns.Rotavio.bet_time_closed(casino, table):
            continue
        ns.time.sleep(0.2)
        if not ns.Rotavio.can_I_bet(casino, table):
            continue
        spin += 1
        result = ns.Rotavio.result_check(casino, table, 1)
        if result in winning_numbers:
            just_lost = False
            counts = winning_numbers.count(result)
            balance = round(balance + counts * round(18 * bet_amount / splits_nb, 2), 2)
            if balance >= round(last_balance, 2):
                last_balance = round(balance, 2)
                repeat = bet_amount == base_stake
                bet_amount = base_stake
            else:
                repeat = True
        else:
            bet_amount = bet_amount + base_stake
            just_lost = True
            repeat = False

    spins.append(spin - 1)
    balances.append(balance)
    if liveStats:
        chart.update_graph("Tessaly", spins, balances, 0)
        chart.keep_alive()
    result = outcome(balance, bet_amount, initial_balance, goal, max_loss)
    end_time = ns.time.time()
    total_time = ns.Rotavio.format_time(int(end_time - start_time))
    formatted_date = ns.datetime.now().strftime("%d/%m/%Y")
    ns.Rotavio.save_balance(spins)
    ns.Rotavio.save_balance(balances)
    ns.Rotavio.save_data([formatted_date, casino, "Tessaly", base_unit, initial_balance, goal,
                          balance, result, total_time])
    ns.Rotavio.send_email(casino, table, to_addr, result, currency, base_unit, initial_balance,
                          balance, goal, total_time, "Tessaly", from_addr=sender)
    if liveStats:
        chart.run()
