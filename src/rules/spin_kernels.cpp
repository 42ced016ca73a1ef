#include "rules/spin_kernels.h"

#if TESSALY_HAVE_SSE2
#include <emmintrin.h>
#endif
#if TESSALY_HAVE_AVX2_KERNEL
#include "rules/cpu_features.h"
#endif

namespace tessaly {

namespace {

constexpr int kShift = 397;
constexpr uint32_t kUpper = 0x80000000U, kLower = 0x7fffffffU, kMatrix = 0x9908b0dfU;
#if TESSALY_HAVE_SSE2
constexpr uint32_t kTemperB = 0x9d2c5680U, kTemperC = 0xefc60000U;  // six_high_bits' masks
#endif

inline uint32_t mix(uint32_t high, uint32_t low, uint32_t ahead) {
  uint32_t y = (high & kUpper) | (low & kLower);
  return ahead ^ (y >> 1) ^ ((0U - (y & 1U)) & kMatrix);
}

// The twist as plain loops: the first 227 words mix with words not yet
// refilled, the others with words refilled 227 places before them, so each
// loop has no dependence between neighbouring words (compilers vectorize it).
void twist_words(uint32_t* words) {
  int k = 0;
  for (; k < kBlockWords - kShift; ++k) words[k] = mix(words[k], words[k + 1], words[k + kShift]);
  for (; k < kBlockWords - 1; ++k)
    words[k] = mix(words[k], words[k + 1], words[k + kShift - kBlockWords]);
  words[kBlockWords - 1] = mix(words[kBlockWords - 1], words[0], words[kShift - 1]);
}

void clear(uint64_t* accepted, uint64_t* wins) {
  for (int chunk = 0; chunk < kBlockChunks; ++chunk) accepted[chunk] = wins[chunk] = 0;
}

// Outputs first to kBlockWords - 1, one at a time.
void draw_masks_from(const uint32_t* words, int first, uint64_t* accepted, uint64_t* wins) {
  for (int i = first; i < kBlockWords; ++i) {
    uint32_t bits = six_high_bits(words[i]);
    // Without branches: each outcome is as likely as a coin toss to mislead
    // a branch predictor.
    accepted[i / 64] |= static_cast<uint64_t>(bits < 37) << (i % 64);
    wins[i / 64] |= static_cast<uint64_t>(bits - 1 < 26) << (i % 64);
  }
}

}  // namespace

void ScalarKernel::twist(uint32_t* words) { twist_words(words); }

void ScalarKernel::draw_masks(const uint32_t* words, uint64_t* accepted, uint64_t* wins) {
  clear(accepted, wins);
  draw_masks_from(words, 0, accepted, wins);
}

#if TESSALY_HAVE_SSE2

namespace {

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

void Sse2Kernel::twist(uint32_t* words) { twist_words(words); }

void Sse2Kernel::draw_masks(const uint32_t* words, uint64_t* accepted, uint64_t* wins) {
  clear(accepted, wins);
  for (int group = 0; group < kBlockWords / 16; ++group, words += 16) {
    uint32_t spins = 0, won = 0;
    test16(words, &spins, &won);
    int shift = group % 4 * 16;
    accepted[group / 4] |= static_cast<uint64_t>(spins) << shift;
    wins[group / 4] |= static_cast<uint64_t>(won) << shift;
  }
}

#endif  // TESSALY_HAVE_SSE2

#if TESSALY_HAVE_AVX2_KERNEL

bool Avx2Kernel::available() noexcept { return processor_has_avx2(); }

bool Avx512Kernel::available() noexcept { return processor_has_avx512(); }

const BestKernel::Choice BestKernel::choice = Avx512Kernel::available() ? Choice::kAvx512
                                              : Avx2Kernel::available() ? Choice::kAvx2
                                                                        : Choice::kSse2;

namespace {

TESSALY_AVX2 inline __m256i load8(const uint32_t* words) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(words));
}

TESSALY_AVX2 inline __m256i mix8(__m256i high, __m256i low, __m256i ahead) {
  __m256i y = _mm256_or_si256(_mm256_and_si256(high, _mm256_set1_epi32(static_cast<int>(kUpper))),
                              _mm256_and_si256(low, _mm256_set1_epi32(static_cast<int>(kLower))));
  __m256i odd = _mm256_sub_epi32(_mm256_setzero_si256(), _mm256_and_si256(y, _mm256_set1_epi32(1)));
  return _mm256_xor_si256(_mm256_xor_si256(ahead, _mm256_srli_epi32(y, 1)),
                          _mm256_and_si256(odd, _mm256_set1_epi32(static_cast<int>(kMatrix))));
}

TESSALY_AVX2 inline __m256i six_high_bits8(const uint32_t* words) {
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
TESSALY_AVX2 inline uint32_t mask32(const __m256i* lanes) {
  __m256i low = _mm256_packs_epi32(lanes[0], lanes[1]);
  __m256i high = _mm256_packs_epi32(lanes[2], lanes[3]);
  __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_packs_epi16(low, high),
                                              _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
  return static_cast<uint32_t>(_mm256_movemask_epi8(bytes));
}

}  // namespace

TESSALY_AVX2 void Avx2Kernel::twist(uint32_t* words) {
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

namespace {

// The spin and win lanes of the outputs of eight words.
TESSALY_AVX2 inline void test8(const uint32_t* words, __m256i* spins, __m256i* won) {
  __m256i bits = six_high_bits8(words);
  *spins = _mm256_cmpgt_epi32(_mm256_set1_epi32(37), bits);
  *won = _mm256_and_si256(_mm256_cmpgt_epi32(bits, _mm256_setzero_si256()),
                          _mm256_cmpgt_epi32(_mm256_set1_epi32(27), bits));
}

// The spin and win masks of the outputs of 32 words (of 16 when `half`: the
// other lanes stay 0).  Straight-line code, so that every lane stays in a
// register.
template <bool half>
TESSALY_AVX2 inline void test32(const uint32_t* words, uint32_t* spins, uint32_t* won) {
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

TESSALY_AVX2 void Avx2Kernel::draw_masks(const uint32_t* words, uint64_t* accepted,
                                         uint64_t* wins) {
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

namespace {

TESSALY_AVX512 inline __m512i load16(const uint32_t* words) { return _mm512_loadu_si512(words); }

// Shifts of every lane.  The zero-masking forms with all lanes selected are
// the plain shifts; GCC 12 warns of its own unmasked forms (their unused
// source operand is left undefined).
constexpr __mmask16 kAllLanes = 0xffff;
TESSALY_AVX512 inline __m512i shift_right(__m512i y, unsigned bits) {
  return _mm512_maskz_srli_epi32(kAllLanes, y, bits);
}
TESSALY_AVX512 inline __m512i shift_left(__m512i y, unsigned bits) {
  return _mm512_maskz_slli_epi32(kAllLanes, y, bits);
}

TESSALY_AVX512 inline __m512i mix16(__m512i high, __m512i low, __m512i ahead) {
  __m512i y = _mm512_or_si512(_mm512_and_si512(high, _mm512_set1_epi32(static_cast<int>(kUpper))),
                              _mm512_and_si512(low, _mm512_set1_epi32(static_cast<int>(kLower))));
  __m512i odd = _mm512_sub_epi32(_mm512_setzero_si512(), _mm512_and_si512(y, _mm512_set1_epi32(1)));
  return _mm512_xor_si512(_mm512_xor_si512(ahead, shift_right(y, 1)),
                          _mm512_and_si512(odd, _mm512_set1_epi32(static_cast<int>(kMatrix))));
}

// words[k, k + n) refilled, n at most 16, each from words[k + 1] and
// words[ahead]: the loads and the store leave the other lanes alone.
TESSALY_AVX512 inline void twist16(uint32_t* words, int k, int ahead, int n = 16) {
  __mmask16 lanes = static_cast<__mmask16>((1U << n) - 1U);
  __m512i high = _mm512_maskz_loadu_epi32(lanes, words + k);
  __m512i low = _mm512_maskz_loadu_epi32(lanes, words + k + 1);
  __m512i ahead_words = _mm512_maskz_loadu_epi32(lanes, words + ahead);
  _mm512_mask_storeu_epi32(words + k, lanes, mix16(high, low, ahead_words));
}

TESSALY_AVX512 inline __m512i six_high_bits16(const uint32_t* words) {
  __m512i y = load16(words);
  y = _mm512_xor_si512(y, shift_right(y, 11));
  y = _mm512_xor_si512(
      y, _mm512_and_si512(shift_left(y, 7), _mm512_set1_epi32(static_cast<int>(kTemperB))));
  y = _mm512_xor_si512(
      y, _mm512_and_si512(shift_left(y, 15), _mm512_set1_epi32(static_cast<int>(kTemperC))));
  return shift_right(y, 26);
}

// The spin and win masks of the outputs of 16 words, lane i at bit i.
TESSALY_AVX512 inline void test16(const uint32_t* words, uint64_t* spins, uint64_t* won) {
  __m512i bits = six_high_bits16(words);
  *spins = _mm512_cmplt_epu32_mask(bits, _mm512_set1_epi32(37));
  // 1 to 26: bits - 1 below 26, unsigned (0 wraps to the top).
  *won =
      _mm512_cmplt_epu32_mask(_mm512_sub_epi32(bits, _mm512_set1_epi32(1)), _mm512_set1_epi32(26));
}

}  // namespace

// The twist's two loops as in twist_words(), 16 words at a time, each loop's
// last few words under a lane mask.
TESSALY_AVX512 void Avx512Kernel::twist(uint32_t* words) {
  constexpr int kFirst = kBlockWords - kShift;  // words that mix with words not yet refilled
  int k = 0;
  for (; k + 16 <= kFirst; k += 16) twist16(words, k, k + kShift);
  twist16(words, k, k + kShift, kFirst - k);
  for (k = kFirst; k + 16 <= kBlockWords - 1; k += 16) twist16(words, k, k + kShift - kBlockWords);
  twist16(words, k, k + kShift - kBlockWords, kBlockWords - 1 - k);
  words[kBlockWords - 1] = mix(words[kBlockWords - 1], words[0], words[kShift - 1]);
}

TESSALY_AVX512 void Avx512Kernel::draw_masks(const uint32_t* words, uint64_t* accepted,
                                             uint64_t* wins) {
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

#endif  // TESSALY_HAVE_AVX2_KERNEL

}  // namespace tessaly
