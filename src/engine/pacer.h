// When a long simulation pauses to keep the host alive.
//
// A simulation holds the GIL and runs no Python code, so by itself it would
// starve the host's other threads and ignore Ctrl-C.  About every 10 ms
// (longer than the interpreter's switch interval, so that a waiting thread
// really gets its turn) the spin stream writes the generator's state back,
// lets other threads run and checks for signals (RandomStream::pause).  The
// pacer only keeps the time: the stream asks it at every block of the native
// generator (a few hundred spins, about 2 microseconds of work) and every
// kSpinsPerLook spins drawn through Python, never at every spin.
#pragma once

#include <chrono>

namespace tessaly {

class Pacer {
 public:
  // Spins drawn through Python between two looks at the clock.
  static constexpr int kSpinsPerLook = 2048;
  static constexpr std::chrono::milliseconds kInterval{10};

  Pacer() : last_pause_(std::chrono::steady_clock::now()) {}

  // Whether a pause is due; called at each block of native draws.
  bool due() { return std::chrono::steady_clock::now() - last_pause_ >= kInterval; }

  // Whether a pause is due; called at each spin drawn through Python.
  bool due_after_spin() {
    if (--countdown_ > 0) return false;
    countdown_ = kSpinsPerLook;
    return due();
  }

  void paused() { last_pause_ = std::chrono::steady_clock::now(); }

 private:
  int countdown_ = kSpinsPerLook;
  std::chrono::steady_clock::time_point last_pause_;
};

}  // namespace tessaly
