// Whether the processor, and the operating system saving its registers, can
// run AVX2 or AVX-512 code; and TESSALY_AVX2 and TESSALY_AVX512, the marks of
// a function compiled for them.  Neither is ever assumed: only such functions
// use them, and they run only where processor_has_avx2() or
// processor_has_avx512() holds.
#pragma once

#if defined(__x86_64__) || defined(_M_X64)
#define TESSALY_X86_64 1
#include <immintrin.h>
#if defined(_MSC_VER)
#include <intrin.h>
#endif

// GCC and Clang (clang-cl too) compile these instructions only in functions
// marked for them; MSVC compiles them without any option.
#if defined(__GNUC__) || defined(__clang__)
#define TESSALY_AVX2 __attribute__((target("avx2")))
#define TESSALY_AVX512 __attribute__((target("avx512f")))
#else
#define TESSALY_AVX2
#define TESSALY_AVX512
#endif

namespace tessaly {

inline bool processor_has_avx2() noexcept {
  // _MSC_VER first: clang-cl defines __clang__ as well, but has no runtime
  // for __builtin_cpu_supports on Windows.
#if defined(_MSC_VER)
  int info[4];
  __cpuid(info, 0);
  if (info[0] < 7) return false;
  __cpuid(info, 1);
  bool os_saves_ymm =
      (info[2] & (1 << 27)) != 0 && (info[2] & (1 << 28)) != 0 && (_xgetbv(0) & 6) == 6;
  __cpuidex(info, 7, 0);
  return os_saves_ymm && (info[1] & (1 << 5)) != 0;
#else
  __builtin_cpu_init();  // may run before the runtime's own initialisation
  return __builtin_cpu_supports("avx2");
#endif
}

// AVX-512 Foundation, with the operating system saving the mask and 512-bit
// registers.
inline bool processor_has_avx512() noexcept {
#if defined(_MSC_VER)
  int info[4];
  __cpuid(info, 0);
  if (info[0] < 7) return false;
  __cpuid(info, 1);
  if ((info[2] & (1 << 27)) == 0) return false;  // no XGETBV
  // XCR0: SSE, AVX, the opmask and both halves of the ZMM registers.
  bool os_saves_zmm = (_xgetbv(0) & 0xe6) == 0xe6;
  __cpuidex(info, 7, 0);
  return os_saves_zmm && (info[1] & (1 << 16)) != 0;
#else
  // GCC and Clang check the operating system's support as well.
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f");
#endif
}

}  // namespace tessaly

#endif  // x86-64
