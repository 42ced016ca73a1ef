// The spin kernels with AVX2, eight words at a time.  Compiled for AVX2
// (tessaly_isa_sources): run only where best_isa() allows it.

#include "rules/spin_kernel_forms.h"

#if defined(__x86_64__) || defined(_M_X64)
#if !defined(__AVX2__)
#error "compile this file for AVX2 (tessaly_isa_sources in cmake/TessalyBuildFlags.cmake)"
#endif
#include <immintrin.h>

namespace tessaly::spin_avx2 {

namespace {

using spin_forms::kLower;
using spin_forms::kMatrix;
using spin_forms::kShift;
using spin_forms::kTemperB;
using spin_forms::kTemperC;
using spin_forms::kUpper;
using spin_forms::mix;

inline __m256i load8(const uint32_t* words) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(words));
}

inline __m256i mix8(__m256i high, __m256i low, __m256i ahead) {
  __m256i y = _mm256_or_si256(_mm256_and_si256(high, _mm256_set1_epi32(static_cast<int>(kUpper))),
                              _mm256_and_si256(low, _mm256_set1_epi32(static_cast<int>(kLower))));
  __m256i odd = _mm256_sub_epi32(_mm256_setzero_si256(), _mm256_and_si256(y, _mm256_set1_epi32(1)));
  return _mm256_xor_si256(_mm256_xor_si256(ahead, _mm256_srli_epi32(y, 1)),
                          _mm256_and_si256(odd, _mm256_set1_epi32(static_cast<int>(kMatrix))));
}

inline __m256i six_high_bits8(const uint32_t* words) {
  __m256i y = load8(words);
  y = _mm256_xor_si256(y, _mm256_srli_epi32(y, 11));
  y = _mm256_xor_si256(
      y, _mm256_and_si256(_mm256_slli_epi32(y, 7), _mm256_set1_epi32(static_cast<int>(kTemperB))));
  y = _mm256_xor_si256(
      y, _mm256_and_si256(_mm256_slli_epi32(y, 15), _mm256_set1_epi32(static_cast<int>(kTemperC))));
  return _mm256_srli_epi32(y, 26);
}

// Thirty-two all-ones-or-zero lanes as a 32-bit mask, lane i at bit i (the
// packs work within 128-bit halves; the permutation puts the bytes back in
// order).
inline uint32_t mask32(const __m256i* lanes) {
  __m256i low = _mm256_packs_epi32(lanes[0], lanes[1]);
  __m256i high = _mm256_packs_epi32(lanes[2], lanes[3]);
  __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_packs_epi16(low, high),
                                              _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
  return static_cast<uint32_t>(_mm256_movemask_epi8(bytes));
}

// The spin and win lanes of the outputs of eight words.
inline void test8(const uint32_t* words, __m256i* spins, __m256i* won) {
  __m256i bits = six_high_bits8(words);
  *spins = _mm256_cmpgt_epi32(_mm256_set1_epi32(37), bits);
  *won = _mm256_and_si256(_mm256_cmpgt_epi32(bits, _mm256_setzero_si256()),
                          _mm256_cmpgt_epi32(_mm256_set1_epi32(27), bits));
}

// The spin and win masks of the outputs of 32 words (of 16 when `half`: the
// other lanes stay 0).  Straight-line code, so that every lane stays in a
// register.
template <bool half>
inline void test32(const uint32_t* words, uint32_t* spins, uint32_t* won) {
  __m256i spin_lanes[4], win_lanes[4];
  test8(words, &spin_lanes[0], &win_lanes[0]);
  test8(words + 8, &spin_lanes[1], &win_lanes[1]);
  if constexpr (half) {
    spin_lanes[2] = spin_lanes[3] = win_lanes[2] = win_lanes[3] = _mm256_setzero_si256();
  } else {
    test8(words + 16, &spin_lanes[2], &win_lanes[2]);
    test8(words + 24, &spin_lanes[3], &win_lanes[3]);
  }
  *spins = mask32(spin_lanes);
  *won = mask32(win_lanes);
}

}  // namespace

void twist(uint32_t* words) {
  int k = 0;
  for (; k + 8 <= kBlockWords - kShift; k += 8)
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(words + k),
                        mix8(load8(words + k), load8(words + k + 1), load8(words + k + kShift)));
  for (; k < kBlockWords - kShift; ++k) words[k] = mix(words[k], words[k + 1], words[k + kShift]);
  for (; k + 8 <= kBlockWords - 1; k += 8)
    _mm256_storeu_si256(
        reinterpret_cast<__m256i*>(words + k),
        mix8(load8(words + k), load8(words + k + 1), load8(words + k + kShift - kBlockWords)));
  for (; k < kBlockWords - 1; ++k)
    words[k] = mix(words[k], words[k + 1], words[k + kShift - kBlockWords]);
  words[kBlockWords - 1] = mix(words[kBlockWords - 1], words[0], words[kShift - 1]);
}

void draw_masks(const uint32_t* words, uint64_t* accepted, uint64_t* wins) {
  // Nine chunks of 64 words, then one of 48: a group of 32 and a half group.
  static_assert(kBlockWords == 9 * 64 + 48, "the last chunk holds 48 words");
  for (int chunk = 0; chunk < kBlockChunks; ++chunk, words += 64) {
    uint32_t low_spins = 0, high_spins = 0, low_wins = 0, high_wins = 0;
    test32<false>(words, &low_spins, &low_wins);
    if (chunk < kBlockChunks - 1)
      test32<false>(words + 32, &high_spins, &high_wins);
    else
      test32<true>(words + 32, &high_spins, &high_wins);
    accepted[chunk] = low_spins | static_cast<uint64_t>(high_spins) << 32;
    wins[chunk] = low_wins | static_cast<uint64_t>(high_wins) << 32;
  }
}

}  // namespace tessaly::spin_avx2

#endif  // x86-64
