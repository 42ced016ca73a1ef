// Owned references to Python objects.
//
// pybind11's `object` gives us RAII ownership; the modules call the C API
// directly and only use pybind11 for holding references, so nothing here
// throws C++ exceptions: a null `Ref` means a Python exception is set.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <pybind11/pytypes.h>

#include <array>

namespace pyutil {

using Ref = pybind11::object;

// Takes ownership of a new reference (which may be null after an error).
inline Ref steal(PyObject* obj) { return pybind11::reinterpret_steal<Ref>(obj); }

// Adds a reference to a borrowed pointer.
inline Ref borrow(PyObject* obj) { return pybind11::reinterpret_borrow<Ref>(obj); }

// Hands a reference back to the interpreter (null stays null).
inline PyObject* release(Ref ref) { return ref.release().ptr(); }

// Strong references to the arguments a module function parsed, held for the
// whole call.  PyArg_ParseTupleAndKeywords lends references that the call's
// keyword dict owns, and Python code run during the call (a host operation,
// a comparison, __fspath__ ...) can reach that dict through gc.get_objects()
// and empty it; a Python function's frame holds its arguments in the same way.
template <typename... Objects>
std::array<Ref, sizeof...(Objects)> hold(Objects*... objects) {
  return {borrow(objects)...};
}

}  // namespace pyutil
