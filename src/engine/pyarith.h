// Arithmetic on Python number objects with the interpreter's own semantics.
//
// The generic paths of the engine work on whatever number objects the host
// passed (int, float, Decimal, Fraction, subclasses ...): integers stay
// integers until a true division, and rounding is the builtin round(x, 2).
// Every helper returns a null Ref (or -1) with the exception set on failure.
#pragma once

#include "rules/round2.h"
#include "pyutil/ref.h"

#include <cstring>

namespace tessaly::pyarith {

using pyutil::Ref;
using pyutil::steal;

// The interpreter's own builtin `round`, recorded once when the module is set
// up (capture_builtin_round); null until then.
inline PyObject* builtin_round = nullptr;

inline void capture_builtin_round() {
  if (builtin_round != nullptr) return;
  PyObject* builtins = PyEval_GetBuiltins();  // borrowed
  PyObject* round = builtins ? PyDict_GetItemString(builtins, "round") : nullptr;
  // Only the C function of the module `builtins`, never a replacement made
  // before the import.
  PyObject* owner =
      round != nullptr && PyCFunction_Check(round) ? PyCFunction_GET_SELF(round) : nullptr;
  const char* owner_name =
      owner != nullptr && PyModule_Check(owner) ? PyModule_GetName(owner) : nullptr;
  if (owner_name != nullptr && std::strcmp(owner_name, "builtins") == 0)
    builtin_round = Py_NewRef(round);
  PyErr_Clear();
}

// Whether `round` in builtins is the interpreter's own function now.
inline bool round_is_builtin() {
  if (builtin_round == nullptr) return false;
  PyObject* builtins = PyEval_GetBuiltins();  // borrowed
  PyObject* round = builtins ? PyDict_GetItemString(builtins, "round") : nullptr;
  return round == builtin_round;
}

// The `__round__` method descriptor of a type that can never change (an
// immutable type such as decimal.Decimal), which the builtin round() would
// bind to x and call; null for any other type.  The last type asked about is
// remembered, and immutable types live as long as the process.
inline PyObject* fixed_round_method(PyTypeObject* type) {
  static PyTypeObject* known_type = nullptr;
  static PyObject* known_method = nullptr;
  if (type == known_type) return known_method;
  if (!PyType_HasFeature(type, Py_TPFLAGS_IMMUTABLETYPE) ||
      PyType_HasFeature(type, Py_TPFLAGS_HEAPTYPE))
    return nullptr;
  PyObject* method = PyObject_GetAttrString(reinterpret_cast<PyObject*>(type), "__round__");
  if (method == nullptr) {
    PyErr_Clear();
    return nullptr;
  }
  if (!Py_IS_TYPE(method, &PyMethodDescr_Type) ||
      PyDescr_TYPE(method) != type) {  // a method of the type itself, not inherited
    Py_DECREF(method);
    return nullptr;
  }
  Py_XDECREF(known_method);
  known_type = type;
  known_method = method;
  return known_method;
}

// round(x, 2) through the builtin `round`, as `round(x, 2)` in Python would.
// While `round` is the interpreter's own, a plain float or int gets what the
// builtin gives it without the call: round2() of its value, or the int itself.
inline Ref round2(PyObject* x) {
  static PyObject* const name = PyUnicode_InternFromString("round");
  if (name == nullptr) {
    if (!PyErr_Occurred()) PyErr_NoMemory();
    return Ref();
  }
  PyObject* builtins = PyEval_GetBuiltins();  // borrowed
  PyObject* round = builtins ? PyDict_GetItemWithError(builtins, name) : nullptr;
  if (round == nullptr) {
    if (!PyErr_Occurred()) PyErr_SetString(PyExc_NameError, "name 'round' is not defined");
    return Ref();
  }
  PyObject* args[] = {x, PyLong_FromLong(2)};  // small ints are immortal
  if (round == builtin_round) {
    if (PyFloat_CheckExact(x))
      return steal(PyFloat_FromDouble(tessaly::round2(PyFloat_AS_DOUBLE(x))));
    if (PyLong_CheckExact(x)) return pyutil::borrow(x);
    // What round() itself calls, without its lookup and bound method.
    if (PyObject* own_round = fixed_round_method(Py_TYPE(x))) {
      Ref method = pyutil::borrow(own_round);
      return steal(PyObject_Vectorcall(method.ptr(), args, 2, nullptr));
    }
  }
  // Held while it runs: the call may rebind builtins.round.
  Ref callable = pyutil::borrow(round);
  return steal(PyObject_Vectorcall(callable.ptr(), args, 2, nullptr));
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
