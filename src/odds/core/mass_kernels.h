// The three streaming loops of an excursion's pass over the mass of a level.
//
// Each comes in a portable form and, on x86-64, an AVX2 form chosen at run
// time when the processor has it.  Both forms make the same operations on
// every element in the same order, so their results are equal bit for bit:
// the sums run in eight lanes, lane i taking elements i, i + 8, i + 16 ...,
// the rest of the elements going to lane 0, and the lanes are added up in one
// fixed tree.  No form fuses a multiplication with an addition.
#pragma once

#include <cstdint>

namespace tessaly_odds {

enum class Kernel { kPortable, kAvx2 };

// The kernel this processor runs best; kPortable where AVX2 is missing.
Kernel best_kernel();
bool avx2_available();

// dst[i] += chance * src[i]; the two ranges do not overlap.
void pass_on(Kernel kernel, double* dst, const double* src, int64_t count, double chance);
// The sum of src[0 .. count).
double sum_of(Kernel kernel, const double* src, int64_t count);
// dst[i] = chance * src[i], in the same pass as the sum of src, which it
// returns; the two ranges do not overlap.
double lose_into(Kernel kernel, double* dst, const double* src, int64_t count, double chance);

}  // namespace tessaly_odds
