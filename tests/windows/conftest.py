"""The Windows-only tests are left out of a run elsewhere instead of being
reported as skips: two dozen skips on every Linux run would bury a new one.
The files that mean something on any platform (the form data under a
non-ASCII folder) still run everywhere."""

from __future__ import annotations

import sys

WINDOWS_ONLY = ["test_installer_on_windows.py", "test_module_tables.py", "test_pyconfig.py"]

collect_ignore = [] if sys.platform == "win32" else WINDOWS_ONLY
