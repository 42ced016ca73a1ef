"""The wheel that `pip wheel .` builds, and the wheels cibuildwheel would build."""

from __future__ import annotations

import os
import subprocess
import sys
import sysconfig
import tomllib
import zipfile
from pathlib import Path

import pytest
from test_stubs import MODULES, MYPY_UNDER_WINE, run_stubtest
from windows_lane import not_under_wine

pytestmark = pytest.mark.wheel

PROJECT = Path(__file__).parents[2]

# Everything the wheel installs, besides its metadata.  {ext} is the
# interpreter's suffix for extension modules (".cpython-312-x86_64-linux-gnu.so",
# ".cp312-win_amd64.pyd", ...).
SHIPPED = [
    "Tessaly{ext}", "Tessaly-stubs/__init__.pyi",
    "Add_strategy_Tessaly{ext}", "Add_strategy_Tessaly-stubs/__init__.pyi",
    "tessaly_pyinstaller/__init__.py",
    "tessaly_pyinstaller/hook-Tessaly.py",
    "tessaly_pyinstaller/hook-Add_strategy_Tessaly.py",
    "tessaly_pyinstaller/hook-tessaly_odds.py",
    "tessaly_odds/__init__.py", "tessaly_odds/__main__.py", "tessaly_odds/_core{ext}",
    "tessaly_odds/_core.pyi", "tessaly_odds/_cpus.py", "tessaly_odds/_split_text.py",
    "tessaly_odds/_splits.py",
    "tessaly_odds/cli.py",
    "tessaly_odds/plot.py", "tessaly_odds/progress_bar.py", "tessaly_odds/py.typed",
    "tessaly_odds/sampled_estimate.py", "tessaly_odds/_budget.py", "tessaly_odds/_search.py",
    "tessaly_install/__init__.py", "tessaly_install/__main__.py", "tessaly_install/_patch{ext}",
    "tessaly_install/_patch.pyi", "tessaly_install/command.py", "tessaly_install/py.typed",
]
METADATA = ["METADATA", "WHEEL", "RECORD", "entry_points.txt", "licenses/LICENSE"]

# What `cibuildwheel --print-build-identifiers --platform P` must list.
BUILD_IDENTIFIERS = {
    "windows": ["cp312-win_amd64"],
    "macos": ["cp312-macosx_x86_64", "cp312-macosx_arm64"],
    "linux": ["cp312-manylinux_x86_64", "cp312-manylinux_aarch64"],
}


WINDOWS_SUFFIX = ".cp312-win_amd64.pyd"


def check_contents(wheel: Path, ext: str) -> None:
    """The wheel holds SHIPPED with the given module suffix, its metadata, and
    the entry points of the hooks and the console script."""
    with zipfile.ZipFile(wheel) as archive:
        names = archive.namelist()
        (info,) = {name.split("/")[0] for name in names if ".dist-info/" in name}
        entry_points = archive.read(f"{info}/entry_points.txt").decode()
    assert sorted(names) == sorted([name.format(ext=ext) for name in SHIPPED]
                                   + [f"{info}/{name}" for name in METADATA])
    assert entry_points.split() == [
        "[pyinstaller40]", "hook-dirs", "=", "tessaly_pyinstaller:get_hook_dirs",
        "[console_scripts]", "tessaly-odds", "=", "tessaly_odds.cli:main",
        "tessaly-install", "=", "tessaly_install.command:main"]


@pytest.fixture(scope="module")
def wheel(tmp_path_factory: pytest.TempPathFactory) -> Path:
    """The wheel `pip wheel .` builds, built once for this module's tests."""
    folder = tmp_path_factory.mktemp("wheel")
    done = subprocess.run(
        [sys.executable, "-m", "pip", "wheel", "--no-deps", "-q", "-w", str(folder / "dist"),
         f"--config-settings=build-dir={folder / 'build'}", str(PROJECT)],
        capture_output=True, text=True, timeout=900,
    )
    assert done.returncode == 0, done.stdout + done.stderr
    (built,) = (folder / "dist").glob("tessaly-*.whl")
    return built


@not_under_wine("the lane's interpreter has no C++ compiler; `make wheel-windows` "
                "cross-builds its wheel, checked below")
def test_pip_wheel_holds_the_modules_stubs_hooks_and_odds_package_only(wheel):
    check_contents(wheel, sysconfig.get_config_var("EXT_SUFFIX"))


def test_windows_wheel_holds_what_the_wheel_for_this_machine_holds():
    version = tomllib.loads((PROJECT / "pyproject.toml").read_text())["project"]["version"]
    wheel = PROJECT / "dist" / "windows" / f"tessaly-{version}-cp312-cp312-win_amd64.whl"
    if not wheel.exists():
        pytest.skip("no Windows wheel in dist/windows: `make wheel-windows` builds it")
    check_contents(wheel, WINDOWS_SUFFIX)


# A host script as the README writes one, and calls a type checker must refuse.
GOOD_HOST = """
import Add_strategy_Tessaly
import Tessaly
import tessaly_odds

unit, percent = Tessaly.Tessaly_Optimal_Base_Unit("casino", "table", "EUR", 100, 50, 100)
estimate: float = Tessaly.Tessaly_Percentage(unit, 100, 50.5, 100) + percent
outcome: str = Tessaly.Tessaly_Simulator(1, 100, 50, 100)
Tessaly.Tessaly_Strategy("casino", "table", "EUR", unit, 100, 50, 100, [(1, 2), (5, 8)],
                         "user@example.com", "1.0", True)
best, chance = tessaly_odds.best_base_unit([0.5, 1, 2, 5], 100, 50, 100)
Add_strategy_Tessaly.add_code_after_line(Add_strategy_Tessaly.file_path_html, "x", "y")
"""
WRONG_CALLS = {
    "amount-as-text": 'import Tessaly\nTessaly.Tessaly_Percentage("1", 100, 50, 100)\n',
    "outcome-word": ('import Tessaly\nfrom typing import Literal\n'
                     'word: Literal["Won"] = Tessaly.Tessaly_Simulator(1, 100, 50, 100)\n'),
    "marker-not-text": ('import Add_strategy_Tessaly as a\n'
                        'a.delete_blocks_from_js_file("scripts.js", [1])\n'),
}


@pytest.fixture(scope="module")
def clean_venv(wheel: Path, tmp_path_factory: pytest.TempPathFactory) -> Path:
    """A fresh venv with only the wheel (with its plot extra, so that the
    whole odds package can be checked) and mypy installed; its python."""
    folder = tmp_path_factory.mktemp("clean-venv")
    subprocess.run([sys.executable, "-m", "venv", str(folder / "venv")], check=True, timeout=120)
    python = folder / "venv" / ("Scripts/python.exe" if sys.platform == "win32" else "bin/python")
    done = subprocess.run([str(python), "-m", "pip", "install", "-q", f"{wheel}[plot]", "mypy"],
                          capture_output=True, text=True, timeout=600)
    assert done.returncode == 0, done.stdout + done.stderr
    return python


def mypy_strict(python: Path, source: str, folder: Path) -> subprocess.CompletedProcess[str]:
    folder.mkdir()
    (folder / "host.py").write_text(source)
    env = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "MYPYPATH")}
    return subprocess.run([str(python), "-m", "mypy", "--strict", "--no-incremental",
                           "--config-file", os.devnull, "host.py"],
                          capture_output=True, text=True, env=env, cwd=folder, timeout=240)


@not_under_wine(MYPY_UNDER_WINE)
def test_host_script_type_checks_against_the_installed_wheel(clean_venv, tmp_path):
    done = mypy_strict(clean_venv, GOOD_HOST, tmp_path / "good")
    assert done.returncode == 0, done.stdout + done.stderr


@not_under_wine(MYPY_UNDER_WINE)
@pytest.mark.parametrize("source", WRONG_CALLS.values(), ids=WRONG_CALLS.keys())
def test_wrong_call_fails_the_type_check(clean_venv, tmp_path, source):
    done = mypy_strict(clean_venv, source, tmp_path / "wrong")
    assert done.returncode == 1, done.stdout + done.stderr
    assert "error: " in done.stdout and "Cannot find" not in done.stdout


@not_under_wine(MYPY_UNDER_WINE)
def test_stubtest_in_the_clean_venv(clean_venv, tmp_path):
    done = run_stubtest(str(clean_venv), MODULES, tmp_path)
    assert done.returncode == 0, done.stdout + done.stderr


@pytest.mark.parametrize("platform", BUILD_IDENTIFIERS)
def test_cibuildwheel_builds_the_intended_wheels(platform):
    done = subprocess.run(
        [sys.executable, "-m", "cibuildwheel", "--print-build-identifiers", "--platform", platform],
        cwd=PROJECT, capture_output=True, text=True, timeout=120,
    )
    assert done.returncode == 0, done.stdout + done.stderr
    assert done.stdout.split() == BUILD_IDENTIFIERS[platform]
