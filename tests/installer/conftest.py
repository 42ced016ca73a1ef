"""Fixtures of the installer tests.

Importing the installer patches the host files it finds, so the test process
imports it once with `sys._MEIPASS` pointing at an empty folder: its
import-time run then only reports the two missing files, and the operations
can be called on files the tests make.  Runs that must happen at import are
tested in fresh interpreters (`run_python`).
"""

from __future__ import annotations

import os
import shutil
import subprocess
import sys
from pathlib import Path
from types import ModuleType

import pytest

SAMPLE_UI = Path(__file__).parents[2] / "demo" / "ui"


@pytest.fixture(scope="session")
def installer(tmp_path_factory: pytest.TempPathFactory) -> ModuleType:
    if "Add_strategy_Tessaly" not in sys.modules:
        sys._MEIPASS = str(tmp_path_factory.mktemp("no_host"))  # type: ignore[attr-defined]
        try:
            import Add_strategy_Tessaly  # noqa: F401
        finally:
            del sys._MEIPASS  # type: ignore[attr-defined]
    return sys.modules["Add_strategy_Tessaly"]


@pytest.fixture
def host(tmp_path: Path) -> Path:
    """A folder holding a copy of the sample host's index.html and scripts.js."""
    folder = tmp_path / "host"
    shutil.copytree(SAMPLE_UI, folder)
    return folder


def run_python(code: str, *, cwd: Path) -> subprocess.CompletedProcess[str]:
    """Runs `code` in a fresh interpreter of this environment."""
    return subprocess.run(
        [sys.executable, "-c", code], cwd=cwd, capture_output=True, text=True, timeout=60
    )


class Unwritable:
    """Makes a file unwritable in a way that also holds for root: the
    immutable attribute where chattr works, else plain permission bits for an
    ordinary user."""

    def __init__(self) -> None:
        self._immutable: list[Path] = []
        self._read_only: list[tuple[Path, int]] = []

    def __call__(self, path: Path) -> None:
        if shutil.which("chattr"):
            done = subprocess.run(["chattr", "+i", str(path)], capture_output=True)
            if done.returncode == 0:
                self._immutable.append(path)
                return
        if os.name == "posix" and os.geteuid() == 0:
            pytest.skip("running as root without chattr +i on this file system: "
                        "root may write any file, so no file can be made unwritable")
        self._read_only.append((path, path.stat().st_mode))
        path.chmod(0o555 if path.is_dir() else 0o444)
        if os.name == "nt" and not path.is_dir():
            # Windows: 0o444 sets the read-only attribute.  Under wine run as
            # root it is kept as mode bits only, which root ignores.
            try:
                open(path, "a").close()
            except OSError:
                return
            self.release()
            pytest.skip("the read-only attribute does not stop writing here "
                        "(wine run as root)")

    def release(self) -> None:
        for path in self._immutable:
            subprocess.run(["chattr", "-i", str(path)], check=True)
        for path, mode in self._read_only:
            path.chmod(mode)


@pytest.fixture
def make_unwritable():
    unwritable = Unwritable()
    yield unwritable
    unwritable.release()
