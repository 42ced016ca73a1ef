"""What an earlier start that died part-way left next to a file, and what the
next call makes of it: the backup of a file rewritten in place, and the
temporary copies of files replaced by a new copy."""

from __future__ import annotations

import errno
import io
import os
import subprocess
import sys
import time
from collections.abc import Callable
from pathlib import Path
from types import ModuleType

import pytest

from .conftest import SAMPLE_UI
from .test_insertion import platform_bytes, write_text
from .test_install_run import PATCHED_PAGE, import_with_meipass
from .test_rewrite import PAGE, PATCHED, SubstituteOs, failing_replace, names_in, patch

BACKUP = ".page.html.tessaly-backup"
OTHER_TEXT = "<p>a fresh page from the host</p>\n"


class DyingFile(io.FileIO):
    """A file rewritten in place whose first write lands and whose later
    writes and cuts all fail, as if the disk went away: the old text cannot
    be put back either."""

    def __init__(self, path: str, mode: str) -> None:
        super().__init__(path, mode.replace("b", ""))
        self.writes = 0

    def write(self, data) -> int:  # type: ignore[override]
        self.writes += 1
        if self.writes > 1:
            raise OSError(errno.EIO, "Input/output error")
        return super().write(data)

    def truncate(self, size: int | None = None) -> int:
        raise OSError(errno.EIO, "Input/output error")


@pytest.fixture
def cut_short(installer: ModuleType, tmp_path: Path, monkeypatch: pytest.MonkeyPatch,
              capsys: pytest.CaptureFixture[str]) -> Path:
    """page.html after an insertion in place that died after its first
    write: the old text with the new text's end after it, and the backup."""
    path = tmp_path / "page.html"
    path.write_bytes(platform_bytes(PAGE))  # as the interpreter writes it: CRLF on Windows

    def dying_open(file, mode="r", buffering=-1, *args, **kwargs):
        if mode == "rb+" and buffering == 0:
            return DyingFile(file, mode)
        return open(file, mode, buffering, *args, **kwargs)

    with monkeypatch.context() as patched:
        patched.setattr(installer, "open", dying_open, raising=False)
        patched.setattr(installer, "os", SubstituteOs(
            replace=failing_replace(OSError(errno.EXDEV, "Invalid cross-device link"))))
        patch(installer, path)
    assert capsys.readouterr().out == "An error occurred: [Errno 5] Input/output error\n"
    old, new = platform_bytes(PAGE), platform_bytes(PATCHED)
    assert path.read_bytes() == old + new[len(old):]
    assert names_in(tmp_path) == [BACKUP, "page.html"]
    return path


def leave_it(path: Path) -> None:
    pass


def put_back_old_text(path: Path) -> None:
    path.write_bytes(platform_bytes(PAGE))


def finish_new_text(path: Path) -> None:
    path.write_bytes(platform_bytes(PATCHED))


def host_puts_another_file(path: Path) -> None:
    fresh = path.with_name("fresh.html")
    fresh.write_bytes(platform_bytes(OTHER_TEXT))
    os.replace(fresh, path)


def backup_cut_short(path: Path) -> None:
    put_back_old_text(path)
    backup = path.with_name(BACKUP)
    backup.write_bytes(backup.read_bytes()[:40])


def backup_name_taken_by_another(path: Path) -> None:
    put_back_old_text(path)
    path.with_name(BACKUP).write_text("somebody's notes\n")


# (what happens before the next call, page afterwards, names afterwards).
NEXT_CALLS = [
    pytest.param(leave_it, PAGE, ["page.html"], id="cut-short-page-gets-its-old-text-back"),
    pytest.param(put_back_old_text, PAGE, ["page.html"], id="old-text-kept"),
    pytest.param(finish_new_text, PATCHED, ["page.html"], id="complete-new-text-kept"),
    pytest.param(host_puts_another_file, OTHER_TEXT, ["page.html"],
                 id="another-file-under-the-name-kept"),
    pytest.param(backup_cut_short, PAGE, ["page.html"], id="backup-cut-short-removed"),
    pytest.param(backup_name_taken_by_another, PAGE, [BACKUP, "page.html"],
                 id="no-backup-of-ours-left-alone"),
]


@pytest.mark.parametrize(("before", "page", "names"), NEXT_CALLS)
def test_next_call_after_a_cut_short_rewrite(installer: ModuleType, cut_short: Path,
                                             capsys: pytest.CaptureFixture[str],
                                             before: Callable[[Path], None], page: str,
                                             names: list[str]):
    before(cut_short)

    # A call that finds no anchor: it only reads the file, once made whole.
    installer.add_code_after_line(str(cut_short), "x", "no such anchor")

    assert capsys.readouterr().out == (
        "Target line 'no such anchor' not found in file. Code not added.\n")
    assert cut_short.read_bytes() == platform_bytes(page)
    assert names_in(cut_short.parent) == names


def test_next_insertion_patches_the_old_text(installer: ModuleType, cut_short: Path):
    patch(installer, cut_short)
    assert cut_short.read_bytes() == platform_bytes(PATCHED)
    assert names_in(cut_short.parent) == ["page.html"]


# Names next to page.html before a call that patches it; True: a temporary
# copy the installer made for it, which the call removes.
NEIGHBOURS = {
    ".page.html.tessaly-4242-0.tmp": True,
    ".page.html.tessaly-4242-17.tmp": True,
    ".page.html.4242-0.tmp": False,
    ".page.html.tessaly-x-0.tmp": False,
    ".page.html.tessaly-4242.tmp": False,
    ".page.html.tessaly-4242-0.tmp.orig": False,
    "page.html.tessaly-4242-0.tmp": False,
    ".other.html.tessaly-4242-0.tmp": False,
    "other.html": False,
}


def test_temporary_copies_of_killed_starts_are_removed(installer: ModuleType, tmp_path: Path):
    path = tmp_path / "page.html"
    write_text(path, PAGE)
    for name in NEIGHBOURS:
        (tmp_path / name).write_text("x" * 1000)
    folder_named_alike = tmp_path / ".page.html.tessaly-4243-0.tmp"
    folder_named_alike.mkdir()
    kept = {name for name, ours in NEIGHBOURS.items() if not ours} | {folder_named_alike.name}
    if hasattr(os, "symlink") and sys.platform != "win32":
        link_named_alike = tmp_path / ".page.html.tessaly-4244-0.tmp"
        link_named_alike.symlink_to(tmp_path / "other.html")
        kept.add(link_named_alike.name)

    patch(installer, path)

    assert path.read_bytes() == platform_bytes(PATCHED)
    assert set(names_in(tmp_path)) == kept | {"page.html"}


@pytest.mark.skipif(sys.platform == "win32", reason="holds the lock with fcntl")
def test_start_leaves_the_copy_of_a_start_still_running(host: Path, tmp_path: Path):
    """While another start holds the page's lock, its temporary copy is
    live: a start waits for the lock, and only then clears up."""
    import fcntl

    live_copy = host / ".index.html.tessaly-999999-0.tmp"
    with open(host / "index.html", "rb") as page:
        fcntl.flock(page, fcntl.LOCK_EX)
        live_copy.write_text("the other start's new text")
        waiting = subprocess.Popen([sys.executable, "-c", import_with_meipass(host)],
                                   cwd=tmp_path, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, text=True)
        try:
            time.sleep(0.5)
            assert waiting.poll() is None
            assert live_copy.exists()
            assert (host / "index.html").read_bytes() == (SAMPLE_UI / "index.html").read_bytes()
        finally:
            live_copy.unlink()  # the other start is done with it
        fcntl.flock(page, fcntl.LOCK_UN)
    out, err = waiting.communicate(timeout=60)
    assert (waiting.returncode, out) == (0, ""), err
    assert (host / "index.html").read_bytes() == PATCHED_PAGE


# --- a backup that cannot be removed ----------------------------------------


def refusing(real: Callable[..., object], backup: str, flags: int | None = None):
    """os.unlink (or os.open with `flags` among its flags) refused for the
    backup's name, as in a folder made immutable or read-only."""

    def refused(path, *args, **kwargs):
        if os.path.basename(os.fspath(path)) == backup and (
                flags is None or (args and args[0] & flags)):
            raise PermissionError(errno.EPERM, "Operation not permitted", os.fspath(path))
        return real(path, *args, **kwargs)

    return refused


@pytest.fixture
def start(monkeypatch: pytest.MonkeyPatch, host: Path):
    """start(**os_replacements): what a host's start does to `host`, made
    through tessaly-install's native half (the import's own insertions,
    skipping those already made), with some of its `os` functions replaced."""
    from tessaly_install import _patch

    def run(**replacements: Callable[..., object]) -> None:
        with monkeypatch.context() as patched:
            patched.setattr(_patch, "os", SubstituteOs(**replacements))
            outcomes = _patch.patch_folder(str(host))
        assert {outcome for _, outcome, _ in outcomes} <= {"inserted", "already there"}, outcomes

    return run


@pytest.fixture
def cut_short_host(host: Path, monkeypatch: pytest.MonkeyPatch) -> Path:
    """The host's page after a start whose rewrite in place died after its
    first write, with the backup beside it."""
    from tessaly_install import _patch

    page = host / "index.html"

    def dying_open(file, mode="r", buffering=-1, *args, **kwargs):
        if mode == "rb+" and buffering == 0 and os.path.basename(file) == "index.html":
            return DyingFile(file, mode)
        return open(file, mode, buffering, *args, **kwargs)

    with monkeypatch.context() as patched:
        patched.setattr(_patch, "open", dying_open, raising=False)
        patched.setattr(_patch, "os", SubstituteOs(
            replace=failing_replace(OSError(errno.EXDEV, "Invalid cross-device link"))))
        _patch.patch_folder(str(host))
    assert page.read_bytes() not in ((SAMPLE_UI / "index.html").read_bytes(), PATCHED_PAGE)
    assert (host / ".index.html.tessaly-backup").exists()
    return page


HOST_BACKUP = ".index.html.tessaly-backup"

# (what refuses, the end of the line the first start prints).
UNREMOVABLE = [
    pytest.param({"unlink": refusing(os.unlink, HOST_BACKUP)},
                 "marked as used, it is never applied again", id="backup-marked-as-used"),
    pytest.param({"unlink": refusing(os.unlink, HOST_BACKUP),
                  "open": refusing(os.open, HOST_BACKUP, os.O_WRONLY)},
                 "it is never applied to a page that someone changed", id="backup-left-as-it-is"),
]


@pytest.mark.parametrize(("refusals", "outcome"), UNREMOVABLE)
def test_backup_that_cannot_go_is_applied_once(cut_short_host: Path, start,
                                               capsys: pytest.CaptureFixture[str],
                                               refusals: dict[str, Callable[..., object]],
                                               outcome: str):
    page = cut_short_host
    backup = page.with_name(HOST_BACKUP)
    capsys.readouterr()

    start(**refusals)  # the old text back, then patched

    line = (f"Kept the installer's backup {str(backup)!r}, which cannot be removed "
            f"([Errno 1] Operation not permitted: {str(backup)!r}); {outcome}\n")
    assert capsys.readouterr().out == line
    assert page.read_bytes() == PATCHED_PAGE
    assert backup.exists()

    # Three edits, each followed by a start that finds the patch made: each
    # edit stays, and no start writes the page.
    for number in range(3):
        with open(page, "a") as file:
            file.write(f"<!-- edit {number} -->\n")
        edited = (page.read_bytes(), page.stat().st_mtime_ns)
        start(**refusals)
        assert (page.read_bytes(), page.stat().st_mtime_ns) == edited
    # A backup marked as used is silent from then on; one left as it is
    # would be said again by a later start, but this process said it once.
    assert capsys.readouterr().out == ""


def test_page_cut_short_then_edited_is_kept(cut_short_host: Path, start,
                                            capsys: pytest.CaptureFixture[str]):
    page = cut_short_host
    with open(page, "ab") as file:
        file.write(b"<!-- edited after the kill -->\n")
    edited = page.read_bytes()
    capsys.readouterr()

    start()

    assert capsys.readouterr().out == ""
    assert page.read_bytes().endswith(b"<!-- edited after the kill -->" + os.linesep.encode())
    assert page.read_bytes() != PATCHED_PAGE and len(page.read_bytes()) > len(edited)
    assert names_in(page.parent) == ["index.html", "scripts.js"]
