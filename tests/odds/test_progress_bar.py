"""The command line's progress bar: silent for quick work, one clean line
for slow work."""

from __future__ import annotations

import io

import pytest

from tessaly_odds.progress_bar import ProgressBar


class Clock:
    def __init__(self) -> None:
        self.now = 0.0

    def __call__(self) -> float:
        return self.now


def bar_on(stream: io.StringIO, clock: Clock) -> ProgressBar:
    return ProgressBar("work", stream=stream, delay=1.0, clock=clock)


@pytest.mark.parametrize(
    "updates, drawn",
    [
        pytest.param([(0.2, 0.5), (0.9, 1.0)], False, id="finishes-within-a-second"),
        pytest.param([(0.5, 0.3), (1.5, 0.6)], True, id="runs-past-a-second"),
    ],
)
def test_drawn_only_after_the_delay(updates, drawn):
    stream, clock = io.StringIO(), Clock()
    with bar_on(stream, clock) as bar:
        for at, fraction in updates:
            clock.now = at
            bar(fraction)
    assert (stream.getvalue() != "") == drawn


def test_finished_line_shows_the_last_fraction_and_ends_with_a_line_feed():
    stream, clock = io.StringIO(), Clock()
    with bar_on(stream, clock) as bar:
        clock.now = 1.2
        bar(0.25)
        clock.now = 2.5
        bar(0.75)
    text = stream.getvalue()
    assert text.endswith("\n") and text.count("\n") == 1
    last = text.rstrip("\n").split("\r")[-1]
    assert last.startswith("work [") and " 75 %" in last and "2 s" in last


def test_fraction_never_goes_back_and_stays_within_one():
    stream, clock = io.StringIO(), Clock()
    bar = bar_on(stream, clock)
    clock.now = 2.0
    bar(0.6)
    clock.now = 3.0
    bar(0.2)
    clock.now = 4.0
    bar(1.7)
    draws = stream.getvalue().split("\r")[1:]
    assert [" 60 %" in draws[0], " 60 %" in draws[1], "100 %" in draws[2]] == [True] * 3


def test_redraws_at_most_ten_times_a_second():
    stream, clock = io.StringIO(), Clock()
    bar = bar_on(stream, clock)
    for step in range(100):  # 1 s of updates every 10 ms, after the delay
        clock.now = 1.0 + step / 100
        bar(step / 100)
    assert stream.getvalue().count("\r") <= 11


def test_an_interruption_still_ends_the_line():
    stream, clock = io.StringIO(), Clock()
    with pytest.raises(KeyboardInterrupt), bar_on(stream, clock) as bar:
        clock.now = 1.5
        bar(0.4)
        raise KeyboardInterrupt
    assert stream.getvalue().endswith("\n")


class InterruptedAtFirstFlush(io.StringIO):
    """Ctrl-C the moment the first line is out, as a person (or a test)
    who presses it when the bar shows can make it."""

    def __init__(self) -> None:
        super().__init__()
        self.interrupted = False

    def flush(self) -> None:
        super().flush()
        if not self.interrupted:
            self.interrupted = True
            raise KeyboardInterrupt


def test_an_interruption_as_the_first_line_goes_out_still_ends_it():
    stream, clock = InterruptedAtFirstFlush(), Clock()
    with pytest.raises(KeyboardInterrupt), bar_on(stream, clock) as bar:
        clock.now = 1.5
        bar(0.4)
    assert stream.getvalue().startswith("\rwork [")
    assert stream.getvalue().endswith("\n")


def test_shows_the_time_left_from_the_pace_so_far():
    stream, clock = io.StringIO(), Clock()
    bar = bar_on(stream, clock)
    clock.now = 1.5
    bar(0.2)  # a fifth in 1.5 s: four fifths more take about 6 s
    assert stream.getvalue().endswith(" 20 %    2 s, about 6 s left")


def test_a_disabled_bar_draws_nothing():
    stream, clock = io.StringIO(), Clock()
    with ProgressBar("work", stream=stream, delay=0.0, enabled=False, clock=clock) as bar:
        clock.now = 5.0
        bar(0.5)
    assert stream.getvalue() == ""
