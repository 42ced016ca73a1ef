// Arithmetic on Python number objects with the interpreter's own semantics.
//
// The generic paths of the engine work on whatever number objects the host
// passed (int, float, Decimal, Fraction, subclasses ...): integers stay
// integers until a true division, and rounding is the builtin round(x, 2).
// Every helper returns a null Ref (or -1) with the exception set on failure.
#pragma once

#include "pyutil/ref.h"

namespace tessaly::pyarith {

using pyutil::Ref;
using pyutil::steal;

// round(x, 2) through the builtin `round`, as `round(x, 2)` in Python would.
inline Ref round2(PyObject* x) {
  PyObject* builtins = PyEval_GetBuiltins();  // borrowed
  // Held for the call, which runs x.__round__: that may rebind builtins.round.
  Ref round = pyutil::borrow(builtins ? PyDict_GetItemString(builtins, "round") : nullptr);
  if (!round) {
    if (!PyErr_Occurred()) PyErr_SetString(PyExc_NameError, "name 'round' is not defined");
    return Ref();
  }
  PyObject* args[] = {x, PyLong_FromLong(2)};  // small ints are immortal
  return steal(PyObject_Vectorcall(round.ptr(), args, 2, nullptr));
}

inline Ref add(PyObject* a, PyObject* b) { return steal(PyNumber_Add(a, b)); }
inline Ref sub(PyObject* a, PyObject* b) { return steal(PyNumber_Subtract(a, b)); }
inline Ref mul(PyObject* a, PyObject* b) { return steal(PyNumber_Multiply(a, b)); }
inline Ref truediv(PyObject* a, PyObject* b) { return steal(PyNumber_TrueDivide(a, b)); }
inline Ref integer(long value) { return steal(PyLong_FromLong(value)); }

// Truth of the expression `a <op> b` (op is Py_LT, Py_LE, Py_EQ, ...), as an
// `if` or `and` takes it: 1, 0, or -1 on error.  Not PyObject_RichCompareBool,
// whose shortcut makes an object equal to itself: `x == x` is false for a NaN.
inline int compare(PyObject* a, PyObject* b, int op) {
  Ref outcome = steal(PyObject_RichCompare(a, b, op));
  if (!outcome) return -1;
  return PyObject_IsTrue(outcome.ptr());
}

}  // namespace tessaly::pyarith
