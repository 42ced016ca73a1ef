// The portable and AVX2 forms of the mass loops (see mass_kernels.h).

#include "odds/core/mass_kernels.h"

#include "odds/core/restrict.h"
#include "rules/cpu_features.h"

namespace tessaly_odds {

namespace {

// Eight lanes fill two AVX2 registers of four doubles. The AVX2 loops spell that split out as
// offsets of 4 and add_lanes names all eight sums, so this number cannot change alone.
constexpr int kLanes = 8;

// The one order in which the lanes of a sum are added up.
double add_lanes(const double* sums) {
  // Rounding makes the grouping part of the result: 1e16, 1, -1e16, 1 gives 0 when added in pairs
  // as here, but 1 from left to right. Regrouping one form's sum would break its bit-for-bit match
  // with the other.
  return ((sums[0] + sums[1]) + (sums[2] + sums[3])) + ((sums[4] + sums[5]) + (sums[6] + sums[7]));
}

void pass_on_portable(double* TESSALY_RESTRICT dst, const double* TESSALY_RESTRICT src,
                      int64_t count, double chance) {
  for (int64_t i = 0; i < count; ++i) dst[i] += chance * src[i];
}

double sum_of_portable(const double* src, int64_t count) {
  double sums[kLanes] = {0, 0, 0, 0, 0, 0, 0, 0};
  int64_t i = 0;
  for (; i + kLanes <= count; i += kLanes)
    for (int lane = 0; lane < kLanes; ++lane) sums[lane] += src[i + lane];
  // With count = 19 the blocks cover elements 0 to 15, and 16, 17 and 18 all go to lane 0. A count
  // of 0 skips both loops and returns 0.
  for (; i < count; ++i) sums[0] += src[i];
  return add_lanes(sums);
}

double lose_into_portable(double* TESSALY_RESTRICT dst, const double* TESSALY_RESTRICT src,
                          int64_t count, double chance) {
  double sums[kLanes] = {0, 0, 0, 0, 0, 0, 0, 0};
  int64_t i = 0;
  for (; i + kLanes <= count; i += kLanes) {
    for (int lane = 0; lane < kLanes; ++lane) {
      dst[i + lane] = chance * src[i + lane];
      // The lanes add the mass before scaling, so the result is the sum of src and not of what was
      // written to dst.
      sums[lane] += src[i + lane];
    }
  }
  for (; i < count; ++i) {
    dst[i] = chance * src[i];
    sums[0] += src[i];
  }
  return add_lanes(sums);
}

#if TESSALY_X86_64

TESSALY_AVX2 void pass_on_avx2(double* dst, const double* src, int64_t count, double chance) {
  const __m256d factor = _mm256_set1_pd(chance);
  int64_t i = 0;
  // Four at a time is enough here: no element depends on another, so the block size cannot affect
  // the rounding.
  for (; i + 4 <= count; i += 4) {
    __m256d gained = _mm256_mul_pd(factor, _mm256_loadu_pd(src + i));
    // Product and sum stay two instructions, each rounding once; a fused one would round only once
    // in all and could differ from the portable loop in the last bit.
    _mm256_storeu_pd(dst + i, _mm256_add_pd(_mm256_loadu_pd(dst + i), gained));
  }
  for (; i < count; ++i) dst[i] += chance * src[i];
}

TESSALY_AVX2 double sum_of_avx2(const double* src, int64_t count) {
  __m256d low = _mm256_setzero_pd(), high = _mm256_setzero_pd();  // lanes 0-3 and 4-7
  int64_t i = 0;
  for (; i + kLanes <= count; i += kLanes) {
    low = _mm256_add_pd(low, _mm256_loadu_pd(src + i));
    high = _mm256_add_pd(high, _mm256_loadu_pd(src + i + 4));
  }
  double sums[kLanes];
  // Storing low before high puts lanes 0 to 7 in the order add_lanes expects. The unaligned loads
  // and stores accept any double pointer.
  _mm256_storeu_pd(sums, low);
  _mm256_storeu_pd(sums + 4, high);
  for (; i < count; ++i) sums[0] += src[i];
  return add_lanes(sums);
}

TESSALY_AVX2 double lose_into_avx2(double* dst, const double* src, int64_t count, double chance) {
  const __m256d factor = _mm256_set1_pd(chance);
  __m256d low = _mm256_setzero_pd(), high = _mm256_setzero_pd();
  int64_t i = 0;
  for (; i + kLanes <= count; i += kLanes) {
    __m256d first = _mm256_loadu_pd(src + i), second = _mm256_loadu_pd(src + i + 4);
    _mm256_storeu_pd(dst + i, _mm256_mul_pd(factor, first));
    _mm256_storeu_pd(dst + i + 4, _mm256_mul_pd(factor, second));
    low = _mm256_add_pd(low, first);
    high = _mm256_add_pd(high, second);
  }
  double sums[kLanes];
  _mm256_storeu_pd(sums, low);
  _mm256_storeu_pd(sums + 4, high);
  for (; i < count; ++i) {
    dst[i] = chance * src[i];
    sums[0] += src[i];
  }
  return add_lanes(sums);
}

// Asked once and kept, so the dispatch below costs only a test of a flag.
const bool kHasAvx2 = tessaly::processor_has_avx2();

#else

constexpr bool kHasAvx2 = false;

#endif  // TESSALY_X86_64

}  // namespace

bool avx2_available() { return kHasAvx2; }

Kernel best_kernel() { return kHasAvx2 ? Kernel::kAvx2 : Kernel::kPortable; }

void pass_on(Kernel kernel, double* dst, const double* src, int64_t count, double chance) {
#if TESSALY_X86_64
  // Asking for kAvx2 on a processor without it falls through to the portable loop instead of
  // hitting an illegal instruction.
  if (kernel == Kernel::kAvx2 && kHasAvx2) return pass_on_avx2(dst, src, count, chance);
#endif
  (void)kernel;
  pass_on_portable(dst, src, count, chance);
}

double sum_of(Kernel kernel, const double* src, int64_t count) {
#if TESSALY_X86_64
  if (kernel == Kernel::kAvx2 && kHasAvx2) return sum_of_avx2(src, count);
#endif
  (void)kernel;
  return sum_of_portable(src, count);
}

double lose_into(Kernel kernel, double* dst, const double* src, int64_t count, double chance) {
#if TESSALY_X86_64
  if (kernel == Kernel::kAvx2 && kHasAvx2) return lose_into_avx2(dst, src, count, chance);
#endif
  (void)kernel;
  return lose_into_portable(dst, src, count, chance);
}

}  // namespace tessaly_odds
