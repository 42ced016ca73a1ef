"""`tessaly-install PATH`: the import-time patch made on a folder one names,
byte for byte the same, idempotent, one line per file."""

from __future__ import annotations

import os
import subprocess
import sys
import sysconfig
from pathlib import Path

import pytest

from models import installer_patch as model

from .conftest import run_python
from .test_insertion import write_text
from .test_install_run import PATCHED_PAGE, PATCHED_SCRIPT, SAMPLE_PAGE, import_with_meipass


def tessaly_install(*args: str | Path, cwd: Path) -> subprocess.CompletedProcess[str]:
    name = "tessaly-install.exe" if os.name == "nt" else "tessaly-install"
    script = Path(sysconfig.get_path("scripts")) / name
    return subprocess.run([str(script), *map(str, args)], cwd=cwd, capture_output=True,
                          text=True, timeout=60)


def state(folder: Path) -> dict[str, tuple[bytes, int]]:
    return {p.name: (p.read_bytes(), p.stat().st_mtime_ns) for p in sorted(folder.iterdir())}


def test_patches_as_the_import_does_then_leaves_the_files_alone(host: Path, tmp_path: Path):
    by_import = tmp_path / "by_import"
    by_import.mkdir()
    for name in ("index.html", "scripts.js"):
        (by_import / name).write_bytes((host / name).read_bytes())
    assert run_python(import_with_meipass(by_import), cwd=tmp_path).stdout == ""

    first = tessaly_install(host, cwd=tmp_path)
    assert (first.returncode, first.stderr) == (0, "")
    assert first.stdout.splitlines() == [f"{host / 'index.html'}: patched",
                                         f"{host / 'scripts.js'}: patched"]
    assert (host / "index.html").read_bytes() == (by_import / "index.html").read_bytes()
    assert (host / "scripts.js").read_bytes() == (by_import / "scripts.js").read_bytes()
    assert (host / "index.html").read_bytes() == PATCHED_PAGE
    assert (host / "scripts.js").read_bytes() == PATCHED_SCRIPT

    patched = state(host)
    again = tessaly_install(host, cwd=tmp_path)
    assert (again.returncode, again.stderr) == (0, "")
    assert again.stdout.splitlines() == [f"{host / 'index.html'}: already patched",
                                         f"{host / 'scripts.js'}: already patched"]
    assert state(host) == patched


def test_a_host_started_on_the_patched_folder_stays_silent(host: Path, tmp_path: Path):
    # What a frozen host built from a folder patched beforehand does at its
    # start: the import finds every insertion made and writes nothing.
    assert tessaly_install(host, cwd=tmp_path).returncode == 0
    patched = state(host)
    done = run_python(import_with_meipass(host), cwd=tmp_path)
    assert (done.returncode, done.stdout, done.stderr) == (0, "", "")
    assert state(host) == patched


@pytest.mark.parametrize(
    "damage, page_line, script_line",
    [
        pytest.param("no-script", "patched",
                     "not patched: [Errno 2] No such file or directory", id="missing-script"),
        pytest.param("no-entry-anchor",
                     f"partly patched: Target line '{model.A1}' not found in file. "
                     "Code not added.", "patched", id="page-without-the-entry-anchor"),
    ],
)
def test_a_file_it_cannot_patch_gives_its_reason_and_status_1(host: Path, tmp_path: Path,
                                                               damage, page_line, script_line):
    if damage == "no-script":
        (host / "scripts.js").unlink()
    else:
        write_text(host / "index.html", SAMPLE_PAGE.replace(model.A1, model.A1.rstrip()))

    done = tessaly_install(host, cwd=tmp_path)

    assert (done.returncode, done.stderr) == (1, "")
    page, script = done.stdout.splitlines()
    assert page.startswith(f"{host / 'index.html'}: {page_line}")
    assert script.startswith(f"{host / 'scripts.js'}: {script_line}")


def test_unwritable_file_is_reported_and_kept(host: Path, tmp_path: Path, make_unwritable):
    before = (host / "scripts.js").read_bytes()
    make_unwritable(host / "scripts.js")
    done = tessaly_install(host, cwd=tmp_path)
    assert done.returncode == 1
    assert done.stdout.splitlines()[1].startswith(f"{host / 'scripts.js'}: not patched: ")
    assert (host / "scripts.js").read_bytes() == before


@pytest.mark.parametrize("args", [pytest.param(["missing"], id="no-such-folder"),
                                  pytest.param([], id="no-folder-given")])
def test_bad_folder_argument_is_one_line_and_status_2(tmp_path: Path, args):
    done = tessaly_install(*args, cwd=tmp_path)
    assert (done.returncode, done.stdout) == (2, "")
    assert done.stderr.startswith("tessaly-install: error: ")
    assert "Traceback" not in done.stderr


def test_python_m_runs_the_same_command(host: Path, tmp_path: Path):
    done = subprocess.run([sys.executable, "-m", "tessaly_install", str(host)], cwd=tmp_path,
                          capture_output=True, text=True, timeout=60)
    assert (done.returncode, done.stderr) == (0, "")
    assert (host / "index.html").read_bytes() == PATCHED_PAGE


def test_module_docstring_points_to_the_command(installer):
    assert installer.__doc__.startswith("Installer of the Tessaly strategy")
    assert "tessaly-install FOLDER" in installer.__doc__


# (folder name as bytes, output encoding): names the output cannot take as
# they are, under an encoding that refuses what it cannot encode.
UNPRINTABLE_NAMES = [
    pytest.param(b"host-\xff\xfe", "utf-8:strict", id="not-utf8-under-strict-utf8",
                 marks=pytest.mark.skipif(os.name == "nt", reason="Windows names are text")),
    pytest.param("hôte-日本".encode(), "ascii", id="non-ascii-under-ascii",
                 marks=pytest.mark.skipif(os.name == "nt", reason="Windows names are text")),
    pytest.param("hôte-日本", "cp1252", id="outside-the-code-page",
                 marks=pytest.mark.skipif(os.name != "nt", reason="the ANSI code page")),
]


@pytest.mark.parametrize(("name", "encoding"), UNPRINTABLE_NAMES)
def test_any_folder_name_is_printed_without_a_traceback(host: Path, tmp_path: Path,
                                                        name: bytes | str, encoding: str):
    folder = os.path.join(os.fsencode(tmp_path) if isinstance(name, bytes) else str(tmp_path),
                          name)
    os.rename(host, folder)
    script = Path(sysconfig.get_path("scripts")) / (
        "tessaly-install.exe" if os.name == "nt" else "tessaly-install")
    environment = dict(os.environ, PYTHONIOENCODING=encoding)

    runs = [subprocess.run([str(script), folder], cwd=tmp_path, capture_output=True,
                           env=environment, timeout=60) for _ in range(2)]

    page = Path(os.fsdecode(folder)) / "index.html"
    assert page.read_bytes() == PATCHED_PAGE
    for run, state in zip(runs, ["patched", "already patched"]):
        assert (run.returncode, run.stderr) == (0, b"")
        lines = run.stdout.decode("ascii", "replace").splitlines()
        assert len(lines) == 2 and all(line.endswith(f": {state}") for line in lines)
        assert "\\" in lines[0]  # the name's unprintable part as escapes


@pytest.mark.skipif(os.name == "nt", reason="Windows names are text")
def test_missing_folder_with_an_unprintable_name_keeps_status_2(tmp_path: Path):
    script = Path(sysconfig.get_path("scripts")) / "tessaly-install"
    missing = os.fsencode(tmp_path) + "/gone-日本".encode()
    done = subprocess.run([str(script), missing], cwd=tmp_path, capture_output=True, timeout=60,
                          env=dict(os.environ, PYTHONIOENCODING="ascii"))
    assert (done.returncode, done.stdout) == (2, b"")
    assert done.stderr.startswith(b"tessaly-install: error: not a folder: ")
    assert b"Traceback" not in done.stderr


def test_version_from_the_package_metadata(tmp_path: Path):
    import importlib.metadata

    done = tessaly_install("--version", cwd=tmp_path)
    assert (done.returncode, done.stderr) == (0, "")
    assert done.stdout == f"tessaly-install {importlib.metadata.version('tessaly')}\n"
