// Traceback entries for errors that pass through a native module function.
//
// A Python function adds a frame line to every traceback that passes it; a
// native function adds none.  So that a host's traceback names the engine
// function an error went through, we add an entry "Module.function" by hand.
// The exception itself (type, args, context, cause) is left untouched.
#pragma once

#include "pyutil/ref.h"
#include <frameobject.h>

namespace pyutil {

// Adds the traceback entry `qualname` to the exception being raised.  Does
// nothing when no exception is set; if anything fails on the way the original
// exception is restored as it was.
inline void add_traceback_entry(PyObject* module, const char* qualname) {
  PyObject* exc = PyErr_GetRaisedException();
  if (exc == nullptr) return;
  PyObject* globals = PyModule_GetDict(module);
  PyObject* filename = PyDict_GetItemString(globals, "__file__");
  const char* file_text = "<native>";
  if (filename != nullptr && PyUnicode_Check(filename)) {
    const char* utf8 = PyUnicode_AsUTF8(filename);
    if (utf8 != nullptr) file_text = utf8; else PyErr_Clear();
  }
  PyCodeObject* code = PyCode_NewEmpty(file_text, qualname, 0);
  PyFrameObject* frame = nullptr;
  if (code != nullptr) frame = PyFrame_New(PyThreadState_Get(), code, globals, nullptr);
  PyErr_Clear();
  PyErr_SetRaisedException(exc);
  if (frame != nullptr) {
    PyTraceBack_Here(frame);  // on failure it leaves the exception set as before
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
