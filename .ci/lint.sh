#!/usr/bin/env bash
# Lint job (make lint): C++ layout (clang-format) and static checks
# (clang-tidy), Python lint (ruff), spelling (codespell), the pyproject files
# (validate-pyproject) and strict typing of the Python packages (mypy).  The
# tools come pinned from the dependency group `lint` in pyproject.toml.
#
# clang-format and clang-tidy run over the files listed below, which are
# those that already pass; the rest of the tree joins the lists once it has
# been brought into line.
#
# Usage: .ci/lint.sh    (PYTHON= picks the interpreter whose tools are used)
set -euo pipefail
cd "$(dirname "$0")/.."

PYTHON=${PYTHON:-.venv/bin/python}
bin=$(dirname "$PYTHON")

clang_format_files=(
  src/engine/form_data.h
  src/engine/pacer.h
  src/engine/progression.h
  src/engine/run_refusals.h
  src/installer/file_handles.h
  src/installer/file_rewrite.h
  src/installer/operations.h
  src/installer/payloads.h
  src/installer/text_file.cpp
  src/installer/text_file.h
  src/odds/core/chain.h
  src/pyutil/*.h
  tests/pyutil/*.cpp
)
clang_tidy_files=(
  src/engine/betting_loop.cpp
  src/engine/form_data.cpp
  src/engine/module.cpp
  src/engine/random_stream.cpp
  src/engine/run_ending.cpp
  src/installer/file_rewrite.cpp
  src/installer/payloads.cpp
  src/installer/text_file.cpp
  src/odds/core/chain.cpp
  src/odds/core/excursion.cpp
)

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
"$bin/cmake" -S tests/pyutil -B "$tidy_build/pyutil" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
  -DPython_EXECUTABLE="$PWD/$PYTHON" -DCMAKE_BUILD_TYPE=Release >/dev/null
tidy() {
  local status=0
  "$bin/clang-tidy" --quiet -p "$tidy_build" "${clang_tidy_files[@]}" || status=1
  "$bin/clang-tidy" --quiet -p "$tidy_build/pyutil" tests/pyutil/*.cpp || status=1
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
