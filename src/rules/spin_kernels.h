// The block work of the engine's Mersenne Twister: the refill of all 624
// words (the twist) and the test of every output for a spin and a win.
//
// Each kernel is a struct with two functions:
//   twist(words):                       genrand_uint32's refill of the block;
//   draw_masks(words, accepted, wins):  bit i of accepted[i / 64] set when
//       output i is a spin (getrandbits(6), its six high bits once tempered,
//       below 37), of wins[i / 64] when that spin shows a winning number 1-26.
// Every kernel gives the same bits; the portable one is the reference.
#pragma once

#include <cstdint>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#define TESSALY_HAVE_SSE2 1
#endif
// AVX2 is never assumed: it is compiled for the one file that uses it and
// chosen at run time when the processor has it.
#if TESSALY_HAVE_SSE2 && (defined(__x86_64__) || defined(_M_X64))
#define TESSALY_HAVE_AVX2_KERNEL 1
#endif

namespace tessaly {

inline constexpr int kBlockWords = 624;
inline constexpr int kBlockChunks = (kBlockWords + 63) / 64;

// Tempering of an output, up to the six high bits that getrandbits(6) keeps
// (the last step, y ^= y >> 18, leaves them as they are).
inline uint32_t six_high_bits(uint32_t y) {
  y ^= y >> 11;
  y ^= (y << 7) & 0x9d2c5680U;
  y ^= (y << 15) & 0xefc60000U;
  return y >> 26;
}

// Plain C++, one word at a time.
struct ScalarKernel {
  static void twist(uint32_t* words);
  static void draw_masks(const uint32_t* words, uint64_t* accepted, uint64_t* wins);
};

#if TESSALY_HAVE_SSE2
// SSE2, the baseline of every x86-64 processor: four words at a time.
struct Sse2Kernel {
  static void twist(uint32_t* words);
  static void draw_masks(const uint32_t* words, uint64_t* accepted, uint64_t* wins);
};
#endif

#if TESSALY_HAVE_AVX2_KERNEL
// AVX2: eight words at a time; only where the processor has it.
struct Avx2Kernel {
  static bool available() noexcept;
  static void twist(uint32_t* words);
  static void draw_masks(const uint32_t* words, uint64_t* accepted, uint64_t* wins);
};

// AVX-512: sixteen words at a time, the tests straight into mask registers;
// only where the processor has it.
struct Avx512Kernel {
  static bool available() noexcept;
  static void twist(uint32_t* words);
  static void draw_masks(const uint32_t* words, uint64_t* accepted, uint64_t* wins);
};

// The widest kernel the processor runs: AVX-512, AVX2, else SSE2.
struct BestKernel {
  static void twist(uint32_t* words) {
    if (choice == Choice::kAvx512)
      Avx512Kernel::twist(words);
    else if (choice == Choice::kAvx2)
      Avx2Kernel::twist(words);
    else
      Sse2Kernel::twist(words);
  }
  static void draw_masks(const uint32_t* words, uint64_t* accepted, uint64_t* wins) {
    if (choice == Choice::kAvx512)
      Avx512Kernel::draw_masks(words, accepted, wins);
    else if (choice == Choice::kAvx2)
      Avx2Kernel::draw_masks(words, accepted, wins);
    else
      Sse2Kernel::draw_masks(words, accepted, wins);
  }
  enum class Choice { kSse2, kAvx2, kAvx512 };
  static const Choice choice;
};
using DefaultKernel = BestKernel;
#elif TESSALY_HAVE_SSE2
using DefaultKernel = Sse2Kernel;
#else
using DefaultKernel = ScalarKernel;
#endif

}  // namespace tessaly
