# Sourced by the Windows lane's scripts: where its cache lies, and how the
# Windows interpreter is run under wine.
WINDOWS_CACHE=${WINDOWS_CACHE:-$PWD/.cache/windows}
WINDOWS_PYTHON_DIR=$WINDOWS_CACHE/python
PYTHON=${PYTHON:-.venv/bin/python}
export WINEPREFIX=${WINEPREFIX:-$WINDOWS_CACHE/wine}
export WINEDEBUG=${WINEDEBUG:--all}
# 64-bit prefix only: the interpreter and everything built here are 64-bit.
export WINEARCH=win64

# windows_python ARGS...: the Windows interpreter under wine.  Its standard
# streams go through a pipe: wine hands Python invalid handles for streams
# redirected straight to a file, and it fails at start.
windows_python() {
  wine "$WINDOWS_PYTHON_DIR/python.exe" "$@" 2>&1 | cat
  return "${PIPESTATUS[0]}"
}

# windows_cmake SOURCE_DIR BUILD_DIR STAGE_DIR: configures, builds and
# installs a CMake project for 64-bit Windows with the mingw-w64 toolchain,
# warnings as errors, against python312.dll of the prepared interpreter and
# the headers and import library in $WINDOWS_SDK (see windows_sdk).
windows_cmake() {
  local source=$1 build=$2 stage=$3
  cmake -S "$source" -B "$build" -G Ninja --log-level=WARNING \
    --toolchain "$PWD/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DTESSALY_WERROR=ON \
    -DPython_EXECUTABLE="$("$PYTHON" -c 'import sys; print(sys.executable)')" \
    -DPython_INCLUDE_DIR="$WINDOWS_SDK/include" \
    -DPython_LIBRARY="$WINDOWS_SDK/lib/libpython312.dll.a" >/dev/null
  cmake --build "$build" -j "${WINDOWS_BUILD_JOBS:-4}"
  rm -rf "$stage"
  cmake --install "$build" --prefix "$stage" >/dev/null
}

# windows_sdk: what a module for the Windows interpreter is built against,
# in $WINDOWS_SDK: include/, the build machine's CPython 3.12 headers with the
# Windows pyconfig.h in place of their own (the other headers do not depend
# on the platform), and lib/, an import library for python312.dll made from
# the DLL's own export table (the embeddable distribution has no libs/).
WINDOWS_SDK=$PWD/build/windows/sdk
windows_sdk() {
  rm -rf "$WINDOWS_SDK"
  mkdir -p "$WINDOWS_SDK/include" "$WINDOWS_SDK/lib"
  cp -R "$("$PYTHON" -c 'import sysconfig; print(sysconfig.get_paths()["include"])')/." "$WINDOWS_SDK/include/"
  cp cmake/windows/pyconfig.h "$WINDOWS_SDK/include/pyconfig.h"
  { echo "LIBRARY python312.dll"; echo "EXPORTS"
    x86_64-w64-mingw32-objdump -p "$WINDOWS_PYTHON_DIR/python312.dll" \
      | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/s/^\s*\[ *[0-9]*\] //p'
  } > "$WINDOWS_SDK/lib/python312.def"
  x86_64-w64-mingw32-dlltool -d "$WINDOWS_SDK/lib/python312.def" -D python312.dll \
    -l "$WINDOWS_SDK/lib/libpython312.dll.a"
}
