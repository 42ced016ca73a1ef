// The spin masks with SSE2, the baseline of every x86-64 processor: four
// words at a time (the twist is the scalar one).

#include "rules/spin_kernel_forms.h"

#if defined(__x86_64__) || defined(_M_X64)
#include <emmintrin.h>

namespace tessaly::spin_sse2 {

namespace {

using spin_forms::kTemperB;
using spin_forms::kTemperC;

// The six high bits of four tempered outputs, each 0 to 63.
inline __m128i six_high_bits4(const uint32_t* words) {
  __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(words));
  y = _mm_xor_si128(y, _mm_srli_epi32(y, 11));
  y = _mm_xor_si128(
      y, _mm_and_si128(_mm_slli_epi32(y, 7), _mm_set1_epi32(static_cast<int>(kTemperB))));
  y = _mm_xor_si128(
      y, _mm_and_si128(_mm_slli_epi32(y, 15), _mm_set1_epi32(static_cast<int>(kTemperC))));
  return _mm_srli_epi32(y, 26);
}

// Sixteen all-ones-or-zero lanes as a 16-bit mask, lane i at bit i.
inline uint32_t mask16(const __m128i* lanes) {
  __m128i low = _mm_packs_epi32(lanes[0], lanes[1]);
  __m128i high = _mm_packs_epi32(lanes[2], lanes[3]);
  return static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(low, high)));
}

// The spin and win masks of the outputs of 16 words, every lane in a
// register.
inline void test16(const uint32_t* words, uint32_t* spins, uint32_t* won) {
  __m128i spin_lanes[4], win_lanes[4];
  for (int i = 0; i < 4; ++i, words += 4) {
    // Signed compares are exact: the values are 0 to 63.
    __m128i bits = six_high_bits4(words);
    spin_lanes[i] = _mm_cmplt_epi32(bits, _mm_set1_epi32(37));
    win_lanes[i] = _mm_and_si128(_mm_cmpgt_epi32(bits, _mm_setzero_si128()),
                                 _mm_cmplt_epi32(bits, _mm_set1_epi32(27)));
  }
  *spins = mask16(spin_lanes);
  *won = mask16(win_lanes);
}

}  // namespace

void draw_masks(const uint32_t* words, uint64_t* accepted, uint64_t* wins) {
  for (int chunk = 0; chunk < kBlockChunks; ++chunk) accepted[chunk] = wins[chunk] = 0;
  for (int group = 0; group < kBlockWords / 16; ++group, words += 16) {
    uint32_t spins = 0, won = 0;
    test16(words, &spins, &won);
    int shift = group % 4 * 16;
    accepted[group / 4] |= static_cast<uint64_t>(spins) << shift;
    wins[group / 4] |= static_cast<uint64_t>(won) << shift;
  }
}

}  // namespace tessaly::spin_sse2

#endif  // x86-64
