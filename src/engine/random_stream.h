// The spins of simulated runs: `random.randint(0, 36)` on the module's
// `random` binding.
//
// While that binding is still the interpreter's own, unpatched generator the
// engine plays its Mersenne Twister itself: it loads the generator's state
// (from the generator's object, or through random.getstate()), draws exactly
// what randint(0, 36) would (getrandbits(6) until below 37), and writes the
// state back before any Python code can run again.  Results and the
// generator's state afterwards are those of the plain Python calls.  Any
// other binding is called per spin.
#pragma once

#include "rules/mt19937.h"
#include "engine/pacer.h"
#include "pyutil/ref.h"
#include <array>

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
inline constexpr int kWinningNumbers[26] = {1,  2,  3,  6,  4,  5,  7,  8,  9,  12, 10, 11, 13,
                                            14, 15, 18, 16, 17, 19, 20, 21, 24, 22, 23, 25, 26};

// One engine call's access to the spins.  Drawing decides lazily, at the first
// spin after the stream was parked, whether the native generator may be used.
// The stream also paces the call (see pacer.h): a pause or an error of a spin
// comes back as -1 from spin_counts().
class RandomStream {
 public:
  // What runs between two spins, which decides whether the native generator
  // may hold the state meanwhile.
  enum class Between {
    kNoPython,      // C arithmetic on doubles: nothing else
    kInertNumbers,  // operations on int, float and Decimal objects (see below)
    kAnyCode,       // operations that may run Python code: every spin is a Python call
  };
  // kInertNumbers: the operations of these built-in types run no Python code
  // of their own, while `round` is the interpreter's builtin; what could
  // still run some is the garbage collector, started by an allocation, so it
  // is held off (gc.disable()) while the native generator holds the state.
  //
  // Where the generator's state cannot be read and written in place (see
  // generator_state.h), `python_spins_first` spins are drawn through Python
  // before the native generator is taken up: loading and handing back the
  // state through getstate() and setstate() costs about as much as 50 Python
  // draws, which a short single run never makes up for.
  RandomStream(PyObject* module, Between between, int python_spins_first = 0)
      : module_(module), between_(between), python_spins_first_(python_spins_first) {}
  ~RandomStream() { resume_collector(); }
  RandomStream(const RandomStream&) = delete;
  RandomStream& operator=(const RandomStream&) = delete;

  // Occurrences of the next spin's number among the winning numbers, or -1
  // with an exception set.
  int spin_counts() {
    // Outside native mode the generator holds no spin.
    if (generator_.chunk_has_spin()) return generator_.take_win();
    return spin_counts_slow();
  }

  Between between() const { return between_; }

  // Writes the native state back so that Python code may run; the next spin
  // looks at the binding again.  -1 with an exception set on failure.
  int park();

  // As park(), on an error path: keeps the pending exception.
  void park_keeping_error();

  // Counts the occasions on which the stream let Python code run (pauses and
  // spins drawn through Python): while it stands still, nothing can have
  // rebound any name in the module.
  unsigned long python_ran() const { return python_ran_; }

 private:
  enum class Mode { kParked, kNative, kPython };

  int spin_counts_slow();
  int python_spin_counts();

  friend class SpinReader;
  int pause();

  int may_take_up();
  void resume_collector();

  PyObject* module_;
  Between between_;
  bool collector_held_ = false;  // this stream disabled the garbage collector
  int python_spins_first_;
  Mode mode_ = Mode::kParked;
  unsigned long python_ran_ = 0;
  Pacer pacer_;
  Mt19937 generator_;
};

// A run loop's reading of the stream: the native generator's current chunk
// of spins is kept in the loop's own variables (registers), and handed back
// to the stream before anything else draws, pauses or looks at the state.
class SpinReader {
 public:
  explicit SpinReader(RandomStream& stream) : stream_(stream) { take(); }
  ~SpinReader() { stream_.generator_.set_chunk_spins(spins_); }
  SpinReader(const SpinReader&) = delete;
  SpinReader& operator=(const SpinReader&) = delete;

  // As RandomStream::spin_counts().
  int spin_counts() { return chunk_has_spin() ? take_from_chunk() : through_stream(); }

  // The spins left in the current chunk, which are taken without any call:
  // a loop over them alone can keep all its state in registers.
  bool chunk_has_spin() const { return spins_ != 0; }
  // Moves on to the block's next chunk holding a spin, without a call; false
  // at the block's end (and whenever the native generator is not in use).
  bool next_chunk() {
    if (!stream_.generator_.next_chunk()) return false;
    take();
    return true;
  }
  // The next spin's counts; needs chunk_has_spin().
  int take_from_chunk() {
    int bit = mt_detail::lowest_bit(spins_);
    spins_ &= spins_ - 1;
    return static_cast<int>((wins_ >> bit) & 1U);
  }

 private:
  void take() {
    spins_ = stream_.generator_.chunk_spins();
    wins_ = stream_.generator_.chunk_wins();
  }
  int through_stream() {
    stream_.generator_.set_chunk_spins(spins_);
    int counts = stream_.spin_counts_slow();
    take();
    return counts;
  }

  RandomStream& stream_;
  uint64_t spins_;
  uint64_t wins_;
};

}  // namespace tessaly
