"""The installer's imports, made from C++ when `Add_strategy_Tessaly` is
imported: it finds the host's interface files through `os` and `sys`, and
locks each file while it rewrites it through `fcntl` (`msvcrt` on
Windows)."""

import os

hiddenimports = ["os", "sys", "msvcrt" if os.name == "nt" else "fcntl"]
