"""The test-only modules (`engine_probe` from tests/native, `pyutil_probe`
from tests/pyutil), which `make test` builds and installs.

Outside CI a missing probe skips the tests that need it, with the reason.
Under CI (the environment variable CI set, as `.ci/run` sets it) it fails
the run instead: a probe the build forgot would otherwise turn the same-bits
and kernel tests into skips that nobody reads.
"""

from __future__ import annotations

import importlib
import os
from types import ModuleType

import pytest

BUILT_BY = {
    "engine_probe": "built by `make test` (tests/native)",
    "pyutil_probe": "built by `make test` (tests/pyutil)",
}


def import_probe(name: str) -> ModuleType:
    """The probe `name`, for a test module's top level."""
    try:
        return importlib.import_module(name)
    except ImportError as missing:
        reason = f"{name} is missing: {BUILT_BY[name]}"
        if os.environ.get("CI"):
            raise ImportError(f"{reason}; under CI a missing probe fails the run") from missing
        pytest.skip(reason, allow_module_level=True)
