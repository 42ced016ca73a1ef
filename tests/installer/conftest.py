"""Fixtures of the installer tests.

Importing the installer patches the host files it finds, so the test process
imports it once with `sys._MEIPASS` pointing at an empty folder: its
import-time run then only reports the two missing files, and the operations
can be called on files the tests make.  Runs that must happen at import are
tested in fresh interpreters (`run_python`).
"""

from __future__ import annotations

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
