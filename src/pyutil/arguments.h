// One module function's way in: parse, hold, call, trace.
//
// Every exported function of a module is called as a Python function
// `def name(a, b, ...)` would be: its arguments are parsed by CPython's own
// parser (so a wrong call gives the interpreter's TypeError, worded as for
// any built-in, before anything happens), held for the whole call, handed to
// the operation, and an error that comes out of the operation gains the
// traceback entry "Module.name".  A call that fails to parse gains none, as
// a built-in's would.
#pragma once

#include <array>
#include <cstddef>
#include <cstring>
#include <utility>

#include "pyutil/ref.h"
#include "pyutil/traceback.h"

namespace pyutil {

namespace detail {

template <std::size_t N, typename Body, std::size_t... I>
PyObject* parse_and_call(PyObject* module, const char* qualname, const char* const* keywords,
                         PyObject* args, PyObject* kwargs, Body& body, std::index_sequence<I...>) {
  // "OOO:name": N objects, and the name the parser's messages use.
  const char* dot = std::strchr(qualname, '.');
  const char* name = dot != nullptr ? dot + 1 : qualname;
  char format[N + 128];
  if (PyOS_snprintf(format, sizeof format, "%.*s:%s", static_cast<int>(N),
                    "OOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOO", name) >= static_cast<int>(sizeof format)) {
    PyErr_Format(PyExc_SystemError, "function name too long: %s", qualname);
    return nullptr;
  }
  std::array<PyObject*, N> parsed{};
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, format, const_cast<char**>(keywords),
                                   &parsed[I]...))
    return nullptr;
  [[maybe_unused]] const auto held = hold(parsed[I]...);
  return traced(module, qualname, body(parsed[I]...));
}

}  // namespace detail

// Parses the call's arguments into the N keywords named, holds them for the
// call and returns `body(objects...)` (a new reference, or null with an
// exception set), with the traceback entry `qualname` ("Module.function")
// added to any error the body raises.
//
//   return pyutil::parse_and_call(module, "Tessaly.process_data", {"data"}, args, kwargs,
//                                 [module](PyObject* data) { return process(module, data); });
template <std::size_t N, typename Body>
PyObject* parse_and_call(PyObject* module, const char* qualname, const char* const (&keywords)[N],
                         PyObject* args, PyObject* kwargs, Body&& body) {
  static_assert(N > 0 && N <= 32, "between 1 and 32 arguments");
  const char* terminated[N + 1];  // the parser takes a null-terminated list
  for (std::size_t i = 0; i < N; ++i) terminated[i] = keywords[i];
  terminated[N] = nullptr;
  return detail::parse_and_call<N>(module, qualname, terminated, args, kwargs, body,
                                   std::make_index_sequence<N>{});
}

}  // namespace pyutil
