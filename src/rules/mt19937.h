// CPython's Mersenne Twister, drawing roulette spins: plain C++, no Python.
#pragma once

#include "rules/spin_kernels.h"

#include <array>
#include <cstdint>

#if defined(_MSC_VER)
#include <intrin.h>
#endif

namespace tessaly {

namespace mt_detail {

// Index of the lowest set bit of a non-zero x.
inline int lowest_bit(uint64_t x) {
#if defined(__GNUC__) || defined(__clang__)
  return __builtin_ctzll(x);
#elif defined(_MSC_VER) && (defined(_M_X64) || defined(_M_ARM64))
  unsigned long index;
  _BitScanForward64(&index, x);
  return static_cast<int>(index);
#else
  int index = 0;
  while ((x & 1U) == 0) {
    x >>= 1;
    ++index;
  }
  return index;
#endif
}

// Index of the highest set bit of a non-zero x (used only when the state is
// handed back).
inline int highest_bit(uint64_t x) {
  int index = 0;
  while (x >>= 1) ++index;
  return index;
}

}  // namespace mt_detail

// CPython's MT19937 (Modules/_randommodule.c) with the state that getstate()
// gives, drawing spins as randint(0, 36) does: getrandbits(6), that is the
// six high bits of the next output, until the value is below 37.
//
// A whole block of 624 outputs is tempered and tested at once (by a spin
// kernel, see spin_kernels.h) into two bits per output: whether it is a spin,
// and whether that spin shows a winning number.  Taking a spin is finding the
// next spin bit, and the position that Python's generator would be at is
// the one after the last spin taken.  Nothing is drawn beyond the current
// block.
class Mt19937 {
 public:
  static constexpr int kWords = kBlockWords;

  // A generator whose block work is done by `kernel`: by default the widest
  // kernel this processor runs.
  explicit Mt19937(const SpinKernel& kernel = best_spin_kernel()) : kernel_(&kernel) {}

  // Loads a state as getstate() holds it: 624 words and the next index.
  void load(const uint32_t* state_words, int next_index) {
    for (int i = 0; i < kWords; ++i) words_[i] = state_words[i];
    draw_block(next_index < 0 || next_index > kWords ? kWords : next_index);
  }

  // The state that the Python generator would have now.
  const std::array<uint32_t, kWords>& words() const { return words_; }
  int index() const;

  // Whether the current chunk of 64 outputs still holds a spin.
  bool chunk_has_spin() const { return remaining_ != 0; }
  // Moves on to the block's next chunk holding a spin; false at the block's end.
  bool next_chunk() {
    while (chunk_ + 1 < kChunks) {
      remaining_ = accepted_[++chunk_];
      if (remaining_ != 0) return true;
    }
    return false;
  }
  // Whether the current block still holds a spin; else refill() first.
  bool has_spin() { return chunk_has_spin() || next_chunk(); }
  // The current chunk's spins not taken yet (bit i: output 64 * chunk + i)
  // and their win flags, for a loop that takes spins from a copy of its own
  // and hands back what is left with set_chunk_spins().
  uint64_t chunk_spins() const { return remaining_; }
  uint64_t chunk_wins() const { return wins_[chunk_]; }
  void set_chunk_spins(uint64_t remaining) { remaining_ = remaining; }
  // Drops the block's remaining spins (once the state was handed back):
  // has_spin() is false until the next load().
  void forget_block() {
    chunk_ = kChunks - 1;
    remaining_ = 0;
  }
  // 1 when the next spin shows a winning number, else 0.  Needs has_spin().
  int take_win() {
    int bit = mt_detail::lowest_bit(remaining_);
    remaining_ &= remaining_ - 1;
    return static_cast<int>((wins_[chunk_] >> bit) & 1U);
  }
  // The generator's next block of 624 outputs (a block may hold no spin at
  // all; has_spin() tells).
  void refill() {
    kernel_->twist(words_.data());
    draw_block(0);
  }

  // The next spin's win flag, refilling as needed.
  int next_win() {
    while (!has_spin()) refill();
    return take_win();
  }

 private:
  static constexpr int kChunks = kBlockChunks;  // 64 outputs each

  void draw_block(int first);

  const SpinKernel* kernel_;
  std::array<uint32_t, kWords> words_{};
  std::array<uint64_t, kChunks> accepted_{};  // output i is a spin: bit i
  std::array<uint64_t, kChunks> wins_{};      // output i is a winning spin
  int first_index_ = kWords;                  // where the block's draws began
  int chunk_ = 0;                             // the chunk spins are taken from
  uint64_t remaining_ = 0;                    // its spins not taken yet
};

inline int Mt19937::index() const {
  for (int chunk = chunk_; chunk >= 0; --chunk) {
    uint64_t taken = accepted_[chunk] & ~(chunk == chunk_ ? remaining_ : 0);
    if (taken != 0) return chunk * 64 + mt_detail::highest_bit(taken) + 1;
  }
  return first_index_;  // no spin taken from this block yet
}

inline void Mt19937::draw_block(int first) {
  first_index_ = first;
  kernel_->draw_masks(words_.data(), accepted_.data(), wins_.data());
  // Outputs before `first` were drawn already.
  for (int chunk = 0; chunk < kChunks; ++chunk) {
    int below = first - chunk * 64;
    if (below >= 64)
      accepted_[chunk] = 0;
    else if (below > 0)
      accepted_[chunk] &= ~uint64_t{0} << below;
  }
  chunk_ = 0;
  remaining_ = accepted_[0];
}

}  // namespace tessaly
