"""The installed stubs agree with the modules (mypy's stubtest), found as a
type checker finds them: the stub-only packages `Tessaly-stubs` and
`Add_strategy_Tessaly-stubs`, and the packages' own inline types."""

from __future__ import annotations

import os
import subprocess
import sys
from pathlib import Path

import pytest
from windows_lane import not_under_wine

HOST_DIR = Path(__file__).parent / "host"

# Runs stubtest with the host's stand-ins importable and `sys._MEIPASS`
# pointing at an empty folder, so that importing the installer finds no host
# files to patch.  Also run by the wheel's clean-venv test.
STUBTEST = """
import sys
sys.path.insert(0, sys.argv[1])
sys._MEIPASS = sys.argv[2]
from mypy.stubtest import main
sys.argv[:] = ["stubtest", *sys.argv[3:]]
sys.exit(main())
"""

MODULES = ["Tessaly", "Add_strategy_Tessaly", "tessaly_odds", "tessaly_install"]
# tessaly_odds takes stubtest the longest by far (about 9 s, a fifth of the
# quick subset): it runs in the full suite only.
SLOW_STUBTESTS = {"tessaly_odds"}


def run_stubtest(python: str, modules: list[str], folder: Path) -> subprocess.CompletedProcess[str]:
    """stubtest in `python`'s environment, with no MYPYPATH: the stubs must be
    found where they are installed."""
    host_files = folder / "host_files"
    host_files.mkdir()
    env = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "MYPYPATH")}
    done = subprocess.run(
        [python, "-c", STUBTEST, str(HOST_DIR), str(host_files), *modules,
         "--concise", "--mypy-config-file", os.devnull],
        capture_output=True, text=True, env=env, cwd=folder, timeout=240,
    )
    assert list(host_files.iterdir()) == []
    return done


MYPY_UNDER_WINE = ("mypy 2.5's Windows build stops with an INTERNAL ERROR under wine 8; "
                   "the stubs do not depend on the platform and are checked on Linux")


@not_under_wine(MYPY_UNDER_WINE)
@pytest.mark.parametrize("module", [
    pytest.param(module, marks=[pytest.mark.slow] if module in SLOW_STUBTESTS else [])
    for module in MODULES
])
def test_stub_matches_the_module(module, tmp_path):
    done = run_stubtest(sys.executable, [module], tmp_path)
    assert done.returncode == 0, done.stdout + done.stderr


# The README's substitution of the engine's clock and generator, as a host's
# tests write it.
SUBSTITUTION = """
import random

import Tessaly


class Clock:
    def __init__(self) -> None:
        self.now = 0.0

    def time(self) -> float:
        return self.now

    def sleep(self, secs: float, /) -> None:
        self.now += secs


Tessaly.time = Clock()
Tessaly.random = random.Random(5)
"""


@not_under_wine(MYPY_UNDER_WINE)
def test_the_substitution_of_clock_and_generator_type_checks(tmp_path):
    (tmp_path / "host.py").write_text(SUBSTITUTION)
    env = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "MYPYPATH")}
    done = subprocess.run([sys.executable, "-m", "mypy", "--strict", "--no-incremental",
                           "--config-file", os.devnull, "host.py"],
                          capture_output=True, text=True, env=env, cwd=tmp_path, timeout=240)
    assert done.returncode == 0, done.stdout + done.stderr
