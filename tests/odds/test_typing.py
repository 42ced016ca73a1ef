"""The installed package is typed: its core's stub matches the module, and
code using the public API type-checks strictly."""

from __future__ import annotations

import importlib.resources
import os
import subprocess
import sys

from windows_lane import not_under_wine

USE = """
import tessaly_odds
from tessaly_odds import Profile

percent: float = tessaly_odds.exact_percentage(1, 100, 50.5, 100, "(1,2),(5,8)")
unit, best = tessaly_odds.best_base_unit([1, 0.5], 100, 50, 100, [(1, 2)], budget=10**9,
                                         progress=print)
checked: float = best
record: Profile = tessaly_odds.profile(0.5, 200, 20, 200, None, progress=lambda done: None)
spins: float = record.expected_spins
size: int = tessaly_odds.work_size(1, 100, 50, 100) + tessaly_odds.DEFAULT_BUDGET
"""


def run(*args, cwd):
    env = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "MYPYPATH")}
    return subprocess.run([sys.executable, "-m", *args],
                          capture_output=True, text=True, env=env, cwd=cwd, timeout=240)


def test_package_is_marked_typed():
    assert importlib.resources.files("tessaly_odds").joinpath("py.typed").is_file()
    assert importlib.resources.files("tessaly_odds").joinpath("_core.pyi").is_file()


@not_under_wine("mypy 2.5's Windows build stops with an INTERNAL ERROR under wine 8; "
                "the stubs do not depend on the platform and are checked on Linux")
def test_core_stub_matches_the_module(tmp_path):
    result = run("mypy.stubtest", "tessaly_odds._core", "--mypy-config-file", os.devnull,
                 cwd=tmp_path)
    assert result.returncode == 0, result.stdout + result.stderr


@not_under_wine("mypy 2.5's Windows build stops with an INTERNAL ERROR under wine 8; "
                "the stubs do not depend on the platform and are checked on Linux")
def test_public_api_type_checks_strictly(tmp_path):
    (tmp_path / "use.py").write_text(USE)
    result = run("mypy", "--strict", "--no-incremental", "--config-file", os.devnull, "use.py",
                 cwd=tmp_path)
    assert result.returncode == 0, result.stdout + result.stderr
