// The frame of every extension module: its definition, its slots, its
// set-up and its native state.
//
// A module is one `ModuleFrame<State>`, a global of the module's file, whose
// `init()` is the body of PyInit_<name>.  The frame answers the interpreter's
// slots itself:
//
// - `Loading::kOncePerProcess` (the host-facing modules): the module object is
//   created once per process; a later import, also after the module was
//   removed from sys.modules, hands back the same object and does not run the
//   set-up again.  It may live in one interpreter only, since the cached
//   object and its state belong to that interpreter.
// - `Loading::kPerInterpreter` (the private helper modules): an ordinary
//   module, made anew by each import in each interpreter.
//
// `State` is the module's native cache: interned names, constants and
// objects recognised at set-up (never Python-visible state; the namespace
// holds only what the set-up binds).  The frame creates it in the exec slot
// before the set-up runs, shows its references to the garbage collector and
// drops them, with the state, when the interpreter clears or frees the module.  A state lists its
// references once, in `for_each_ref(f)`, which calls `f(PyObject*&)` on each;
// `NoState` is the empty one.
#pragma once

#include "pyutil/ref.h"
#include <atomic>
#include <cstdint>
#include <new>

namespace pyutil {

inline constexpr const char* kInterpreterChangeMessage =
    "Interpreter change detected - this module can only be loaded into one "
    "interpreter per process.";

enum class Loading { kOncePerProcess, kPerInterpreter };

struct NoState {
  template <typename F>
  void for_each_ref(F&&) {}
};

template <typename State>
class ModuleFrame {
 public:
  // Binds the module's attributes on first import; 0, or -1 with an
  // exception set.
  using SetUp = int (*)(PyObject* module, State& state);

  // `multiple_interpreters` is the slot's answer; the caller says on the
  // same line why it is the right one for the module.
  ModuleFrame(const char* name, const char* doc, Loading loading, SetUp set_up,
              void* multiple_interpreters) noexcept
      : loading_(loading), set_up_(set_up) {
    int i = 0;
    if (loading == Loading::kOncePerProcess)
      slots_[i++] = {Py_mod_create, reinterpret_cast<void*>(&ModuleFrame::create_slot)};
    slots_[i++] = {Py_mod_exec, reinterpret_cast<void*>(&ModuleFrame::exec_slot)};
    slots_[i++] = {Py_mod_multiple_interpreters, multiple_interpreters};
    slots_[i] = {0, nullptr};
    def_.m_name = name;
    def_.m_doc = doc;
    // A module made once per process keeps its state here, in the frame: the
    // interpreter would give the cached object a fresh, empty state block at
    // every re-import.  One made per interpreter keeps a pointer in its own
    // block.
    def_.m_size = loading == Loading::kOncePerProcess ? 0 : sizeof(State*);
    def_.m_slots = slots_;
    def_.m_traverse = &ModuleFrame::traverse_slot;
    def_.m_clear = &ModuleFrame::clear_slot;
    def_.m_free = &ModuleFrame::free_slot;
  }
  ModuleFrame(const ModuleFrame&) = delete;
  ModuleFrame& operator=(const ModuleFrame&) = delete;

  // The body of PyInit_<name>.  Functions are bound by the set-up, not
  // listed in the definition: a re-import then builds no new function
  // objects that would undo a caller's rebinding.
  PyObject* init() noexcept { return PyModuleDef_Init(&def_); }

  // The state of `module` (this frame's module), or null, with SystemError
  // set, once the interpreter has cleared it.
  State* state(PyObject* module) noexcept {
    State* state = state_of(module);
    if (state == nullptr && !PyErr_Occurred())
      PyErr_SetString(PyExc_SystemError, "the module's state is gone");
    return state;
  }

 private:
  enum class Stage { fresh, setting_up, done };

  static ModuleFrame& of(PyModuleDef* def) noexcept { return *reinterpret_cast<ModuleFrame*>(def); }
  static ModuleFrame& of(PyObject* module) noexcept { return of(PyModule_GetDef(module)); }

  State* state_of(PyObject* module) noexcept {
    if (loading_ == Loading::kOncePerProcess) return module == module_ ? state_ : nullptr;
    void* block = PyModule_GetState(module);
    return block != nullptr ? *static_cast<State**>(block) : nullptr;
  }

  void set_state(PyObject* module, State* state) noexcept {
    if (loading_ == Loading::kOncePerProcess) {
      state_ = state;
    } else if (void* block = PyModule_GetState(module)) {
      *static_cast<State**>(block) = state;
    }
  }

  // Create slot (once per process only): refuse a second interpreter,
  // otherwise the cached module or a fresh one.  Runs possibly under another
  // interpreter's GIL, so before the interpreter check it touches nothing but
  // the write-once atomic id.
  static PyObject* create_slot(PyObject* spec, PyModuleDef* def) {
    ModuleFrame& frame = of(def);
    int64_t id = PyInterpreterState_GetID(PyInterpreterState_Get());
    if (id < 0) return nullptr;
    int64_t expected = -1;
    if (!frame.owner_id_.compare_exchange_strong(expected, id) && expected != id) {
      PyErr_SetString(PyExc_ImportError, kInterpreterChangeMessage);
      return nullptr;
    }
    if (frame.module_ != nullptr) return Py_NewRef(frame.module_);
    Ref name = steal(PyObject_GetAttrString(spec, "name"));
    if (!name) return nullptr;
    // The lookup may have run Python code that imported the module already.
    if (frame.module_ != nullptr) return Py_NewRef(frame.module_);
    PyObject* module = PyModule_NewObject(name.ptr());
    if (module == nullptr) return nullptr;
    frame.module_ = Py_NewRef(module);  // kept for the life of the process
    return module;
  }

  // Exec slot: creates the state and runs the set-up, once per module
  // object.  A set-up that failed leaves nothing behind, so the next import
  // starts on a fresh module.  An import of the module from inside its own
  // set-up (a host module that imports it back after removing it from
  // sys.modules) gets the module as far as it is set up, as a circular
  // import of Python code would.
  static int exec_slot(PyObject* module) {
    ModuleFrame& frame = of(module);
    const bool cached = frame.loading_ == Loading::kOncePerProcess && module == frame.module_;
    if (cached && frame.stage_ != Stage::fresh) return 0;
    State* state = new (std::nothrow) State();
    if (state == nullptr) {
      PyErr_NoMemory();
      return -1;
    }
    frame.set_state(module, state);
    if (cached) frame.stage_ = Stage::setting_up;
    if (frame.set_up_(module, *state) < 0) {
      frame.drop_state(module);
      if (cached) {
        Py_CLEAR(frame.module_);
        frame.stage_ = Stage::fresh;
      }
      return -1;
    }
    if (cached) frame.stage_ = Stage::done;
    return 0;
  }

  static int traverse_slot(PyObject* module, visitproc visit, void* arg) {
    if (State* state = of(module).state_of(module)) {
      int stop = 0;
      state->for_each_ref([&](PyObject*& ref) {
        if (stop == 0 && ref != nullptr) stop = visit(ref, arg);
      });
      return stop;
    }
    return 0;
  }

  // The references go with the state itself: a call that comes after it
  // (from a finaliser, say) finds no state and fails with SystemError.
  static int clear_slot(PyObject* module) {
    of(module).drop_state(module);
    return 0;
  }

  static void free_slot(void* module) {
    PyObject* object = static_cast<PyObject*>(module);
    of(object).drop_state(object);
  }

  void drop_state(PyObject* module) {
    State* state = state_of(module);
    if (state == nullptr) return;
    set_state(module, nullptr);
    state->for_each_ref([](PyObject*& ref) { Py_CLEAR(ref); });
    delete state;
  }

  // First member: the interpreter hands the definition back to every slot,
  // and the frame is found from it.
  PyModuleDef def_ = {
      PyModuleDef_HEAD_INIT, nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr};
  PyModuleDef_Slot slots_[4] = {};
  Loading loading_;
  SetUp set_up_;
  // Written once by the first interpreter that loads a once-per-process
  // module; the only member another interpreter (possibly under its own GIL)
  // ever touches.
  std::atomic<int64_t> owner_id_{-1};
  // Only touched under the owning interpreter's GIL.
  PyObject* module_ = nullptr;
  Stage stage_ = Stage::fresh;
  State* state_ = nullptr;
};

// Imports `name` and binds it as attribute `as` of `module`.
inline int bind_import(PyObject* module, const char* name, const char* as) {
  Ref imported = steal(PyImport_ImportModule(name));
  if (!imported) return -1;
  return PyModule_AddObjectRef(module, as, imported.ptr());
}

}  // namespace pyutil
