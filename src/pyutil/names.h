// Name lookup in a module's namespace at the moment of use.
//
// Module functions behave like Python functions defined in the module: each
// use of a global name reads the module's dictionary (then builtins), so a
// caller that rebinds `Module.name` redirects every later use.
#pragma once

#include "pyutil/ref.h"

namespace pyutil {

// New reference to the global `name` of `module`, or null with NameError set.
inline Ref global(PyObject* module, const char* name) {
  PyObject* dict = PyModule_GetDict(module);  // borrowed, never fails for a module
  PyObject* value = PyDict_GetItemString(dict, name);
  if (value == nullptr) {
    PyObject* builtins = PyEval_GetBuiltins();  // borrowed
    if (builtins != nullptr) value = PyDict_GetItemString(builtins, name);
  }
  if (value == nullptr) {
    PyErr_Format(PyExc_NameError, "name '%s' is not defined", name);
    return Ref();
  }
  return borrow(value);
}

// New reference to `module.<global>.<attr>`, e.g. `Rotavio.max_bets`.
inline Ref global_attr(PyObject* module, const char* name, const char* attr) {
  Ref owner = global(module, name);
  if (!owner) return Ref();
  return steal(PyObject_GetAttrString(owner.ptr(), attr));
}

// New reference to the builtin `name` (print, open, ...), honouring a module
// global of the same name as Python's own lookup would.
inline Ref builtin(PyObject* module, const char* name) { return global(module, name); }

}  // namespace pyutil
