// Traceback entries for errors that pass through a native module function.
//
// A Python function adds a frame line to every traceback that passes it; a
// native function adds none.  So that a host's traceback names the engine
// function an error went through, we add an entry "Module.function" by hand.
// The exception itself (type, args, context, cause) is left untouched.
//
// The entry's file is "<Module>", as for other code without a source file
// ("<frozen ...>", "<string>"): linecache skips such names, whereas the path
// of the shared library would make every traceback print open the binary and
// try to decode it as Python source.
#pragma once

#include "pyutil/ref.h"
#include <frameobject.h>
#include <cstring>

namespace pyutil {

// Adds the traceback entry `qualname` to the exception being raised.  Does
// nothing when no exception is set; if anything fails on the way, the original
// exception is restored exactly as it was.
inline void add_traceback_entry(PyObject* module, const char* qualname) {
  PyObject* exc = PyErr_GetRaisedException();  // owned
  if (exc == nullptr) return;

  // "<Module>" from "Module.function", in a fixed buffer: nothing on this
  // path may throw or allocate in C++.
  const char* dot = std::strchr(qualname, '.');
  int module_length = dot != nullptr ? static_cast<int>(dot - qualname) : 0;
  char file[128];
  PyOS_snprintf(file, sizeof file, "<%.*s>", module_length, qualname);

  PyCodeObject* code = PyCode_NewEmpty(file, qualname, 0);
  PyFrameObject* frame = nullptr;
  if (code != nullptr) {
    frame = PyFrame_New(PyThreadState_Get(), code, PyModule_GetDict(module), nullptr);
  }
  PyErr_Clear();

  if (frame == nullptr) {
    PyErr_SetRaisedException(exc);
  } else {
    // PyTraceBack_Here consumes the raised exception; on failure it would
    // raise its own error chained to ours, so keep a reference to put ours
    // back unchanged.
    Py_INCREF(exc);
    PyErr_SetRaisedException(exc);
    if (PyTraceBack_Here(frame) < 0) {
      PyErr_Clear();
      PyErr_SetRaisedException(exc);
    } else {
      Py_DECREF(exc);
    }
  }
  Py_XDECREF(frame);
  Py_XDECREF(code);
}

// Returns `result` unchanged; when it is null, the current exception gains the
// traceback entry `qualname`.  For use on every exit of a module function.
inline PyObject* traced(PyObject* module, const char* qualname, PyObject* result) {
  if (result == nullptr) add_traceback_entry(module, qualname);
  return result;
}

}  // namespace pyutil
