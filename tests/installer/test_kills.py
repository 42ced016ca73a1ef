"""A start killed at any write-side system call: the next start makes both
files equal a clean patch, and leaves no other file behind.

Each kill is made by strace's fault injection: the first start runs under
`strace -e inject=CALL:signal=KILL:when=N`, for every write-side call the
start makes and every N up to the number of times it makes it (counted in a
traced start beforehand).  Both ways of rewriting are covered: a copy that
replaces the file, and the rewrite in place that a file with other names
(hard links) gets.
"""

from __future__ import annotations

import os
import re
import shutil
import subprocess
import sys
from collections import Counter
from pathlib import Path

import pytest

from .conftest import SAMPLE_UI
from .test_install_run import PATCHED_PAGE, PATCHED_SCRIPT, import_with_meipass

pytestmark = pytest.mark.skipif(
    sys.platform != "linux" or shutil.which("strace") is None,
    reason="kills at system calls are injected with strace, on Linux")

# Every call by which a start changes a file or a folder.
WRITE_SIDE = ("write,pwrite64,writev,fsync,fdatasync,ftruncate,truncate,rename,renameat,"
              "renameat2,unlink,unlinkat,chmod,fchmod,fchmodat,chown,fchown,fchownat,lchown,"
              "link,linkat,symlink,mkdir")
NAMES = ["index.html", "scripts.js"]
CALL_LINE = re.compile(r"^\d+\s+(\w+)\(", re.MULTILINE)


def strace(*arguments: str, code: str, cwd: Path, log: Path | None = None):
    return subprocess.run(
        ["strace", "-f", "-qq", "-o", str(log or os.devnull), *arguments,
         sys.executable, "-c", code],
        cwd=cwd, capture_output=True, text=True, timeout=120)


def fresh_host(folder: Path, links: Path | None) -> None:
    """The sample host's files in `folder`; with `links`, each also under a
    second name there."""
    for folder_to_clear in (folder, links):
        if folder_to_clear is not None:
            shutil.rmtree(folder_to_clear, ignore_errors=True)
            folder_to_clear.mkdir()
    for name in NAMES:
        shutil.copy(SAMPLE_UI / name, folder / name)
        if links is not None:
            os.link(folder / name, links / name)


def names_in(folder: Path) -> list[str]:
    return sorted(p.name for p in folder.iterdir())


@pytest.mark.parametrize("hard_links", [False, True], ids=["replace", "in-place"])
def test_start_killed_at_each_write_side_call(tmp_path: Path, hard_links: bool):
    host, links = tmp_path / "host", (tmp_path / "links" if hard_links else None)
    code = import_with_meipass(host)

    fresh_host(host, links)
    log = tmp_path / "calls.log"
    traced = strace("-e", f"trace={WRITE_SIDE}", code=code, cwd=tmp_path, log=log)
    assert traced.returncode == 0, traced.stderr
    calls = Counter(CALL_LINE.findall(log.read_text()))
    assert calls["fsync"] and calls["write"], log.read_text()

    killed = []
    for call, count in sorted(calls.items()):
        for when in range(1, count + 1):
            fresh_host(host, links)
            first = strace("-e", f"trace={call}", "-e", f"inject={call}:signal=KILL:when={when}",
                           code=code, cwd=tmp_path)
            if first.returncode != 0:
                killed.append(f"{call}#{when}")

            again = subprocess.run([sys.executable, "-c", code], cwd=tmp_path,
                                   capture_output=True, text=True, timeout=60)

            point = f"killed at {call} #{when}"
            assert (again.returncode, again.stdout) == (0, ""), (point, again.stderr)
            for folder in filter(None, (host, links)):
                assert names_in(folder) == NAMES, point
                assert (folder / "index.html").read_bytes() == PATCHED_PAGE, point
                assert (folder / "scripts.js").read_bytes() == PATCHED_SCRIPT, point
    # Every point counted in the traced start is a point where the start dies.
    assert len(killed) == sum(calls.values()), killed
