# Build settings shared by every native target of the project, the shipped
# modules and the test-only probe alike.  Defines the options TESSALY_WERROR
# and TESSALY_SANITIZE, the interface target `tessaly_build_flags` and the
# function tessaly_isa_sources() for the kernels of each instruction set.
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

# The kernels of each instruction set (src/rules/cpu_features.h): a file named
# *_sse2.cpp, *_avx2.cpp or *_avx512.cpp is compiled for that instruction set
# alone, and only where the target is x86-64; everything else keeps the
# platform's baseline, so the modules run on any processor of the platform.
# SSE2 is the baseline of x86-64 and needs no option.  MSVC's /arch:AVX512,
# like clang-cl's, allows AVX-512 F, CD, BW, DQ and VL, which best_isa()
# requires together.
set(TESSALY_ISA_PREFIX "")
if(CMAKE_OSX_ARCHITECTURES)
  # An Apple build for several architectures at once passes the options to
  # its x86-64 slice only.
  list(LENGTH CMAKE_OSX_ARCHITECTURES _tessaly_arch_count)
  if("x86_64" IN_LIST CMAKE_OSX_ARCHITECTURES)
    set(TESSALY_ISA_X86_64 ON)
    if(_tessaly_arch_count GREATER 1)
      set(TESSALY_ISA_PREFIX "-Xarch_x86_64")
    endif()
  else()
    set(TESSALY_ISA_X86_64 OFF)
  endif()
elseif(MSVC)
  if(CMAKE_CXX_COMPILER_ARCHITECTURE_ID MATCHES "^(x64|X64|AMD64|x86_64)$")
    set(TESSALY_ISA_X86_64 ON)
  else()
    set(TESSALY_ISA_X86_64 OFF)
  endif()
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|x64)$")
  set(TESSALY_ISA_X86_64 ON)
else()
  set(TESSALY_ISA_X86_64 OFF)
endif()
if(MSVC)
  set(TESSALY_ISA_FLAGS_avx2 /arch:AVX2)
  set(TESSALY_ISA_FLAGS_avx512 /arch:AVX512)
else()
  set(TESSALY_ISA_FLAGS_avx2 ${TESSALY_ISA_PREFIX} -mavx2)
  set(TESSALY_ISA_FLAGS_avx512 ${TESSALY_ISA_PREFIX} -mavx512f ${TESSALY_ISA_PREFIX} -mavx512cd
      ${TESSALY_ISA_PREFIX} -mavx512bw ${TESSALY_ISA_PREFIX} -mavx512dq ${TESSALY_ISA_PREFIX}
      -mavx512vl)
endif()

# tessaly_isa_sources(<target> <source>...): adds the sources to <target>
# (defined in the calling directory), each compiled for the instruction set
# its name ends in.
function(tessaly_isa_sources target)
  target_sources(${target} PRIVATE ${ARGN})
  if(NOT TESSALY_ISA_X86_64)
    return()
  endif()
  foreach(source IN LISTS ARGN)
    if(source MATCHES "_(avx2|avx512)\\.cpp$")
      set_property(SOURCE ${source} APPEND PROPERTY COMPILE_OPTIONS
                   ${TESSALY_ISA_FLAGS_${CMAKE_MATCH_1}})
    endif()
  endforeach()
endfunction()
