"""Shared test set-up.

The host's modules are not installed here: `tests/host/` holds importable
stand-ins so that `import Tessaly` can bind `Rotavio` and `Pulse_Chart`.
`tests/` itself goes on sys.path so that the pure-Python models of the rules
(`tests/models/`) and the host doubles (`tests/doubles/`) can be
imported by the tests.
"""

from __future__ import annotations

import os
import shutil
import subprocess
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


class Unwritable:
    """Makes a file unwritable in a way that also holds for root: the
    immutable attribute where chattr works, else plain permission bits for an
    ordinary user."""

    def __init__(self) -> None:
        self._immutable: list[Path] = []
        self._read_only: list[tuple[Path, int]] = []

    def __call__(self, path: Path) -> None:
        if shutil.which("chattr"):
            done = subprocess.run(["chattr", "+i", str(path)], capture_output=True)
            if done.returncode == 0:
                self._immutable.append(path)
                return
        if os.name == "posix" and os.geteuid() == 0:
            pytest.skip("running as root without chattr +i on this file system: "
                        "root may write any file, so no file can be made unwritable")
        self._read_only.append((path, path.stat().st_mode))
        path.chmod(0o555 if path.is_dir() else 0o444)
        if os.name == "nt" and not path.is_dir():
            # Windows: 0o444 sets the read-only attribute.  Under wine run as
            # root it is kept as mode bits only, which root ignores.
            try:
                open(path, "a").close()
            except OSError:
                return
            self.release()
            pytest.skip("the read-only attribute does not stop writing here "
                        "(wine run as root)")

    def release(self) -> None:
        for path in self._immutable:
            subprocess.run(["chattr", "-i", str(path)], check=True)
        for path, mode in self._read_only:
            path.chmod(mode)


@pytest.fixture
def make_unwritable():
    unwritable = Unwritable()
    yield unwritable
    unwritable.release()
