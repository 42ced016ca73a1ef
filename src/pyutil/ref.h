// Owned references to Python objects.
//
// The modules call the C API directly; `Ref` only owns what a call handed
// back, so that every exit of a function drops it.  Nothing here throws: a
// null `Ref` means a Python exception is set.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <array>
#include <utility>

namespace pyutil {

class Ref {
 public:
  Ref() noexcept = default;
  Ref(const Ref& other) noexcept : ptr_(Py_XNewRef(other.ptr_)) {}
  Ref(Ref&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
  // The old object is dropped only after the new one is in place: dropping it
  // may run Python code (a __del__) that reaches this Ref again.
  Ref& operator=(const Ref& other) noexcept {
    Ref copy(other);
    std::swap(ptr_, copy.ptr_);
    return *this;
  }
  Ref& operator=(Ref&& other) noexcept {
    Ref moved(std::move(other));
    std::swap(ptr_, moved.ptr_);
    return *this;
  }
  ~Ref() { Py_XDECREF(ptr_); }

  // Takes ownership of a new reference (which may be null after an error).
  static Ref steal(PyObject* obj) noexcept { return Ref(obj); }
  // Adds a reference to a borrowed pointer.
  static Ref borrow(PyObject* obj) noexcept { return Ref(Py_XNewRef(obj)); }

  PyObject* ptr() const noexcept { return ptr_; }
  explicit operator bool() const noexcept { return ptr_ != nullptr; }

  // Hands the reference over to the caller; this Ref is null afterwards.
  [[nodiscard]] PyObject* release() noexcept { return std::exchange(ptr_, nullptr); }

 private:
  explicit Ref(PyObject* owned) noexcept : ptr_(owned) {}
  PyObject* ptr_ = nullptr;
};

inline Ref steal(PyObject* obj) noexcept { return Ref::steal(obj); }
inline Ref borrow(PyObject* obj) noexcept { return Ref::borrow(obj); }

// Hands a reference back to the interpreter (null stays null).
inline PyObject* release(Ref ref) noexcept { return ref.release(); }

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
