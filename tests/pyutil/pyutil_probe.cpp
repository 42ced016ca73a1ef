// Test-only module: the Python-facing layer of the extension modules
// (src/pyutil/), reachable from Python so that the tests can drive each piece
// on its own, with Python callables standing in for the work around it.
#include "pyutil/arguments.h"
#include "pyutil/calls.h"
#include "pyutil/module_frame.h"
#include "pyutil/pending_error.h"
#include "pyutil/ref.h"
#include "pyutil/status.h"

#include <cstring>
#include <tuple>
#include <utility>

namespace {

using pyutil::Ref;

// keep_error(error, cleanup) -> raises `error` (or returns None when it is
// None) after calling `cleanup()` under a PendingError guard, as a failed
// operation's clean-up runs: whatever the clean-up raises is dropped.
PyObject* keep_error(PyObject* module, PyObject* args, PyObject* kwargs) {
  return pyutil::parse_and_call(module, "pyutil_probe.keep_error", {"error", "cleanup"}, args,
                                kwargs, [](PyObject* error, PyObject* cleanup) -> PyObject* {
                                  if (error != Py_None)
                                    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error)),
                                                    error);
                                  {
                                    pyutil::PendingError pending;
                                    Ref result = pyutil::call(cleanup, {});
                                  }
                                  if (PyErr_Occurred()) return nullptr;
                                  Py_RETURN_NONE;
                                });
}

// error_as_context(error, cleanup) -> raises what `cleanup()` raises, with
// `error` (None: no error) as its __context__, as a failing close() at the
// end of a `with` block does; raises `error` itself when the clean-up
// succeeds, and returns None when there was neither.
PyObject* error_as_context(PyObject* module, PyObject* args, PyObject* kwargs) {
  return pyutil::parse_and_call(module, "pyutil_probe.error_as_context", {"error", "cleanup"}, args,
                                kwargs, [](PyObject* error, PyObject* cleanup) -> PyObject* {
                                  if (error != Py_None)
                                    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error)),
                                                    error);
                                  {
                                    pyutil::PendingError pending(pyutil::PendingError::kChain);
                                    Ref result = pyutil::call(cleanup, {});
                                  }
                                  if (PyErr_Occurred()) return nullptr;
                                  Py_RETURN_NONE;
                                });
}

// typed(first, /, *, count=3, label="x") -> (first, count, label): a
// positional-only object and two keyword-only values the parser converts.
PyObject* typed(PyObject* module, PyObject* args, PyObject* kwargs) {
  return pyutil::parse_and_call(
      module, "pyutil_probe.typed", "O|$ns", {"", "count", "label"}, args, kwargs,
      std::make_tuple<PyObject*, Py_ssize_t, const char*>(nullptr, 3, "x"),
      [](PyObject* first, Py_ssize_t count, const char* label) {
        return Py_BuildValue("(O, n, s)", first, count, label);
      });
}

// The probe's native state: one object made at set-up, which the garbage
// collector must see through the module.
struct ProbeState {
  PyObject* marker = nullptr;

  template <typename F>
  void for_each_ref(F&& f) {
    f(marker);
  }
};

int set_up(PyObject* module, ProbeState& state);

// Keeps nothing outside its own module object: each interpreter gets one.
pyutil::ModuleFrame<ProbeState> frame("pyutil_probe", nullptr, pyutil::Loading::kPerInterpreter,
                                      set_up, Py_MOD_PER_INTERPRETER_GIL_SUPPORTED);

// state_marker() -> the object the state holds.
PyObject* state_marker(PyObject* module, PyObject* args, PyObject* kwargs) {
  return pyutil::parse_and_call(module, "pyutil_probe.state_marker", args, kwargs,
                                [module]() -> PyObject* {
                                  ProbeState* state = frame.state(module);
                                  return state != nullptr ? Py_NewRef(state->marker) : nullptr;
                                });
}

// call_with(a, b, c) -> c(a, b): three parsed arguments handed to a body.
PyObject* call_with(PyObject* module, PyObject* args, PyObject* kwargs) {
  return pyutil::parse_and_call(module, "pyutil_probe.call_with", {"a", "b", "c"}, args, kwargs,
                                [](PyObject* a, PyObject* b, PyObject* c) {
                                  return pyutil::release(pyutil::call(c, {a, b}));
                                });
}

// refs(obj) -> obj, after copying, moving, assigning and releasing Refs to it:
// the reference count afterwards shows whether any of them leaked or freed
// one too many.
PyObject* refs(PyObject*, PyObject* obj) {
  Ref first = pyutil::borrow(obj);
  Ref copy = first;             // +1
  Ref moved = std::move(copy);  // copy is null now
  Ref assigned;
  assigned = moved;             // +1
  assigned = std::move(first);  // drops one, takes first's
  assigned = assigned;          // self-assignment keeps it
  Ref empty;
  moved = empty;                     // drops one
  if (copy || moved || !assigned) {  // NOLINT(bugprone-use-after-move): moved-from is null
    PyErr_SetString(PyExc_AssertionError, "a Ref holds what it should not");
    return nullptr;
  }
  return pyutil::release(std::move(assigned));  // the one reference handed back
}

// The status named "ok", "python_error", "not_applicable", "cancelled" or
// "no_memory"; false with ValueError set for any other name.
bool status_named(PyObject* name, pyutil::Status* status) {
  using pyutil::Status;
  constexpr std::pair<const char*, Status> kNames[] = {
      {"ok", Status::kOk},
      {"python_error", Status::kPythonError},
      {"not_applicable", Status::kNotApplicable},
      {"cancelled", Status::kCancelled},
      {"no_memory", Status::kNoMemory},
  };
  const char* text = PyUnicode_AsUTF8(name);
  if (text == nullptr) return false;
  for (const auto& [known, value] : kNames) {
    if (std::strcmp(known, text) == 0) {
      *status = value;
      return true;
    }
  }
  PyErr_Format(PyExc_ValueError, "no status %s", text);
  return false;
}

// raise_status(name, cancelled_message): raises what pyutil::raise_status sets for
// the status named.
PyObject* raise_status(PyObject* module, PyObject* args, PyObject* kwargs) {
  return pyutil::parse_and_call(module, "pyutil_probe.raise_status", {"name", "cancelled_message"},
                                args, kwargs, [](PyObject* name, PyObject* message) -> PyObject* {
                                  pyutil::Status status = pyutil::Status::kOk;
                                  const char* text = PyUnicode_AsUTF8(message);
                                  if (text == nullptr || !status_named(name, &status))
                                    return nullptr;
                                  return pyutil::raise_status(status, text);
                                });
}

// failed(name) -> whether the status named counts as a failure.
PyObject* failed(PyObject*, PyObject* name) {
  pyutil::Status status = pyutil::Status::kOk;
  if (!status_named(name, &status)) return nullptr;
  return PyBool_FromLong(pyutil::failed(status));
}

PyMethodDef methods[] = {
    PYUTIL_FUNCTION("keep_error", keep_error, "/, error, cleanup",
                    "Raise error after a clean-up that may raise."),
    PYUTIL_FUNCTION("error_as_context", error_as_context, "/, error, cleanup",
                    "Raise the clean-up's error with error as its context."),
    PYUTIL_FUNCTION("call_with", call_with, "/, a, b, c",
                    "c(a, b), through the parse-and-call helper."),
    PYUTIL_FUNCTION("typed", typed, "first, /, *, count=3, label='x'",
                    "(first, count, label), parsed by type."),
    PYUTIL_FUNCTION("state_marker", state_marker, "/", "The object the module's state holds."),
    PYUTIL_FUNCTION("raise_status", raise_status, "/, name, cancelled_message",
                    "The exception for a status."),
    {"refs", refs, METH_O, "obj, after a round of Ref copies, moves and assignments."},
    {"failed", failed, METH_O, "Whether the status named is a failure."},
    {nullptr, nullptr, 0, nullptr},
};

int set_up(PyObject* module, ProbeState& state) {
  state.marker = PyList_New(0);  // a container, which the collector tracks
  if (state.marker == nullptr) return -1;
  return PyModule_AddFunctions(module, methods);
}

}  // namespace

PyMODINIT_FUNC PyInit_pyutil_probe() { return frame.init(); }
