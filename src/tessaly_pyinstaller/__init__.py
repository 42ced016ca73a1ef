"""PyInstaller hooks for the Tessaly modules.

The two extension modules import their modules from C++, where PyInstaller's
analysis cannot see them.  The hooks in this folder declare those imports, so
that a host that imports `Tessaly` and `Add_strategy_Tessaly` freezes with no
extra options; the hook of `tessaly_odds` brings the distribution's metadata,
from which it reads its version.  PyInstaller finds this folder through the entry point
`hook-dirs` of the group `pyinstaller40`.
"""

from __future__ import annotations

import os


def get_hook_dirs() -> list[str]:
    return [os.path.dirname(__file__)]
