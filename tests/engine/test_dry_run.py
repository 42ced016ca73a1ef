"""Dry runs on the demo's stand-in host: a virtual table with its own account."""

from __future__ import annotations

import email
import importlib.util
from pathlib import Path

import pytest

import Tessaly

DEMO_DIR = Path(__file__).parents[2] / "demo"


@pytest.fixture(scope="module")
def dry_run():
    spec = importlib.util.spec_from_file_location("dry_run", DEMO_DIR / "dry_run.py")
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


@pytest.fixture(scope="module")
def host(dry_run):
    return dry_run.load_host()


def play(dry_run, host, tmp_path, monkeypatch, *options):
    monkeypatch.setenv("APPDATA", str(tmp_path / "unused"))  # restored after the test
    args = dry_run.parse_args(["--headless", "--quiet", "--out", str(tmp_path), *options])
    lines = []
    rotavio, pulse_chart = host
    table = dry_run.play(args, Tessaly, rotavio, pulse_chart, say=lines.append)
    agree = dry_run.report(table, pulse_chart, say=lines.append)
    return table, agree, lines


@pytest.mark.parametrize("options", [
    ("--seed", "7"),
    ("--seed", "1", "--goal", "40", "--max-loss", "90"),
    ("--seed", "5", "--base-unit", "0.2", "--splits", "(0,3),(17,20),(16,17)"),
], ids=["default", "longer", "own-splits"])
def test_table_account_equals_engine_balance(dry_run, host, tmp_path, monkeypatch, options):
    table, agree, lines = play(dry_run, host, tmp_path, monkeypatch, *options)
    balance = table.summary_rows[-1][6]
    assert agree
    assert table.balance_cents == round(balance * 100)
    assert table.refused == []
    assert len(table.rounds) >= 3
    # the table's clock stood in for the engine's and is given back afterwards
    assert Tessaly.time.__name__ == "time"


def test_records_mail_and_chart(dry_run, host, tmp_path, monkeypatch):
    table, _, lines = play(dry_run, host, tmp_path, monkeypatch)
    records = tmp_path / "records"
    spins_row, balances_row = (records / "chart_lists.csv").read_text().splitlines()
    assert spins_row.startswith("0,") and balances_row.startswith("100,")
    summary = (records / "summary.csv").read_text().splitlines()
    assert summary[0].startswith("date,casino,strategy") and len(summary) == 2
    (mail_path,) = (tmp_path / "outbox").glob("*.eml")
    mail = email.message_from_bytes(mail_path.read_bytes())
    assert mail["From"] == "support@tessaly.example"
    assert mail["To"] == "player@example.com"
    png = tmp_path / "pulse_chart.png"
    assert png.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    assert any(str(png) in line for line in lines)
    form_file = tmp_path / "appdata" / "Quorvane_Roulette" / "form_data.txt"
    assert form_file.stat().st_size == 0  # taken and emptied by the engine


def test_same_seed_same_run(dry_run, host, tmp_path, monkeypatch):
    first, _, _ = play(dry_run, host, tmp_path / "a", monkeypatch, "--seed", "3")
    second, _, _ = play(dry_run, host, tmp_path / "b", monkeypatch, "--seed", "3")
    assert first.rounds == second.rounds
    assert first.chart_lists == second.chart_lists
    assert first.summary_rows == second.summary_rows


# --------------------------------------------------------- the stand-in table

@pytest.mark.parametrize("seconds, text", [
    (0, "0:00:00"), (59, "0:00:59"), (61, "0:01:01"), (3600, "1:00:00"), (36125, "10:02:05"),
])
def test_format_time(host, seconds, text):
    assert host[0].format_time(seconds) == text


@pytest.mark.parametrize("unit, chips", [
    (1, {1: 1}), (0.7, {0.5: 1, 0.2: 1}), (2.4, {2: 1, 0.2: 2}), (38.5, {25: 1, 5: 2, 2: 1, 1: 1, 0.5: 1}),
])
def test_greedy_chip_combination(host, unit, chips):
    table = host[0].open_table()
    assert table.combination(unit) == chips
    assert list(table.combination(unit)) == list(chips)  # largest chip first


def test_chip_combination_that_cannot_be_made(host):
    with pytest.raises(ValueError):
        host[0].open_table(chips=(1, 0.5)).combination(0.3)


@pytest.mark.parametrize("n, m, ok", [
    (1, 4, True), (2, 3, True), (3, 4, False), (0, 3, True), (0, 4, False), (35, 36, True),
    (34, 37, False),
])
def test_split_on_the_layout(host, n, m, ok):
    assert host[0].is_split(n, m) is ok


def test_table_refuses_late_and_oversized_chips(host):
    rotavio = host[0]
    table = rotavio.open_table(max_split=1)
    rotavio.click_at_base_unit("c", "t", "EUR", 1, 100, 100, "v")
    rotavio.click_on_cheval("c", "t", 1, 4)
    rotavio.click_on_cheval("c", "t", 1, 4)  # would be 2 on a split limited to 1
    assert rotavio.bet_time_closed("c", "t") is True
    rotavio.click_on_cheval("c", "t", 2, 3)  # betting is closed
    assert table.staked_cents == 100
    assert len(table.refused) == 2
    assert rotavio.can_I_bet("c", "t") is True  # the next window
    assert table.rounds[0].staked_cents == 100
    rotavio.click_at_repeat("c", "t", 100, "v")
    assert table.bets == {(1, 4): 100}


@pytest.mark.parametrize("seed", [2, 9])
def test_engine_and_model_play_the_same_run_on_the_virtual_table(host, tmp_path, seed):
    from types import SimpleNamespace

    from doubles.live_support import ARG_NAMES, DEFAULT_SPLITS, run_args
    from models import live_run

    rotavio, pulse_chart = host
    pulse_chart.configure(out_dir=tmp_path, headless=True)
    args = run_args(number=list(DEFAULT_SPLITS), base_unit=0.5, goal=25, max_loss=70,
                    liveStats=True)
    values = [args[n] for n in ARG_NAMES]

    engine_table = rotavio.open_table(seed=seed, out_dir=str(tmp_path / "engine"),
                                      slow_read_chance=0.3)
    saved = (Tessaly.Rotavio, Tessaly.Pulse_Chart, Tessaly.time)
    Tessaly.Rotavio, Tessaly.Pulse_Chart, Tessaly.time = rotavio, pulse_chart, engine_table.clock
    try:
        Tessaly.Tessaly_Strategy(*values)
    finally:
        Tessaly.Rotavio, Tessaly.Pulse_Chart, Tessaly.time = saved

    model_table = rotavio.open_table(seed=seed, out_dir=str(tmp_path / "model"),
                                     slow_read_chance=0.3)
    ns = SimpleNamespace(Rotavio=rotavio, Pulse_Chart=pulse_chart, time=model_table.clock,
                         datetime=Tessaly.datetime)
    live_run.strategy(ns, *values)

    assert engine_table.rounds == model_table.rounds
    assert engine_table.round_number - 1 > len(engine_table.rounds)  # rounds without bets
    assert engine_table.chart_lists == model_table.chart_lists
    assert engine_table.summary_rows[0][1:] == model_table.summary_rows[0][1:]
    assert engine_table.balance_cents == round(engine_table.summary_rows[0][6] * 100)
