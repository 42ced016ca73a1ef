// The block work of the engine's Mersenne Twister (the refill of all 624
// words, the twist, and the test of every output for a spin and a win), in
// the form of the widest instruction set this processor runs
// (spin_kernel_forms.h has the forms, cpu_features.h the choice).
#pragma once

#include "rules/cpu_features.h"
#include "rules/spin_kernel_forms.h"

#include <cstdint>

namespace tessaly {

struct SpinKernel {
  Isa isa;  // the instruction set it is written for
  void (*twist)(uint32_t* words);
  void (*draw_masks)(const uint32_t* words, uint64_t* accepted, uint64_t* wins);
};

// The widest spin kernel built for `isa` or a narrower set.
const SpinKernel& spin_kernel(Isa isa);

// The kernel for best_isa(), chosen once.
inline const SpinKernel& best_spin_kernel() {
  static const SpinKernel& kernel = spin_kernel(best_isa());
  return kernel;
}

}  // namespace tessaly
