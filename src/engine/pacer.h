// When a long simulation pauses to keep the host alive.
//
// A simulation holds the GIL and runs no Python code, so by itself it would
// starve the host's other threads and ignore Ctrl-C.  About every 10 ms
// (longer than the interpreter's switch interval, so that a waiting thread
// really gets its turn) the spin stream writes the generator's state back,
// lets other threads run and checks for signals (RandomStream::pause).  The
// pacer only keeps the time: the stream asks it at every block of the native
// generator (a few hundred spins, about 2 microseconds of work) and at every
// spin drawn through Python, and it looks at the clock only every
// kBlocksPerLook blocks (some 20 microseconds) or kSpinsPerLook spins, where
// a read of the clock is no longer a cost (and under some systems, wine
// among them, a read is slow).
#pragma once

#include <chrono>

namespace tessaly {

class Pacer {
 public:
  // Blocks of native draws, and spins drawn through Python, between two
  // looks at the clock.
  static constexpr int kBlocksPerLook = 8;
  static constexpr int kSpinsPerLook = 2048;
  static constexpr std::chrono::milliseconds kInterval{10};

  Pacer() : last_pause_(std::chrono::steady_clock::now()) {}

  // Whether a pause is due; called at each block of native draws.
  bool due() {
    if (--blocks_to_look_ > 0) return false;
    blocks_to_look_ = kBlocksPerLook;
    return clock_says_due();
  }

  // Whether a pause is due; called at each spin drawn through Python.
  bool due_after_spin() {
    if (--spins_to_look_ > 0) return false;
    spins_to_look_ = kSpinsPerLook;
    return clock_says_due();
  }

  void paused() { last_pause_ = std::chrono::steady_clock::now(); }

 private:
  bool clock_says_due() const {
    return std::chrono::steady_clock::now() - last_pause_ >= kInterval;
  }

  int blocks_to_look_ = kBlocksPerLook;
  int spins_to_look_ = kSpinsPerLook;
  std::chrono::steady_clock::time_point last_pause_;
};

}  // namespace tessaly
