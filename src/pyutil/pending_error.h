// Keeping the exception being raised while clean-up code runs.
//
// Clean-up after a failure (closing a file, removing a temporary, storing a
// generator's state) calls into Python, which needs no exception to be set
// and may raise its own.  The guard takes the pending exception aside and
// puts it back when it goes out of scope.  With no error pending, the guard
// leaves none pending either, unless it chains.
//
// What becomes of an error the clean-up raised:
// - `kKeepFirst` (the default): dropped; the caller sees the first error.
// - `kChain`: it is raised, with the first error (if any) as its
//   __context__, as a failing close() at the end of a `with` block does.
#pragma once

#include "pyutil/ref.h"

#include <utility>

namespace pyutil {

class PendingError {
 public:
  enum IfCleanupFails { kKeepFirst, kChain };

  explicit PendingError(IfCleanupFails if_cleanup_fails = kKeepFirst) noexcept
      : saved_(PyErr_GetRaisedException()), chain_(if_cleanup_fails == kChain) {}
  PendingError(const PendingError&) = delete;
  PendingError& operator=(const PendingError&) = delete;
  ~PendingError() {
    if (!restore_) return;
    if (chain_ && PyErr_Occurred()) {
      PyObject* cleanup_error = PyErr_GetRaisedException();  // owned
      if (saved_ != nullptr && saved_ != cleanup_error)
        PyException_SetContext(cleanup_error, std::exchange(saved_, nullptr));  // steals
      Py_XDECREF(saved_);
      PyErr_SetRaisedException(cleanup_error);
      return;
    }
    // Setting the saved exception replaces, and so drops, one the clean-up
    // raised; a null one clears it.
    PyErr_SetRaisedException(saved_);
  }

  // Whether an exception was taken aside.
  bool saved() const noexcept { return saved_ != nullptr; }
  // The exception taken aside (borrowed), e.g. to read its attributes.
  PyObject* exception() const noexcept { return saved_; }
  // Hands the saved exception (possibly null) to the caller, who owns it now;
  // the guard then leaves the error state as the clean-up left it.
  [[nodiscard]] PyObject* take() noexcept {
    restore_ = false;
    return std::exchange(saved_, nullptr);
  }

 private:
  PyObject* saved_;  // owned; null when no exception was pending
  bool chain_;
  bool restore_ = true;
};

// The exception being raised, taken over by the caller (who handles it:
// reports it, or decides it means something else); null when none is set.
inline Ref take_exception() noexcept { return steal(PyErr_GetRaisedException()); }

}  // namespace pyutil
