"""Shared fixtures: the host stand-ins on sys.path before Tessaly is imported,
and recording fakes of the host modules that tests bind into the engine."""

from __future__ import annotations

import sys
from pathlib import Path

HOST_DIR = Path(__file__).parent / "host"
sys.path.insert(0, str(HOST_DIR))
