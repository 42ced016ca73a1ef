#!/usr/bin/env bash
# Sanitizer job: builds both modules with AddressSanitizer and
# UndefinedBehaviorSanitizer (plus the check of out-of-range float to integer
# conversions, which -fsanitize=undefined leaves out) into their own
# environment (.venv-sanitize, build tree build/sanitize) and runs the test
# suite against them.
#
# The interpreter itself is not instrumented, so the sanitizer runtimes are
# preloaded; PYTHONMALLOC=malloc sends every Python object through ASan's
# allocator, so that a reference-count mistake shows up as a use after free.
# Leak detection stays off: CPython does not free everything at exit, and the
# reference-count tests cover leaks of Python objects.  Tests that cannot run
# under the sanitizers or gain nothing from them (a real browser, the long
# exhaustive checks, the PyInstaller builds, the wheel builds) are left out by
# their markers.  Freed memory is overwritten, so that the interpreter
# (which ASan does not watch) fails fast on an object freed too early.
#
# Usage: .ci/sanitize.sh [pytest arguments]    (PYTHON= picks the interpreter)
set -euo pipefail
cd "$(dirname "$0")/.."

PYTHON=${PYTHON:-python3.12}
VENV=.venv-sanitize
CXX=${CXX:-c++}

if [ ! -x "$VENV/bin/python" ]; then
  "$PYTHON" -m venv "$VENV"
  "$VENV/bin/python" -m pip install -q --upgrade pip
fi
"$VENV/bin/python" -m pip install -q --group test
# The modules and the test-only probes (tests/native, tests/pyutil), all instrumented.
for project in . tests/native tests/pyutil; do
  "$VENV/bin/python" -m pip install -q \
    --config-settings=build-dir="$PWD/build/sanitize/${project//\//_}" \
    --config-settings=cmake.define.TESSALY_SANITIZE=address,undefined,float-cast-overflow \
    --config-settings=cmake.define.TESSALY_WERROR=ON \
    "$project"
done

runtimes=()
for lib in libasan.so libubsan.so; do
  path=$("$CXX" -print-file-name="$lib")
  [ -e "$path" ] || { echo "sanitizer runtime $lib not found for $CXX" >&2; exit 1; }
  runtimes+=("$path")
done

export LD_PRELOAD="${runtimes[*]}"
export PYTHONMALLOC=malloc
export ASAN_OPTIONS=detect_leaks=0:allocator_may_return_null=1:halt_on_error=1:abort_on_error=1:print_summary=1:max_free_fill_size=4096:free_fill_byte=85
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
# --capture=sys: a sanitizer report is written straight to file descriptor 2
# and must not vanish into pytest's capture of a test that then dies.
exec "$VENV/bin/python" -m pytest -m "not slow and not browser and not frozen and not wheel" --capture=sys \
  -p no:cacheprovider "$@"
