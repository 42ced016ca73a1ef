"""A start killed during its rewrite in place on Windows, where every file
rewritten under the installer's lock is rewritten in place with its backup:
the start is ended with TerminateProcess (`Popen.kill`) from this process at
the moment it signals, right after one of its fsync calls; then the page is
edited, and the next start keeps the edit."""

from __future__ import annotations

import shutil
import subprocess
import sys
from pathlib import Path

import pytest

from models.installer_patch import TESSALY_OPTION

pytestmark = pytest.mark.skipif(sys.platform != "win32", reason="the installer on Windows")

SAMPLE_UI = Path(__file__).parents[2] / "demo" / "ui"
NAMES = ["index.html", "scripts.js"]
EDIT = "<!-- the host's own note, added after the kill -->\n"

# A start whose `os` says "stop" after its fsync number argv[2] (0: never)
# and then waits to be ended; it prints the number of fsync calls it made.
START = """
import os, sys, time, types

class Signalling(types.ModuleType):
    calls = 0

    def __getattr__(self, name):
        return getattr(os, name)

    def fsync(self, fd):
        os.fsync(fd)
        Signalling.calls += 1
        if Signalling.calls == int(sys.argv[2]):
            print("stop", flush=True)
            time.sleep(600)

real_os = sys.modules["os"]
sys.modules["os"] = Signalling("os")  # the module the installer binds as its os
sys._MEIPASS = sys.argv[1]
import Add_strategy_Tessaly
sys.modules["os"] = real_os
print(Signalling.calls, flush=True)
"""


def start(host: Path, stop_at: int = 0) -> subprocess.Popen[str]:
    return subprocess.Popen([sys.executable, "-c", START, str(host), str(stop_at)],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)


def fresh_host(folder: Path) -> None:
    shutil.rmtree(folder, ignore_errors=True)
    shutil.copytree(SAMPLE_UI, folder)


def state(folder: Path) -> dict[str, tuple[bytes, int]]:
    return {p.name: (p.read_bytes(), p.stat().st_mtime_ns) for p in sorted(folder.iterdir())}


def test_edit_after_a_start_terminated_mid_rewrite_is_kept(tmp_path: Path):
    host = tmp_path / "host"
    fresh_host(host)
    counted = start(host)
    out, err = counted.communicate(timeout=120)
    assert counted.returncode == 0, err
    fsyncs = int(out.split()[-1])
    assert fsyncs >= 4  # at least a backup and the new text, for each file

    for stop_at in range(1, fsyncs + 1):
        where = f"terminated after fsync {stop_at}"
        fresh_host(host)
        killed = start(host, stop_at)
        try:
            assert killed.stdout is not None and killed.stdout.readline() == "stop\n", where
        finally:
            killed.kill()  # TerminateProcess
            killed.communicate(timeout=60)
        with open(host / "index.html", "a") as page:
            page.write(EDIT)

        first = start(host)
        first_out, first_err = first.communicate(timeout=120)
        patched = state(host)
        second = start(host)
        second.communicate(timeout=120)

        assert first.returncode == 0 and "Traceback" not in first_err, (where, first_err)
        assert first_out.splitlines()[:-1] == [], (where, first_out)
        text = (host / "index.html").read_text()
        assert EDIT in text and TESSALY_OPTION in text, where
        assert sorted(p.name for p in host.iterdir()) == NAMES, where
        assert state(host) == patched, where  # the second start wrote nothing
