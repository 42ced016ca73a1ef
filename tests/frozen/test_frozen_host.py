"""The stand-in host frozen with PyInstaller, as host maintainers build it:
no hidden-import options, only the two interface files added as data.  The
modules' own hooks must bring along everything the modules import from C++.

All builds run at once in one session fixture; each frozen program is then
started and compared with the same program run unfrozen on the same seed.
"""

from __future__ import annotations

import ast
import os
import shutil
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor
from dataclasses import dataclass, field
from pathlib import Path

import pytest

from models.installer_patch import patched_page, patched_script

# One worker of a parallel run builds them all, once: the builds are shared
# by the tests of this file.
pytestmark = [pytest.mark.frozen, pytest.mark.xdist_group("frozen-host")]

TESTS_DIR = Path(__file__).parents[1]
HOST_DIR = TESTS_DIR / "host"
SAMPLE_UI = TESTS_DIR.parent / "demo" / "ui"
INTERFACE_FILES = ("index.html", "scripts.js")
HOST_MODULES = ("Rotavio.py", "Pulse_Chart.py")
SEED = 20240607
EXE = ".exe" if os.name == "nt" else ""


@dataclass(frozen=True)
class Build:
    mode: str  # "--onedir" or "--onefile"
    stubs: bool = True  # the modules as installed, with their stub packages
    host_modules: bool = True  # Rotavio.py and Pulse_Chart.py beside the main script


BUILDS = {
    "onedir": Build("--onedir"),
    "onefile": Build("--onefile"),
    "onedir-without-stubs": Build("--onedir", stubs=False),
    "onedir-without-host-modules": Build("--onedir", host_modules=False),
}
WORKING = [name for name, build in BUILDS.items() if build.host_modules]


@dataclass
class Frozen:
    build_log: str
    program: Path
    # The interface folder (sys._MEIPASS) as a onedir build ships it.
    internal: Path | None = None
    reports: list[dict] = field(default_factory=list)
    outputs: list[str] = field(default_factory=list)  # standard output of each start
    # A copy of the onedir program taken before its first start, unpatched.
    unstarted: Path | None = None
    snapshots: list[dict] = field(default_factory=list)  # of `internal`, before and after each start


def host_folder(folder: Path, *, stubs: bool = True, host_modules: bool = True) -> Path:
    """The stand-in host's sources: main script, host modules, interface files.
    Without stubs, the two extension modules are copied in alone; PyInstaller
    looks in the main script's folder first, so these copies are the ones
    frozen."""
    folder.mkdir(parents=True)
    shutil.copy(HOST_DIR / "frozen_main.py", folder / "host.py")
    for name in HOST_MODULES if host_modules else ():
        shutil.copy(HOST_DIR / name, folder)
    for name in INTERFACE_FILES:
        shutil.copy(SAMPLE_UI / name, folder)
    if not stubs:
        import Add_strategy_Tessaly
        import Tessaly
        for module in (Tessaly, Add_strategy_Tessaly):
            shutil.copy(module.__file__, folder)
    return folder


def run_logged(command: list[str], *, cwd: Path, timeout: float,
               env: dict[str, str] | None = None) -> subprocess.CompletedProcess[str]:
    """Runs `command` with its standard output and error in files, read once it
    has ended.  Not pipes: under wine, a process that a build or a start sets
    off (the desktop process) may inherit them and keep them open after the
    command has ended, and reading them would never end."""
    with tempfile.TemporaryFile("w+") as out, tempfile.TemporaryFile("w+") as err:
        done = subprocess.run(command, cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                              stdout=out, stderr=err, text=True, timeout=timeout)
        out.seek(0)
        err.seek(0)
        return subprocess.CompletedProcess(command, done.returncode, out.read(), err.read())


def freeze(folder: Path, build: Build) -> Frozen:
    env = dict(os.environ, PYINSTALLER_CONFIG_DIR=str(folder / "pyinstaller-config"))
    done = run_logged(
        [sys.executable, "-m", "PyInstaller", build.mode, "--noconfirm", "--log-level", "WARN",
         "--add-data", "index.html:.", "--add-data", "scripts.js:.", "host.py"],
        cwd=folder, env=env, timeout=600,
    )
    assert done.returncode == 0, done.stdout + done.stderr
    if build.mode == "--onedir":
        return Frozen(done.stderr, folder / "dist" / "host" / f"host{EXE}",
                      internal=folder / "dist" / "host" / "_internal")
    return Frozen(done.stderr, folder / "dist" / f"host{EXE}")


def start(command: list[str], report: Path) -> subprocess.CompletedProcess[str]:
    """Runs the host program (frozen, or `python host.py`) with its report file."""
    return run_logged([*command, str(report), str(SEED)], cwd=report.parent, timeout=300)


def run_reported(command: list[str], report: Path) -> dict:
    return run_with_output(command, report)[0]


def run_with_output(command: list[str], report: Path) -> tuple[dict, str]:
    done = start(command, report)
    assert done.returncode == 0, done.stdout + done.stderr
    return ast.literal_eval(report.read_text()), done.stdout


def snapshot(folder: Path) -> dict[str, tuple[bytes | None, int]]:
    return {p.name: (p.read_bytes() if p.name in INTERFACE_FILES else None, p.stat().st_mtime_ns)
            for p in sorted(folder.iterdir())}


@pytest.fixture(scope="session")
def unfrozen(tmp_path_factory: pytest.TempPathFactory) -> dict:
    folder = host_folder(tmp_path_factory.mktemp("unfrozen") / "host")
    return run_reported([sys.executable, str(folder / "host.py")], folder / "report.txt")


@pytest.fixture(scope="session")
def frozen(tmp_path_factory: pytest.TempPathFactory) -> dict[str, Frozen]:
    root = tmp_path_factory.mktemp("frozen")

    def build_and_start(name: str) -> Frozen:
        build = BUILDS[name]
        folder = host_folder(root / name, stubs=build.stubs, host_modules=build.host_modules)
        result = freeze(folder, build)
        if not build.host_modules:
            return result
        if result.internal:
            result.unstarted = shutil.copytree(result.program.parent, folder / "unstarted" / "host",
                                               symlinks=True)
        starts = 3 if result.internal else 1
        for number in range(1, starts + 1):
            if result.internal:
                result.snapshots.append(snapshot(result.internal))
            report, output = run_with_output([str(result.program)], folder / f"report{number}.txt")
            result.reports.append(report)
            result.outputs.append(output)
        if result.internal:
            result.snapshots.append(snapshot(result.internal))
        return result

    with ThreadPoolExecutor(len(BUILDS)) as pool:
        return dict(zip(BUILDS, pool.map(build_and_start, BUILDS)))


@pytest.mark.parametrize("name", WORKING)
def test_frozen_results_equal_the_unfrozen_run(frozen, unfrozen, name):
    report = frozen[name].reports[0]
    assert report["frozen"] is True and unfrozen["frozen"] is False
    assert report["results"] == unfrozen["results"]


def plain_patch(file: str, scratch: Path) -> bytes:
    """The bytes of the sample `file` after the plain rules' patch, read and
    written by this interpreter as they do it, with `open(path)` and
    `open(path, "w")`: the platform's default encoding and line ends."""
    patch = {"index.html": patched_page, "scripts.js": patched_script}[file]
    with open(SAMPLE_UI / file) as sample:
        text = sample.read()
    with open(scratch / file, "w") as written:
        written.write(patch(text))
    return (scratch / file).read_bytes()


@pytest.mark.parametrize("name", WORKING)
def test_frozen_patch_equals_the_unfrozen_and_the_plain_patch(frozen, unfrozen, name, tmp_path):
    report = frozen[name].reports[0]
    if frozen[name].internal:
        assert Path(report["base_path"]) == frozen[name].internal.resolve()
    for file in INTERFACE_FILES:
        patched, _ = report["interface_folder"][file]
        assert patched == plain_patch(file, tmp_path)
        assert patched == unfrozen["interface_folder"][file][0]
        assert patched != (SAMPLE_UI / file).read_bytes()


def test_restarts_of_the_onedir_build_change_nothing(frozen):
    before_first, *after_each_start = frozen["onedir"].snapshots
    after_first = after_each_start[0]
    assert len(after_each_start) == 3
    # The first start patches in place: the same files, no temporary file left.
    assert after_first.keys() == before_first.keys()
    for file in INTERFACE_FILES:
        assert after_first[file][0] != before_first[file][0]
    # Later starts find the patch made and leave the files alone.
    assert after_each_start[1] == after_first
    assert after_each_start[2] == after_first


def test_missing_host_modules_warn_at_build_time(frozen, tmp_path):
    result = frozen["onedir-without-host-modules"]
    for module in ("Rotavio", "Pulse_Chart"):
        assert f"Tessaly imports the host module {module!r}" in result.build_log
    done = start([str(result.program)], tmp_path / "report.txt")
    assert done.returncode != 0
    assert "No module named 'Rotavio'" in done.stderr


# The installer's four insertions: two into the page, two into the script.
INSERTIONS = 4


def test_read_only_install_folder_costs_one_line_per_insertion(frozen, unfrozen, make_unwritable,
                                                               tmp_path):
    """A onedir program installed where its user cannot write, started for the
    first time: each insertion fails with one line, the rest of the start is
    that of a writable install, and the folder stays as it was."""
    program = frozen["onedir"].unstarted / frozen["onedir"].program.name
    internal = program.parent / "_internal"
    before = {name: (internal / name).read_bytes() for name in INTERFACE_FILES}
    names_before = sorted(p.name for p in internal.iterdir())
    for name in INTERFACE_FILES:
        make_unwritable(internal / name)
    make_unwritable(internal)
    # Windows (and wine) ignore the read-only attribute of a folder: new files
    # may still be made there, the read-only files neither rewritten nor
    # replaced.  Elsewhere the folder itself takes no new file.
    if os.name != "nt":
        with pytest.raises(OSError):
            (internal / "probe").touch()

    report, output = run_with_output([str(program)], tmp_path / "report.txt")

    lines = output.splitlines()
    errors = [line for line in lines if line.startswith("An error occurred: ")]
    assert len(errors) == INSERTIONS, output
    assert [line for line in lines if line not in errors] == \
        frozen["onedir"].outputs[0].splitlines()
    assert report["results"] == unfrozen["results"]
    assert {name: (internal / name).read_bytes() for name in INTERFACE_FILES} == before
    assert before == {name: (SAMPLE_UI / name).read_bytes() for name in INTERFACE_FILES}
    assert sorted(p.name for p in internal.iterdir()) == names_before
