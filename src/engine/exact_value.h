// The values of the built-in number types (int, bool, float and the C
// implementation's decimal.Decimal), read without any arithmetic on them.
//
// The engine's own checks must leave no trace that the caller could see.  An
// operation on a Decimal is rounded in the thread's decimal context, sets its
// flags and may raise through its traps; reading a Decimal's value
// (is_finite, is_nan, is_signed, as_integer_ratio) never uses the context,
// and neither does arithmetic on the Python ints read from it.  Every helper
// returns -1 with the exception set on failure (only for lack of memory).
#pragma once

#include "pyutil/ref.h"

#include <cmath>
#include <cstring>

namespace tessaly::exact {

using pyutil::Ref;
using pyutil::steal;

// Whether `obj` is a decimal.Decimal of the C implementation, never of the
// pure-Python one (a heap type, whose methods anyone may replace).
inline bool is_decimal(PyObject* obj) {
  PyTypeObject* type = Py_TYPE(obj);
  return !PyType_HasFeature(type, Py_TPFLAGS_HEAPTYPE) &&
         std::strcmp(type->tp_name, "decimal.Decimal") == 0;
}

// Whether `obj` is an int, a bool, a float or such a Decimal: a number whose
// value can be read without running any code of its own.
inline bool is_built_in(PyObject* obj) {
  return PyLong_CheckExact(obj) || PyBool_Check(obj) || PyFloat_CheckExact(obj) || is_decimal(obj);
}

// A number's value: a ratio of Python ints (numerator / denominator, the
// denominator positive) when it is finite, else an infinity or a NaN.
struct Value {
  enum class Kind { kFinite, kPlusInfinity, kMinusInfinity, kNaN };
  Kind kind = Kind::kNaN;
  int sign = 0;  // -1, 0 or 1; 0 for a NaN
  Ref numerator, denominator;

  bool is_nan() const { return kind == Kind::kNaN; }
  bool ratio_is_read() const { return kind != Kind::kFinite || numerator; }
};

namespace detail {

// Calls the method `name` of a built-in number (no arguments).
inline Ref call_method(PyObject* number, const char* name) {
  Ref method_name = steal(PyUnicode_InternFromString(name));
  if (!method_name) return Ref();
  return steal(PyObject_CallMethodNoArgs(number, method_name.ptr()));
}

// The truth of a built-in number's predicate method (is_nan, is_signed, ...).
inline int predicate(PyObject* number, const char* name) {
  Ref answer = call_method(number, name);
  if (!answer) return -1;
  return PyObject_IsTrue(answer.ptr());
}

// The sign of a Python int: -1, 0 or 1.
inline int int_sign(PyObject* integer) {
  int overflow = 0;
  long small = PyLong_AsLongAndOverflow(integer, &overflow);
  if (overflow != 0) return overflow;
  return (small > 0) - (small < 0);
}

// numerator / denominator from a finite number's as_integer_ratio().
inline int read_ratio(PyObject* number, Value* value) {
  Ref ratio = call_method(number, "as_integer_ratio");
  if (!ratio) return -1;
  if (!PyTuple_CheckExact(ratio.ptr()) || PyTuple_GET_SIZE(ratio.ptr()) != 2) {
    PyErr_SetString(PyExc_SystemError, "as_integer_ratio() gave no pair");
    return -1;
  }
  value->kind = Value::Kind::kFinite;
  value->numerator = pyutil::borrow(PyTuple_GET_ITEM(ratio.ptr(), 0));
  value->denominator = pyutil::borrow(PyTuple_GET_ITEM(ratio.ptr(), 1));
  value->sign = int_sign(value->numerator.ptr());
  return 0;
}

// The kind of a value, with the sign of an infinity (a finite value's sign
// comes with its ratio).
inline void set_special(Value* value, Value::Kind kind) {
  value->kind = kind;
  value->sign = kind == Value::Kind::kPlusInfinity    ? 1
                : kind == Value::Kind::kMinusInfinity ? -1
                                                      : 0;
}

}  // namespace detail

// Reads the kind of `number`, which is_built_in: finite, an infinity or a NaN
// (with its sign for an infinity), leaving its ratio unread.
inline int read_kind(PyObject* number, Value* value) {
  Value::Kind kind = Value::Kind::kFinite;
  if (PyFloat_CheckExact(number)) {
    double x = PyFloat_AS_DOUBLE(number);
    if (std::isnan(x)) kind = Value::Kind::kNaN;
    if (std::isinf(x)) kind = x > 0 ? Value::Kind::kPlusInfinity : Value::Kind::kMinusInfinity;
  } else if (is_decimal(number)) {
    int finite = detail::predicate(number, "is_finite");
    if (finite < 0) return -1;
    int nan = finite == 1 ? 0 : detail::predicate(number, "is_nan");
    if (nan < 0) return -1;
    int negative = finite == 1 || nan == 1 ? 0 : detail::predicate(number, "is_signed");
    if (negative < 0) return -1;
    if (finite == 0)
      kind = nan == 1        ? Value::Kind::kNaN
             : negative == 1 ? Value::Kind::kMinusInfinity
                             : Value::Kind::kPlusInfinity;
  }
  detail::set_special(value, kind);
  return 0;
}

// Reads the value of `number`, which is_built_in.
inline int read(PyObject* number, Value* value) {
  if (is_decimal(number)) {
    // Nearly always finite: its ratio at once.  as_integer_ratio() refuses an
    // infinity (OverflowError) and a NaN (ValueError), whose kind is read then.
    if (detail::read_ratio(number, value) == 0) return 0;
    if (!PyErr_ExceptionMatches(PyExc_OverflowError) && !PyErr_ExceptionMatches(PyExc_ValueError))
      return -1;
    PyErr_Clear();
    return read_kind(number, value);
  }
  if (read_kind(number, value) < 0) return -1;
  if (value->kind != Value::Kind::kFinite) return 0;
  if (PyFloat_CheckExact(number)) return detail::read_ratio(number, value);
  // An int, or a bool taken as the int it stands for.
  value->numerator = steal(PyNumber_Index(number));
  if (!value->numerator) return -1;
  value->denominator = steal(PyLong_FromLong(1));
  if (!value->denominator) return -1;
  value->sign = detail::int_sign(value->numerator.ptr());
  return 0;
}

// Reads the kind and the sign of `number`, which is_built_in; its ratio too
// for a Decimal (the one call that gives its sign), not for an int or a float,
// whose sign needs no call.
inline int read_sign(PyObject* number, Value* value) {
  if (is_decimal(number)) return read(number, value);
  if (read_kind(number, value) < 0) return -1;
  if (value->kind != Value::Kind::kFinite) return 0;
  if (PyFloat_CheckExact(number)) {
    double x = PyFloat_AS_DOUBLE(number);
    value->sign = (x > 0) - (x < 0);
  } else {
    Ref integer = steal(PyNumber_Index(number));
    if (!integer) return -1;
    value->sign = detail::int_sign(integer.ptr());
  }
  return 0;
}

// Whether a > b * factor exactly, for a positive int `factor`: 1, 0, or -1
// on error.  A NaN is above nothing, as in Python.
inline int exceeds_multiple(const Value& a, const Value& b, PyObject* factor) {
  if (a.is_nan() || b.is_nan()) return 0;
  if (b.kind == Value::Kind::kPlusInfinity || a.kind == Value::Kind::kMinusInfinity) return 0;
  if (a.kind == Value::Kind::kPlusInfinity || b.kind == Value::Kind::kMinusInfinity) return 1;
  // a.n / a.d > b.n * factor / b.d, both denominators positive.
  Ref left = steal(PyNumber_Multiply(a.numerator.ptr(), b.denominator.ptr()));
  if (!left) return -1;
  Ref scaled = steal(PyNumber_Multiply(b.numerator.ptr(), factor));
  if (!scaled) return -1;
  Ref right = steal(PyNumber_Multiply(scaled.ptr(), a.denominator.ptr()));
  if (!right) return -1;
  return PyObject_RichCompareBool(left.ptr(), right.ptr(), Py_GT);
}

}  // namespace tessaly::exact
