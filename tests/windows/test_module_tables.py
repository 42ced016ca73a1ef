"""The installed Windows modules carry their runtime inside: each imports
only the interpreter's DLL and the system's, and exports only its module's
init function."""

from __future__ import annotations

import importlib
import re
import sys
from pathlib import Path

import pytest

pytestmark = pytest.mark.skipif(
    sys.platform != "win32", reason="reads the tables of Windows modules"
)

# The system's DLLs: Windows itself (KERNEL32) and the C runtime (msvcrt for a
# mingw-w64 build; the Universal CRT and vcruntime140 for an MSVC build).  An
# MSVC build also links its C++ runtime, msvcp140, which PyInstaller bundles:
# built with _DISABLE_CONSTEXPR_MUTEX_CONSTRUCTOR, any copy of it serves.
SYSTEM_DLL = re.compile(
    r"kernel32|msvcrt|ucrtbase|vcruntime140(_1)?|msvcp140|api-ms-win-crt-[a-z]+-l1-\d+-\d+")
INTERPRETER_DLL = f"python3{sys.version_info.minor}.dll"

MODULES = ["Tessaly", "Add_strategy_Tessaly", "tessaly_odds._core"]


def tables(path: Path) -> tuple[list[str], list[str]]:
    pefile = pytest.importorskip("pefile")
    image = pefile.PE(str(path))
    try:
        imports = [entry.dll.decode() for entry in image.DIRECTORY_ENTRY_IMPORT]
        exports = [symbol.name.decode() for symbol in image.DIRECTORY_ENTRY_EXPORT.symbols]
    finally:
        image.close()
    return imports, exports


@pytest.mark.parametrize("name", MODULES)
def test_imports_the_interpreter_and_system_dlls_only(name):
    imports, _ = tables(Path(importlib.import_module(name).__file__))

    assert INTERPRETER_DLL in [dll.lower() for dll in imports]
    others = [dll for dll in imports if dll.lower() != INTERPRETER_DLL]
    assert [dll for dll in others if not SYSTEM_DLL.fullmatch(dll.lower()[:-4])] == []
    assert all(dll.lower().endswith(".dll") for dll in imports)


@pytest.mark.parametrize("name", MODULES)
def test_exports_its_init_function_only(name):
    _, exports = tables(Path(importlib.import_module(name).__file__))

    assert exports == [f"PyInit_{name.rpartition('.')[2]}"]
