// One module function's way in: parse, hold, call, trace; and the entry of
// a function in a module's function table.
//
// Every exported function of a module is called as a Python function
// `def name(a, b, ...)` would be: its arguments are parsed by CPython's own
// parser (so a wrong call gives the interpreter's TypeError, worded as for
// any built-in, before anything happens), held for the whole call, handed to
// the operation, and an error that comes out of the operation gains the
// traceback entry "module.name".  A call that fails to parse gains none, as
// a built-in's would.
#pragma once

#include <array>
#include <cstddef>
#include <cstring>
#include <tuple>
#include <type_traits>
#include <utility>

#include "pyutil/ref.h"
#include "pyutil/traceback.h"

namespace pyutil {

namespace detail {

// A strong reference for an object argument, nothing for a converted one.
struct NotHeld {};
inline Ref held_one(PyObject* object) { return borrow(object); }
template <typename Value>
NotHeld held_one(const Value&) {
  return {};
}

// The null-terminated keyword list the parser takes.
template <std::size_t K>
std::array<const char*, K + 1> terminated(const char* const (&keywords)[K]) {
  std::array<const char*, K + 1> list{};
  for (std::size_t i = 0; i < K; ++i) list[i] = keywords[i];
  return list;
}

// N null object pointers: the values of N required object parameters.
template <std::size_t... I>
auto objects_tuple(std::index_sequence<I...>) {
  return std::make_tuple(((void)I, static_cast<PyObject*>(nullptr))...);
}

template <std::size_t K, typename Values, typename Body, std::size_t... I>
PyObject* parse_and_call(PyObject* module, const char* qualname, const char* format,
                         const char* const (&keywords)[K], PyObject* args, PyObject* kwargs,
                         Values& values, Body& body, std::index_sequence<I...>) {
  // "<codes>:name": the parameters' codes, and the name the parser's
  // messages use (after the last dot: "tessaly_odds._core.solve" is "solve").
  const char* dot = std::strrchr(qualname, '.');
  const char* name = dot != nullptr ? dot + 1 : qualname;
  char full_format[256];
  if (PyOS_snprintf(full_format, sizeof full_format, "%s:%s", format, name) >=
      static_cast<int>(sizeof full_format)) {
    PyErr_Format(PyExc_SystemError, "function name too long: %s", qualname);
    return nullptr;
  }
  auto list = terminated(keywords);
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, full_format, const_cast<char**>(list.data()),
                                   &std::get<I>(values)...))
    return nullptr;
  [[maybe_unused]] const auto held = std::make_tuple(held_one(std::get<I>(values))...);
  return traced(module, qualname, body(std::get<I>(values)...));
}

}  // namespace detail

// Parses the call's arguments by the parser's `format` codes for the
// keywords named ("" for a positional-only parameter), into values that
// start as `defaults` (what an optional parameter not given keeps), holds the
// object arguments for the call and returns `body(values...)` (a new
// reference, or null with an exception set), with the traceback entry
// `qualname` ("module.function") added to any error the body raises.
//
//   return pyutil::parse_and_call(module, "m.f", "O|$n", {"", "threads"}, args, kwargs,
//                                 std::make_tuple<PyObject*, Py_ssize_t>(nullptr, 0),
//                                 [](PyObject* what, Py_ssize_t threads) { ... });
template <std::size_t K, typename... Values, typename Body>
PyObject* parse_and_call(PyObject* module, const char* qualname, const char* format,
                         const char* const (&keywords)[K], PyObject* args, PyObject* kwargs,
                         std::tuple<Values...> defaults, Body&& body) {
  static_assert(sizeof...(Values) == K, "one value per parameter");
  return detail::parse_and_call(module, qualname, format, keywords, args, kwargs, defaults, body,
                                std::index_sequence_for<Values...>{});
}

// The common case: N required objects, each by position or by keyword.
//
//   return pyutil::parse_and_call(module, "Tessaly.process_data", {"data"}, args, kwargs,
//                                 [module](PyObject* data) { return process(module, data); });
template <std::size_t N, typename Body>
PyObject* parse_and_call(PyObject* module, const char* qualname, const char* const (&keywords)[N],
                         PyObject* args, PyObject* kwargs, Body&& body) {
  static_assert(N > 0 && N <= 32, "between 1 and 32 arguments");
  char objects[N + 1] = {};
  for (std::size_t i = 0; i < N; ++i) objects[i] = 'O';
  return parse_and_call(module, qualname, objects, keywords, args, kwargs,
                        detail::objects_tuple(std::make_index_sequence<N>{}),
                        std::forward<Body>(body));
}

// A function without parameters: any argument is the parser's TypeError.
template <typename Body>
PyObject* parse_and_call(PyObject* module, const char* qualname, PyObject* args, PyObject* kwargs,
                         Body&& body) {
  const char* dot = std::strrchr(qualname, '.');
  char format[128];
  PyOS_snprintf(format, sizeof format, ":%s", dot != nullptr ? dot + 1 : qualname);
  const char* no_keywords[] = {nullptr};
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, format, const_cast<char**>(no_keywords)))
    return nullptr;
  return traced(module, qualname, body());
}

}  // namespace pyutil

// One entry of a module's function table: `function` (taking the module,
// the positional arguments and the keywords, as parse_and_call wants them)
// exported as `name`, with the text signature `name($module, <parameters>)`
// that inspect.signature reports, then `doc`.  The cast goes through
// void(*)() so that compilers accept it between function types with
// different parameters (the interpreter calls it as taking keywords).
#define PYUTIL_FUNCTION(name, function, parameters, doc)                        \
  {name, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(function)), \
   METH_VARARGS | METH_KEYWORDS, name "($module, " parameters ")\n--\n\n" doc}
