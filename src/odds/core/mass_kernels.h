// The three streaming loops of an excursion's pass over the mass of a level,
// in the form of the widest instruction set this processor runs that has one
// (mass_kernel_forms.h has the forms, rules/cpu_features.h the choice).  Every
// form gives the same results bit for bit.
#pragma once

#include "rules/cpu_features.h"

#include <cstdint>

namespace tessaly_odds {

struct MassKernel {
  tessaly::Isa isa;  // the instruction set it is written for
  // dst[i] += chance * src[i]; the two ranges do not overlap.
  void (*pass_on)(double* dst, const double* src, int64_t count, double chance);
  // The sum of src[0 .. count).
  double (*sum_of)(const double* src, int64_t count);
  // dst[i] = chance * src[i], in the same pass as the sum of src, which it
  // returns; the two ranges do not overlap.
  double (*lose_into)(double* dst, const double* src, int64_t count, double chance);
};

// The widest mass kernel built for `isa` or a narrower set.
const MassKernel& mass_kernel(tessaly::Isa isa);

// The kernel for tessaly::best_isa(), chosen once.
inline const MassKernel& best_mass_kernel() {
  static const MassKernel& kernel = mass_kernel(tessaly::best_isa());
  return kernel;
}

}  // namespace tessaly_odds
