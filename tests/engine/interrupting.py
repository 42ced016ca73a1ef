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
# Windows sends Ctrl-C only to processes on the sender's console, and a
# process under wine has none: there the child raises it in itself, as Ctrl-C
# arriving does, when its parent writes a line to its standard input.
SELF_INTERRUPT = (
    "import _thread, sys, threading\n"
    "threading.Thread(target=lambda: sys.stdin.readline() and _thread.interrupt_main(),\n"
    "                 daemon=True).start()\n")
SIGNALS = sys.platform != "win32"


def interrupt_after_first_line(script: str, *, timeout: float, env: dict | None = None):
    """Runs `script` with the host stand-ins importable and sends it SIGINT
    once it has printed its first line (on Windows: has it raise Ctrl-C in
    itself then).  Returns (first line, the rest of its output, exit code)."""
    prologue = PROLOGUE if SIGNALS else PROLOGUE + SELF_INTERRUPT
    child = subprocess.Popen(
        [sys.executable, "-c", prologue + textwrap.dedent(script)], stdout=subprocess.PIPE,
        stdin=None if SIGNALS else subprocess.PIPE,
        text=True, env={**os.environ, "PYTHONPATH": str(HOST_DIR), **(env or {})})
    try:
        first = child.stdout.readline()
        time.sleep(0.3)
        if SIGNALS:
            child.send_signal(signal.SIGINT)
        else:
            child.stdin.write("\n")
            child.stdin.flush()
        rest, _ = child.communicate(timeout=timeout)
    finally:
        child.kill()
        child.wait()
    return first, rest, child.returncode
