// The instruction sets the kernels are built for, which of them this
// processor runs, and the one every kernel family dispatches on: best_isa().
//
// Each kernel lives in a file of its own instruction set, compiled with that
// set's flags (cmake/TessalyBuildFlags.cmake, tessaly_isa_sources); nothing
// else is compiled for more than the platform's baseline, so the modules run
// on any processor of their platform and pick the widest kernel it has.
#pragma once

#include <cstddef>
#include <cstdlib>

#if defined(__x86_64__) || defined(_M_X64)
#define TESSALY_X86_64 1
#if defined(_MSC_VER)
#include <immintrin.h>  // _xgetbv
#include <intrin.h>     // __cpuid, __cpuidex
#endif
#endif

namespace tessaly {

// Ordered: each instruction set includes the ones before it.
enum class Isa { kScalar, kSse2, kAvx2, kAvx512 };
inline constexpr int kIsaCount = 4;

// "scalar", "sse2", "avx2", "avx512": the names the tests and the benchmark
// show and the test probe accepts.
inline const char* isa_name(Isa isa) {
  switch (isa) {
    case Isa::kSse2:
      return "sse2";
    case Isa::kAvx2:
      return "avx2";
    case Isa::kAvx512:
      return "avx512";
    case Isa::kScalar:
      break;
  }
  return "scalar";
}

namespace cpu_detail {

#if TESSALY_X86_64 && defined(_MSC_VER)
// Clang (as clang-cl) declares _xgetbv only for functions that may use XSAVE
// instructions; the function calls it only once CPUID says it exists.
#if defined(__clang__)
#define TESSALY_XSAVE __attribute__((target("xsave")))
#else
#define TESSALY_XSAVE
#endif

TESSALY_XSAVE inline Isa processor_isa_from_cpuid() noexcept {
  int info[4];
  __cpuid(info, 0);
  if (info[0] < 7) return Isa::kSse2;
  __cpuid(info, 1);
  if ((info[2] & (1 << 27)) == 0) return Isa::kSse2;  // no XGETBV: no saved YMM registers
  unsigned long long saved = _xgetbv(0);              // XCR0
  bool avx = (info[2] & (1 << 28)) != 0;
  __cpuidex(info, 7, 0);
  bool avx2 = avx && (info[1] & (1 << 5)) != 0 && (saved & 0x6) == 0x6;
  // AVX-512 F, DQ, CD, BW and VL (EBX bits 16, 17, 28, 30, 31), with the
  // opmask and both halves of the ZMM registers saved.
  const unsigned avx512_bits = (1U << 16) | (1U << 17) | (1U << 28) | (1U << 30) | (1U << 31);
  bool avx512 = avx2 && (static_cast<unsigned>(info[1]) & avx512_bits) == avx512_bits &&
                (saved & 0xe6) == 0xe6;
  return avx512 ? Isa::kAvx512 : avx2 ? Isa::kAvx2 : Isa::kSse2;
}
#endif

// Whether `name`, `length` characters long, is `feature` (an upper-case
// name), case aside.
inline bool names(const char* name, size_t length, const char* feature) {
  size_t i = 0;
  for (; i < length && feature[i] != '\0'; ++i) {
    char c = name[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != feature[i]) return false;
  }
  return i == length && feature[i] == '\0';
}

}  // namespace cpu_detail

// The widest instruction set this processor, and the operating system saving
// its registers, can run; kScalar off x86-64, whose baseline is SSE2.
// kAvx512 stands for AVX-512 F, CD, BW, DQ and VL together, which every
// processor with AVX-512 since 2017 has and which the compilers' AVX-512
// options (MSVC's /arch:AVX512) allow.
inline Isa processor_isa() noexcept {
#if TESSALY_X86_64 && defined(_MSC_VER)
  // _MSC_VER first: clang-cl defines __clang__ as well, but has no runtime for
  // __builtin_cpu_supports on Windows.
  return cpu_detail::processor_isa_from_cpuid();
#elif TESSALY_X86_64
  // GCC's and Clang's checks include the operating system's support.
  __builtin_cpu_init();  // may run before the runtime's own initialisation
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512cd") &&
      __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512dq") &&
      __builtin_cpu_supports("avx512vl"))
    return Isa::kAvx512;
  if (__builtin_cpu_supports("avx2")) return Isa::kAvx2;
  return Isa::kSse2;
#else
  return Isa::kScalar;
#endif
}

// `detected` limited by a list of disabled features, as in
// TESSALY_DISABLE_CPU_FEATURES: names separated by commas or spaces, case
// aside, among "AVX512F", "AVX2" and "SSE2".  A disabled feature rules out
// its instruction set and every wider one, whose code may use it too; other
// names are ignored.
inline Isa isa_allowed(Isa detected, const char* disabled) {
  static const char* const kFeatures[kIsaCount] = {nullptr, "SSE2", "AVX2", "AVX512F"};
  int allowed = static_cast<int>(detected);
  for (const char* at = disabled; at != nullptr && *at != '\0';) {
    size_t length = 0;
    while (at[length] != '\0' && at[length] != ',' && at[length] != ' ') ++length;
    for (int isa = 1; isa < kIsaCount; ++isa)
      if (isa <= allowed && cpu_detail::names(at, length, kFeatures[isa])) allowed = isa - 1;
    at += length;
    if (*at != '\0') ++at;
  }
  return static_cast<Isa>(allowed);
}

namespace cpu_detail {

inline Isa best_isa_of_this_process() {
  const Isa detected = processor_isa();
#if defined(_MSC_VER)
  // MSVC's getenv is marked unsafe (it hands out the environment's own
  // storage); _dupenv_s gives a copy.
  char* disabled = nullptr;
  size_t size = 0;
  if (_dupenv_s(&disabled, &size, "TESSALY_DISABLE_CPU_FEATURES") != 0) disabled = nullptr;
  Isa isa = isa_allowed(detected, disabled);
  std::free(disabled);
  return isa;
#else
  return isa_allowed(detected, std::getenv("TESSALY_DISABLE_CPU_FEATURES"));
#endif
}

}  // namespace cpu_detail

// The instruction set every kernel family dispatches on: the processor's,
// less what TESSALY_DISABLE_CPU_FEATURES disables (for example
// "AVX512F,AVX2" leaves SSE2).  Read once, at the first call in a module: a
// module never switches kernels while it runs.
inline Isa best_isa() {
  static const Isa isa = cpu_detail::best_isa_of_this_process();
  return isa;
}

// The kernel of a family for `isa`: kernels[i] is the kernel built for the
// instruction set i, null where none is; the widest one at or below `isa`
// wins.  kernels[0], the scalar one, always exists.
template <class Kernel>
const Kernel& widest_kernel(const Kernel* const (&kernels)[kIsaCount], Isa isa) {
  for (int i = static_cast<int>(isa); i > 0; --i)
    if (kernels[i] != nullptr) return *kernels[i];
  return *kernels[0];
}

}  // namespace tessaly
