// The mass loops with AVX2, four elements at a time.  Compiled for AVX2
// (tessaly_isa_sources): run only where best_isa() allows it.

#include "odds/core/mass_kernel_forms.h"

#if defined(__x86_64__) || defined(_M_X64)
#if !defined(__AVX2__)
#error "compile this file for AVX2 (tessaly_isa_sources in cmake/TessalyBuildFlags.cmake)"
#endif
#include "odds/core/mass_kernel_avx2_forms.h"

#include <immintrin.h>

namespace tessaly_odds::mass_avx2 {

using mass_forms::add_lanes;
using mass_forms::kLanes;

// The multiplication and the addition stay two instructions, since a fused one rounds once and
// could differ from the scalar form in the last bit. A count of 10 takes two rounds of four, then
// elements 8 and 9 singly.
void pass_on(double* dst, const double* src, int64_t count, double chance) {
  const __m256d factor = _mm256_set1_pd(chance);
  int64_t i = 0;
  for (; i + 4 <= count; i += 4) {
    __m256d gained = _mm256_mul_pd(factor, _mm256_loadu_pd(src + i));
    _mm256_storeu_pd(dst + i, _mm256_add_pd(_mm256_loadu_pd(dst + i), gained));
  }
  for (; i < count; ++i) dst[i] += chance * src[i];
}

double sum_of(const double* src, int64_t count) {
  __m256d low = _mm256_setzero_pd(), high = _mm256_setzero_pd();  // lanes 0-3 and 4-7
  int64_t i = 0;
  // Steps by eight although a register holds four: with 12 elements, the last four must all go to
  // lane 0 as in the other forms, and adding them to `low` could round differently.
  for (; i + kLanes <= count; i += kLanes) {
    low = _mm256_add_pd(low, _mm256_loadu_pd(src + i));
    high = _mm256_add_pd(high, _mm256_loadu_pd(src + i + 4));
  }
  double sums[kLanes];
  _mm256_storeu_pd(sums, low);
  _mm256_storeu_pd(sums + 4, high);
  for (; i < count; ++i) sums[0] += src[i];
  return add_lanes(sums);
}

// The sums take the mass as read, before `chance` is applied; only what goes to dst is scaled.
LossSums lose_into(double* dst, const double* src, int64_t kept, int64_t stopped, double chance) {
  const __m256d factor = _mm256_set1_pd(chance);
  __m256d low = _mm256_setzero_pd(), high = _mm256_setzero_pd();
  int64_t i = 0;
  for (; i + kLanes <= kept; i += kLanes) {
    __m256d first = _mm256_loadu_pd(src + i), second = _mm256_loadu_pd(src + i + 4);
    _mm256_storeu_pd(dst + i, _mm256_mul_pd(factor, first));
    _mm256_storeu_pd(dst + i + 4, _mm256_mul_pd(factor, second));
    low = _mm256_add_pd(low, first);
    high = _mm256_add_pd(high, second);
  }
  double sums[kLanes];
  _mm256_storeu_pd(sums, low);
  _mm256_storeu_pd(sums + 4, high);
  for (; i < kept; ++i) {
    dst[i] = chance * src[i];
    sums[0] += src[i];
  }
  // The lanes of the second sum count from src + kept, so it is a sum_of of its own and not a
  // continuation of the first.
  return {add_lanes(sums), sum_of(src + kept, stopped)};
}

namespace {

void sweep_down(double* mass, int64_t from, int64_t top, int64_t steps, double chance) {
  // The shared helper returns the highest depth it has left undone; the loop finishes from there
  // down to `from`.
  int64_t x = mass_forms::sweep_down_in_pairs_or_fours<false>(mass, from, top, steps, chance);
  for (; x >= from; --x) mass[x - steps] += chance * mass[x];
}

// Stores without reading the target first, so whatever lies there from before cannot enter the
// result.
void sweep_down_fresh(double* mass, int64_t from, int64_t top, int64_t steps, double chance) {
  int64_t x = mass_forms::sweep_down_in_pairs_or_fours<true>(mass, from, top, steps, chance);
  for (; x >= from; --x) mass[x - steps] = chance * mass[x];
}

}  // namespace

void sweep_down_onto(double* mass, int64_t from, int64_t top, int64_t steps, double chance,
                     int64_t unwritten) {
  mass_forms::sweep_down_onto_in_two(mass, from, top, steps, chance, unwritten, sweep_down,
                                     sweep_down_fresh);
}

void pass_on_reversed(double* dst, const double* src_last, int64_t count, double chance) {
  const __m256d factor = _mm256_set1_pd(chance);
  int64_t i = 0;
  // The load starts at its lowest address, src_last - i - 3, and the bound i + 4 <= count keeps
  // that at or above src_last - (count - 1), the last element to be read.
  for (; i + 4 <= count; i += 4) {
    // src_last[-i - 3 .. -i], turned around.
    __m256d mass = _mm256_permute4x64_pd(_mm256_loadu_pd(src_last - i - 3), 0x1b);
    __m256d gained = _mm256_mul_pd(factor, mass);
    _mm256_storeu_pd(dst + i, _mm256_add_pd(_mm256_loadu_pd(dst + i), gained));
  }
  for (; i < count; ++i) dst[i] += chance * src_last[-i];
}

}  // namespace tessaly_odds::mass_avx2

#endif  // x86-64
