// Keeps the host alive during long simulations.
//
// A simulation holds the GIL and runs no Python code, so by itself it would
// starve the host's other threads and ignore Ctrl-C.  About every 10 ms
// (longer than the interpreter's switch interval, so that a waiting thread
// really gets its turn) the pacer writes the generator's state back, lets
// other threads run, and checks for signals; the next spin takes the state up
// again.  When no other thread draws meanwhile, results are unchanged.
#pragma once

#include "engine/random_stream.h"
#include <chrono>

namespace tessaly {

class Pacer {
 public:
  // Spins between two looks at the clock: a few tens of microseconds.
  static constexpr int kSpinsPerLook = 2048;
  static constexpr std::chrono::milliseconds kInterval{10};

  Pacer() : last_pause_(std::chrono::steady_clock::now()) {}

  // Call once per spin; -1 with an exception set (KeyboardInterrupt ...).
  int tick(RandomStream& stream) {
    if (--countdown_ > 0) return 0;
    return look(stream);
  }

 private:
  int look(RandomStream& stream) {
    countdown_ = kSpinsPerLook;
    auto now = std::chrono::steady_clock::now();
    if (now - last_pause_ < kInterval) return 0;
    if (stream.park() < 0) return -1;
    Py_BEGIN_ALLOW_THREADS
    Py_END_ALLOW_THREADS
    last_pause_ = std::chrono::steady_clock::now();
    return PyErr_CheckSignals();
  }

  int countdown_ = kSpinsPerLook;
  std::chrono::steady_clock::time_point last_pause_;
};

}  // namespace tessaly
