# Toolchain file: cross-builds the modules for 64-bit Windows CPython 3.12 with
# Debian's mingw-w64 (g++-mingw-w64-x86-64), used by `make wheel-windows`.
#
# The posix thread model is the one whose C++ library has std::thread and
# std::mutex, as MSVC's has.  The build links against the interpreter's own
# python312.dll (GNU ld reads a DLL as its import source), with the headers
# of the build machine's CPython 3.12 and the Windows pyconfig.h in
# cmake/windows/; .ci/windows_wheel.sh passes both as Python_INCLUDE_DIR and
# Python_LIBRARY.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(TESSALY_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TESSALY_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TESSALY_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${TESSALY_MINGW_PREFIX}-windres)

# Libraries and headers come from the mingw-w64 sysroot; programs (the build
# machine's Python, which only reports its version) and CMake packages
# from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${TESSALY_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# FindPython asks the build machine's interpreter for the module suffix; the
# modules take the Windows interpreter's instead (TessalyBuildFlags.cmake).
set(TESSALY_TARGET_SOABI cp312-win_amd64)
