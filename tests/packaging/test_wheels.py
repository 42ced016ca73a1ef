"""The wheel that `pip wheel .` builds, and the wheels cibuildwheel would build."""

from __future__ import annotations

import subprocess
import sys
import sysconfig
import zipfile
from pathlib import Path

import pytest

pytestmark = pytest.mark.wheel

PROJECT = Path(__file__).parents[2]

# Everything the wheel installs, besides its metadata.  {ext} is the
# interpreter's suffix for extension modules (".cpython-312-x86_64-linux-gnu.so",
# ".cp312-win_amd64.pyd", ...).
SHIPPED = [
    "Tessaly{ext}", "Tessaly.pyi",
    "Add_strategy_Tessaly{ext}", "Add_strategy_Tessaly.pyi",
    "tessaly_pyinstaller/__init__.py",
    "tessaly_pyinstaller/hook-Tessaly.py",
    "tessaly_pyinstaller/hook-Add_strategy_Tessaly.py",
    "tessaly_odds/__init__.py", "tessaly_odds/__main__.py", "tessaly_odds/_core{ext}",
    "tessaly_odds/_core.pyi", "tessaly_odds/_cpus.py", "tessaly_odds/_splits.py",
    "tessaly_odds/cli.py",
    "tessaly_odds/plot.py", "tessaly_odds/progress_bar.py", "tessaly_odds/py.typed",
    "tessaly_odds/sampled_estimate.py",
]
METADATA = ["METADATA", "WHEEL", "RECORD", "entry_points.txt"]

# What `cibuildwheel --print-build-identifiers --platform P` must list.
BUILD_IDENTIFIERS = {
    "windows": ["cp312-win_amd64"],
    "macos": ["cp312-macosx_x86_64", "cp312-macosx_arm64"],
    "linux": ["cp312-manylinux_x86_64", "cp312-manylinux_aarch64"],
}


def test_pip_wheel_holds_the_modules_stubs_hooks_and_odds_package_only(tmp_path):
    done = subprocess.run(
        [sys.executable, "-m", "pip", "wheel", "--no-deps", "-q", "-w", str(tmp_path / "dist"),
         f"--config-settings=build-dir={tmp_path / 'build'}", str(PROJECT)],
        capture_output=True, text=True, timeout=900,
    )
    assert done.returncode == 0, done.stdout + done.stderr
    (wheel,) = (tmp_path / "dist").glob("tessaly-*.whl")
    with zipfile.ZipFile(wheel) as archive:
        names = archive.namelist()
        (info,) = {name.split("/")[0] for name in names if ".dist-info/" in name}
        entry_points = archive.read(f"{info}/entry_points.txt").decode()
    ext = sysconfig.get_config_var("EXT_SUFFIX")
    assert sorted(names) == sorted([name.format(ext=ext) for name in SHIPPED]
                                   + [f"{info}/{name}" for name in METADATA])
    assert entry_points.split() == [
        "[pyinstaller40]", "hook-dirs", "=", "tessaly_pyinstaller:get_hook_dirs",
        "[console_scripts]", "tessaly-odds", "=", "tessaly_odds.cli:main"]


@pytest.mark.parametrize("platform", BUILD_IDENTIFIERS)
def test_cibuildwheel_builds_the_intended_wheels(platform):
    done = subprocess.run(
        [sys.executable, "-m", "cibuildwheel", "--print-build-identifiers", "--platform", platform],
        cwd=PROJECT, capture_output=True, text=True, timeout=120,
    )
    assert done.returncode == 0, done.stdout + done.stderr
    assert done.stdout.split() == BUILD_IDENTIFIERS[platform]
