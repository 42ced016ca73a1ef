// The streaming loops of an excursion's pass over the mass of a level,
// in the form of the widest instruction set this processor runs that has one
// (mass_kernel_forms.h has the forms, rules/cpu_features.h the choice).  Every
// form gives the same results bit for bit.
#pragma once

#include "odds/core/mass_sums.h"
#include "rules/cpu_features.h"

#include <cstdint>

namespace tessaly_odds {

struct MassKernel {
  tessaly::Isa isa;  // the instruction set it is written for
  // dst[i] += chance * src[i]; the two ranges do not overlap.
  void (*pass_on)(double* dst, const double* src, int64_t count, double chance);
  // The sum of src[0 .. count).
  double (*sum_of)(const double* src, int64_t count);
  // dst[i] = chance * src[i] for i below `kept`, in the same pass as the sum
  // of those src[i] and the sum of the `stopped` elements after them
  // (src[kept .. kept + stopped)); dst does not overlap src.
  LossSums (*lose_into)(double* dst, const double* src, int64_t kept, int64_t stopped,
                        double chance);
  // mass[x - steps] += chance * mass[x] for x from `top` down to `from`, in
  // that order: the sweep of a level with one kind of win (steps >= 1), in
  // one pass instead of a pass_on per block of `steps` depths.  Each depth
  // gets one addition, made once its own mass is final; depths that are no
  // multiple of `steps` apart never meet, so any order that keeps each
  // depth after the one `steps` above it gives the same results.  The
  // depths below `unwritten` hold no value yet: mass[x - steps] = chance *
  // mass[x] there, what the addition gives where they hold 0 (the mass is
  // never negative, and 0 + v is v).  The next level's first depths, which
  // no loss reaches, need no clearing before it.
  void (*sweep_down_onto)(double* mass, int64_t from, int64_t top, int64_t steps, double chance,
                          int64_t unwritten);
  // dst[i] += chance * src_last[-i] for i from 0 to count - 1: the exits of a
  // win, forward through the exits and backward through the mass; the two
  // ranges do not overlap.
  void (*pass_on_reversed)(double* dst, const double* src_last, int64_t count, double chance);
};

// The widest mass kernel built for `isa` or a narrower set.
const MassKernel& mass_kernel(tessaly::Isa isa);

// The kernel for tessaly::best_isa(), chosen once.
inline const MassKernel& best_mass_kernel() {
  static const MassKernel& kernel = mass_kernel(tessaly::best_isa());
  return kernel;
}

}  // namespace tessaly_odds
