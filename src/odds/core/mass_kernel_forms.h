// Each instruction set's form of the mass loops (mass_kernels.h),
// declared for the dispatch (mass_kernels.cpp) and defined each in the file of
// its instruction set (mass_kernels_*.cpp).  All forms make the same
// operations on every element in the same order, so their results are equal
// bit for bit (the sweep's depths of different chains, which do not meet, may
// be taken in another order): the sums run in eight lanes, lane i taking elements i, i + 8,
// i + 16 ..., the rest of the elements going to lane 0, and the lanes are
// added up in one fixed tree (add_lanes).  No form fuses a multiplication with
// an addition.
//
// The files of the wider instruction sets are compiled for them: they include
// nothing but this header (and, for AVX2, mass_kernel_avx2_forms.h),
// whose functions have internal linkage, so that no copy of a shared function
// compiled for a wider set can be the one that others link to.
#pragma once

#include "odds/core/mass_sums.h"
#include "odds/core/restrict.h"

#include <cstdint>

namespace tessaly_odds {

namespace mass_forms {

constexpr int kLanes = 8;

// The one order in which the lanes of a sum are added up.
static inline double add_lanes(const double* sums) {
  return ((sums[0] + sums[1]) + (sums[2] + sums[3])) + ((sums[4] + sums[5]) + (sums[6] + sums[7]));
}

// sweep_down_onto from a sweep that adds and one that writes:
// first the depths whose gains go to depths at or above `unwritten`, which
// hold values, then, descending on as one sweep, the others.
template <class Adding, class Writing>
static inline void sweep_down_onto_in_two(double* mass, int64_t from, int64_t top, int64_t steps,
                                          double chance, int64_t unwritten, Adding adding,
                                          Writing writing) {
  const int64_t first_adding = from > unwritten + steps ? from : unwritten + steps;
  if (first_adding <= top) adding(mass, first_adding, top, steps, chance);
  const int64_t last_writing = top < first_adding - 1 ? top : first_adding - 1;
  if (from <= last_writing) writing(mass, from, last_writing, steps, chance);
}

}  // namespace mass_forms

namespace mass_scalar {
void pass_on(double* TESSALY_RESTRICT dst, const double* TESSALY_RESTRICT src, int64_t count,
             double chance);
double sum_of(const double* src, int64_t count);
LossSums lose_into(double* TESSALY_RESTRICT dst, const double* TESSALY_RESTRICT src, int64_t kept,
                   int64_t stopped, double chance);
void sweep_down_onto(double* mass, int64_t from, int64_t top, int64_t steps, double chance,
                     int64_t unwritten);
void pass_on_reversed(double* dst, const double* src_last, int64_t count, double chance);
}  // namespace mass_scalar

// AVX2 (x86-64 only): four elements at a time.
namespace mass_avx2 {
void pass_on(double* dst, const double* src, int64_t count, double chance);
double sum_of(const double* src, int64_t count);
LossSums lose_into(double* dst, const double* src, int64_t kept, int64_t stopped, double chance);
void sweep_down_onto(double* mass, int64_t from, int64_t top, int64_t steps, double chance,
                     int64_t unwritten);
void pass_on_reversed(double* dst, const double* src_last, int64_t count, double chance);
}  // namespace mass_avx2

// AVX-512 (x86-64 only): eight elements, one sum's eight lanes, at a time.
namespace mass_avx512 {
void pass_on(double* dst, const double* src, int64_t count, double chance);
double sum_of(const double* src, int64_t count);
LossSums lose_into(double* dst, const double* src, int64_t kept, int64_t stopped, double chance);
void sweep_down_onto(double* mass, int64_t from, int64_t top, int64_t steps, double chance,
                     int64_t unwritten);
void pass_on_reversed(double* dst, const double* src_last, int64_t count, double chance);
}  // namespace mass_avx512

}  // namespace tessaly_odds
