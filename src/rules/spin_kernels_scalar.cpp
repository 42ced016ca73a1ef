// The spin kernels in plain C++, one word at a time: the reference form, and
// the only one off x86-64.

#include "rules/spin_kernel_forms.h"

namespace tessaly::spin_scalar {

namespace {

using spin_forms::kShift;
using spin_forms::mix;

// Tempering of an output, up to the six high bits that getrandbits(6) keeps
// (the last step, y ^= y >> 18, leaves them as they are).
uint32_t six_high_bits(uint32_t y) {
  y ^= y >> 11;
  y ^= (y << 7) & spin_forms::kTemperB;
  y ^= (y << 15) & spin_forms::kTemperC;
  return y >> 26;
}

}  // namespace

// The twist as plain loops: the first 227 words mix with words not yet
// refilled, the others with words refilled 227 places before them, so each
// loop has no dependence between neighbouring words (compilers vectorize it).
void twist(uint32_t* words) {
  int k = 0;
  for (; k < kBlockWords - kShift; ++k) words[k] = mix(words[k], words[k + 1], words[k + kShift]);
  for (; k < kBlockWords - 1; ++k)
    words[k] = mix(words[k], words[k + 1], words[k + kShift - kBlockWords]);
  words[kBlockWords - 1] = mix(words[kBlockWords - 1], words[0], words[kShift - 1]);
}

void draw_masks(const uint32_t* words, uint64_t* accepted, uint64_t* wins) {
  for (int chunk = 0; chunk < kBlockChunks; ++chunk) accepted[chunk] = wins[chunk] = 0;
  for (int i = 0; i < kBlockWords; ++i) {
    uint32_t bits = six_high_bits(words[i]);
    // Without branches: each outcome is as likely as a coin toss to mislead
    // a branch predictor.
    accepted[i / 64] |= static_cast<uint64_t>(bits < 37) << (i % 64);
    wins[i / 64] |= static_cast<uint64_t>(bits - 1 < 26) << (i % 64);
  }
}

}  // namespace tessaly::spin_scalar
