"""Hosts started at once: eight starts, held behind a barrier and then let
go together, patch each file exactly once, whether each file is replaced by
a new copy or, having another name (a hard link), rewritten in place.  A
start waiting for another's lock follows a file that was replaced meanwhile,
and a Ctrl-C ends its wait."""

from __future__ import annotations

import contextlib
import errno
import os
import shutil
import signal
import subprocess
import sys
import time
from collections.abc import Iterator
from pathlib import Path

import pytest

from .conftest import SAMPLE_UI
from .test_install_run import PATCHED_PAGE, PATCHED_SCRIPT, import_with_meipass

STARTS = 8
ROUNDS = 6
NAMES = ["index.html", "scripts.js"]

# A start that says it is ready, then waits for its standard input to close
# before it imports the installer.
START = (
    "import sys\n"
    "sys._MEIPASS = sys.argv[1]\n"
    "print('ready', flush=True)\n"
    "sys.stdin.read()\n"
    "import Add_strategy_Tessaly\n"
)


def start_together(host: Path, cwd: Path) -> list[tuple[int, str, str]]:
    starts = [subprocess.Popen([sys.executable, "-c", START, str(host)], cwd=cwd,
                               stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, text=True)
              for _ in range(STARTS)]
    try:
        for start in starts:
            assert start.stdout is not None and start.stdout.readline() == "ready\n"
        for start in starts:  # the barrier opens
            assert start.stdin is not None
            start.stdin.close()
        results = []
        for start in starts:
            assert start.stdout is not None and start.stderr is not None
            out, err = start.stdout.read(), start.stderr.read()
            results.append((start.wait(timeout=60), out, err))
        return results
    finally:
        for start in starts:
            if start.poll() is None:
                start.kill()
                start.wait()
            for pipe in (start.stdin, start.stdout, start.stderr):
                if pipe is not None:
                    pipe.close()


def make_links(host: Path, links: Path) -> None:
    links.mkdir()
    for name in NAMES:
        try:
            os.link(host / name, links / name)
        except OSError as error:
            pytest.skip(f"no hard links here: {error}")


def windows_lock_refusal(folder: Path) -> OSError | None:
    """What msvcrt.locking raises for a byte that another descriptor holds."""
    import msvcrt
    path = folder / "locked"
    path.write_bytes(b"x")
    holder, other = (os.open(path, os.O_RDONLY | os.O_BINARY) for _ in range(2))
    try:
        for fd in (holder, other):
            os.lseek(fd, 1 << 40, 0)
        msvcrt.locking(holder, msvcrt.LK_NBLCK, 1)
        try:
            msvcrt.locking(other, msvcrt.LK_NBLCK, 1)
        except OSError as refusal:
            return refusal
        return None
    finally:
        os.close(holder)
        os.close(other)


@pytest.fixture
def locks_work(tmp_path: Path) -> None:
    """Skips where the installer cannot tell a held lock from a file system
    without locks, and so lets starts run unlocked: the test would not test
    the lock."""
    if sys.platform != "win32":
        return
    refusal = windows_lock_refusal(tmp_path)
    if refusal is None:
        pytest.skip("msvcrt.locking grants a byte that another descriptor holds here")
    if refusal.errno not in (errno.EACCES, errno.EDEADLOCK):
        pytest.skip(f"msvcrt.locking refuses a held byte with {refusal!r}, not EACCES or "
                    f"EDEADLOCK, as wine 8's C runtime does: the installer takes that for a "
                    f"file system without locks")


@pytest.mark.usefixtures("locks_work")
@pytest.mark.parametrize("hard_links", [False, True], ids=["replace", "in-place"])
def test_starts_at_once_patch_each_file_once(tmp_path: Path, hard_links: bool):
    for round_number in range(ROUNDS):
        work = tmp_path / f"round{round_number}"
        host = work / "host"
        shutil.copytree(SAMPLE_UI, host)
        folders = [host]
        if hard_links:
            make_links(host, work / "links")
            folders.append(work / "links")

        results = start_together(host, work)

        assert results == [(0, "", "")] * STARTS, f"round {round_number}"
        for folder in folders:
            assert sorted(p.name for p in folder.iterdir()) == NAMES, f"round {round_number}"
            assert (folder / "index.html").read_bytes() == PATCHED_PAGE, f"round {round_number}"
            assert (folder / "scripts.js").read_bytes() == PATCHED_SCRIPT, f"round {round_number}"


# --- a start waiting for another's lock --------------------------------------

posix_locks = pytest.mark.skipif(sys.platform == "win32",
                                 reason="the test holds the lock with fcntl.flock")


@contextlib.contextmanager
def holding_lock(path: Path) -> Iterator[None]:
    """Holds the lock a start takes on the file at `path`, as another start
    in the middle of its rewrite would."""
    import fcntl

    with open(path, "rb") as file:
        fcntl.flock(file, fcntl.LOCK_EX)
        yield


def start_in_background(host: Path, cwd: Path) -> subprocess.Popen[str]:
    return subprocess.Popen([sys.executable, "-c", import_with_meipass(host)], cwd=cwd,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)


def finish(start: subprocess.Popen[str], timeout: float = 60) -> tuple[int, str, str]:
    """Waits for the start to end (killing it if it does not) and gives its
    status, output and errors."""
    try:
        out, err = start.communicate(timeout=timeout)
    finally:
        if start.poll() is None:
            start.kill()
            start.communicate()
    return start.returncode, out, err


@posix_locks
def test_waiting_start_locks_the_file_that_replaced_the_one_it_waited_for(host: Path,
                                                                           tmp_path: Path):
    page = host / "index.html"
    with contextlib.ExitStack() as new_lock:
        with holding_lock(page):
            start = start_in_background(host, tmp_path)
            time.sleep(0.5)
            # The other start puts a new file in the page's place and takes
            # its lock before it gives up the old file's.
            fresh = host / "fresh.html"
            shutil.copy(SAMPLE_UI / "index.html", fresh)
            os.replace(fresh, page)
            new_lock.enter_context(holding_lock(page))
        time.sleep(0.5)
        waited = start.poll() is None
        untouched = page.read_bytes() == (SAMPLE_UI / "index.html").read_bytes()
    status, out, err = finish(start)
    assert waited and untouched
    assert (status, out) == (0, ""), err
    assert page.read_bytes() == PATCHED_PAGE


@posix_locks
def test_ctrl_c_ends_the_wait_for_a_lock(host: Path, tmp_path: Path):
    with holding_lock(host / "index.html"):
        start = start_in_background(host, tmp_path)
        time.sleep(0.5)
        waited = start.poll() is None
        start.send_signal(signal.SIGINT)
        status, _out, err = finish(start, timeout=10)
    assert waited
    assert status != 0 and err.rstrip().endswith("KeyboardInterrupt")
    assert (host / "index.html").read_bytes() == (SAMPLE_UI / "index.html").read_bytes()
