"""Speed of the exact chance (tessaly_odds) in one run: against one 10000-run
estimate of the engine, against the rules as plainly written in Python, and,
given the build it improves on, against that build.  Run with `make bench`
(`make bench BENCH_ARGS="--baseline PATH"` for a baseline).

The baseline is another interpreter with its own tessaly_odds installed
(`--baseline PATH`, PATH a Python executable or a virtual environment's
folder; or TESSALY_BENCH_BASELINE).  It runs bench/odds_timing.py, so that
both builds are timed the same way, in alternating rounds: the machine may be
shared, and its speed drifts.

It prints, in order:
- the mass kernel, the threads this process may use and the machine's load;
- `import tessaly_odds` above a bare interpreter, for both builds;
- per typical setting: one exact call (the best batch of calls, per call),
  the baseline's, the engine's estimate, the plain rules' estimate
  (tests/models/simulation_rules.py) and the plain exact chain
  (tests/models/run_chain.py, solved with numpy, where it is small enough),
  with the ratios, and whether the baseline's chance is the same to the bit;
- the largest setting, (0.1, 1000, 500, 1000), on one thread and on every
  thread, against the baseline, with the parallel efficiency;
- a base-unit search against Tessaly_Optimal_Base_Unit;
- the fast form against its plain form (every level to the last, the loss
  pass and its sum apart, no vector kernel), bit for bit, and what a
  tolerance of 1e-24 saves;
- the aims, each with its figure.
"""

from __future__ import annotations

import argparse
import contextlib
import io
import json
import os
import random
import subprocess
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tests" / "host"))
sys.path.insert(0, str(ROOT / "tests"))

import odds_timing  # noqa: E402

import Tessaly  # noqa: E402
import tessaly_odds  # noqa: E402
from doubles.stand_ins import candidate_host  # noqa: E402
from models import run_chain, simulation_rules  # noqa: E402
from tessaly_odds import _core  # noqa: E402
from tessaly_odds._cpus import process_threads  # noqa: E402
from tessaly_odds._splits import wheel_of  # noqa: E402

SEED = 20240612
ROUNDS = 3  # alternating rounds of this build and the baseline
BATCHES = 5  # batches of small calls per round
# Timings of the largest setting per round and build: on one thread, and on
# every thread (short, and the most exposed to the machine's other load).
LARGE_REPEATS_ONE, LARGE_REPEATS_ALL = 1, 4
IMPORT_STARTS = 30  # interpreter starts per build and per round, for the import time

TYPICAL = [(1, 100, 50, 100), (0.5, 200, 20, 200), (2, 1000, 100, 500),
           (0.37, 55.55, 12.3, 40.01)]
LARGE = (0.1, 1000, 500, 1000)
FORM_SETTINGS = [LARGE, (0.07, 1000, 500, 1000)]
TOLERANCE = 1e-24
SEARCH_UNITS = [0.5, 1, 2, 5]
SEARCH_ARGS = (100, 50, 100)
# The plain exact chain is solved as one dense system: only small ones.
PLAIN_CHAIN_STATES = 2500

# The aims: one exact call at (1, 100, 50, 100) within this many seconds;
# every typical setting at least this many times faster than one estimate;
# the import within this many seconds above a bare interpreter; the largest
# setting this many times faster than the baseline on every thread and on
# one; the parallel efficiency on every thread.
AIM_SMALL_CALL = 30e-6
AIM_AGAINST_ESTIMATE = 10
AIM_IMPORT = 12e-3
AIM_LARGE_ALL, AIM_LARGE_ONE = 1.4, 1.3
AIM_EFFICIENCY = 0.85


def baseline_python(path: str | None) -> str | None:
    """The baseline's interpreter: PATH itself, or the one of the virtual
    environment at PATH."""
    if not path:
        return None
    folder = Path(path)
    for candidate in (folder / "bin" / "python", folder / "Scripts" / "python.exe"):
        if candidate.is_file():
            return str(candidate)
    if folder.is_file():
        return str(folder)
    raise SystemExit(f"--baseline: no Python interpreter at {path}")


class Builds:
    """This build in this process; the baseline, if any, in a child."""

    def __init__(self, baseline: str | None):
        self.baseline = baseline

    def here(self, jobs: list[list]) -> list[list]:
        return odds_timing.run(jobs)

    def there(self, jobs: list[list]) -> list[list] | None:
        if self.baseline is None:
            return None
        done = subprocess.run([self.baseline, "-I", str(Path(odds_timing.__file__)),
                               json.dumps(jobs)], capture_output=True, text=True, check=True,
                              cwd=ROOT.parent)
        return json.loads(done.stdout)

    def alternating(self, jobs: list[list], rounds: int = ROUNDS
                    ) -> tuple[list[list], list[list] | None]:
        """The best time of each job over `rounds` rounds, this build and the
        baseline taking turns; with each job's last figures."""
        best_here: list[list] | None = None
        best_there: list[list] | None = None
        for _ in range(rounds):
            best_here = merge(best_here, self.here(jobs))
            best_there = merge(best_there, self.there(jobs))
        assert best_here is not None
        return best_here, best_there


def merge(best: list[list] | None, results: list[list] | None) -> list[list] | None:
    if results is None:
        return best
    if best is None:
        return results
    return [r if r[0] < b[0] else b for b, r in zip(best, results)]


def import_seconds(python: str) -> float:
    """`import tessaly_odds` above a bare start of `python`: the best of
    IMPORT_STARTS starts each, taken in turns."""
    bare = imported = float("inf")
    for _ in range(IMPORT_STARTS):
        for code in ("pass", "import tessaly_odds"):
            start = time.perf_counter()
            subprocess.run([python, "-I", "-c", code], check=True, cwd=ROOT.parent)
            elapsed = time.perf_counter() - start
            if code == "pass":
                bare = min(bare, elapsed)
            else:
                imported = min(imported, elapsed)
    return imported - bare


def timed_once(function, *args, **kwargs):
    """(seconds, result) of one call, quietly, from the seed."""
    random.seed(SEED)
    with contextlib.redirect_stdout(io.StringIO()):
        start = time.perf_counter()
        result = function(*args, **kwargs)
        return time.perf_counter() - start, result


def best_of(repeats, function, *args, **kwargs):
    best, result = float("inf"), None
    for _ in range(repeats):
        elapsed, result = timed_once(function, *args, **kwargs)
        best = min(best, elapsed)
    return best, result


def plain_chain_seconds(args) -> tuple[float, float] | None:
    """(seconds, chance in percent) of the plain exact chain, built and solved;
    None where it is too large to solve as one dense system."""
    try:
        start = time.perf_counter()
        chain = run_chain.build(*args, limit=PLAIN_CHAIN_STATES)
    except AssertionError:
        return None
    goal, _, _ = run_chain.solve(chain)
    return time.perf_counter() - start, 100 * goal


def times(faster: float, slower: float) -> str:
    return f"{slower / faster:7.1f}x" if faster > 0 else "    inf"


def ms(seconds: float) -> str:
    return f"{seconds * 1e3:9.3f} ms"


def header(builds: Builds) -> None:
    load = " ".join(f"{x:.1f}" for x in os.getloadavg()) if hasattr(os, "getloadavg") else "?"
    print(f"mass kernel {_core.KERNEL} (TESSALY_DISABLE_CPU_FEATURES narrows it); "
          f"{process_threads()} threads available of {os.cpu_count()} cores; "
          f"load average {load}")
    print(f"baseline: {builds.baseline or 'none (--baseline PATH)'}")


def import_times(builds: Builds) -> dict:
    here = import_seconds(sys.executable)
    there = import_seconds(builds.baseline) if builds.baseline else None
    line = f"\nimport tessaly_odds above a bare interpreter: {ms(here)}"
    if there is not None:
        line += f"   baseline {ms(there)}   {there / here:5.2f}x faster"
    print(line)
    return {"import": here}


def typical(builds: Builds) -> dict:
    print(f"\nOne exact call at the typical settings (best batch of {BATCHES} per round, "
          f"{ROUNDS} rounds; on {tessaly_odds._work_plan(*TYPICAL[0])[1]} thread), against the "
          f"baseline, one engine estimate (10000 runs), the plain rules' estimate and the "
          f"plain exact chain")
    jobs = [["exact", list(args), BATCHES] for args in TYPICAL]
    here, there = builds.alternating(jobs)
    figures = {}
    for args, (exact_time, exact_hex), other in zip(TYPICAL, here,
                                                      there or [None] * len(TYPICAL)):
        exact = float.fromhex(exact_hex)
        estimate_time, estimate = best_of(3, Tessaly.Tessaly_Percentage, *args)
        plain_time, plain_estimate = timed_once(simulation_rules.Tessaly_Percentage, *args)
        chain = plain_chain_seconds(args)
        print(f"{args!s:26} exact {exact:10.6f} % in {ms(exact_time)}")
        if other is not None:
            same = "bit-identical" if other[1] == exact_hex else f"DIFFERENT: {other[1]}"
            print(f"{'':26}   baseline        in {ms(other[0])}  {times(exact_time, other[0])} "
                  f"faster  {same}")
        print(f"{'':26}   engine estimate {estimate:6.2f} % in {ms(estimate_time)}  "
              f"{times(exact_time, estimate_time)} faster")
        print(f"{'':26}   plain estimate  {plain_estimate:6.2f} % in {ms(plain_time)}  "
              f"{times(exact_time, plain_time)} faster")
        if chain is None:
            print(f"{'':26}   plain exact chain: above {PLAIN_CHAIN_STATES} states, not solved")
        else:
            print(f"{'':26}   plain exact chain {chain[1]:10.6f} % in {ms(chain[0])}  "
                  f"{times(exact_time, chain[0])} faster")
        figures[args] = {"exact": exact_time, "estimate": estimate_time}
    return figures


def settle_other_threads(longest: float = 2.0) -> None:
    """Waits, at most `longest` seconds, until no other thread of this process
    runs: the threads of numpy's solver (the plain exact chain above) spin for
    a while after each call, and their processor time would count as the
    computation's timed next."""
    deadline = time.perf_counter() + longest
    while time.perf_counter() < deadline:
        start = time.process_time()
        time.sleep(0.05)
        if time.process_time() - start < 0.005:
            return


def large(builds: Builds) -> dict:
    everything = process_threads()
    settle_other_threads()
    counts = sorted({1, everything})
    print(f"\nThe largest setting {LARGE} (best of {ROUNDS} rounds), against the baseline")
    jobs = [["solve", list(LARGE), threads,
             LARGE_REPEATS_ONE if threads == 1 else LARGE_REPEATS_ALL] for threads in counts]
    here, there = builds.alternating(jobs)
    figures = {}
    for threads, (seconds, hexes, cpu), other in zip(counts, here,
                                                     there or [None] * len(counts)):
        line = (f"{threads:2} thread{'s' if threads > 1 else ' '}  {seconds:7.3f} s  "
                f"chance {100 * float.fromhex(hexes[0]):.12f} %")
        if other is not None:
            same = "bit-identical" if other[1] == hexes else f"DIFFERENT: {other[1]}"
            line += f"   baseline {other[0]:7.3f} s  {other[0] / seconds:5.2f}x faster  {same}"
            figures[("baseline", threads)] = other[0]
        print(line)
        figures[threads] = seconds
        figures[("cpu", threads)] = cpu
        if other is not None:
            figures[("baseline cpu", threads)] = other[2]
    if everything > 1:
        efficiency = figures[1] / (everything * figures[everything])
        # Processor time in all threads against one thread's: what the threads
        # cost beyond the work, whatever else the machine runs meanwhile.
        work = figures[("cpu", 1)] / figures[("cpu", everything)]
        line = (f"parallel efficiency on {everything} threads: {100 * efficiency:.0f} % of the "
                f"wall time, {100 * work:.0f} % of the processor time")
        if ("baseline", 1) in figures:
            base = figures[("baseline", 1)] / (everything * figures[("baseline", everything)])
            base_work = figures[("baseline cpu", 1)] / figures[("baseline cpu", everything)]
            line += f" (baseline {100 * base:.0f} % and {100 * base_work:.0f} %)"
        print(line)
        figures["efficiency"] = efficiency
    figures["threads"] = everything
    return figures


def search() -> None:
    saved = Tessaly.Rotavio
    Tessaly.Rotavio = candidate_host(SEARCH_UNITS)
    try:
        search_time, (unit, percent) = best_of(3, Tessaly.Tessaly_Optimal_Base_Unit, "casino",
                                               "table", "EUR", *SEARCH_ARGS)
    finally:
        Tessaly.Rotavio = saved
    exact_time, (best_unit, best_percent) = best_of(7, tessaly_odds.best_base_unit,
                                                    SEARCH_UNITS, *SEARCH_ARGS)
    print(f"\nsearch {SEARCH_UNITS} at {SEARCH_ARGS}: exact ({best_unit}, {best_percent:.6f}) "
          f"in {ms(exact_time)}, estimate ({unit}, {percent:.2f}) in {ms(search_time)}: "
          f"{times(exact_time, search_time).strip()} faster")


def timed_solve(args, **options):
    """(seconds, figures) of one core computation of `args`."""
    n_splits, pockets = wheel_of(None)
    start = time.perf_counter()
    [figures] = _core.solve([args[0]], *args[1:], n_splits, pockets, None, **options)
    return time.perf_counter() - start, figures


def forms() -> None:
    everything = process_threads()
    print(f"\nFast form against the plain one (each timed once; {everything} threads available)")
    for args in FORM_SETTINGS:
        for threads in sorted({1, everything}):
            plain_time, plain = timed_solve(args, threads=threads, variant="plain")
            fast_time, fast = timed_solve(args, threads=threads)
            same = [a.hex() for a in plain[:4]] == [b.hex() for b in fast[:4]]
            print(f"{args!s:26} {threads:2} thread{'s' if threads > 1 else ' '}  "
                  f"plain {plain_time:7.3f} s  fast {fast_time:7.3f} s  "
                  f"{plain_time / fast_time:4.2f}x faster  "
                  f"{'bit-identical' if same else 'DIFFERENT: ' + repr((plain, fast))}")
        cut_time, cut = timed_solve(args, threads=everything, tolerance=TOLERANCE)
        print(f"{'':26} tolerance {TOLERANCE:g}: {cut_time:7.3f} s on {everything} threads, "
              f"chance {100 * cut[0]:.15f} %, off by at most {100 * cut[4]:.2g} points")


def aims(imports: dict, small: dict, big: dict) -> None:
    print("\nAims")

    def aim(text: str, held: bool) -> None:
        print(f"  {'met ' if held else 'MISS'}  {text}")

    call = small[TYPICAL[0]]["exact"]
    aim(f"exact {TYPICAL[0]} in {call * 1e6:.1f} us (at most {AIM_SMALL_CALL * 1e6:.0f} us)",
        call <= AIM_SMALL_CALL)
    least = min(figures["estimate"] / figures["exact"] for figures in small.values())
    aim(f"every typical setting at least {least:.0f}x faster than one estimate "
        f"(at least {AIM_AGAINST_ESTIMATE}x)", least >= AIM_AGAINST_ESTIMATE)
    aim(f"import in {imports['import'] * 1e3:.1f} ms above a bare interpreter "
        f"(at most {AIM_IMPORT * 1e3:.0f} ms)", imports["import"] <= AIM_IMPORT)
    everything = big["threads"]
    for threads, target in ((everything, AIM_LARGE_ALL), (1, AIM_LARGE_ONE)):
        if ("baseline", threads) in big:
            ratio = big[("baseline", threads)] / big[threads]
            aim(f"{LARGE} on {threads} thread(s) {ratio:.2f}x faster than the baseline "
                f"(at least {target}x)", ratio >= target)
    if "efficiency" in big:
        aim(f"parallel efficiency {100 * big['efficiency']:.0f} % on {everything} threads "
            f"(at least {100 * AIM_EFFICIENCY:.0f} %)", big["efficiency"] >= AIM_EFFICIENCY)


def main(argv: list[str] | None = None) -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--baseline", default=os.environ.get("TESSALY_BENCH_BASELINE"),
                        metavar="PATH", help="the build it improves on: a Python interpreter "
                                             "or a virtual environment with tessaly installed")
    args = parser.parse_args(argv)
    builds = Builds(baseline_python(args.baseline))
    header(builds)
    imports = import_times(builds)
    small = typical(builds)
    big = large(builds)
    search()
    forms()
    aims(imports, small, big)
    return 0


if __name__ == "__main__":
    sys.exit(main())
