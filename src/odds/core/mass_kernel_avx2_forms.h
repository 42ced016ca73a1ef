// The part of the descending sweep that AVX2 does in groups.  Included only
// by files compiled for AVX2 or wider; internal linkage, as the shared forms'.
#pragma once

#if !defined(__AVX2__)
#error "include this header only in files compiled for AVX2 or wider"
#endif

#include <immintrin.h>

#include <cstdint>

namespace tessaly_odds::mass_forms {

// sweep_down's depths from x down to `from`, in groups of four (steps of 16
// or more) or of two (8 or more), each at most a quarter of `steps` wide, so
// that the writes a group reads back are done before it reads them (a read
// that overlaps a write still under way waits for it).  kOntoFresh: the
// depths written hold no value yet (those of sweep_down_onto below
// `unwritten`), and get the gain itself.  Returns the depth at which the
// one-at-a-time rest goes on.
template <bool kOntoFresh>
static inline int64_t sweep_down_in_pairs_or_fours(double* mass, int64_t from, int64_t x,
                                                   int64_t steps, double chance) {
  if (steps >= 16) {
    const __m256d factor = _mm256_set1_pd(chance);
    for (; x - 3 >= from; x -= 4) {
      double* dst = mass + x - 3 - steps;
      __m256d gained = _mm256_mul_pd(factor, _mm256_loadu_pd(mass + x - 3));
      _mm256_storeu_pd(dst, kOntoFresh ? gained : _mm256_add_pd(_mm256_loadu_pd(dst), gained));
    }
  } else if (steps >= 8) {
    const __m128d factor = _mm_set1_pd(chance);
    for (; x - 1 >= from; x -= 2) {
      double* dst = mass + x - 1 - steps;
      __m128d gained = _mm_mul_pd(factor, _mm_loadu_pd(mass + x - 1));
      _mm_storeu_pd(dst, kOntoFresh ? gained : _mm_add_pd(_mm_loadu_pd(dst), gained));
    }
  }
  return x;
}

}  // namespace tessaly_odds::mass_forms
