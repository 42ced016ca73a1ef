"""Hosts started at once: eight starts, held behind a barrier and then let
go together, patch each file exactly once, whether each file is replaced by
a new copy or, having another name (a hard link), rewritten in place."""

from __future__ import annotations

import os
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

from .conftest import SAMPLE_UI
from .test_install_run import PATCHED_PAGE, PATCHED_SCRIPT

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
