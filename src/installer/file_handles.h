// Closing the interpreter's file objects, with or without an error pending.
#pragma once

#include "pyutil/ref.h"

namespace installer {

// file.close(); 0, or -1 with the exception set.
inline int close_file(PyObject* file) {
  pyutil::Ref closed = pyutil::steal(PyObject_CallMethod(file, "close", nullptr));
  return closed ? 0 : -1;
}

// Calls `file.close()` while an error from using the file is pending, keeping
// that error (the one the caller should see).
inline void close_keeping_error(PyObject* file) {
  PyObject* pending = PyErr_GetRaisedException();
  if (close_file(file) < 0) PyErr_Clear();
  PyErr_SetRaisedException(pending);
}

}  // namespace installer
