// Tessaly_Simulator: one simulated run, "yes" when it reached the goal, on
// the fast path (fast_run.cpp) or the generic one (generic_run.cpp).

#include "engine/engine.h"
#include "engine/module_state.h"
#include "engine/simulation.h"

namespace tessaly {

namespace {

// A single run draws its first spins through Python (most runs end within
// them); only a long run takes the generator's state up.
constexpr int kPythonSpinsOfSingleRun = 64;

}  // namespace

PyObject* simulate(PyObject* module, PyObject* base_unit, PyObject* initial_balance, PyObject* goal,
                   PyObject* max_loss) {
  FastRun fast;
  bool is_fast = prepare_fast_run(base_unit, initial_balance, goal, max_loss, &fast);
  RandomStream stream(module,
                      is_fast ? RandomStream::Between::kNoPython
                              : generic_between(base_unit, initial_balance, goal, max_loss),
                      kPythonSpinsOfSingleRun);
  int yes = 0;
  if (is_fast) {
    FastRuns runs(fast);
    yes = runs.with_run_loop([&stream](auto play) { return play(stream); });
  } else {
    yes = generic_run(base_unit, initial_balance, goal, max_loss, stream);
  }
  if (yes < 0) {
    stream.park_keeping_error();
    return nullptr;
  }
  if (stream.park() < 0) return nullptr;
  // The two answers made once, as a Python function's constants are.
  EngineState* state = engine_state(module);
  if (state == nullptr) return nullptr;
  return Py_NewRef(state->answers[yes == 1 ? 1 : 0]);
}

}  // namespace tessaly
