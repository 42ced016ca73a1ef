# Build settings shared by every native target of the project, the shipped
# modules and the test-only probe alike.  Defines the options TESSALY_WERROR
# and TESSALY_SANITIZE and the interface target `tessaly_build_flags`.
include_guard(GLOBAL)

option(TESSALY_WERROR "Treat compiler warnings as errors" OFF)
set(TESSALY_SANITIZE "" CACHE STRING "Sanitizers to build with, e.g. address,undefined")

# Compiler settings shared by every native target: the arithmetic must match
# CPython's operation for operation, so floating-point contraction is off and
# no fast-math style option is ever used.
add_library(tessaly_build_flags INTERFACE)
if(MSVC)
  target_compile_options(tessaly_build_flags INTERFACE /W4 /permissive- /fp:precise /utf-8)
  # Since Visual Studio 2022 17.10 std::mutex has a constexpr constructor that
  # an older msvcp140.dll does not know: the first lock crashes when the host
  # (or PyInstaller's bundle of it) loads such a copy first.  The odds core's
  # threads lock mutexes, so keep the constructor that every copy supports.
  target_compile_definitions(tessaly_build_flags INTERFACE _DISABLE_CONSTEXPR_MUTEX_CONSTRUCTOR)
  if(TESSALY_WERROR)
    target_compile_options(tessaly_build_flags INTERFACE /WX)
  endif()
else()
  target_compile_options(tessaly_build_flags INTERFACE -Wall -Wextra -ffp-contract=off)
  if(TESSALY_WERROR)
    target_compile_options(tessaly_build_flags INTERFACE -Werror)
  endif()
  if(MINGW)
    # libstdc++, libgcc and winpthread go inside each module: a user's Windows
    # has none of their DLLs, and the modules then import only the system's
    # DLLs and the interpreter's.
    target_link_options(tessaly_build_flags INTERFACE -static)
  endif()
  if(TESSALY_SANITIZE)
    target_compile_options(tessaly_build_flags INTERFACE
      -fsanitize=${TESSALY_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    target_link_options(tessaly_build_flags INTERFACE -fsanitize=${TESSALY_SANITIZE})
    # The engine's spin step in its plain C++ form (engine/cents_spin.h), not
    # its conditional moves: the sanitizers see into it, and the form that
    # other compilers build is tested too.
    target_compile_definitions(tessaly_build_flags INTERFACE TESSALY_PORTABLE_SPIN)
  endif()
endif()

# A cross build for Windows (cmake/mingw-w64-x86_64.cmake) found the build
# machine's interpreter, whose module suffix is not the target's.
if(DEFINED TESSALY_TARGET_SOABI)
  set(Python_SOABI ${TESSALY_TARGET_SOABI})
endif()
