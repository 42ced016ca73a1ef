"""The Windows-only tests are left out of a run elsewhere instead of being
reported as skips: two dozen skips on every Linux run would bury a new one.
The files that mean something on any platform still run everywhere."""

from __future__ import annotations

import sys
from pathlib import Path

# The form data under a non-ASCII folder: a user's profile folder on Windows,
# but any platform reads such a path.
RUNS_EVERYWHERE = {"test_form_data_folder.py"}

collect_ignore = [] if sys.platform == "win32" else sorted(
    path.name for path in Path(__file__).parent.glob("test_*.py")
    if path.name not in RUNS_EVERYWHERE)
