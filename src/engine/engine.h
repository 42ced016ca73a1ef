// The engine's operations, one file per concept.  Each takes the module (for
// name lookups at the moment of use) and the already parsed arguments as
// borrowed references, and returns a new reference or null with an exception
// set.  Argument parsing and traceback entries live in module.cpp.
#pragma once

#include "pyutil/ref.h"

namespace tessaly {

// form_data.cpp
PyObject* read_data_from_file(PyObject* module, PyObject* file_path);
PyObject* process_data(PyObject* module, PyObject* data);

// live_run.cpp
struct StrategyArgs {
  PyObject* casino;
  PyObject* table;
  PyObject* currency;
  PyObject* base_unit;
  PyObject* initial_balance;
  PyObject* goal;
  PyObject* max_loss;
  PyObject* number;
  PyObject* to_addr;
  PyObject* version;
  PyObject* liveStats;
};
PyObject* strategy(PyObject* module, const StrategyArgs& args);

// simulator.cpp
PyObject* simulate(PyObject* module, PyObject* base_unit, PyObject* initial_balance, PyObject* goal,
                   PyObject* max_loss);

// estimate.cpp
PyObject* percentage(PyObject* module, PyObject* base_unit, PyObject* initial_balance,
                     PyObject* goal, PyObject* max_loss);
PyObject* optimal_base_unit(PyObject* module, PyObject* casino, PyObject* table, PyObject* currency,
                            PyObject* initial_balance, PyObject* goal, PyObject* max_loss);

// random_stream.cpp: called once when the module is set up, after `random`
// is bound, to remember in the module's state what the interpreter's own
// generator looks like.
struct EngineState;
int capture_random(EngineState& state, PyObject* random_module);

}  // namespace tessaly
