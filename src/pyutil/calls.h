// Calls on Python objects by attribute name, in the style of `obj.name(args)`.
//
// Both modules make many plain positional calls on host and standard-library
// objects; these helpers keep those call sites to one line each.  Every
// helper returns a null Ref with the exception set on failure.
#pragma once

#include "pyutil/names.h"
#include "pyutil/ref.h"
#include <initializer_list>

namespace pyutil {

// callable(*args, **kwnames-values): positional arguments, then the values of
// the keywords named in `kwnames` (a tuple of str), as PyObject_Vectorcall takes.
inline Ref call(PyObject* callable, std::initializer_list<PyObject*> args,
                PyObject* kwnames = nullptr) {
  return steal(PyObject_Vectorcall(callable, const_cast<PyObject* const*>(args.begin()),
                                   args.size() - (kwnames ? PyTuple_GET_SIZE(kwnames) : 0),
                                   kwnames));
}

// obj.name(*args)
inline Ref call_method(PyObject* obj, const char* name, std::initializer_list<PyObject*> args) {
  Ref method = steal(PyObject_GetAttrString(obj, name));
  if (!method) return Ref();
  return call(method.ptr(), args);
}

// obj.attr.name(*args), e.g. `os.path.join(folder, name)`.
inline Ref call_attr_method(PyObject* obj, const char* attr, const char* name,
                            std::initializer_list<PyObject*> args) {
  Ref owner = steal(PyObject_GetAttrString(obj, attr));
  if (!owner) return Ref();
  return call_method(owner.ptr(), name, args);
}

// <module global>.attr(*args), looking the global up at this moment
// (e.g. `Rotavio.can_I_bet(casino, table)`).
inline Ref call_global_attr(PyObject* module, const char* name, const char* attr,
                            std::initializer_list<PyObject*> args) {
  Ref callable = global_attr(module, name, attr);
  if (!callable) return Ref();
  return call(callable.ptr(), args);
}

// <module global>(*args), e.g. `read_data_from_file(path)`.
inline Ref call_global(PyObject* module, const char* name, std::initializer_list<PyObject*> args) {
  Ref callable = global(module, name);
  if (!callable) return Ref();
  return call(callable.ptr(), args);
}

inline Ref text(const char* utf8) { return steal(PyUnicode_FromString(utf8)); }

// print(line), through the `print` the module sees; 0, or -1 with the
// exception set.
inline int print_line(PyObject* module, PyObject* line) {
  return call_global(module, "print", {line}) ? 0 : -1;
}

}  // namespace pyutil
