"""The installed stub files agree with the modules (mypy's stubtest)."""

from __future__ import annotations

import ast
import importlib.util
import os
import shutil
import subprocess
import sys
from pathlib import Path

import pytest
from windows_lane import not_under_wine

HOST_DIR = Path(__file__).parent / "host"

# Runs stubtest with the host's stand-ins importable and `sys._MEIPASS`
# pointing at an empty folder, so that importing the installer finds no host
# files to patch.
STUBTEST = """
import sys
sys.path.insert(0, sys.argv[1])
sys._MEIPASS = sys.argv[2]
from mypy.stubtest import main
sys.argv[:] = ["stubtest", *sys.argv[3:]]
sys.exit(main())
"""


def installed_stub(module: str) -> Path:
    spec = importlib.util.find_spec(module)
    assert spec is not None and spec.origin is not None, f"{module} is not installed"
    stub = Path(spec.origin).with_name(f"{module}.pyi")
    assert stub.is_file(), f"{stub} is not installed next to the module"
    return stub


def declares_anything(stub: Path) -> bool:
    body = ast.parse(stub.read_text()).body
    return any(not (isinstance(node, ast.Expr) and isinstance(node.value, ast.Constant))
               for node in body)


@not_under_wine("mypy 2.5's Windows build stops with an INTERNAL ERROR under wine 8; "
                "the stubs do not depend on the platform and are checked on Linux")
@pytest.mark.parametrize("module", ["Tessaly", "Add_strategy_Tessaly"])
def test_stub_matches_the_module(module, tmp_path):
    stub = installed_stub(module)
    if not declares_anything(stub):
        pytest.skip(f"the stub of {module} declares nothing yet")
    stubs_dir = tmp_path / "stubs"
    stubs_dir.mkdir()
    shutil.copy(stub, stubs_dir)  # mypy refuses site-packages on MYPYPATH
    host_files = tmp_path / "host_files"
    host_files.mkdir()
    env = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
    env["MYPYPATH"] = str(stubs_dir)
    result = subprocess.run(
        [sys.executable, "-c", STUBTEST, str(HOST_DIR), str(host_files), module,
         "--concise", "--mypy-config-file", os.devnull],
        capture_output=True, text=True, env=env, cwd=tmp_path, timeout=240,
    )
    assert result.returncode == 0, result.stdout + result.stderr
    assert list(host_files.iterdir()) == []
