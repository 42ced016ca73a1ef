"""Stand-in for the Rotavio host application, for dry runs of Tessaly.

It runs a virtual roulette table behind the host operations the engine calls:
a seeded wheel; betting windows that open, close, and show a result before
the next one opens; greedy chip combinations from a configurable chip set;
chips actually placed on each split (the last round's bets kept for the
repeat button); stake limits; and the table's own account of the money
staked and paid, kept in cents.  Records go to an output folder: the chart
lists and summary rows as CSV, the result mail as an .eml file in an outbox.
No screen, casino or mail server is involved.

Time runs on the table's clock: a virtual clock by default (every wait moves
it on at once, so a run takes seconds), or the real one.  The engine's own
pauses must use the same clock; `open_table` returns the table, whose
`clock` has the `time()` and `sleep()` the engine's `time` binding needs.
"""

from __future__ import annotations

import csv
import random
import time as _time
from dataclasses import dataclass
from email.message import EmailMessage
from pathlib import Path

SUMMARY_HEADER = ["date", "casino", "strategy", "base_unit", "initial_balance", "goal",
                  "balance", "result", "total_time"]


class VirtualClock:
    """A wall clock that sleeping moves on at once."""

    def __init__(self, start: float | None = None):
        self.now = _time.time() if start is None else start

    def time(self) -> float:
        return self.now

    def sleep(self, seconds: float) -> None:
        if seconds < 0:
            raise ValueError("sleep length must be non-negative")
        self.now += seconds


@dataclass
class TableSettings:
    seed: int = 7
    initial_balance: float = 100
    chips: tuple = (100, 25, 5, 2, 1, 0.5, 0.2, 0.1)
    min_split: float = 0.1
    max_split: float = 50
    max_table: float = 1000
    betting_seconds: float = 15.0   # a betting window stays open this long
    spin_seconds: float = 10.0      # closed: the ball spins, then the result shows
    time_to_place: float = 3.0      # "can I bet" is no when less than this is left
    look_seconds: float = 0.3       # one look at the table
    click_seconds: float = 0.02     # one click
    read_seconds: tuple = (0.5, 2.0)  # reading the winning number off the screen
    slow_read_chance: float = 0.05  # now and then the screen is slow to read ...
    slow_read_seconds: float = 13.5  # ... and a betting window is nearly over
    wait_limit: float = 60.0        # the longest the host waits for the table
    out_dir: str = "demo/out"
    real_time: bool = False
    on_spin: object = None          # called with each round played


@dataclass
class Round:
    number: int
    winning: int
    staked_cents: int
    paid_cents: int
    balance_cents: int


def cents(amount) -> int:
    return round(amount * 100)


def is_split(n, m) -> bool:
    """Whether n and m are neighbours on the betting layout (a cheval)."""
    low, high = sorted((n, m))
    if low == 0:
        return high in (1, 2, 3)
    if not 1 <= low < high <= 36:
        return False
    return high - low == 3 or (high - low == 1 and low % 3 != 0)


class Table:
    def __init__(self, settings: TableSettings):
        self.settings = settings
        self.clock = _time if settings.real_time else VirtualClock()
        self._wheel = random.Random(settings.seed)
        self._host = random.Random(settings.seed + 1)  # the host's own timing
        self._chip_cents = sorted((cents(c) for c in settings.chips), reverse=True)
        self.balance_cents = cents(settings.initial_balance)
        self.staked_cents = 0
        self.paid_cents = 0
        self.rounds: list[Round] = []
        self.refused: list[str] = []
        self.bets: dict[tuple, int] = {}
        self.previous_bets: dict[tuple, int] = {}
        self.selected_chip = None
        self.last_number = None
        self.window_opened = self.clock.time()
        self.round_number = 1
        self.out_dir = Path(settings.out_dir)
        self.chart_lists: list[list] = []
        self.summary_rows: list[list] = []
        self.mails: list[Path] = []

    # ------------------------------------------------------------- the wheel
    @property
    def window_closes(self) -> float:
        return self.window_opened + self.settings.betting_seconds

    @property
    def result_shows(self) -> float:
        return self.window_closes + self.settings.spin_seconds

    def advance(self) -> None:
        """Plays every round whose result time has passed."""
        while self.clock.time() >= self.result_shows:
            self._resolve(self.result_shows)

    def _resolve(self, at: float) -> None:
        number = self._wheel.randint(0, 36)
        staked = sum(self.bets.values())
        paid = sum(18 * stake for split, stake in self.bets.items() if number in split)
        self.paid_cents += paid
        self.balance_cents += paid
        self.last_number = number
        played = Round(self.round_number, number, staked, paid, self.balance_cents)
        if self.bets:
            self.previous_bets = dict(self.bets)
            self.rounds.append(played)
        if self.settings.on_spin:
            self.settings.on_spin(played)
        self.bets = {}
        self.round_number += 1
        self.window_opened = at

    def is_open(self) -> bool:
        self.advance()
        return self.clock.time() < self.window_closes

    def time_left(self) -> float:
        return self.window_closes - self.clock.time()

    def wait(self, seconds: float) -> None:
        self.clock.sleep(seconds)
        self.advance()

    # ------------------------------------------------------------- betting
    def _refuse(self, why: str) -> None:
        self.refused.append(f"round {self.round_number}: {why}")

    def place(self, split: tuple, stake: int) -> bool:
        """Puts `stake` cents on `split` if the table takes it now."""
        if not self.is_open():
            self._refuse(f"betting closed, {stake / 100:.2f} on {split} not taken")
            return False
        if self.bets.get(split, 0) + stake > cents(self.settings.max_split):
            self._refuse(f"split limit, {stake / 100:.2f} on {split} not taken")
            return False
        if sum(self.bets.values()) + stake > cents(self.settings.max_table):
            self._refuse(f"table limit, {stake / 100:.2f} on {split} not taken")
            return False
        if stake > self.balance_cents:
            self._refuse(f"not enough money for {stake / 100:.2f} on {split}")
            return False
        self.bets[split] = self.bets.get(split, 0) + stake
        self.staked_cents += stake
        self.balance_cents -= stake
        return True

    def combination(self, unit) -> dict:
        """Greedy chips for `unit`, the largest chip first."""
        left = cents(unit)
        counts = {}
        for chip in self._chip_cents:
            count, left = divmod(left, chip)
            if count:
                counts[self._chip_value(chip)] = count
        if left:
            raise ValueError(f"{unit} cannot be made from the chips {self.settings.chips}")
        return counts

    def _chip_value(self, chip_cents: int):
        for chip in self.settings.chips:
            if cents(chip) == chip_cents:
                return chip
        raise ValueError(chip_cents)

    @property
    def balance(self) -> float:
        return self.balance_cents / 100


_table: Table | None = None


def open_table(**settings) -> Table:
    """Opens a fresh virtual table (replacing the current one) and returns it."""
    global _table
    _table = Table(TableSettings(**settings))
    return _table


def current_table() -> Table:
    return _table if _table is not None else open_table()


# ------------------------------------------------------- host operations

def max_bets(casino, table):
    s = current_table().settings
    return (s.min_split, s.max_split, s.max_table)


def can_I_bet(casino, table):
    """Waits for an open betting window; yes if enough of it is left to bet."""
    t = current_table()
    t.wait(t.settings.look_seconds)
    waited = 0.0
    while not t.is_open():
        if waited >= t.settings.wait_limit:
            return False
        t.wait(t.settings.look_seconds)
        waited += t.settings.look_seconds
    return t.time_left() >= t.settings.time_to_place


def bet_time_closed(casino, table):
    """Waits until betting on the current round has closed."""
    t = current_table()
    waited = 0.0
    while t.is_open():
        if waited >= t.settings.wait_limit:
            return False
        t.wait(t.settings.look_seconds)
        waited += t.settings.look_seconds
    return True


def click_at_repeat(casino, table, initial_balance, version):
    t = current_table()
    t.wait(t.settings.click_seconds)
    for split, stake in t.previous_bets.items():
        t.place(split, stake)


def find_best_combination(casino, table, currency, unit, version):
    return current_table().combination(unit)


def click_at_base_unit(casino, table, currency, chip, balance, initial_balance, version):
    t = current_table()
    if chip not in t.settings.chips:
        raise ValueError(f"no chip of {chip} at this table")
    t.wait(t.settings.click_seconds)
    t.selected_chip = chip


def click_on_cheval(casino, table, n, m):
    t = current_table()
    if not is_split(n, m):
        raise ValueError(f"{n} and {m} do not form a split on the layout")
    if t.selected_chip is None:
        raise RuntimeError("no chip selected")
    t.wait(t.settings.click_seconds)
    t.place(tuple(sorted((n, m))), cents(t.selected_chip))


def result_check(casino, table, one):
    """The winning number of the last round, read off the screen."""
    t = current_table()
    s = t.settings
    number = t.last_number
    slow = t._host.random() < s.slow_read_chance
    t.wait(s.slow_read_seconds if slow else t._host.uniform(*s.read_seconds))
    return number


def format_time(seconds):
    seconds = int(seconds)
    return f"{seconds // 3600}:{seconds // 60 % 60:02d}:{seconds % 60:02d}"


def _append_csv(name, row, header=None):
    folder = current_table().out_dir / "records"
    folder.mkdir(parents=True, exist_ok=True)
    path = folder / name
    new = not path.exists()
    with path.open("a", newline="", encoding="utf-8") as f:
        writer = csv.writer(f)
        if new and header:
            writer.writerow(header)
        writer.writerow(row)
    return path


def save_balance(values):
    current_table().chart_lists.append(list(values))
    _append_csv("chart_lists.csv", list(values))


def save_data(row):
    current_table().summary_rows.append(list(row))
    _append_csv("summary.csv", list(row), SUMMARY_HEADER)


def send_email(casino, table, to_addr, result, currency, base_unit, initial_balance, balance,
               goal, total_time, strategy, *, from_addr):
    t = current_table()
    mail = EmailMessage()
    mail["From"] = from_addr
    mail["To"] = to_addr
    mail["Subject"] = f"{strategy} at {casino} ({table}): {result}"
    mail.set_content(
        f"Strategy: {strategy}\nCasino: {casino}\nTable: {table}\nResult: {result}\n"
        f"Base unit: {base_unit} {currency}\nStarting balance: {initial_balance} {currency}\n"
        f"Final balance: {balance} {currency}\nGoal: {goal} {currency}\n"
        f"Duration: {total_time}\n")
    outbox = t.out_dir / "outbox"
    outbox.mkdir(parents=True, exist_ok=True)
    path = outbox / f"{_time.strftime('%Y%m%d-%H%M%S')}-{len(t.mails) + 1}-{result}.eml"
    path.write_bytes(bytes(mail))
    t.mails.append(path)


def get_base_units(casino, table, currency):
    """Chip values small enough for ten progression steps within the split limit."""
    s = current_table().settings
    return sorted(c for c in s.chips if c * 10 <= s.max_split)
