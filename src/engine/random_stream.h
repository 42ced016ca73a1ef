// The spins of simulated runs: `random.randint(0, 36)` on the module's
// `random` binding.
//
// While that binding is still the interpreter's own, unpatched generator the
// engine plays its Mersenne Twister itself: it loads the generator's state
// (random.getstate()), draws exactly what randint(0, 36) would (getrandbits(6)
// until below 37), and writes the state back (random.setstate()) before any
// Python code can run again.  Results and the generator's state afterwards
// are those of the plain Python calls.  Any other binding is called per spin.
#pragma once

#include "pyutil/ref.h"
#include <array>
#include <cstdint>

namespace tessaly {

// How often each wheel number occurs among the simulator's winning numbers
// (the 26 numbers of its 13 splits: 1 to 26, once each).
inline constexpr std::array<unsigned char, 37> kWinningCounts = [] {
  std::array<unsigned char, 37> counts{};
  for (int n = 1; n <= 26; ++n) counts[n] = 1;
  return counts;
}();

// The simulator's winning numbers in the order of its splits (1,2), (3,6),
// (4,5), (7,8), (9,12), (10,11), (13,14), (15,18), (16,17), (19,20), (21,24),
// (22,23), (25,26).
inline constexpr int kWinningNumbers[26] = {1,  2,  3,  6,  4,  5,  7,  8,  9,
                                            12, 10, 11, 13, 14, 15, 18, 16, 17,
                                            19, 20, 21, 24, 22, 23, 25, 26};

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

// One engine call's access to the spins.  Drawing decides lazily, at the first
// spin after the stream was parked, whether the native generator may be used.
class RandomStream {
 public:
  // `allow_native` is false where Python code may run between spins (the
  // generic arithmetic), so that every spin is a real Python call.
  RandomStream(PyObject* module, bool allow_native)
      : module_(module), allow_native_(allow_native) {}
  RandomStream(const RandomStream&) = delete;
  RandomStream& operator=(const RandomStream&) = delete;

  // Occurrences of the next spin's number among the winning numbers, or -1
  // with an exception set.
  int spin_counts() {
    if (mode_ == Mode::kNative) return kWinningCounts[generator_.wheel_number()];
    return spin_counts_slow();
  }

  // Writes the native state back so that Python code may run; the next spin
  // looks at the binding again.  -1 with an exception set on failure.
  int park();

  // As park(), on an error path: keeps the pending exception.
  void park_keeping_error();

 private:
  enum class Mode { kParked, kNative, kPython };

  int spin_counts_slow();
  int python_spin_counts();

  PyObject* module_;
  bool allow_native_;
  Mode mode_ = Mode::kParked;
  Mt19937 generator_;
};

// Called once when the module is set up: remembers the interpreter's own
// generator (declared in engine.h).
int capture_random(PyObject* random_module);

}  // namespace tessaly
