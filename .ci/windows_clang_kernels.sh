#!/usr/bin/env bash
# clang-cl check of the kernels: every kernel file of each instruction set
# (src/rules/spin_kernels*.cpp, src/odds/core/mass_kernels*.cpp) compiled by
# clang in clang-cl mode for x86_64-pc-windows-msvc, with the options the
# build gives it there (tessaly_isa_sources in cmake/TessalyBuildFlags.cmake:
# /arch:AVX2, /arch:AVX512), and the instruction-set choice of
# src/rules/cpu_features.h (its CPUID and XGETBV path, which only MSVC and
# clang-cl compile).  Each file is compiled to an object, not syntax-only:
# clang reports an intrinsic used outside its target's functions only when it
# generates code.  Nothing is linked.
#
# The MSVC headers are not on this machine, and the kernel files need none:
# they are compiled freestanding (clang's own <stdint.h>, <stddef.h> and
# intrinsic headers) with a stand-in for each C++ header they include, which
# declares only what they use.  The other sources need the MSVC library and
# the Windows SDK; .ci/windows_syntax.sh compiles them for Windows with
# mingw-w64.
#
# Usage: .ci/windows_clang_kernels.sh    (CLANG= picks the compiler; without
# one, the check is skipped with a note, except under CI)
set -euo pipefail
cd "$(dirname "$0")/.."

CLANG=${CLANG:-$(command -v clang || command -v clang-14 || true)}
if [ -z "$CLANG" ]; then
  if [ -n "${CI:-}" ]; then
    echo "clang not found (Debian: clang)" >&2
    exit 1
  fi
  echo "clang-cl kernel check skipped: clang not found (Debian: clang)"
  exit 0
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/include"
cat >"$work/include/cstdint" <<'EOF'
#pragma once
#include <stdint.h>
namespace std {
using ::int64_t;
using ::uint32_t;
using ::uint64_t;
}  // namespace std
EOF
cat >"$work/include/cstddef" <<'EOF'
#pragma once
#include <stddef.h>
namespace std {
using ::size_t;
}  // namespace std
EOF
cat >"$work/include/cstdlib" <<'EOF'
#pragma once
#include <stddef.h>
extern "C" int _dupenv_s(char** value, size_t* size, const char* name);
extern "C" void free(void* block);
namespace std {
using ::free;
}  // namespace std
EOF
# A caller of each family's choice, so that best_isa() and its CPUID path
# are generated too (the kernel files only declare them inline).
cat >"$work/choice.cpp" <<'EOF'
#include "odds/core/mass_kernels.h"
#include "rules/spin_kernels.h"
int choice() {
  return static_cast<int>(tessaly::best_spin_kernel().isa) +
         static_cast<int>(tessaly_odds::best_mass_kernel().isa);
}
EOF

isa_flags() {
  case "$1" in
    *_avx2.cpp) echo /arch:AVX2 ;;
    *_avx512.cpp) echo /arch:AVX512 ;;
  esac
}
shopt -s nullglob
sources=(src/rules/spin_kernels*.cpp src/odds/core/mass_kernels*.cpp "$work/choice.cpp")
failed=0
for source in "${sources[@]}"; do
  # shellcheck disable=SC2046  # the options are words
  if ! "$CLANG" --driver-mode=cl --target=x86_64-pc-windows-msvc /c /std:c++17 /W4 /WX \
      /clang:-ffreestanding -imsvc "$work/include" /Isrc $(isa_flags "$source") \
      "/Fo$work/object.obj" "$source"; then
    failed=$((failed + 1))
  fi
done
echo "clang-cl kernel check: ${#sources[@]} files, $failed failed"
[ "$failed" = 0 ]
