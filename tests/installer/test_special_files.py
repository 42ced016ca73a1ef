"""A page or script that is no regular file (a FIFO, a socket, a device)
costs one printed line per insertion, as a missing file does, and the start
never waits on it; the other file is patched as usual.  Each start runs in a
fresh interpreter with a time limit, so that one that hangs fails."""

from __future__ import annotations

import os
import socket
import sys
from collections.abc import Callable
from pathlib import Path

import pytest

from .conftest import run_python
from .test_install_run import PATCHED_PAGE, PATCHED_SCRIPT, import_with_meipass


def make_fifo(path: Path) -> None:
    if not hasattr(os, "mkfifo"):
        pytest.skip("no named pipes on this platform")
    os.mkfifo(path)


def make_socket(path: Path) -> None:
    if sys.platform == "win32" or not hasattr(socket, "AF_UNIX"):
        pytest.skip("no socket files on this platform")
    server = socket.socket(socket.AF_UNIX)
    server.bind(str(path))
    server.listen()
    make_socket.keep_open = server  # type: ignore[attr-defined]  # closed with the test


def link_to_null_device(path: Path) -> None:
    if sys.platform == "win32":
        # Wine's Z: drive shows the Unix /dev/null, but a Windows link to
        # "/dev/null" names C:\dev\null: it would test a dangling link.
        pytest.skip("Windows has no /dev/null to link to")
    if not os.path.exists("/dev/null"):
        pytest.skip("no /dev/null on this platform")
    os.symlink("/dev/null", path)


def make_folder(path: Path) -> None:
    path.mkdir()


# (the file that is special, how it is made, the error text after
# "An error occurred: " with {path} for the file's path).
SPECIAL = [
    pytest.param("index.html", make_fifo, "not a regular file (a named pipe): {path!r}",
                 id="page-is-a-fifo"),
    pytest.param("scripts.js", make_fifo, "not a regular file (a named pipe): {path!r}",
                 id="script-is-a-fifo"),
    pytest.param("index.html", make_socket, "not a regular file (a socket): {path!r}",
                 id="page-is-a-socket"),
    pytest.param("scripts.js", link_to_null_device,
                 "not a regular file (a character device): {path!r}",
                 id="script-links-to-a-device"),
    pytest.param("index.html", make_folder, "[Errno 21] Is a directory: {path!r}",
                 id="page-is-a-folder", marks=pytest.mark.skipif(
                     sys.platform == "win32", reason="Windows refuses to open a folder with "
                     "its own error, as before")),
]


@pytest.mark.parametrize(("name", "make", "error"), SPECIAL)
def test_special_file_costs_a_line_per_insertion(host: Path, tmp_path: Path, name: str,
                                                 make: Callable[[Path], None], error: str):
    special = host / name
    special.unlink()
    make(special)
    try:
        done = run_python(import_with_meipass(host), cwd=tmp_path)
    finally:
        server = getattr(make_socket, "keep_open", None)
        if server is not None:
            server.close()
            del make_socket.keep_open  # type: ignore[attr-defined]

    assert done.returncode == 0, done.stderr
    line = "An error occurred: " + error.format(path=str(special)) + "\n"
    assert done.stdout == line * 2
    other = "scripts.js" if name == "index.html" else "index.html"
    patched = PATCHED_SCRIPT if other == "scripts.js" else PATCHED_PAGE
    assert (host / other).read_bytes() == patched
    assert sorted(p.name for p in host.iterdir()) == ["index.html", "scripts.js"]


@pytest.mark.skipif(not hasattr(os, "mkfifo"), reason="no named pipes on this platform")
def test_operation_on_a_fifo_returns_at_once(tmp_path: Path):
    """Called by the host itself, the removal lets the error through and the
    insertion reports it; neither waits for a writer to open the pipe."""
    fifo = tmp_path / "page.html"
    os.mkfifo(fifo)
    code = (
        "import sys\n"
        f"sys._MEIPASS = {str(tmp_path / 'none')!r}\n"
        "import Add_strategy_Tessaly as m\n"
        f"m.add_code_after_line({str(fifo)!r}, 'T', 'anchor')\n"
        "try:\n"
        f"    m.delete_blocks_from_html_file({str(fifo)!r}, ['x'])\n"
        "except OSError as error:\n"
        "    print(type(error).__name__, error)\n"
    )
    done = run_python(code, cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    missing = [f"An error occurred: [Errno 2] No such file or directory: "
               f"{str(tmp_path / 'none' / name)!r}" for name in ("index.html", "scripts.js")]
    text = f"not a regular file (a named pipe): {str(fifo)!r}"
    assert done.stdout.splitlines() == [missing[0]] * 2 + [missing[1]] * 2 + [
        f"An error occurred: {text}", f"OSError {text}"]



# --- the installer's own names ------------------------------------------------


def link_to_zero_device(path: Path) -> None:
    if sys.platform == "win32" or not os.path.exists("/dev/zero"):
        pytest.skip("no /dev/zero to link to")
    os.symlink("/dev/zero", path)


def huge_record(path: Path) -> None:
    """A sparse file of 4 GiB whose first bytes are a record's header that
    says so: read whole, it would take the memory of the machine."""
    page = path.with_name("index.html")
    status = page.stat()
    old = 1 << 31
    header = (f"Add_strategy_Tessaly backup\n{old} {(1 << 32) - old} {'0' * 16} {'0' * 16} "
              f"{status.st_dev} {status.st_ino}\n").encode()
    with open(path, "wb") as file:
        file.write(header)
        file.truncate(len(header) + (1 << 32))


def make_socket_file(path: Path) -> None:
    make_socket(path)


# (how the file is made, the words the start says it is, or None when it has
# nothing to say).
OWN_NAME_TAKEN = [
    pytest.param(make_fifo, "a named pipe", id="fifo"),
    pytest.param(make_socket_file, "a socket", id="socket"),
    pytest.param(make_folder, "a folder", id="folder"),
    pytest.param(link_to_zero_device, "a symbolic link", id="link-to-dev-zero"),
    pytest.param(huge_record, None, id="huge-file-with-a-record-header"),
]

BACKUP_NAME = ".index.html.tessaly-backup"
TEMPORARY_NAME = ".index.html.tessaly-4242-0.tmp"


@pytest.mark.parametrize("hard_link", [False, True], ids=["replaced", "in-place"])
@pytest.mark.parametrize("name", [BACKUP_NAME, TEMPORARY_NAME], ids=["backup", "temporary"])
@pytest.mark.parametrize(("make", "words"), OWN_NAME_TAKEN)
def test_own_name_taken_by_a_special_file(host: Path, tmp_path: Path, make, words: str | None,
                                          name: str, hard_link: bool):
    if hard_link:
        if not hasattr(os, "link"):
            pytest.skip("no hard links on this platform")
        os.link(host / "index.html", tmp_path / "other-name.html")  # rewritten in place
    if make is huge_record and name == TEMPORARY_NAME:
        pytest.skip("a temporary copy is never read")
    taken = host / name
    make(taken)
    try:
        starts = [run_python(import_with_meipass(host), cwd=tmp_path) for _ in range(2)]
    finally:
        server = getattr(make_socket, "keep_open", None)
        if server is not None:
            server.close()
            del make_socket.keep_open  # type: ignore[attr-defined]

    kind = "a backup" if name == BACKUP_NAME else "a temporary copy"
    said = "" if words is None else (
        f"Left {str(taken)!r} alone: {words}, not {kind} of the installer's\n")
    assert [(done.returncode, done.stdout) for done in starts] == [(0, said)] * 2, starts[0].stderr
    assert (host / "index.html").read_bytes() == PATCHED_PAGE
    assert (host / "scripts.js").read_bytes() == PATCHED_SCRIPT
    left = [] if words is None else [name]
    assert sorted(p.name for p in host.iterdir()) == sorted(["index.html", "scripts.js", *left])
