"""The shipped PyInstaller hooks declare exactly what the modules import from
C++, and PyInstaller finds them through the package's entry point."""

from __future__ import annotations

import ast
import importlib.metadata
import importlib.util
import subprocess
import sys
from pathlib import Path
from types import ModuleType

import pytest

HOST_DIR = Path(__file__).parents[1] / "host"

# Records every import that the two modules make while they are imported.  An
# import made from C++ reaches `__import__` straight from the import machinery
# (the innermost Python frame is importlib's), while one made by Python code
# comes from that code's own frame.
TRACE_IMPORTS = """
import builtins, sys
sys.path.insert(0, sys.argv[1])
sys._MEIPASS = sys.argv[2]   # an empty folder: the installer finds nothing to patch
original = builtins.__import__
made = {}
current = None
def recording(name, globals=None, locals=None, fromlist=(), level=0):
    if sys._getframe(1).f_globals.get("__name__") == "_frozen_importlib" and current:
        made[current].append(name)
    return original(name, globals, locals, fromlist, level)
builtins.__import__ = recording
for current in ("Add_strategy_Tessaly", "Tessaly"):
    made[current] = []
    __import__(current)
builtins.__import__ = original
print(repr(made))
"""


@pytest.fixture(scope="module")
def imports_from_cpp(tmp_path_factory: pytest.TempPathFactory) -> dict[str, list[str]]:
    done = subprocess.run(
        [sys.executable, "-c", TRACE_IMPORTS, str(HOST_DIR), str(tmp_path_factory.mktemp("empty"))],
        capture_output=True, text=True, timeout=60,
    )
    assert done.returncode == 0, done.stderr
    return ast.literal_eval(done.stdout.splitlines()[-1])


def hook_dirs() -> list[str]:
    """The hook folders that the installed project registers with PyInstaller."""
    (entry_point,) = (ep for ep in importlib.metadata.entry_points(group="pyinstaller40",
                                                                    name="hook-dirs")
                      if ep.dist is not None and ep.dist.name == "tessaly")
    return entry_point.load()()


def load_hook(module: str) -> ModuleType:
    (folder,) = hook_dirs()
    spec = importlib.util.spec_from_file_location(f"hook_{module}", Path(folder) / f"hook-{module}.py")
    assert spec is not None and spec.loader is not None
    hook = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(hook)
    return hook


def test_entry_point_names_the_installed_hook_folder():
    (folder,) = hook_dirs()
    assert sorted(p.name for p in Path(folder).glob("hook-*.py")) == [
        "hook-Add_strategy_Tessaly.py", "hook-Tessaly.py", "hook-tessaly_odds.py"]


@pytest.mark.parametrize("module", ["Tessaly", "Add_strategy_Tessaly"])
def test_hook_declares_every_import_made_from_cpp(imports_from_cpp, module):
    hook = load_hook(module)
    declared = [*hook.hiddenimports, *getattr(hook, "HOST_MODULES", [])]
    assert sorted(declared) == sorted(set(imports_from_cpp[module]))
