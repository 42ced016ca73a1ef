"""Stand-in for the host's live chart: the balance curve of a run, with matplotlib.

With a display, `PulseChart` shows a live window that follows the run and
`run()` hands it to the user (it returns when the window is closed).  Without
one (or with `configure(headless=True)`), it draws off-screen and `run()`
writes the picture as a PNG into the output folder.  Either way the last
picture is kept at `saved_path`.
"""

from __future__ import annotations

import os
import sys
from pathlib import Path

_settings = {"out_dir": Path("demo/out"), "headless": None}
last_chart = None  # the most recent PulseChart, for the demo to report


def configure(out_dir=None, headless=None):
    if out_dir is not None:
        _settings["out_dir"] = Path(out_dir)
    _settings["headless"] = headless


def has_display() -> bool:
    if os.environ.get("PULSE_CHART_HEADLESS"):
        return False
    if sys.platform.startswith("linux"):
        return bool(os.environ.get("DISPLAY") or os.environ.get("WAYLAND_DISPLAY"))
    return True


class PulseChart:
    def __init__(self, title, strategy, icon, initial_balance):
        global last_chart
        last_chart = self
        headless = _settings["headless"]
        self.live = not headless if headless is not None else has_display()
        self.saved_path = None
        self.strategy = strategy
        if self.live:
            import matplotlib.pyplot as plt
            plt.ion()
            self.figure = plt.figure(title, figsize=(9, 4.5))
            self._set_icon(icon)
        else:
            from matplotlib.backends.backend_agg import FigureCanvasAgg
            from matplotlib.figure import Figure
            self.figure = Figure(figsize=(9, 4.5))
            FigureCanvasAgg(self.figure)
        self.axes = self.figure.add_subplot()
        self.axes.axhline(initial_balance, color="0.6", linestyle="--", linewidth=1,
                          label="starting balance")
        (self.line,) = self.axes.plot([], [], color="tab:blue", marker=".", label="balance")
        self.axes.set_xlabel("spin")
        self.axes.set_ylabel("balance")
        self.axes.legend(loc="upper left")
        self.axes.set_title(f"{title}: {strategy}")

    def _set_icon(self, icon):
        window = getattr(getattr(self.figure.canvas, "manager", None), "window", None)
        if window is not None and hasattr(window, "iconbitmap") and Path(icon).is_file():
            window.iconbitmap(icon)

    def update_graph(self, strategy, spins, balances, stake):
        self.line.set_data(list(spins), list(balances))
        self.axes.relim()
        self.axes.autoscale_view()
        self.axes.set_title(f"{strategy}: balance {balances[-1]}, stake {stake}")
        if self.live:
            self.figure.canvas.draw_idle()

    def keep_alive(self):
        if self.live:
            self.figure.canvas.flush_events()

    def run(self):
        folder = _settings["out_dir"]
        folder.mkdir(parents=True, exist_ok=True)
        self.saved_path = folder / "pulse_chart.png"
        self.figure.savefig(self.saved_path, dpi=100)
        if self.live:
            import matplotlib.pyplot as plt
            plt.ioff()
            plt.show()
