#!/usr/bin/env bash
# Coverage job (make coverage): builds the modules and the test-only probes
# with gcov instrumentation into their own environment (.venv-coverage, build
# tree build/coverage), runs the quick subset of the test suite under
# coverage.py, and prints the line coverage of the C++ sources (gcovr, over
# src/) and of the Python packages (coverage.py, tessaly_odds and the
# PyInstaller hooks, in the test process and the Python processes it starts).
#
# Usage: .ci/coverage.sh [pytest arguments]    (PYTHON= picks the interpreter)
set -euo pipefail
cd "$(dirname "$0")/.."

PYTHON=${PYTHON:-python3.12}
VENV=.venv-coverage
BUILD=build/coverage

if [ ! -x "$VENV/bin/python" ]; then
  "$PYTHON" -m venv "$VENV"
  "$VENV/bin/python" -m pip install -q --upgrade pip
fi
"$VENV/bin/python" -m pip install -q --group test --group lint
# Unoptimised, so that each line's count is its own.
for project in . tests/native tests/pyutil; do
  "$VENV/bin/python" -m pip install -q \
    --config-settings=build-dir="$PWD/$BUILD/${project//\//_}" \
    --config-settings=cmake.build-type=Debug \
    --config-settings=cmake.define.CMAKE_CXX_FLAGS=--coverage \
    --config-settings=cmake.define.CMAKE_MODULE_LINKER_FLAGS=--coverage \
    --config-settings=cmake.define.TESSALY_WERROR=ON \
    "$project"
done

# Counts from earlier runs would add up with this one's.
find "$BUILD" -name '*.gcda' -delete
rm -f .coverage

"$VENV/bin/python" -m coverage run -m pytest \
  -m "not slow and not browser and not frozen and not wheel" -p no:cacheprovider -q "$@"

echo "== C++ (gcovr, lines of src/)"
"$VENV/bin/gcovr" --root . --filter 'src/' --print-summary --txt-summary "$BUILD" \
  | tail -n 3
echo "== Python (coverage.py)"
"$VENV/bin/python" -m coverage report
