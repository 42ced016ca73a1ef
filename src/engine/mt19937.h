// CPython's Mersenne Twister, drawing roulette spins: plain C++, no Python.
#pragma once

#include <array>
#include <cstdint>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
#define TESSALY_HAVE_SSE2 1
#endif
#if defined(_MSC_VER)
#include <intrin.h>
#endif

namespace tessaly {

// Tempering of an output, up to the six high bits that getrandbits(6) keeps
// (the last step, y ^= y >> 18, leaves them as they are).
inline uint32_t six_high_bits(uint32_t y) {
  y ^= y >> 11;
  y ^= (y << 7) & 0x9d2c5680U;
  y ^= (y << 15) & 0xefc60000U;
  return y >> 26;
}

// The draws of sixteen consecutive outputs: bit i of `accepted` is set when
// output i is a spin (getrandbits(6) below 37), bit i of `wins` when that
// spin shows one of the winning numbers 1 to 26.
struct SixteenDraws {
  uint32_t accepted;
  uint32_t wins;
};

// The portable kernel, one output at a time.
struct ScalarKernel {
  static SixteenDraws sixteen_draws(const uint32_t* outputs) {
    SixteenDraws draws{0, 0};
    for (unsigned i = 0; i < 16; ++i) {
      uint32_t bits = six_high_bits(outputs[i]);
      draws.accepted |= (bits < 37 ? 1U : 0U) << i;
      draws.wins |= (bits >= 1 && bits <= 26 ? 1U : 0U) << i;
    }
    return draws;
  }
};

#if TESSALY_HAVE_SSE2
// SSE2, the baseline of every x86-64 processor: four outputs per vector.
struct Sse2Kernel {
  // The six high bits of four tempered outputs, each 0 to 63.
  static __m128i six_high_bits4(const uint32_t* outputs) {
    __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(outputs));
    y = _mm_xor_si128(y, _mm_srli_epi32(y, 11));
    y = _mm_xor_si128(y, _mm_and_si128(_mm_slli_epi32(y, 7), _mm_set1_epi32(0x9d2c5680)));
    y = _mm_xor_si128(
        y, _mm_and_si128(_mm_slli_epi32(y, 15), _mm_set1_epi32(static_cast<int>(0xefc60000U))));
    return _mm_srli_epi32(y, 26);
  }

  static SixteenDraws sixteen_draws(const uint32_t* outputs) {
    __m128i accepted[4], wins[4];
    for (int i = 0; i < 4; ++i) {
      __m128i bits = six_high_bits4(outputs + 4 * i);  // signed compares are exact
      accepted[i] = _mm_cmplt_epi32(bits, _mm_set1_epi32(37));
      wins[i] = _mm_and_si128(_mm_cmpgt_epi32(bits, _mm_setzero_si128()),
                              _mm_cmplt_epi32(bits, _mm_set1_epi32(27)));
    }
    // All-ones or zero lanes narrow to bytes keeping their value.
    auto mask16 = [](const __m128i* lanes) {
      __m128i low = _mm_packs_epi32(lanes[0], lanes[1]);
      __m128i high = _mm_packs_epi32(lanes[2], lanes[3]);
      return static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(low, high)));
    };
    return {mask16(accepted), mask16(wins)};
  }
};
using DefaultKernel = Sse2Kernel;
#else
using DefaultKernel = ScalarKernel;
#endif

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
// A whole block of 624 outputs is tempered and tested at once, sixteen
// outputs at a time, into two bits per output: whether it is a spin, and
// whether that spin shows a winning number.  Taking a spin is finding the
// next spin bit, and the position that Python's generator would be at is
// the one after the last spin taken.  Nothing is drawn beyond the current
// block.
template <class Kernel>
class BasicMt19937 {
 public:
  static constexpr int kWords = 624;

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
    twist();
    draw_block(0);
  }

  // The next spin's win flag, refilling as needed.
  int next_win() {
    while (!has_spin()) refill();
    return take_win();
  }

 private:
  static constexpr int kChunks = (kWords + 63) / 64;  // 64 outputs each

  void twist();
  void draw_block(int first);

  std::array<uint32_t, kWords> words_{};
  std::array<uint64_t, kChunks> accepted_{};  // output i is a spin: bit i
  std::array<uint64_t, kChunks> wins_{};      // output i is a winning spin
  int first_index_ = kWords;  // where the block's draws began
  int chunk_ = 0;             // the chunk spins are taken from
  uint64_t remaining_ = 0;    // its spins not taken yet
};

using Mt19937 = BasicMt19937<DefaultKernel>;

template <class Kernel>
int BasicMt19937<Kernel>::index() const {
  for (int chunk = chunk_; chunk >= 0; --chunk) {
    uint64_t taken = accepted_[chunk] & ~(chunk == chunk_ ? remaining_ : 0);
    if (taken != 0) return chunk * 64 + mt_detail::highest_bit(taken) + 1;
  }
  return first_index_;  // no spin taken from this block yet
}

template <class Kernel>
void BasicMt19937<Kernel>::draw_block(int first) {
  first_index_ = first;
  accepted_.fill(0);
  wins_.fill(0);
  for (int group = 0; group < kWords / 16; ++group) {
    SixteenDraws draws = Kernel::sixteen_draws(&words_[group * 16]);
    int shift = group % 4 * 16;
    accepted_[group / 4] |= static_cast<uint64_t>(draws.accepted) << shift;
    wins_[group / 4] |= static_cast<uint64_t>(draws.wins & draws.accepted) << shift;
  }
  // Outputs before `first` were drawn already.
  for (int chunk = 0; chunk < kChunks; ++chunk) {
    int below = first - chunk * 64;
    if (below >= 64) accepted_[chunk] = 0;
    else if (below > 0) accepted_[chunk] &= ~uint64_t{0} << below;
  }
  chunk_ = 0;
  remaining_ = accepted_[0];
}

// The generator's refill of all 624 words (genrand_uint32's twist).
template <class Kernel>
void BasicMt19937<Kernel>::twist() {
  constexpr int kShift = 397;
  constexpr uint32_t kUpper = 0x80000000U, kLower = 0x7fffffffU, kMatrix = 0x9908b0dfU;
  auto mix = [](uint32_t high, uint32_t low, uint32_t far) {
    uint32_t y = (high & kUpper) | (low & kLower);
    return far ^ (y >> 1) ^ ((0U - (y & 1U)) & kMatrix);
  };
  int k = 0;
  for (; k < kWords - kShift; ++k) words_[k] = mix(words_[k], words_[k + 1], words_[k + kShift]);
  for (; k < kWords - 1; ++k) words_[k] = mix(words_[k], words_[k + 1], words_[k + kShift - kWords]);
  words_[kWords - 1] = mix(words_[kWords - 1], words_[0], words_[kShift - 1]);
}

}  // namespace tessaly
