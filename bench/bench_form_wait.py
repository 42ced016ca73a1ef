"""How much the engine's wait for form data slows a thread that writes the file.

A writer thread does interpreter work and system calls, then writes the form
data; meanwhile the main thread sits in the engine's wait (an empty form data
file, polled without pause).  Prints the writer's times alone and during the
wait, and their ratio.

    .venv/bin/python bench/bench_form_wait.py
"""

from __future__ import annotations

import json
import os
import sys
import tempfile
import threading
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests" / "host"))
import Tessaly


class Stop(Exception):
    pass


def writer_work(scratch: Path) -> tuple[float, float]:
    t0 = time.perf_counter()
    x = 0
    for i in range(300_000):
        x += i
    t1 = time.perf_counter()
    for _ in range(300):
        with open(scratch, "w") as f:
            f.write("x")
    return t1 - t0, time.perf_counter() - t1


def main() -> None:
    appdata = Path(tempfile.mkdtemp())
    os.environ["APPDATA"] = str(appdata)
    form = appdata / "Quorvane_Roulette" / "form_data.txt"
    form.parent.mkdir()
    scratch = appdata / "scratch.txt"
    alone = min((writer_work(scratch) for _ in range(3)), key=sum)

    def stop(*_):
        raise Stop

    Tessaly.Rotavio = type("Host", (), {"max_bets": staticmethod(stop)})
    during = []
    for _ in range(3):
        form.write_text("")
        timings = {}

        def writer():
            time.sleep(0.02)
            timings["w"] = writer_work(scratch)
            form.with_suffix(".new").write_text(json.dumps({"Tessaly": "(0,3)"}))
            os.replace(form.with_suffix(".new"), form)

        thread = threading.Thread(target=writer)
        thread.start()
        try:
            Tessaly.Tessaly_Strategy(1, 2, 3, 1, 100, 50, 100, 0, "a", "v", False)
        except Stop:
            pass
        thread.join()
        during.append(timings["w"])
    during_best = min(during, key=sum)
    print(f"writer alone:        cpu {alone[0] * 1e3:7.1f} ms   300 file writes {alone[1] * 1e3:7.1f} ms")
    print(f"writer during wait:  cpu {during_best[0] * 1e3:7.1f} ms   300 file writes "
          f"{during_best[1] * 1e3:7.1f} ms")
    print(f"ratio during/alone:  cpu {during_best[0] / alone[0]:.2f}x   file writes "
          f"{during_best[1] / alone[1]:.2f}x")


if __name__ == "__main__":
    main()
