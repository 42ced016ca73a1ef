"""Shared pieces of the live-run tests: default arguments and run helpers."""

from __future__ import annotations

from types import SimpleNamespace

from doubles.recording_host import Host
from models import live_run

DEFAULT_SPLITS = [(1, 4), (2, 3), (7, 10), (8, 11), (9, 12), (13, 14), (17, 18),
                  (21, 24), (22, 23), (25, 26), (31, 34), (32, 33), (35, 36)]

ARG_NAMES = ("casino", "table", "currency", "base_unit", "initial_balance", "goal",
             "max_loss", "number", "to_addr", "version", "liveStats")


def run_args(**changes):
    args = dict(casino="casino-x", table="table-7", currency="EUR", base_unit=1.0,
                initial_balance=100, goal=50, max_loss=100, number=list(DEFAULT_SPLITS),
                to_addr="me@example.com", version="v2", liveStats=False)
    args.update(changes)
    return args


def play_engine(tessaly, monkeypatch, host_kwargs, args):
    """Runs Tessaly_Strategy on a fresh Host; returns (host, raised exception or None)."""
    host = Host(**host_kwargs)
    with monkeypatch.context() as patch:
        host.bind(patch, tessaly)
        try:
            assert tessaly.Tessaly_Strategy(*[args[n] for n in ARG_NAMES]) is None
        except Exception as error:  # noqa: BLE001 - the error is part of the result
            return host, error
    return host, None


def play_model(host_kwargs, args):
    host = Host(**host_kwargs)
    ns = SimpleNamespace(**host.bindings())
    try:
        live_run.strategy(ns, *[args[n] for n in ARG_NAMES])
    except Exception as error:  # noqa: BLE001
        return host, error
    return host, None


def summary_row(host):
    """The 9 values given to save_data, as plain values."""
    (row,) = host.calls("save_data")
    return [value for _type, value in row[1][0][1]]


def chart_balances(host):
    """The balances list given to the second save_balance, as (type, value) pairs."""
    return list(host.calls("save_balance")[1][1][0][1])
