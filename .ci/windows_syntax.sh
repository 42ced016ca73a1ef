#!/usr/bin/env bash
# Windows compile check: every C++ source of the project, compiled syntax-only
# with mingw-w64 against the CPython 3.12 headers and a stand-in for the
# Windows pyconfig.h (cmake/windows/pyconfig.h).  <windows.h> is included
# ahead of each file, so that an identifier the Windows headers define as a
# macro (environ, far, near, min, max, interface, ...) breaks here, not on the
# first Windows build.  Nothing is linked.
#
# Usage: .ci/windows_syntax.sh    (PYTHON= picks the interpreter whose headers
# are used; CXX_WINDOWS= the mingw-w64 compiler)
set -euo pipefail
cd "$(dirname "$0")/.."

PYTHON=${PYTHON:-.venv/bin/python}
# The posix thread model: the win32 one lacks std::thread and std::mutex,
# which MSVC's library has.
CXX_WINDOWS=${CXX_WINDOWS:-x86_64-w64-mingw32-g++-posix}
command -v "$CXX_WINDOWS" >/dev/null || { echo "$CXX_WINDOWS not found (Debian: g++-mingw-w64-x86-64)" >&2; exit 1; }

python_include=$("$PYTHON" -c 'import sysconfig; print(sysconfig.get_paths()["include"])')

# The interpreter's headers without its own pyconfig.h: Python.h includes
# "pyconfig.h" from its own folder first, so the stand-in must replace it there.
headers=$(mktemp -d)
trap 'rm -rf "$headers"' EXIT
cp -R "$python_include/." "$headers/"
cp cmake/windows/pyconfig.h "$headers/pyconfig.h"

shopt -s globstar nullglob
sources=(src/**/*.cpp tests/native/**/*.cpp tests/pyutil/**/*.cpp)
# The kernels of an instruction set with its options, as the build gives them
# (tessaly_isa_sources in cmake/TessalyBuildFlags.cmake).
isa_flags() {
  case "$1" in
    *_avx2.cpp) echo -mavx2 ;;
    *_avx512.cpp) echo -mavx512f -mavx512cd -mavx512bw -mavx512dq -mavx512vl ;;
  esac
}
compile() {
  # shellcheck disable=SC2046  # the options are words
  "$CXX_WINDOWS" -fsyntax-only -std=c++17 -Wall -Wextra -Werror $(isa_flags "$1") \
    -include windows.h -D_WIN32_WINNT=0x0A00 \
    -isystem "$headers" -Isrc \
    -DTESSALY_SUPPORT_EMAIL='"support@tessaly.example"' "$1"
}
# One compiler per file, all at once; each failure shows its own messages.
pids=()
for source in "${sources[@]}"; do
  compile "$source" &
  pids+=($!)
done
failed=0
for pid in "${pids[@]}"; do
  wait "$pid" || failed=$((failed + 1))
done
echo "Windows syntax check: ${#sources[@]} source files, $failed failed"
[ "$failed" = 0 ]
