// The block of the engine's Mersenne Twister and each instruction set's form
// of its two kernels, declared for the dispatch (spin_kernels.cpp) and
// defined each in the file of its instruction set (spin_kernels_*.cpp):
//   twist(words):                       genrand_uint32's refill of the block;
//   draw_masks(words, accepted, wins):  bit i of accepted[i / 64] set when
//       output i is a spin (getrandbits(6), its six high bits once tempered,
//       below 37), of wins[i / 64] when that spin shows a winning number 1-26.
// Every form gives the same bits; the scalar one is the reference.
//
// The files of the wider instruction sets are compiled for them: they include
// nothing but this header, whose functions have internal linkage, so that no
// copy of a shared function compiled for a wider set can be the one that
// others link to.
#pragma once

#include <cstdint>

namespace tessaly {

inline constexpr int kBlockWords = 624;
inline constexpr int kBlockChunks = (kBlockWords + 63) / 64;

namespace spin_forms {

constexpr int kShift = 397;
constexpr uint32_t kUpper = 0x80000000U, kLower = 0x7fffffffU, kMatrix = 0x9908b0dfU;
constexpr uint32_t kTemperB = 0x9d2c5680U, kTemperC = 0xefc60000U;  // the tempering's masks

// One word of the twist, from the word itself, its neighbour and the word
// kShift places ahead (both taken modulo the block).
static inline uint32_t mix(uint32_t high, uint32_t low, uint32_t ahead) {
  uint32_t y = (high & kUpper) | (low & kLower);
  return ahead ^ (y >> 1) ^ ((0U - (y & 1U)) & kMatrix);
}

}  // namespace spin_forms

namespace spin_scalar {
void twist(uint32_t* words);
void draw_masks(const uint32_t* words, uint64_t* accepted, uint64_t* wins);
}  // namespace spin_scalar

// SSE2 (x86-64 only): the masks four words at a time; the twist is the
// scalar one, which compilers vectorize for SSE2 by themselves.
namespace spin_sse2 {
void draw_masks(const uint32_t* words, uint64_t* accepted, uint64_t* wins);
}  // namespace spin_sse2

// AVX2 (x86-64 only): eight words at a time.
namespace spin_avx2 {
void twist(uint32_t* words);
void draw_masks(const uint32_t* words, uint64_t* accepted, uint64_t* wins);
}  // namespace spin_avx2

// AVX-512 Foundation (x86-64 only): sixteen words at a time, the tests
// straight into mask registers.
namespace spin_avx512 {
void twist(uint32_t* words);
void draw_masks(const uint32_t* words, uint64_t* accepted, uint64_t* wins);
}  // namespace spin_avx512

}  // namespace tessaly
