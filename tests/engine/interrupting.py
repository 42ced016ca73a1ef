"""Ctrl-C sent to a fresh interpreter while it is inside the engine."""

from __future__ import annotations

import os
import signal
import subprocess
import sys
import textwrap
import time
from pathlib import Path

HOST_DIR = Path(__file__).parents[1] / "host"

# Python leaves SIGINT ignored when it started ignored (as in a background
# job); the child puts Python's handler back so that Ctrl-C raises there.
PROLOGUE = "import signal\nsignal.signal(signal.SIGINT, signal.default_int_handler)\n"


def interrupt_after_first_line(script: str, *, timeout: float, env: dict | None = None):
    """Runs `script` with the host stand-ins importable and sends it SIGINT
    once it has printed its first line.  Returns (first line, the rest of its
    output, exit code)."""
    child = subprocess.Popen(
        [sys.executable, "-c", PROLOGUE + textwrap.dedent(script)], stdout=subprocess.PIPE,
        text=True, env={**os.environ, "PYTHONPATH": str(HOST_DIR), **(env or {})})
    try:
        first = child.stdout.readline()
        time.sleep(0.3)
        child.send_signal(signal.SIGINT)
        rest, _ = child.communicate(timeout=timeout)
    finally:
        child.kill()
        child.wait()
    return first, rest, child.returncode
