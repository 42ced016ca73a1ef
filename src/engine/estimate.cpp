// Tessaly_Percentage (the share of 10000 simulated runs that reach the goal)
// and Tessaly_Optimal_Base_Unit (the host's candidate base unit with the best
// such estimate).

#include "engine/engine.h"
#include "engine/module_state.h"
#include "engine/pyarith.h"
#include "engine/simulation.h"

#include "pyutil/calls.h"
#include "pyutil/traceback.h"

#include <initializer_list>

namespace tessaly {

namespace {

using pyutil::Ref;
using pyutil::steal;

constexpr int kRepetition = 10000;

int print_line(PyObject* module, const char* text) {
  Ref line = pyutil::text(text);
  return line ? pyutil::print_line(module, line.ptr()) : -1;
}

// The module's current `Tessaly_Simulator`, by the name interned at set-up:
// the lookup runs up to 10000 times per estimate.
Ref bound_simulator(PyObject* module, const EngineState& state) {
  return pyutil::global(module, state.simulator_name);
}

// `Tessaly_Simulator(...) == "yes"` for a simulator the caller rebound.
int call_rebound(PyObject* simulator, PyObject* const* arguments) {
  Ref outcome = steal(PyObject_Vectorcall(simulator, arguments, 4, nullptr));
  if (!outcome) return -1;
  Ref yes = steal(PyUnicode_FromString("yes"));
  if (!yes) return -1;
  return pyarith::compare(outcome.ptr(), yes.ptr(), Py_EQ);
}

// 10000 runs of whatever the module's `Tessaly_Simulator` is; while it is the
// engine's own function, `play_run(stream)` plays each run here, as the call
// would.  The name is looked up for each run as the Python loop would, except
// where nothing could have rebound it since the last run: a run of the fast
// path that ran no Python code (no pause, no spin drawn through Python).
template <class PlayRun>
PyObject* repeat_runs(PyObject* module, PyObject* const* arguments, RandomStream& stream,
                      bool runs_python_code, PlayRun play_run) {
  EngineState* state = engine_state(module);
  if (state == nullptr) return nullptr;
  Ref simulator;
  bool own = false;
  bool stale = true;
  unsigned long python_ran = 0;
  long result = 0;
  for (int i = 0; i < kRepetition; ++i) {
    if (stale || stream.python_ran() != python_ran) {
      simulator = bound_simulator(module, *state);
      if (!simulator) {
        stream.park_keeping_error();
        return nullptr;
      }
      own = simulator.ptr() == state->own_simulator;
      python_ran = stream.python_ran();
    }
    int yes = 0;
    if (own) {
      yes = play_run(stream);
      // The run stands for a call of Tessaly_Simulator: its errors name it.
      if (yes < 0) pyutil::add_traceback_entry(module, "Tessaly.Tessaly_Simulator");
      stale = runs_python_code;
    } else {
      yes = stream.park();  // the rebound object may draw itself
      if (yes == 0) yes = call_rebound(simulator.ptr(), arguments);
      stale = true;
    }
    if (yes < 0) {
      stream.park_keeping_error();
      return nullptr;
    }
    result += yes;
  }
  if (stream.park() < 0) return nullptr;
  // result * 100 / repetition: true division of two ints.
  return PyFloat_FromDouble(static_cast<double>(result * 100) / kRepetition);
}

// The estimate without its printed line.
PyObject* estimate(PyObject* module, PyObject* base_unit, PyObject* initial_balance, PyObject* goal,
                   PyObject* max_loss) {
  PyObject* const arguments[] = {base_unit, initial_balance, goal, max_loss};
  FastRun fast;
  if (!prepare_fast_run(base_unit, initial_balance, goal, max_loss, &fast)) {
    RandomStream stream(module, generic_between(base_unit, initial_balance, goal, max_loss));
    return repeat_runs(module, arguments, stream, true, [&](RandomStream& spins) {
      return generic_run(base_unit, initial_balance, goal, max_loss, spins);
    });
  }
  RandomStream stream(module, RandomStream::Between::kNoPython);
  FastRuns runs(fast);
  return runs.with_run_loop(
      [&](auto play_run) { return repeat_runs(module, arguments, stream, false, play_run); });
}

// `base_unit <= goal and base_unit <= initial_balance and base_unit <= max_loss`
int is_rated(PyObject* base_unit, PyObject* initial_balance, PyObject* goal, PyObject* max_loss) {
  for (PyObject* limit : {goal, initial_balance, max_loss}) {
    int within = pyarith::compare(base_unit, limit, Py_LE);
    if (within != 1) return within;
  }
  return 1;
}

}  // namespace

PyObject* percentage(PyObject* module, PyObject* base_unit, PyObject* initial_balance,
                     PyObject* goal, PyObject* max_loss) {
  if (print_line(module, "Please wait while calculating the probability ...") < 0) return nullptr;
  return estimate(module, base_unit, initial_balance, goal, max_loss);
}

PyObject* optimal_base_unit(PyObject* module, PyObject* casino, PyObject* table, PyObject* currency,
                            PyObject* initial_balance, PyObject* goal, PyObject* max_loss) {
  if (print_line(module, "Please wait while calculating the optimal base unit ...") < 0)
    return nullptr;
  Ref percentages = steal(PyList_New(0));
  if (!percentages) return nullptr;
  Ref base_units =
      pyutil::call_global_attr(module, "Rotavio", "get_base_units", {casino, table, currency});
  if (!base_units) return nullptr;
  Ref candidates = steal(PyObject_GetIter(base_units.ptr()));
  if (!candidates) return nullptr;
  while (Ref base_unit = steal(PyIter_Next(candidates.ptr()))) {
    int rated = is_rated(base_unit.ptr(), initial_balance, goal, max_loss);
    if (rated < 0) return nullptr;
    Ref rating = rated ? steal(estimate(module, base_unit.ptr(), initial_balance, goal, max_loss))
                       : steal(PyFloat_FromDouble(0.0));
    if (!rating || PyList_Append(percentages.ptr(), rating.ptr()) < 0) return nullptr;
  }
  if (PyErr_Occurred()) return nullptr;
  // max(percentages) and percentages.index(max_percentage), as Python has them
  // (an empty list gives max()'s own ValueError).
  Ref max_function = pyutil::builtin(module, "max");
  if (!max_function) return nullptr;
  Ref max_percentage = steal(PyObject_CallOneArg(max_function.ptr(), percentages.ptr()));
  if (!max_percentage) return nullptr;
  Ref index = steal(PyObject_CallMethod(percentages.ptr(), "index", "O", max_percentage.ptr()));
  if (!index) return nullptr;
  Ref best = steal(PyObject_GetItem(base_units.ptr(), index.ptr()));
  if (!best) return nullptr;
  return PyTuple_Pack(2, best.ptr(), max_percentage.ptr());
}

}  // namespace tessaly
