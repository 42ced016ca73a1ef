"""Where the Windows lane's interpreter differs from a user's Windows.

`make test-windows` runs this suite in python.org's CPython 3.12 for Windows
under wine.  Wine is not Windows in a few things, and the lane leaves out the
packages that cannot run there; tests that depend on them are skipped there
with the reason, and run on a real Windows (the hosted runner).
"""

from __future__ import annotations

import importlib.abc
import sys

import pytest


def _under_wine() -> bool:
    if sys.platform != "win32":
        return False
    import ctypes
    # Wine's ntdll exports its version; Windows' does not.
    return hasattr(ctypes.WinDLL("ntdll"), "wine_get_version")


UNDER_WINE = _under_wine()

# Packages not installed in the lane's interpreter, and why.
LEFT_OUT_UNDER_WINE = {
    "numpy": "numpy's Windows build aborts the process under wine 8 "
             "(ucrtbase.dll's crealf is unimplemented there)",
    "matplotlib": "matplotlib needs numpy, whose Windows build aborts under wine 8",
}


def not_under_wine(reason: str) -> pytest.MarkDecorator:
    """Skips a test in the lane's interpreter under wine, for `reason`."""
    return pytest.mark.skipif(UNDER_WINE, reason=f"under wine: {reason}")


class _SkipLeftOut(importlib.abc.MetaPathFinder):
    """Turns the import of a package left out under wine into a skip of the
    test (or of the module being collected) that imports it, with the reason."""

    def find_spec(self, name, path=None, target=None):
        reason = LEFT_OUT_UNDER_WINE.get(name.partition(".")[0])
        if reason is not None:
            pytest.skip(f"under wine: {reason}", allow_module_level=True)
        return None


def install() -> None:
    if UNDER_WINE and not any(isinstance(f, _SkipLeftOut) for f in sys.meta_path):
        sys.meta_path.insert(0, _SkipLeftOut())
