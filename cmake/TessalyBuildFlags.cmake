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
  if(TESSALY_WERROR)
    target_compile_options(tessaly_build_flags INTERFACE /WX)
  endif()
else()
  target_compile_options(tessaly_build_flags INTERFACE -Wall -Wextra -ffp-contract=off)
  if(TESSALY_WERROR)
    target_compile_options(tessaly_build_flags INTERFACE -Werror)
  endif()
  if(TESSALY_SANITIZE)
    target_compile_options(tessaly_build_flags INTERFACE
      -fsanitize=${TESSALY_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    target_link_options(tessaly_build_flags INTERFACE -fsanitize=${TESSALY_SANITIZE})
  endif()
endif()
