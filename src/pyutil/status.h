// How a piece of native work ended.
//
// Work that runs without the GIL (or deep inside a computation) cannot raise
// a Python exception; it returns a Status, and the module function that
// started it turns that into the Python result in one place.  A function that
// answers "no, take another path" returns kNotApplicable, never an error
// code, so that a false answer is never mistaken for an exception being set.
#pragma once

#include "pyutil/ref.h"

namespace pyutil {

enum class Status {
  kOk,             // done; the result is complete
  kPythonError,    // a Python exception is set (only where the GIL is held)
  kNotApplicable,  // not for these inputs; no exception set, the caller goes another way
  kCancelled,      // stopped early: Ctrl-C, or a caller's request
  kNoMemory,       // a C++ allocation failed; no exception set yet
};

// Whether the work ended in failure, i.e. the caller has to return an error.
constexpr bool failed(Status status) noexcept {
  return status == Status::kPythonError || status == Status::kCancelled ||
         status == Status::kNoMemory;
}

// Makes sure a Python exception is set for a failed status and returns null,
// for `return pyutil::raise_status(status, "...")`: MemoryError for kNoMemory, and
// for kCancelled the exception that cancelled the work (a KeyboardInterrupt
// from the signal check) or else RuntimeError(cancelled_message).
inline PyObject* raise_status(Status status, const char* cancelled_message) noexcept {
  switch (status) {
    case Status::kNoMemory:
      return PyErr_NoMemory();
    case Status::kCancelled:
      if (!PyErr_Occurred()) PyErr_SetString(PyExc_RuntimeError, cancelled_message);
      return nullptr;
    case Status::kPythonError:
      if (!PyErr_Occurred()) {  // a status without its exception is a bug of ours
        PyErr_SetString(PyExc_SystemError, "native error reported without an exception");
      }
      return nullptr;
    case Status::kOk:
    case Status::kNotApplicable:
      break;
  }
  PyErr_SetString(PyExc_SystemError, "no error to raise");
  return nullptr;
}

}  // namespace pyutil
