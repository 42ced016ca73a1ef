"""A complete dry run of Tessaly's live run on the stand-in host (demo/host/).

The split list comes from the host's form data file, as in the real host: the
demo writes it under its own APPDATA in the output folder and the engine reads
(and empties) it.  The table's clock is virtual by default, so a run that
would take an hour at a real table takes seconds; --real-time uses real
pauses.  At the end the table's own account of the money staked and paid is
printed beside the balance the engine booked: they must agree.

    python demo/dry_run.py [--seed 8] [--real-time] [--headless] [--out demo/out]
"""

from __future__ import annotations

import argparse
import importlib.util
import json
import os
import sys
from pathlib import Path

DEMO_DIR = Path(__file__).resolve().parent
HOST_DIR = DEMO_DIR / "host"

CASINO, TABLE, CURRENCY, VERSION = "Demo Casino", "Table 1", "EUR", "dry-run"


def load_host():
    """The stand-in host modules (Rotavio, Pulse_Chart), by file path, so another
    module of the same name already imported (a test's stand-in) is no obstacle."""
    modules = []
    for name in ("Rotavio", "Pulse_Chart"):
        loaded = sys.modules.get(name)
        if loaded is not None and Path(getattr(loaded, "__file__", "")).parent == HOST_DIR:
            modules.append(loaded)
            continue
        as_name = name if loaded is None else f"dry_run_host_{name}"
        spec = importlib.util.spec_from_file_location(as_name, HOST_DIR / f"{name}.py")
        module = importlib.util.module_from_spec(spec)
        sys.modules[as_name] = module
        spec.loader.exec_module(module)
        modules.append(module)
    return tuple(modules)


def parse_args(argv=None):
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--seed", type=int, default=8, help="seed of the table's wheel")
    p.add_argument("--real-time", action="store_true", help="real pauses (a run takes long)")
    p.add_argument("--headless", action="store_true", help="no chart window; write the PNG")
    p.add_argument("--out", default=str(DEMO_DIR / "out"), help="output folder")
    p.add_argument("--base-unit", type=float, default=0.5)
    p.add_argument("--initial-balance", type=float, default=100)
    p.add_argument("--goal", type=float, default=20)
    p.add_argument("--max-loss", type=float, default=60)
    p.add_argument("--splits", default="(1,4),(2,3),(7,10),(8,11),(9,12),(13,14),(17,18),"
                   "(21,24),(22,23),(25,26),(31,34),(32,33),(35,36)",
                   help="the split-list text, as typed into the host's form")
    p.add_argument("--quiet", action="store_true", help="no line per spin")
    return p.parse_args(argv)


def write_form_data(out: Path, splits_text: str) -> Path:
    """The host's form data file under a demo APPDATA; returns the file's path."""
    appdata = out / "appdata"
    os.environ["APPDATA"] = str(appdata)
    path = appdata / "Quorvane_Roulette" / "form_data.txt"
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(json.dumps({"strategy": "Tessaly", "Tessaly": splits_text}))
    return path


def play(args, tessaly, rotavio, pulse_chart, say=print):
    """One live run on a fresh virtual table; returns the table."""
    out = Path(args.out)

    def spin_line(played):
        if not played.staked_cents:
            say(f"  spin {played.number:4d}: {played.winning:2d}  no bets on this spin")
            return
        say(f"  spin {played.number:4d}: {played.winning:2d}  staked {played.staked_cents / 100:7.2f}"
            f"  paid {played.paid_cents / 100:7.2f}  table balance {played.balance_cents / 100:8.2f}")

    table = rotavio.open_table(seed=args.seed, initial_balance=args.initial_balance,
                               out_dir=str(out), real_time=args.real_time,
                               on_spin=None if args.quiet else spin_line)
    pulse_chart.configure(out_dir=out, headless=True if args.headless else None)
    form_file = write_form_data(out, args.splits)
    say(f"split list from the form data file {form_file}")

    # The engine reaches the host through its module bindings; point them at the
    # stand-in and at the table's clock for the length of the run.
    saved = {name: getattr(tessaly, name) for name in ("Rotavio", "Pulse_Chart", "time")}
    tessaly.Rotavio, tessaly.Pulse_Chart, tessaly.time = rotavio, pulse_chart, table.clock
    try:
        tessaly.Tessaly_Strategy(CASINO, TABLE, CURRENCY, args.base_unit, args.initial_balance,
                                 args.goal, args.max_loss, 0, "player@example.com", VERSION,
                                 True)
    finally:
        for name, value in saved.items():
            setattr(tessaly, name, value)
    return table


def report(table, pulse_chart, say=print) -> bool:
    """Prints the outcome and where everything is; True if the accounts agree."""
    date, casino, strategy, base_unit, initial, goal, balance, result, total = table.summary_rows[-1]
    say(f"outcome: {result} after {len(table.rounds)} spins, {total} on the table's clock "
        f"(base unit {base_unit}, start {initial}, goal {goal})")
    chart = pulse_chart.last_chart
    if chart is not None and chart.saved_path:
        say(f"chart:   {chart.saved_path}")
    say(f"records: {table.out_dir / 'records'} (chart_lists.csv, summary.csv)")
    say(f"mail:    {table.mails[-1]}")
    agree = round(balance * 100) == table.balance_cents
    say(f"table's own account {table.balance:.2f}  |  engine's booked balance {balance}"
        f"  ->  {'equal' if agree else 'DIFFERENT'}")
    if table.refused:
        say(f"chips the table refused: {len(table.refused)} (first: {table.refused[0]})")
    return agree


def estimate(args, tessaly, rotavio, say=print):
    """The probability estimate and the base-unit search for the same settings."""
    saved = tessaly.Rotavio
    tessaly.Rotavio = rotavio
    try:
        percent = tessaly.Tessaly_Percentage(args.base_unit, args.initial_balance, args.goal,
                                             args.max_loss)
        say(f"Tessaly_Percentage: {percent}% of simulated runs reach the goal")
        candidates = list(rotavio.get_base_units(CASINO, TABLE, CURRENCY))
        say(f"the table's candidate base units: {candidates}")
        best = tessaly.Tessaly_Optimal_Base_Unit(CASINO, TABLE, CURRENCY, args.initial_balance,
                                                 args.goal, args.max_loss)
        say(f"Tessaly_Optimal_Base_Unit: base unit {best[0]} with {best[1]}%")
    finally:
        tessaly.Rotavio = saved


def main(argv=None) -> int:
    args = parse_args(argv)
    rotavio, pulse_chart = load_host()
    import Tessaly  # binds the stand-in modules just loaded as Rotavio and Pulse_Chart

    print(f"dry run on the stand-in table (seed {args.seed}, "
          f"{'real' if args.real_time else 'virtual'} clock)")
    table = play(args, Tessaly, rotavio, pulse_chart)
    agree = report(table, pulse_chart)
    estimate(args, Tessaly, rotavio)
    return 0 if agree else 1


if __name__ == "__main__":
    sys.exit(main())
