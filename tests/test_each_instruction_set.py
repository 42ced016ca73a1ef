"""The kernels of every instruction set this machine has, each chosen as the
modules choose it and held to the same results.

Both modules pick their vector kernels once, from the widest instruction set
the processor runs less the features that TESSALY_DISABLE_CPU_FEATURES names.
The rest of the suite runs on the widest one; here the kernel and same-bits
tests run again in a fresh interpreter for each narrower set, down to the
scalar form, so that every kernel this machine can run is tested through the
modules' own dispatch.
"""

from __future__ import annotations

import os
import subprocess
import sys
from pathlib import Path

import pytest

from probes import import_probe

engine_probe = import_probe("engine_probe")

TESTS_DIR = Path(__file__).parent
ISAS = ["avx512", "avx2", "sse2", "scalar"]  # widest first
# What to disable to bring each instruction set to the top.
DISABLING = {"avx512": "", "avx2": "AVX512F", "sse2": "AVX512F,AVX2",
             "scalar": "AVX512F,AVX2,SSE2"}
# The spin generator's kernels, the engine's runs on them, the odds' fast
# form against its plain one and the recorded figures.
KERNEL_TESTS = ["engine/test_spin_generator.py", "engine/test_native_runs.py",
                "odds/test_fast_form.py"]

WIDEST_HERE = engine_probe.KERNEL  # this process's choice: the widest allowed here


def narrower(isa, than):
    return ISAS.index(isa) > ISAS.index(than)


def start_python(disabled, *args):
    env = dict(os.environ, TESSALY_DISABLE_CPU_FEATURES=disabled)
    return subprocess.Popen([sys.executable, *args], env=env, cwd=TESTS_DIR, text=True,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)


def run_python(disabled, *args):
    with start_python(disabled, *args) as process:
        out, err = process.communicate(timeout=600)
    return subprocess.CompletedProcess(process.args, process.returncode, out, err)


def kernels_chosen(disabled):
    """(spin kernel, mass kernel) that the modules choose under `disabled`."""
    done = run_python(disabled, "-c", "import engine_probe, tessaly_odds._core as c;"
                                      " print(engine_probe.KERNEL, c.KERNEL)")
    assert done.returncode == 0, done.stderr
    spin, mass = done.stdout.split()
    return spin, mass


def capped(isa):
    """`isa`, or the widest set allowed here where that is narrower."""
    return ISAS[max(ISAS.index(isa), ISAS.index(WIDEST_HERE))]


@pytest.mark.parametrize("disabled, widest", [
    pytest.param("", "avx512", id="nothing-disabled"),
    pytest.param("AVX512F", "avx2", id="avx512f"),
    pytest.param("avx512f, avx2", "sse2", id="lower-case-with-a-space"),
    # A feature disabled rules out the wider sets, whose code may use it.
    pytest.param("AVX2", "sse2", id="avx2-rules-out-avx512-too"),
    pytest.param("SSE2", "scalar", id="sse2-rules-out-every-vector-kernel"),
    pytest.param("AVX512,FMA,", "avx512", id="other-names-ignored"),
])
def test_disabled_features_set_the_kernels_of_both_modules(disabled, widest):
    spin, mass = kernels_chosen(disabled)
    assert spin == capped(widest)
    # The odds have no kernel of their own for some sets: they run the
    # widest one at or below.
    assert not narrower(capped(widest), mass)
    if spin == "scalar":
        assert mass == "scalar"


NARROWER_HERE = [isa for isa in ISAS if narrower(isa, WIDEST_HERE)]


@pytest.fixture(scope="module")
def kernel_test_runs():
    """The kernel tests under each narrower set, all started at once."""
    runs = {isa: start_python(DISABLING[isa], "-m", "pytest", "-q", "-x", "-p", "no:cacheprovider",
                              "-m", "not slow", *KERNEL_TESTS)
            for isa in NARROWER_HERE}
    yield runs
    for process in runs.values():
        process.kill()
        process.communicate()


@pytest.mark.parametrize("isa", NARROWER_HERE)
def test_kernel_tests_pass_on_each_narrower_instruction_set(isa, kernel_test_runs):
    assert kernels_chosen(DISABLING[isa])[0] == isa
    out, err = kernel_test_runs[isa].communicate(timeout=600)
    assert kernel_test_runs[isa].returncode == 0, out[-4000:] + err[-2000:]
