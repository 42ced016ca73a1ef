// Keeping the exception being raised while clean-up code runs.
//
// Clean-up after a failure (closing a file, removing a temporary, storing a
// generator's state) calls into Python, which needs no exception to be set
// and may raise its own.  The caller should see the first error, so the
// guard takes it aside and puts it back when it goes out of scope, dropping
// whatever the clean-up raised.  With no error pending, the guard leaves none
// pending either.
#pragma once

#include "pyutil/ref.h"

namespace pyutil {

class PendingError {
 public:
  PendingError() noexcept : saved_(PyErr_GetRaisedException()) {}
  PendingError(const PendingError&) = delete;
  PendingError& operator=(const PendingError&) = delete;
  // Setting the saved exception replaces, and so drops, one the clean-up raised.
  ~PendingError() {
    if (restore_) PyErr_SetRaisedException(saved_);
  }

  // Whether an exception was taken aside.
  bool saved() const noexcept { return saved_ != nullptr; }
  // The exception taken aside (borrowed), e.g. to set it as another's context.
  PyObject* exception() const noexcept { return saved_; }
  // Hands the saved exception (possibly null) to the caller, who owns it now;
  // the guard then leaves the error state as the clean-up left it.
  [[nodiscard]] PyObject* take() noexcept {
    restore_ = false;
    return std::exchange(saved_, nullptr);
  }

 private:
  PyObject* saved_;  // owned; null when no exception was pending
  bool restore_ = true;
};

}  // namespace pyutil
