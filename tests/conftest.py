"""Shared test set-up.

The host's modules are not installed here: `tests/host/` holds importable
stand-ins so that `import Tessaly` can bind `Rotavio` and `Pulse_Chart`.
`tests/` itself goes on sys.path so that the pure-Python models of the rules
(`tests/models/`) and the host doubles (`tests/doubles/`) can be
imported by the tests.
"""

from __future__ import annotations

import sys
import types
from pathlib import Path

TESTS_DIR = Path(__file__).parent
sys.path.insert(0, str(TESTS_DIR / "host"))
sys.path.insert(0, str(TESTS_DIR))

import pytest  # noqa: E402
import windows_lane  # noqa: E402

from doubles.recorders import Recorder, pulse_chart_recorder  # noqa: E402

windows_lane.install()


@pytest.fixture
def fake_host(monkeypatch):
    """Recording `Rotavio` and `Pulse_Chart` bound into Tessaly, sharing one
    call log; `fake_host.rotavio.behaviour[name]` sets what an operation does."""
    import Tessaly

    log = []
    host = types.SimpleNamespace(
        log=log, rotavio=Recorder("Rotavio", log), pulse_chart=pulse_chart_recorder(log)
    )
    monkeypatch.setattr(Tessaly, "Rotavio", host.rotavio)
    monkeypatch.setattr(Tessaly, "Pulse_Chart", host.pulse_chart)
    return host
