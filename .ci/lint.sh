#!/usr/bin/env bash
# Lint job (make lint): C++ layout (clang-format) and static checks
# (clang-tidy), Python lint (ruff), spelling (codespell), the pyproject files
# (validate-pyproject) and strict typing of the Python packages (mypy).  The
# tools come pinned from the dependency group `lint` in pyproject.toml.
#
# clang-format and clang-tidy run over every C++ file of src/ and tests/
# (clang-tidy over the sources; the headers are checked where the sources
# include them).
#
# Usage: .ci/lint.sh    (PYTHON= picks the interpreter whose tools are used)
set -euo pipefail
cd "$(dirname "$0")/.."

PYTHON=${PYTHON:-.venv/bin/python}
bin=$(dirname "$PYTHON")

# The files git tracks (a pathspec's * also matches across folders).
mapfile -t clang_format_files < <(git ls-files 'src/*.h' 'src/*.cpp' 'tests/*.h' 'tests/*.cpp')
mapfile -t clang_tidy_files < <(git ls-files 'src/*.cpp')

failed=()
step() {
  local name=$1
  shift
  echo "== $name"
  if ! "$@"; then failed+=("$name"); fi
}

step clang-format "$bin/clang-format" --dry-run -Werror "${clang_format_files[@]}"

# clang-tidy reads the compile commands of a configure-only CMake tree.
tidy_build=build/lint
"$bin/cmake" -S . -B "$tidy_build" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
  -DPython_EXECUTABLE="$PWD/$PYTHON" -DCMAKE_BUILD_TYPE=Release >/dev/null
for probe in pyutil native; do
  "$bin/cmake" -S "tests/$probe" -B "$tidy_build/$probe" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
    -DPython_EXECUTABLE="$PWD/$PYTHON" -DCMAKE_BUILD_TYPE=Release >/dev/null
done
tidy() {
  local status=0
  "$bin/clang-tidy" --quiet -p "$tidy_build" "${clang_tidy_files[@]}" || status=1
  "$bin/clang-tidy" --quiet -p "$tidy_build/pyutil" tests/pyutil/*.cpp || status=1
  "$bin/clang-tidy" --quiet -p "$tidy_build/native" tests/native/*.cpp || status=1
  return $status
}
step clang-tidy tidy

step ruff "$bin/ruff" check .
step codespell "$bin/codespell"
step validate-pyproject "$bin/validate-pyproject" pyproject.toml tests/native/pyproject.toml \
  tests/pyutil/pyproject.toml
step mypy "$bin/mypy" --strict src/odds/tessaly_odds src/tessaly_pyinstaller

if [ ${#failed[@]} -gt 0 ]; then
  echo "lint failed: ${failed[*]}" >&2
  exit 1
fi
echo "lint passed"
