// The mass loops in plain C++: the reference form, and the only one off
// x86-64.

#include "odds/core/mass_kernel_forms.h"

namespace tessaly_odds::mass_scalar {

using mass_forms::add_lanes;
using mass_forms::kLanes;

void pass_on(double* TESSALY_RESTRICT dst, const double* TESSALY_RESTRICT src, int64_t count,
             double chance) {
  for (int64_t i = 0; i < count; ++i) dst[i] += chance * src[i];
}

double sum_of(const double* src, int64_t count) {
  double sums[kLanes] = {0, 0, 0, 0, 0, 0, 0, 0};
  int64_t i = 0;
  // With count 10, one round fills the eight lanes and elements 8 and 9 both join lane 0; sharing
  // them out over lanes 0 and 1 could round differently from the vector forms.
  for (; i + kLanes <= count; i += kLanes)
    for (int lane = 0; lane < kLanes; ++lane) sums[lane] += src[i + lane];
  for (; i < count; ++i) sums[0] += src[i];
  return add_lanes(sums);
}

LossSums lose_into(double* TESSALY_RESTRICT dst, const double* TESSALY_RESTRICT src, int64_t kept,
                   int64_t stopped, double chance) {
  double sums[kLanes] = {0, 0, 0, 0, 0, 0, 0, 0};
  int64_t i = 0;
  for (; i + kLanes <= kept; i += kLanes) {
    for (int lane = 0; lane < kLanes; ++lane) {
      dst[i + lane] = chance * src[i + lane];
      sums[lane] += src[i + lane];
    }
  }
  for (; i < kept; ++i) {
    dst[i] = chance * src[i];
    sums[0] += src[i];
  }
  return {add_lanes(sums), sum_of(src + kept, stopped)};
}

namespace {

// Going down makes a depth's mass final before it is passed on. With steps 1, chance 0.5 and
// masses 1, 2, 4 at depths 0 to 2, x = 2 raises depth 1 to 4, then x = 1 raises depth 0 to 3;
// going up would leave depth 0 at 2.
void sweep_down(double* mass, int64_t from, int64_t top, int64_t steps, double chance) {
  for (int64_t x = top; x >= from; --x) mass[x - steps] += chance * mass[x];
}

void sweep_down_fresh(double* mass, int64_t from, int64_t top, int64_t steps, double chance) {
  for (int64_t x = top; x >= from; --x) mass[x - steps] = chance * mass[x];
}

}  // namespace

void sweep_down_onto(double* mass, int64_t from, int64_t top, int64_t steps, double chance,
                     int64_t unwritten) {
  // With from 5, top 20, steps 3 and unwritten 8, sweep_down takes depths 20 to 11, adding onto 17
  // to 8, and then sweep_down_fresh takes 10 to 5, writing 7 to 2.
  mass_forms::sweep_down_onto_in_two(mass, from, top, steps, chance, unwritten, sweep_down,
                                     sweep_down_fresh);
}

void pass_on_reversed(double* TESSALY_RESTRICT dst, const double* TESSALY_RESTRICT src_last,
                      int64_t count, double chance) {
  for (int64_t i = 0; i < count; ++i) dst[i] += chance * src_last[-i];
}

}  // namespace tessaly_odds::mass_scalar
