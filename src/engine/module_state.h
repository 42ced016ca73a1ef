// The engine's native cache, one per module (pyutil::ModuleFrame): names
// interned once, the answers of Tessaly_Simulator, the engine's own
// simulator function and what the interpreter's own generator looked like at
// set-up.  None of it is visible from Python: the namespace holds only the
// bindings made at import.
#pragma once

#include "pyutil/ref.h"

namespace tessaly {

// What the interpreter's own generator looked like when the module was set
// up (random_stream.cpp).  `known` is false when it was not recognised: the
// spins then always go through `random.randint`.
struct OwnGenerator {
  bool known = false;
  // The state words can be read and written in the object itself
  // (generator_state.h), not only through getstate() and setstate().
  bool layout_in_place = false;
  PyObject* module = nullptr;    // the standard module `random`
  PyObject* randint = nullptr;   // random.randint, a bound method of...
  PyObject* instance = nullptr;  // ...random._inst
  PyObject* cls = nullptr;       // random.Random
  PyObject* getstate = nullptr;  // _random.Random.getstate: the raw state
  PyObject* setstate = nullptr;  // _random.Random.setstate
  // Random.randint, .randrange, ._randbelow, .getrandbits: the chain that
  // randint(0, 36) runs through, and their names.
  static constexpr const char* kChain[4] = {"randint", "randrange", "_randbelow", "getrandbits"};
  PyObject* chain_names[4] = {};
  PyObject* chain[4] = {};
};

struct EngineState {
  // Names looked up at every spin or every run, interned as the compiler
  // interns a function's global names.
  PyObject* random_name = nullptr;     // "random"
  PyObject* randint_name = nullptr;    // "randint"
  PyObject* dict_name = nullptr;       // "__dict__"
  PyObject* simulator_name = nullptr;  // "Tessaly_Simulator"
  // The two answers of Tessaly_Simulator, made once as a Python function's
  // constants are: {"no", "yes"}.
  PyObject* answers[2] = {};
  // The engine's own Tessaly_Simulator function object (the caller may rebind
  // the name to something else).
  PyObject* own_simulator = nullptr;
  OwnGenerator generator;

  template <typename F>
  void for_each_ref(F&& f) {
    for (PyObject** ref :
         {&random_name, &randint_name, &dict_name, &simulator_name, &answers[0], &answers[1],
          &own_simulator, &generator.module, &generator.randint, &generator.instance,
          &generator.cls, &generator.getstate, &generator.setstate})
      f(*ref);
    for (PyObject*& ref : generator.chain_names) f(ref);
    for (PyObject*& ref : generator.chain) f(ref);
  }
};

// module.cpp: the state of the engine module `module`, or null with
// SystemError set once the interpreter has cleared it.
EngineState* engine_state(PyObject* module);

}  // namespace tessaly
