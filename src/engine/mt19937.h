// CPython's Mersenne Twister, drawing roulette spins: plain C++, no Python.
#pragma once

#include <array>
#include <cstdint>

namespace tessaly {

// CPython's MT19937 (Modules/_randommodule.c) with the state that getstate()
// gives, drawing spins as randint(0, 36) does: getrandbits(6), that is the
// six high bits of the next output, until the value is below 37.
//
// The draws of a whole block of 624 outputs are made at once: every output
// is tempered and the accepted ones are packed into a buffer without
// branching, together with the word index that follows each of them, so a
// spin is a buffer read and the state can still be handed back exactly.
class Mt19937 {
 public:
  static constexpr int kWords = 624;

  // Loads a state as getstate() holds it: 624 words and the next index.
  void load(const uint32_t* state_words, int next_index);
  // The state that the Python generator would have now.
  const std::array<uint32_t, kWords>& words() const { return words_; }
  int index() const { return taken_ == 0 ? first_index_ : index_after_[taken_ - 1]; }

  // The next randint(0, 36).
  int wheel_number() {
    if (taken_ == accepted_count_) next_block();
    return accepted_[taken_++];
  }

 private:
  void next_block();
  void accept_from(int first);

  std::array<uint32_t, kWords> words_{};
  std::array<unsigned char, kWords> accepted_{};
  std::array<uint16_t, kWords> index_after_{};
  int first_index_ = kWords;
  int accepted_count_ = 0;
  int taken_ = 0;
};

// Tempering of an output, up to the six high bits that getrandbits(6) keeps
// (the last step, y ^= y >> 18, leaves them as they are).
inline uint32_t six_high_bits(uint32_t y) {
  y ^= y >> 11;
  y ^= (y << 7) & 0x9d2c5680U;
  y ^= (y << 15) & 0xefc60000U;
  return y >> 26;
}

inline void Mt19937::load(const uint32_t* state_words, int next_index) {
  for (int i = 0; i < kWords; ++i) words_[i] = state_words[i];
  accept_from(next_index);
}

inline void Mt19937::accept_from(int first) {
  first_index_ = first;
  int count = 0;
  for (int i = first; i < kWords; ++i) {
    uint32_t bits = six_high_bits(words_[i]);
    accepted_[count] = static_cast<unsigned char>(bits);
    index_after_[count] = static_cast<uint16_t>(i + 1);
    count += bits < 37 ? 1 : 0;
  }
  accepted_count_ = count;
  taken_ = 0;
}

// The generator's refill of all 624 words, then the block's draws.
inline void Mt19937::next_block() {
  constexpr int kShift = 397;
  constexpr uint32_t kUpper = 0x80000000U, kLower = 0x7fffffffU, kMatrix = 0x9908b0dfU;
  auto mix = [](uint32_t high, uint32_t low, uint32_t ahead) {
    uint32_t y = (high & kUpper) | (low & kLower);
    return ahead ^ (y >> 1) ^ ((y & 1U) ? kMatrix : 0U);
  };
  // A block may also end without any accepted draw; keep refilling.
  do {
    int k = 0;
    for (; k < kWords - kShift; ++k) words_[k] = mix(words_[k], words_[k + 1], words_[k + kShift]);
    for (; k < kWords - 1; ++k)
      words_[k] = mix(words_[k], words_[k + 1], words_[k + kShift - kWords]);
    words_[kWords - 1] = mix(words_[kWords - 1], words_[0], words_[kShift - 1]);
    accept_from(0);
  } while (accepted_count_ == 0);
}

}  // namespace tessaly
