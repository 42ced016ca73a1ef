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
    uint64_t bit = uint64_t{1} << (i % 64);
    if (bits < 37) accepted[i / 64] |= bit;
    if (bits >= 1 && bits <= 26) wins[i / 64] |= bit;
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

}  // namespace

void Sse2Kernel::twist(uint32_t* words) { twist_words(words); }

void Sse2Kernel::draw_masks(const uint32_t* words, uint64_t* accepted, uint64_t* wins) {
  clear(accepted, wins);
  for (int group = 0; group < kBlockWords / 16; ++group) {
    __m128i spins[4], won[4];
    for (int i = 0; i < 4; ++i) {
      // Signed compares are exact; the offsets stay within the 624 words of a state.
      // NOLINTNEXTLINE(bugprone-implicit-widening-of-multiplication-result)
      __m128i bits = six_high_bits4(words + group * 16 + i * 4);
      spins[i] = _mm_cmplt_epi32(bits, _mm_set1_epi32(37));
      won[i] = _mm_and_si128(_mm_cmpgt_epi32(bits, _mm_setzero_si128()),
                             _mm_cmplt_epi32(bits, _mm_set1_epi32(27)));
    }
    int shift = group % 4 * 16;
    accepted[group / 4] |= static_cast<uint64_t>(mask16(spins)) << shift;
    wins[group / 4] |= static_cast<uint64_t>(mask16(won)) << shift;
  }
}

#endif  // TESSALY_HAVE_SSE2

#if TESSALY_HAVE_AVX2_KERNEL

bool Avx2Kernel::available() noexcept { return processor_has_avx2(); }

const bool BestKernel::use_avx2 = Avx2Kernel::available();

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

// The spin and win lanes of the outputs of eight words.
TESSALY_AVX2 inline void test8(const uint32_t* words, __m256i* spins, __m256i* won) {
  __m256i bits = six_high_bits8(words);
  *spins = _mm256_cmpgt_epi32(_mm256_set1_epi32(37), bits);
  *won = _mm256_and_si256(_mm256_cmpgt_epi32(bits, _mm256_setzero_si256()),
                          _mm256_cmpgt_epi32(_mm256_set1_epi32(27), bits));
}

TESSALY_AVX2 void Avx2Kernel::draw_masks(const uint32_t* words, uint64_t* accepted,
                                         uint64_t* wins) {
  clear(accepted, wins);
  // 19 groups of 32 words, then a half group of 16 (whose other lanes stay 0).
  constexpr int kGroups = (kBlockWords + 31) / 32;
  static_assert(kBlockWords % 32 == 16, "the last group is a half group");
  for (int group = 0; group < kGroups; ++group) {
    __m256i spins[4], won[4];
    bool half = group == kGroups - 1;
    for (int i = 0; i < 4; ++i) {
      if (half && i >= 2) {
        spins[i] = won[i] = _mm256_setzero_si256();
      } else {
        // The offsets stay within the 624 words of a state.
        // NOLINTNEXTLINE(bugprone-implicit-widening-of-multiplication-result)
        test8(words + group * 32 + i * 8, &spins[i], &won[i]);
      }
    }
    int shift = group % 2 * 32;
    accepted[group / 2] |= static_cast<uint64_t>(mask32(spins)) << shift;
    wins[group / 2] |= static_cast<uint64_t>(mask32(won)) << shift;
  }
}

#endif  // TESSALY_HAVE_AVX2_KERNEL

}  // namespace tessaly
