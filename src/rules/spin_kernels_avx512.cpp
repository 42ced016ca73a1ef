// The spin kernels with AVX-512 Foundation, sixteen words at a time, the
// tests straight into mask registers.  Compiled for AVX-512F
// (tessaly_isa_sources): run only where best_isa() allows it.

#include "rules/spin_kernel_forms.h"

#if defined(__x86_64__) || defined(_M_X64)
#if !defined(__AVX512F__)
#error "compile this file for AVX-512F (tessaly_isa_sources in cmake/TessalyBuildFlags.cmake)"
#endif
#include <immintrin.h>

namespace tessaly::spin_avx512 {

namespace {

using spin_forms::kLower;
using spin_forms::kMatrix;
using spin_forms::kShift;
using spin_forms::kTemperB;
using spin_forms::kTemperC;
using spin_forms::kUpper;
using spin_forms::mix;

inline __m512i load16(const uint32_t* words) { return _mm512_loadu_si512(words); }

// Shifts of every lane.  The zero-masking forms with all lanes selected are
// the plain shifts; GCC 12 warns of its own unmasked forms (their unused
// source operand is left undefined).
constexpr __mmask16 kAllLanes = 0xffff;
inline __m512i shift_right(__m512i y, unsigned bits) {
  return _mm512_maskz_srli_epi32(kAllLanes, y, bits);
}
inline __m512i shift_left(__m512i y, unsigned bits) {
  return _mm512_maskz_slli_epi32(kAllLanes, y, bits);
}

inline __m512i mix16(__m512i high, __m512i low, __m512i ahead) {
  __m512i y = _mm512_or_si512(_mm512_and_si512(high, _mm512_set1_epi32(static_cast<int>(kUpper))),
                              _mm512_and_si512(low, _mm512_set1_epi32(static_cast<int>(kLower))));
  __m512i odd = _mm512_sub_epi32(_mm512_setzero_si512(), _mm512_and_si512(y, _mm512_set1_epi32(1)));
  return _mm512_xor_si512(_mm512_xor_si512(ahead, shift_right(y, 1)),
                          _mm512_and_si512(odd, _mm512_set1_epi32(static_cast<int>(kMatrix))));
}

// words[k, k + n) refilled, n at most 16, each from words[k + 1] and
// words[ahead]: the loads and the store leave the other lanes alone.
inline void twist16(uint32_t* words, int k, int ahead, int n = 16) {
  __mmask16 lanes = static_cast<__mmask16>((1U << n) - 1U);
  __m512i high = _mm512_maskz_loadu_epi32(lanes, words + k);
  __m512i low = _mm512_maskz_loadu_epi32(lanes, words + k + 1);
  __m512i ahead_words = _mm512_maskz_loadu_epi32(lanes, words + ahead);
  _mm512_mask_storeu_epi32(words + k, lanes, mix16(high, low, ahead_words));
}

inline __m512i six_high_bits16(const uint32_t* words) {
  __m512i y = load16(words);
  y = _mm512_xor_si512(y, shift_right(y, 11));
  y = _mm512_xor_si512(
      y, _mm512_and_si512(shift_left(y, 7), _mm512_set1_epi32(static_cast<int>(kTemperB))));
  y = _mm512_xor_si512(
      y, _mm512_and_si512(shift_left(y, 15), _mm512_set1_epi32(static_cast<int>(kTemperC))));
  return shift_right(y, 26);
}

// The spin and win masks of the outputs of 16 words, lane i at bit i.
inline void test16(const uint32_t* words, uint64_t* spins, uint64_t* won) {
  __m512i bits = six_high_bits16(words);
  *spins = _mm512_cmplt_epu32_mask(bits, _mm512_set1_epi32(37));
  // 1 to 26: bits - 1 below 26, unsigned (0 wraps to the top).
  *won =
      _mm512_cmplt_epu32_mask(_mm512_sub_epi32(bits, _mm512_set1_epi32(1)), _mm512_set1_epi32(26));
}

}  // namespace

// The twist's two loops as in the scalar form, 16 words at a time, each
// loop's last few words under a lane mask.
void twist(uint32_t* words) {
  constexpr int kFirst = kBlockWords - kShift;  // words that mix with words not yet refilled
  int k = 0;
  for (; k + 16 <= kFirst; k += 16) twist16(words, k, k + kShift);
  twist16(words, k, k + kShift, kFirst - k);
  for (k = kFirst; k + 16 <= kBlockWords - 1; k += 16) twist16(words, k, k + kShift - kBlockWords);
  twist16(words, k, k + kShift - kBlockWords, kBlockWords - 1 - k);
  words[kBlockWords - 1] = mix(words[kBlockWords - 1], words[0], words[kShift - 1]);
}

void draw_masks(const uint32_t* words, uint64_t* accepted, uint64_t* wins) {
  // 39 groups of 16 words, four to a chunk of 64 (the last chunk has three).
  static_assert(kBlockWords % 16 == 0, "the block is whole groups of 16");
  const uint32_t* const end = words + kBlockWords;
  for (int chunk = 0; chunk < kBlockChunks; ++chunk) {
    uint64_t chunk_spins = 0, chunk_wins = 0;
    for (int group = 0; group < 4 && words < end; ++group, words += 16) {
      uint64_t spins = 0, won = 0;
      test16(words, &spins, &won);
      chunk_spins |= spins << (16 * group);
      chunk_wins |= won << (16 * group);
    }
    accepted[chunk] = chunk_spins;
    wins[chunk] = chunk_wins;
  }
}

}  // namespace tessaly::spin_avx512

#endif  // x86-64
