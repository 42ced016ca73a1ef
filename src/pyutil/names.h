// Name lookup in a module's namespace at the moment of use.
//
// Module functions behave like Python functions defined in the module: each
// use of a global name reads the module's dictionary (then builtins), so a
// caller that rebinds `Module.name` redirects every later use.
#pragma once

#include "pyutil/ref.h"

namespace pyutil {

// New reference to the global `name` (a str) of `module`, or null with an
// exception set: NameError, as Python raises it, when neither the module nor
// builtins define it.  Errors of the lookup itself are passed on, not hidden.
inline Ref global(PyObject* module, PyObject* name) {
  PyObject* dict = PyModule_GetDict(module);              // borrowed, never fails for a module
  PyObject* value = PyDict_GetItemWithError(dict, name);  // borrowed
  if (value == nullptr && !PyErr_Occurred()) {
    PyObject* builtins = PyEval_GetBuiltins();  // borrowed
    if (builtins != nullptr) value = PyDict_GetItemWithError(builtins, name);
  }
  if (value != nullptr) return borrow(value);
  if (PyErr_Occurred()) return Ref();
  PyErr_Format(PyExc_NameError, "name '%U' is not defined", name);
  PyObject* exc = PyErr_GetRaisedException();
  if (PyObject_SetAttrString(exc, "name", name) < 0) PyErr_Clear();
  PyErr_SetRaisedException(exc);
  return Ref();
}

inline Ref global(PyObject* module, const char* name) {
  // Interned, as the compiler interns global names, so that the dictionary
  // finds the key by identity.
  Ref key = steal(PyUnicode_InternFromString(name));
  if (!key) return Ref();
  return global(module, key.ptr());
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
