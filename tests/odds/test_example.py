"""examples/choose_base_unit.py, the README's recipe for hosts, run as a host
runs it with the stand-in `Rotavio` (candidates 0.1 to 5, at most 5 per
split); the frozen-host tests run it frozen."""

from __future__ import annotations

import os
import subprocess
import sys
from pathlib import Path

import pytest

import tessaly_odds

EXAMPLE = Path(__file__).parents[2] / "examples" / "choose_base_unit.py"
HOST_DIR = Path(__file__).parents[1] / "host"


def run_example(*settings: str) -> subprocess.CompletedProcess[str]:
    env = dict(os.environ, PYTHONPATH=str(HOST_DIR))
    return subprocess.run([sys.executable, str(EXAMPLE), *settings], capture_output=True,
                          text=True, env=env, timeout=120)


@pytest.mark.parametrize("settings, lines", [
    # The search's rule picks 5, whose stake of 65 the balance of 10 cannot
    # place: the example picks among what the balance pays for.
    pytest.param(["10", "50", "100"], [
        "Best base unit with the money and the table you have: 0.2 (4.3650 % chance of the "
        "goal)",
        "Note: the loss limit of 100 is above the balance of 10: stakes beyond the balance "
        "would be refused; the chance above is that of the run that stops before such stakes"],
        id="balance-10"),
    pytest.param(["100", "50", "100"], [
        "Best base unit with the money and the table you have: 5 (49.3791 % chance of the "
        "goal)"], id="balance-100"),
])
def test_the_example_recommends_only_what_can_be_played(settings, lines):
    done = run_example(*settings)
    assert (done.returncode, done.stderr) == (0, "")
    assert done.stdout.splitlines() == [f"tessaly_odds {tessaly_odds.__version__}", *lines]


def test_the_example_says_when_no_unit_can_be_played():
    done = run_example("1", "50", "100")
    assert done.returncode == 1
    assert "No base unit: no candidate base unit can be played" in done.stdout
