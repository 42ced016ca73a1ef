// Module life cycle shared by both extension modules.
//
// Each module is created once per process: a later import, also after the
// module was removed from sys.modules, hands back the same object and does not
// run the module's set-up again.  The module may live in one interpreter only,
// since the cached object and the native state belong to it.
#pragma once

#include "pyutil/ref.h"
#include <atomic>
#include <cstdint>

namespace pyutil {

inline constexpr const char* kInterpreterChangeMessage =
    "Interpreter change detected - this module can only be loaded into one "
    "interpreter per process.";

// One per module: the process-wide identity of that module.
class SingletonModule {
 public:
  // Create slot: refuse a second interpreter, otherwise the cached module or a
  // fresh one.  Runs possibly under another interpreter's GIL, so before the
  // interpreter check it touches nothing but the write-once atomic id.
  PyObject* create(PyObject* spec) {
    int64_t id = PyInterpreterState_GetID(PyInterpreterState_Get());
    if (id < 0) return nullptr;
    int64_t expected = -1;
    if (!owner_id_.compare_exchange_strong(expected, id) && expected != id) {
      PyErr_SetString(PyExc_ImportError, kInterpreterChangeMessage);
      return nullptr;
    }
    if (module_ != nullptr) return Py_NewRef(module_);
    Ref name = steal(PyObject_GetAttrString(spec, "name"));
    if (!name) return nullptr;
    // The lookup may have run Python code that imported the module already.
    if (module_ != nullptr) return Py_NewRef(module_);
    PyObject* module = PyModule_NewObject(name.ptr());
    if (module == nullptr) return nullptr;
    module_ = Py_NewRef(module);  // kept for the life of the process
    return module;
  }

  // Exec slot: runs `setup` once on the cached module.  A set-up that failed
  // leaves nothing cached, so the next import starts on a fresh module.  An
  // import of this module from inside its own set-up (a host module that
  // imports it back after removing it from sys.modules) gets the module as
  // far as it is set up, as a circular import of Python code would.
  template <typename Setup>
  int exec(PyObject* module, Setup&& setup) {
    if (module == module_ && stage_ != Stage::fresh) return 0;
    stage_ = Stage::setting_up;
    if (setup(module) < 0) {
      if (module == module_) Py_CLEAR(module_);
      stage_ = Stage::fresh;
      return -1;
    }
    stage_ = Stage::done;
    return 0;
  }

 private:
  enum class Stage { fresh, setting_up, done };

  // Written once by the first interpreter that loads the module; the only
  // member another interpreter (possibly under its own GIL) ever touches.
  std::atomic<int64_t> owner_id_{-1};
  // Only touched under the owning interpreter's GIL.
  PyObject* module_ = nullptr;
  Stage stage_ = Stage::fresh;
};

// Imports `name` and binds it as attribute `as` of `module`.
inline int bind_import(PyObject* module, const char* name, const char* as) {
  Ref imported = steal(PyImport_ImportModule(name));
  if (!imported) return -1;
  return PyModule_AddObjectRef(module, as, imported.ptr());
}

}  // namespace pyutil
