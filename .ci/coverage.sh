#!/usr/bin/env bash
# Coverage job (make coverage): builds the modules and the test-only probes
# with gcov instrumentation into their own environment (.venv-coverage, build
# tree build/coverage), runs the quick subset of the test suite under
# coverage.py, and prints the line and branch coverage of the C++ sources
# (gcovr, over src/) and of the Python packages (coverage.py, configured in
# pyproject.toml: tessaly_odds, tessaly_install and the PyInstaller hooks, in
# the test process).  It fails when a figure is below its floor (below).
#
# The odds core counts on several threads at once: its counters are updated
# atomically (-fprofile-update=atomic), else concurrent updates get lost and
# gcov reads impossible counts.  The branches that gcovr counts leave out
# those the compiler adds for exceptions thrown and for code it proved
# unreachable: no test can take them.
#
# Usage: .ci/coverage.sh [pytest arguments]    (PYTHON= picks the interpreter)
set -euo pipefail
cd "$(dirname "$0")/.."

PYTHON=${PYTHON:-python3.12}
VENV=.venv-coverage
BUILD=build/coverage
# Floors, in percent: raise one when its figure rises.
CXX_LINES_FLOOR=94
CXX_BRANCHES_FLOOR=71
PYTHON_LINES_FLOOR=94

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
    "--config-settings=cmake.define.CMAKE_CXX_FLAGS=--coverage -fprofile-update=atomic" \
    --config-settings=cmake.define.CMAKE_MODULE_LINKER_FLAGS=--coverage \
    --config-settings=cmake.define.TESSALY_WERROR=ON \
    "$project"
done

# tessaly-install runs only in processes that the tests start: a start-up
# hook of this environment measures those, and no other process, with the
# settings of pyproject.toml, into data files beside this one's.
site=$("$VENV/bin/python" -c 'import sysconfig; print(sysconfig.get_paths()["purelib"])')
cat >"$site/tessaly_install_coverage.pth" <<EOF
import os, sys; any(a.endswith(("tessaly-install", "tessaly_install")) for a in sys.orig_argv[1:3]) and (os.environ.update(COVERAGE_PROCESS_START="$PWD/pyproject.toml", COVERAGE_FILE="$PWD/.coverage"), __import__("coverage").process_startup())
EOF

# Counts from earlier runs would add up with this one's.
find "$BUILD" -name '*.gcda' -delete
rm -f .coverage .coverage.*

# The kernel tests' reruns under each narrower instruction set are left out:
# every kernel runs in the main run already (the probe names each one), and
# in this build, unoptimised and counting atomically, the reruns take minutes.
"$VENV/bin/python" -m coverage run -m pytest \
  -m "not slow and not browser and not frozen and not wheel" -p no:cacheprovider -q \
  --deselect tests/test_each_instruction_set.py::test_kernel_tests_pass_on_each_narrower_instruction_set \
  "$@"

# One data file per measured process (the test process and the Python
# processes it starts), combined.
"$VENV/bin/python" -m coverage combine -q

status=0
echo "== C++ (gcovr, src/; floors: lines $CXX_LINES_FLOOR %, branches $CXX_BRANCHES_FLOOR %)"
# A count above 2^32 is real here (the mass loops run billions of times); a
# count gone negative, which gcov shows near 2^64, still stops the report.
# A template's line counts once, run by any of its instances.  A source
# that gcov no longer finds is one a build tree kept from an earlier layout.
"$VENV/bin/gcovr" --root . --filter 'src/' --exclude-throw-branches \
  --exclude-unreachable-branches --gcov-suspicious-hits-threshold 1099511627776 \
  --merge-lines --gcov-ignore-errors=source_not_found --print-summary --txt-summary \
  --fail-under-line "$CXX_LINES_FLOOR" --fail-under-branch "$CXX_BRANCHES_FLOOR" \
  "$BUILD" >"$BUILD/gcovr.txt" || status=1
tail -n 3 "$BUILD/gcovr.txt"
echo "== Python (coverage.py; floor: lines $PYTHON_LINES_FLOOR %)"
"$VENV/bin/python" -m coverage report
# The report's total counts lines and branches together; the floor is for
# lines alone.
"$VENV/bin/python" -m coverage json -q -o "$BUILD/python.json"
"$VENV/bin/python" - "$BUILD/python.json" "$PYTHON_LINES_FLOOR" <<'EOF' || status=1
import json
import sys

totals = json.load(open(sys.argv[1]))["totals"]
share = 100 * totals["covered_lines"] / totals["num_statements"]
branches = 100 * totals["covered_branches"] / max(totals["num_branches"], 1)
print(f"lines: {share:.1f}% ({totals['covered_lines']} out of {totals['num_statements']})")
print(f"branches: {branches:.1f}% ({totals['covered_branches']} out of {totals['num_branches']})")
if share < float(sys.argv[2]):
    sys.exit(f"Python line coverage {share:.1f}% is below its floor of {sys.argv[2]}%")
EOF
exit $status
