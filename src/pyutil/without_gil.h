// Letting other threads run while native work needs no Python.
//
// The one way the modules give up the interpreter's lock: for the length of
// a scope (`WithoutGil`), taking it back for a moment where Python must be
// reached (`with_gil`), or only long enough for a waiting thread to take it
// (`let_other_threads_run`).
#pragma once

#include "pyutil/ref.h"

#include <utility>

namespace pyutil {

class WithoutGil {
 public:
  WithoutGil() noexcept : state_(PyEval_SaveThread()) {}
  WithoutGil(const WithoutGil&) = delete;
  WithoutGil& operator=(const WithoutGil&) = delete;
  ~WithoutGil() { PyEval_RestoreThread(state_); }

  // Runs `f()` holding the lock, then gives it up again; returns what f did.
  template <typename F>
  auto with_gil(F&& f) {
    PyEval_RestoreThread(state_);
    auto result = std::forward<F>(f)();
    state_ = PyEval_SaveThread();
    return result;
  }

 private:
  PyThreadState* state_;
};

// Gives the lock up and takes it back at once, running `while_released()`
// (which must not touch Python) in between: a thread that asked for the lock
// gets it first.
template <typename F>
void let_other_threads_run(F&& while_released) {
  WithoutGil released;
  std::forward<F>(while_released)();
}

inline void let_other_threads_run() {
  let_other_threads_run([] {});
}

}  // namespace pyutil
