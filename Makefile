# make demo   - build, install into .venv and run the demo on the stand-in host
# make test   - build (warnings as errors), install into .venv and run the tests
#               (pytest arguments in PYTEST_ARGS, e.g. make test PYTEST_ARGS="-k odds -x")
# make test-quick - the same without the tests marked slow, browser, frozen or wheel
# make lint   - formatting, lint, spelling, pyproject and type checks (.ci/lint.sh)
# make coverage - line and branch coverage of the C++ (gcovr) and the Python
#               (coverage.py), failing below the floors of .ci/coverage.sh
# make bench  - benchmark the engine against the pure-Python model, the exact odds
#               against the estimate and the plain rules, both against a baseline
#               build when given (BENCH_ARGS="--baseline PATH": a Python or a venv)
# make test-sanitize - run the tests against an AddressSanitizer/UBSan build
# make check-windows - compile every source syntax-only for Windows (mingw-w64), and
#               the kernels with clang-cl for x86_64-pc-windows-msvc
# make wheel-windows  - cross-build the Windows wheel into dist/windows/ (mingw-w64)
# make test-windows   - run the test suite in Windows CPython 3.12 under wine

SHELL := /bin/bash
VENV := .venv
VPY := $(VENV)/bin/python

# Python 3.12: $(PYTHON) if given, else python3.12 on PATH, else pyenv's.
PYTHON ?= $(shell for p in python3.12 $$HOME/.pyenv/versions/3.12*/bin/python3.12 \
                 /usr/local/bin/python3.12 /usr/bin/python3.12; do \
                 if "$$p" -c 'import sys; assert sys.version_info[:2] == (3, 12)' \
                   >/dev/null 2>&1; then command -v "$$p" || echo "$$p"; break; fi; done)

BUILD_SETTINGS := --config-settings=cmake.define.TESSALY_WERROR=ON
PYTEST_ARGS ?=
# The quick subset: what runs in seconds, on any machine with the venv.
QUICK_MARKERS := not slow and not browser and not frozen and not wheel

.PHONY: venv install probe demo test test-quick lint coverage bench test-sanitize check-windows wheel-windows test-windows clean

$(VPY):
	@test -n "$(PYTHON)" || { echo "Python 3.12 not found; pass PYTHON=/path/to/python3.12"; exit 1; }
	"$(PYTHON)" -m venv $(VENV)
	$(VPY) -m pip install -q --upgrade pip

# The tools of the dependency group `dev` in pyproject.toml: the test suite's
# (group `test`, also what cibuildwheel installs) and the linters (group `lint`).
venv: $(VPY)
	$(VPY) -m pip install -q --group dev

install: venv
	$(VPY) -m pip install -q $(BUILD_SETTINGS) .

demo: install
	$(VPY) demo/run_demo.py

# Test-only modules: the engine's rounding and generator (tests/native/),
# the Python-facing layer (tests/pyutil/).
probe: venv
	$(VPY) -m pip install -q $(BUILD_SETTINGS) tests/native tests/pyutil

test: install probe
	$(VPY) -m pytest $(PYTEST_ARGS)

test-quick: install probe
	$(VPY) -m pytest -m "$(QUICK_MARKERS)" $(PYTEST_ARGS)

lint: venv
	PYTHON=$(VPY) .ci/lint.sh

coverage:
	PYTHON="$(PYTHON)" .ci/coverage.sh $(PYTEST_ARGS)

bench: install probe
	$(VPY) bench/bench_estimate.py $(BENCH_ARGS)
	$(VPY) bench/bench_odds.py $(BENCH_ARGS)

test-sanitize:
	PYTHON="$(PYTHON)" .ci/sanitize.sh

check-windows: venv
	PYTHON=$(VPY) .ci/windows_syntax.sh
	.ci/windows_clang_kernels.sh

# The Windows lane (.ci/windows_*.sh); its interpreter and wine prefix live in
# .cache/windows/.
wheel-windows: venv
	PYTHON=$(VPY) .ci/windows_wheel.sh

test-windows: wheel-windows
	PYTHON=$(VPY) .ci/windows_test.sh

clean:
	rm -rf build dist $(VENV) .venv-sanitize .venv-coverage .pytest_cache .coverage
