"""Two more frozen hosts, built as the README tells host maintainers to:

- the example host that chooses its base unit with `tessaly_odds`, whose
  frozen program must print what the same script prints unfrozen;
- the stand-in host frozen from a folder patched beforehand with
  `tessaly-install`, its interface files then made read-only as under a
  Program Files install: its start must be silent, with the strategy listed.
"""

from __future__ import annotations

import ast
import os
import shutil
import subprocess
import sys
import sysconfig
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

import pytest

from .test_frozen_host import (
    EXE,
    HOST_DIR,
    HOST_MODULES,
    INTERFACE_FILES,
    SAMPLE_UI,
    SEED,
    Build,
    freeze,
    host_folder,
    snapshot,
)

pytestmark = [pytest.mark.frozen, pytest.mark.xdist_group("frozen-more")]

EXAMPLE = Path(__file__).parents[2] / "examples" / "choose_base_unit.py"
# The search's rule would pick 5, whose stake (65) is above the balance.
EXAMPLE_SETTINGS = ["10", "50", "100"]


def tessaly_install(folder: Path) -> subprocess.CompletedProcess[str]:
    script = Path(sysconfig.get_path("scripts")) / f"tessaly-install{EXE}"
    return subprocess.run([str(script), str(folder)], capture_output=True, text=True, timeout=60)


def read_only(paths: list[Path]) -> list[Path]:
    """Makes the files unwritable, for root too where chattr works; returns
    those to release."""
    locked = []
    for path in paths:
        if shutil.which("chattr") and subprocess.run(["chattr", "+i", str(path)],
                                                     capture_output=True).returncode == 0:
            locked.append(path)
        else:
            path.chmod(0o444)
    return locked


@pytest.fixture(scope="module")
def builds(tmp_path_factory: pytest.TempPathFactory):
    root = tmp_path_factory.mktemp("frozen-more")

    def example() -> dict:
        folder = root / "example"
        folder.mkdir()
        shutil.copy(EXAMPLE, folder / "host.py")
        for name in HOST_MODULES:
            shutil.copy(HOST_DIR / name, folder)
        for name in INTERFACE_FILES:  # added as data by the shared build command
            shutil.copy(SAMPLE_UI / name, folder)
        env = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
        unfrozen = subprocess.run([sys.executable, "host.py", *EXAMPLE_SETTINGS], cwd=folder,
                                  env=env, capture_output=True, text=True, timeout=120)
        frozen = freeze(folder, Build("--onedir"))
        started = subprocess.run([str(frozen.program), *EXAMPLE_SETTINGS], cwd=folder,
                                 capture_output=True, text=True, timeout=120)
        return {"unfrozen": unfrozen, "frozen": started}

    def prepatched() -> dict:
        folder = host_folder(root / "prepatched")
        patched = tessaly_install(folder)
        frozen = freeze(folder, Build("--onedir"))
        files = [frozen.internal / name for name in INTERFACE_FILES]
        locked = read_only(files)
        try:
            before = snapshot(frozen.internal)
            started = subprocess.run([str(frozen.program), str(folder / "report.txt"),
                                      str(SEED)], cwd=folder, capture_output=True, text=True,
                                     timeout=300)
            after = snapshot(frozen.internal)
        finally:
            for path in locked:
                subprocess.run(["chattr", "-i", str(path)], check=True)
        return {"install": patched, "started": started, "before": before, "after": after,
                "report": folder / "report.txt"}

    with ThreadPoolExecutor(2) as pool:
        example_run, prepatched_run = pool.map(lambda build: build(), (example, prepatched))
    return {"example": example_run, "prepatched": prepatched_run}


def test_frozen_example_chooses_as_the_unfrozen_one(builds):
    unfrozen, frozen = builds["example"]["unfrozen"], builds["example"]["frozen"]
    assert unfrozen.returncode == 0, unfrozen.stderr
    assert frozen.returncode == 0, frozen.stderr
    assert frozen.stdout == unfrozen.stdout
    import tessaly_odds
    assert frozen.stdout.splitlines() == [
        f"tessaly_odds {tessaly_odds.__version__}",
        "Best base unit with the money and the table you have: 0.2 (4.3650 % chance of the "
        "goal)",
        "Note: the loss limit of 100 is above the balance of 10: stakes beyond the balance "
        "would be refused; the chance above is that of the run that stops before such stakes"]


def test_host_frozen_after_tessaly_install_starts_silent_with_the_strategy(builds):
    run = builds["prepatched"]
    assert run["install"].returncode == 0, run["install"].stdout + run["install"].stderr
    started = run["started"]
    assert (started.returncode, started.stderr) == (0, "")
    # Only the engine's own progress lines: the installer has nothing to say.
    assert started.stdout.splitlines() == [
        "Please wait while calculating the probability ...",
        "Please wait while calculating the optimal base unit ..."]
    assert run["after"] == run["before"]  # nothing written, nothing left behind
    report = ast.literal_eval(run["report"].read_text())
    for name in INTERFACE_FILES:
        patched, _ = report["interface_folder"][name]
        assert patched != (SAMPLE_UI / name).read_bytes()
    page, _ = report["interface_folder"]["index.html"]
    assert b'<option value="Tessaly">Tessaly</option>' in page
