"""Shared test set-up.

The host's modules are not installed here: `tests/host/` holds importable
stand-ins so that `import Tessaly` can bind `Rotavio` and `Pulse_Chart`.
`tests/` itself goes on sys.path so that the pure-Python models of the rules
(`tests/models/`) can be imported by the tests.
"""

from __future__ import annotations

import sys
from pathlib import Path

TESTS_DIR = Path(__file__).parent
sys.path.insert(0, str(TESTS_DIR / "host"))
sys.path.insert(0, str(TESTS_DIR))
