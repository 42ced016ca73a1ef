// The mass loops with AVX-512, eight elements at a time: one register holds
// the eight lanes of a sum.  Compiled for AVX-512 (tessaly_isa_sources): run
// only where best_isa() allows it.

#include "odds/core/mass_kernel_forms.h"

#if defined(__x86_64__) || defined(_M_X64)
#if !defined(__AVX512F__)
#error "compile this file for AVX-512 (tessaly_isa_sources in cmake/TessalyBuildFlags.cmake)"
#endif
#include "odds/core/mass_kernel_avx2_forms.h"

#include <immintrin.h>

namespace tessaly_odds::mass_avx512 {

using mass_forms::add_lanes;
using mass_forms::kLanes;

void pass_on(double* dst, const double* src, int64_t count, double chance) {
  const __m512d factor = _mm512_set1_pd(chance);
  int64_t i = 0;
  for (; i + kLanes <= count; i += kLanes) {
    __m512d gained = _mm512_mul_pd(factor, _mm512_loadu_pd(src + i));
    _mm512_storeu_pd(dst + i, _mm512_add_pd(_mm512_loadu_pd(dst + i), gained));
  }
  for (; i < count; ++i) dst[i] += chance * src[i];
}

double sum_of(const double* src, int64_t count) {
  __m512d lanes = _mm512_setzero_pd();
  int64_t i = 0;
  for (; i + kLanes <= count; i += kLanes) lanes = _mm512_add_pd(lanes, _mm512_loadu_pd(src + i));
  double sums[kLanes];
  _mm512_storeu_pd(sums, lanes);
  for (; i < count; ++i) sums[0] += src[i];
  return add_lanes(sums);
}

double lose_into(double* dst, const double* src, int64_t count, double chance) {
  const __m512d factor = _mm512_set1_pd(chance);
  __m512d lanes = _mm512_setzero_pd();
  int64_t i = 0;
  for (; i + kLanes <= count; i += kLanes) {
    __m512d mass = _mm512_loadu_pd(src + i);
    _mm512_storeu_pd(dst + i, _mm512_mul_pd(factor, mass));
    lanes = _mm512_add_pd(lanes, mass);
  }
  double sums[kLanes];
  _mm512_storeu_pd(sums, lanes);
  for (; i < count; ++i) {
    dst[i] = chance * src[i];
    sums[0] += src[i];
  }
  return add_lanes(sums);
}

namespace {

// sweep_down and, kOntoFresh, sweep_down_fresh: the depths written get the
// gain itself.
template <bool kOntoFresh>
void sweep_down_onto(double* mass, int64_t from, int64_t top, int64_t steps, double chance) {
  // A group of depths receives from depths `steps` above it, written a few
  // groups before: groups at most a quarter of `steps` wide, so that those
  // writes are done before they are read back (a read that overlaps a write
  // still under way waits for it).
  int64_t x = top;
  if (steps >= 32) {  // four groups of kLanes
    const __m512d factor = _mm512_set1_pd(chance);
    for (; x - (kLanes - 1) >= from; x -= kLanes) {
      double* dst = mass + x - (kLanes - 1) - steps;
      __m512d gained = _mm512_mul_pd(factor, _mm512_loadu_pd(mass + x - (kLanes - 1)));
      _mm512_storeu_pd(dst, kOntoFresh ? gained : _mm512_add_pd(_mm512_loadu_pd(dst), gained));
    }
  } else {
    x = mass_forms::sweep_down_in_pairs_or_fours<kOntoFresh>(mass, from, x, steps, chance);
  }
  for (; x >= from; --x) {
    const double gained = chance * mass[x];
    mass[x - steps] = kOntoFresh ? gained : mass[x - steps] + gained;
  }
}

}  // namespace

void sweep_down(double* mass, int64_t from, int64_t top, int64_t steps, double chance) {
  sweep_down_onto<false>(mass, from, top, steps, chance);
}

void sweep_down_fresh(double* mass, int64_t from, int64_t top, int64_t steps, double chance) {
  sweep_down_onto<true>(mass, from, top, steps, chance);
}

void pass_on_reversed(double* dst, const double* src_last, int64_t count, double chance) {
  const __m512d factor = _mm512_set1_pd(chance);
  const __m512i turned = _mm512_set_epi64(0, 1, 2, 3, 4, 5, 6, 7);
  int64_t i = 0;
  for (; i + kLanes <= count; i += kLanes) {
    // src_last[-i - 7 .. -i], turned around (the zero-masked form, all lanes
    // kept: GCC 12 warns of an uninitialized value in the unmasked one).
    __m512d mass =
        _mm512_maskz_permutexvar_pd(0xff, turned, _mm512_loadu_pd(src_last - i - (kLanes - 1)));
    __m512d gained = _mm512_mul_pd(factor, mass);
    _mm512_storeu_pd(dst + i, _mm512_add_pd(_mm512_loadu_pd(dst + i), gained));
  }
  for (; i < count; ++i) dst[i] += chance * src_last[-i];
}

}  // namespace tessaly_odds::mass_avx512

#endif  // x86-64
