"""A scripted, recording stand-in for the host, for call-trace tests.

`Host(...)` bundles what a live run talks to: the table operations of
`Rotavio`, a fake clock for `time`, a fixed `datetime` and a `Pulse_Chart`
whose chart records its calls.  Every call lands in `host.trace` as
(operation, arguments, keywords), each value snapshotted with its type at the
moment of the call, so lists that grow later do not change the record.
Answers come from scripts first, then from a seeded generator.
"""

from __future__ import annotations

import datetime as _datetime
import random
from types import SimpleNamespace


class HostFault(Exception):
    """Raised by a host operation on purpose (error-path tests)."""


def snapshot(value):
    if isinstance(value, list):
        return ("list", tuple(snapshot(v) for v in value))
    if isinstance(value, tuple):
        return ("tuple", tuple(snapshot(v) for v in value))
    if isinstance(value, dict):
        return ("dict", tuple((snapshot(k), snapshot(v)) for k, v in value.items()))
    return (type(value).__name__, value)


class Host:
    CALL_LIMIT = 50_000  # a run that never ends fails instead of hanging

    def __init__(self, *, results=(), can_bet=(), closed=(), seed=0, p_refuse=0.0,
                 max_split=10, chips=(5, 1, 0.5, 0.2, 0.1), zero_counts=False,
                 times=None, fail_at=None):
        self.trace = []
        self.fail_at = fail_at
        self._results = list(results)
        self._can_bet = list(can_bet)
        self._closed = list(closed)
        self._rng = random.Random(seed)
        self._p_refuse = p_refuse
        self._max_split = max_split
        self._chips = chips
        self._zero_counts = zero_counts
        self._times = list(times) if times is not None else None
        self._now = 1000.0
        host = self

        def op(name, answer=None):
            def call(*args, **kwargs):
                host.record(name, args, kwargs)
                return answer(*args) if answer else None
            call.__name__ = name
            return call

        self.Rotavio = SimpleNamespace(
            max_bets=op("max_bets", lambda c, t: (0.1, self._max_split, 1000)),
            can_I_bet=op("can_I_bet", lambda c, t: self._answer(self._can_bet)),
            click_at_repeat=op("click_at_repeat"),
            find_best_combination=op("find_best_combination", lambda *a: self._combination(a[3])),
            click_at_base_unit=op("click_at_base_unit"),
            click_on_cheval=op("click_on_cheval"),
            bet_time_closed=op("bet_time_closed", lambda c, t: self._answer(self._closed)),
            result_check=op("result_check", lambda c, t, one: self._result()),
            format_time=op("format_time", lambda s: f"{s // 3600}:{s // 60 % 60:02d}:{s % 60:02d}"),
            save_balance=op("save_balance"),
            save_data=op("save_data"),
            send_email=op("send_email"),
        )
        self.time = SimpleNamespace(time=op("time.time", lambda: self._clock()),
                                    sleep=op("time.sleep", lambda s: self._sleep(s)))

        class FixedDatetime:
            @staticmethod
            def now():
                host.record("datetime.now", (), {})
                return _datetime.datetime(2025, 3, 5, 9, 30)

        self.datetime = FixedDatetime

        class PulseChart:
            def __init__(self, *args):
                host.record("PulseChart", args, {})

            def update_graph(self, *args):
                host.record("chart.update_graph", args, {})

            def keep_alive(self):
                host.record("chart.keep_alive", (), {})

            def run(self):
                host.record("chart.run", (), {})

        self.Pulse_Chart = SimpleNamespace(PulseChart=PulseChart)

    # ------------------------------------------------------------ recording
    def record(self, name, args, kwargs):
        self.trace.append((name, snapshot(list(args)),
                           tuple(sorted((k, snapshot(v)) for k, v in kwargs.items()))))
        if len(self.trace) > self.CALL_LIMIT:
            raise RuntimeError("the run does not end")
        if self.fail_at is not None and len(self.trace) - 1 == self.fail_at:
            raise HostFault(name, self.fail_at)

    def calls(self, name):
        return [args for op, args, _ in self.trace if op == name]

    def names(self):
        return [op for op, _, _ in self.trace]

    # ------------------------------------------------------------- answers
    def _answer(self, script):
        if script:
            return script.pop(0)
        return self._rng.random() >= self._p_refuse

    def _result(self):
        if self._results:
            return self._results.pop(0)
        return self._rng.randint(0, 36)

    def _combination(self, unit):
        left = round(unit * 100)
        counts = {}
        for chip in self._chips:
            count, left = divmod(left, round(chip * 100))
            if count or self._zero_counts:
                counts[chip] = count
        return counts

    def _clock(self):
        if self._times is not None:
            return self._times.pop(0)
        return self._now

    def _sleep(self, seconds):
        self._now += seconds

    BINDINGS = ("Rotavio", "time", "datetime", "Pulse_Chart")

    def bindings(self):
        """The module globals a live run uses, as this host provides them."""
        return {name: getattr(self, name) for name in self.BINDINGS}

    def bind(self, patch, module):
        """Binds this host into `module` through `patch` (a pytest MonkeyPatch),
        which undoes it."""
        for name, value in self.bindings().items():
            patch.setattr(module, name, value)
