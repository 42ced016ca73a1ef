#!/usr/bin/env bash
# Cross-builds the Windows wheel, dist/windows/tessaly-<version>-cp312-cp312-win_amd64.whl:
# the project's CMake build with the mingw-w64 toolchain (cmake/mingw-w64-x86_64.cmake),
# then the wheel made of what it installs, the Python packages and the
# project's metadata (.ci/windows_pack_wheel.py).
#
# Usage: .ci/windows_wheel.sh    (PYTHON= the build machine's Python 3.12, which
# reports its version and whose headers serve)
set -euo pipefail
cd "$(dirname "$0")/.."
source .ci/windows_env.sh
command -v x86_64-w64-mingw32-g++-posix >/dev/null \
  || { echo "x86_64-w64-mingw32-g++-posix not found (Debian: g++-mingw-w64-x86-64)" >&2; exit 1; }

.ci/windows_python.sh          # python312.dll, to link against
windows_sdk
windows_cmake . build/windows/tessaly build/windows/stage
mkdir -p dist/windows
"$PYTHON" .ci/windows_pack_wheel.py build/windows/stage dist/windows
