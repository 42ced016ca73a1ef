"""A one-line progress bar for the command line, drawn on standard error.

Quick computations stay silent: the bar appears only once the work has run
for longer than `DELAY` seconds, and it is redrawn at most ten times a
second, with the time spent and an estimate of the time left. When the work
ends, the line is finished with a line feed, so that whatever is written
next starts on a line of its own.  A bar that is not `enabled` (the command
line's --quiet, or a standard error that is no terminal) draws nothing.
"""

from __future__ import annotations

import sys
import time
from collections.abc import Callable
from types import TracebackType
from typing import TextIO

DELAY = 1.0  # seconds of work before the bar shows
REDRAW_INTERVAL = 0.1
WIDTH = 30


class ProgressBar:
    """Call it with the fraction done (0.0 to 1.0); use it as a context
    manager so that the line is finished however the work ends."""

    def __init__(self, label: str, *, stream: TextIO | None = None,
                 delay: float | None = None, enabled: bool = True,
                 clock: Callable[[], float] = time.monotonic) -> None:
        self.label = label
        self._enabled = enabled
        self._stream = stream
        self._delay = DELAY if delay is None else delay
        self._clock = clock
        self._started = clock()
        self._fraction = 0.0
        self._drawn_at: float | None = None
        self._last_text = ""

    @property
    def shown(self) -> bool:
        return self._drawn_at is not None

    def __call__(self, fraction: float) -> None:
        self._fraction = min(max(fraction, self._fraction), 1.0)
        if not self._enabled:
            return
        now = self._clock()
        if now - self._started < self._delay:
            return
        if self._drawn_at is not None and now - self._drawn_at < REDRAW_INTERVAL:
            return
        self._draw(now)

    def finish(self) -> None:
        """Ends the bar's line, if the bar was shown at all."""
        if self._drawn_at is not None:
            self._draw(self._clock())
            self._out().write("\n")
            self._out().flush()
            self._drawn_at = None

    def __enter__(self) -> ProgressBar:
        return self

    def __exit__(self, kind: type[BaseException] | None, error: BaseException | None,
                 trace: TracebackType | None) -> None:
        self.finish()

    def _out(self) -> TextIO:
        # Looked up late, so that a redirected sys.stderr is honoured.
        return self._stream if self._stream is not None else sys.stderr

    def _draw(self, now: float) -> None:
        filled = int(self._fraction * WIDTH)
        spent = now - self._started
        text = (f"{self.label} [{'#' * filled}{'-' * (WIDTH - filled)}] "
                f"{100 * self._fraction:3.0f} % {spent:4.0f} s")
        if 0.0 < self._fraction < 1.0:
            text += f", about {spent * (1 - self._fraction) / self._fraction:.0f} s left"
        # Padding wipes out the rest of a longer earlier line.
        pad = " " * max(len(self._last_text) - len(text), 0)
        self._out().write("\r" + text + pad)
        # Marked as shown before the line goes out: a Ctrl-C that comes the
        # moment it is out still finds a line for finish() to end.
        self._last_text = text
        self._drawn_at = now
        self._out().flush()
