// The Tessaly module: import-time bindings and the six exported functions.
//
// Every exported function parses its arguments with CPython's own parser,
// holds them for the call, hands them to the operation in its own file, and
// adds a traceback entry "Tessaly.<function>" to any error that passes through
// (pyutil/arguments.h).  The module's frame (pyutil/module_frame.h) loads it
// once per process and keeps its native cache (engine/module_state.h).

#include "engine/engine.h"
#include "engine/module_state.h"
#include "engine/pyarith.h"
#include "pyutil/arguments.h"
#include "pyutil/module_frame.h"
#include "pyutil/names.h"

#include <utility>

namespace {

using pyutil::parse_and_call;

// The settings of one simulated run, as the simulator and the estimate take them.
constexpr const char* kRunSettings[] = {"base_unit", "initial_balance", "goal", "max_loss"};

// Declared ahead of its body because the frame object below takes its address, while the body
// needs the function table, which comes later still.
int set_up(PyObject* module, tessaly::EngineState& state);

// Loaded once per process; the create slot refuses a second interpreter with
// the engine's own message, which a "not supported" answer here would hide.
pyutil::ModuleFrame<tessaly::EngineState> frame("Tessaly", nullptr,
                                                pyutil::Loading::kOncePerProcess, set_up,
                                                Py_MOD_PER_INTERPRETER_GIL_SUPPORTED);

// ---------------------------------------------------------------- functions

PyObject* read_data_from_file(PyObject* module, PyObject* args, PyObject* kwargs) {
  // The name list and the lambda's parameters must agree in number: one name here, one object
  // handed over. The call inside is qualified with tessaly:: because the unqualified name would
  // find this three-argument wrapper instead of the engine's operation.
  return parse_and_call(
      module, "Tessaly.read_data_from_file", {"file_path"}, args, kwargs,
      [module](PyObject* file_path) { return tessaly::read_data_from_file(module, file_path); });
}

PyObject* process_data(PyObject* module, PyObject* args, PyObject* kwargs) {
  return parse_and_call(module, "Tessaly.process_data", {"data"}, args, kwargs,
                        [module](PyObject* data) { return tessaly::process_data(module, data); });
}

// The eleven names are given in the order in which the values reach StrategyArgs.
PyObject* Tessaly_Strategy(PyObject* module, PyObject* args, PyObject* kwargs) {
  return parse_and_call(module, "Tessaly.Tessaly_Strategy",
                        {"casino", "table", "currency", "base_unit", "initial_balance", "goal",
                         "max_loss", "number", "to_addr", "version", "liveStats"},
                        args, kwargs, [module](auto*... fields) {
                          // The braces fill StrategyArgs by position, and the values are all
                          // object pointers, so swapping two names in the list above would still
                          // compile and silently exchange, say, goal and max_loss. The temporary
                          // lives until strategy() returns, which RunState relies on: it keeps
                          // only a reference to these arguments.
                          return tessaly::strategy(module, tessaly::StrategyArgs{fields...});
                        });
}

// Shares kRunSettings with Tessaly_Percentage, so reordering or extending that array changes the
// positional arguments of both simulate() and percentage().
PyObject* Tessaly_Simulator(PyObject* module, PyObject* args, PyObject* kwargs) {
  return parse_and_call(
      module, "Tessaly.Tessaly_Simulator", kRunSettings, args, kwargs,
      [module](auto*... settings) { return tessaly::simulate(module, settings...); });
}

PyObject* Tessaly_Percentage(PyObject* module, PyObject* args, PyObject* kwargs) {
  return parse_and_call(
      module, "Tessaly.Tessaly_Percentage", kRunSettings, args, kwargs,
      [module](auto*... settings) { return tessaly::percentage(module, settings...); });
}

// Takes no base_unit, since that is what it returns; the remaining settings go to the engine in
// the order listed here.
PyObject* Tessaly_Optimal_Base_Unit(PyObject* module, PyObject* args, PyObject* kwargs) {
  return parse_and_call(
      module, "Tessaly.Tessaly_Optimal_Base_Unit",
      {"casino", "table", "currency", "initial_balance", "goal", "max_loss"}, args, kwargs,
      [module](auto*... settings) { return tessaly::optimal_base_unit(module, settings...); });
}

// The text before "--" is the signature that inspect.signature reports.
PyMethodDef functions[] = {
    PYUTIL_FUNCTION("read_data_from_file", read_data_from_file, "/, file_path",
                    "Parse the form data file at file_path; None when it is empty."),
    PYUTIL_FUNCTION("process_data", process_data, "/, data",
                    "The split-list text stored under \"Tessaly\" in data, or None."),
    PYUTIL_FUNCTION("Tessaly_Strategy", Tessaly_Strategy,
                    "/, casino, table, currency, base_unit, initial_balance, goal, max_loss, "
                    "number, to_addr, version, liveStats",
                    "Play the split progression live on the host's table until the goal,\n"
                    "the loss limit or the table limit stops it; then store and mail the\n"
                    "run's records."),
    PYUTIL_FUNCTION("Tessaly_Simulator", Tessaly_Simulator,
                    "/, base_unit, initial_balance, goal, max_loss",
                    "Play one simulated run on a random wheel; \"yes\" when it reached the\n"
                    "goal, \"no\" when the loss limit stopped it."),
    PYUTIL_FUNCTION("Tessaly_Percentage", Tessaly_Percentage,
                    "/, base_unit, initial_balance, goal, max_loss",
                    "Percentage of 10000 simulated runs that reach the goal."),
    PYUTIL_FUNCTION("Tessaly_Optimal_Base_Unit", Tessaly_Optimal_Base_Unit,
                    "/, casino, table, currency, initial_balance, goal, max_loss",
                    "The table's candidate base unit with the best estimate, and that\n"
                    "estimate, as a pair."),
    {nullptr, nullptr, 0, nullptr},
};

// ------------------------------------------------------------- module set-up

int bind_datetime_class(PyObject* module) {
  // Bound by hand because the module's global "datetime" has to be the class datetime.datetime,
  // not the module of the same name.
  pyutil::Ref datetime_module = pyutil::steal(PyImport_ImportModule("datetime"));
  if (!datetime_module) return -1;
  pyutil::Ref cls = pyutil::steal(PyObject_GetAttrString(datetime_module.ptr(), "datetime"));
  if (!cls) return -1;
  // PyModule_AddObjectRef takes a reference of its own, so cls may still release its one on
  // return, whether or not the call succeeded.
  return PyModule_AddObjectRef(module, "datetime", cls.ptr());
}

// The names and answers of the state, made before anything is bound.
int intern_state(tessaly::EngineState& state) {
  // The answers are placed so that a 0 or 1 outcome can serve as the index: answers[0] is "no" and
  // answers[1] is "yes".
  const std::pair<PyObject**, const char*> texts[] = {
      {&state.random_name, "random"}, {&state.randint_name, "randint"},
      {&state.dict_name, "__dict__"}, {&state.simulator_name, "Tessaly_Simulator"},
      {&state.answers[0], "no"},      {&state.answers[1], "yes"},
  };
  // Each new reference is written straight into the state. If a later string fails, the earlier
  // ones stay in their slots, where EngineState::for_each_ref reaches them, and the untouched
  // slots are still null.
  for (const auto& [slot, text] : texts) {
    *slot = PyUnicode_InternFromString(text);
    if (*slot == nullptr) return -1;
  }
  return 0;
}

// Runs the import-time steps in a fixed order and stops at the first failure, returning -1 with
// the Python exception set. The names come first because later steps look things up by them, then
// the imports, then the functions, and last the captures that read what was bound.
int set_up(PyObject* module, tessaly::EngineState& state) {
  using pyutil::bind_import;
  if (intern_state(state) < 0) return -1;
  // The bound names are a contract with the operations: live_run.cpp looks up "Rotavio", "time"
  // and "Pulse_Chart" in this module by exactly these strings whenever it needs them.
  if (bind_import(module, "Rotavio", "Rotavio") < 0) return -1;
  if (bind_import(module, "time", "time") < 0) return -1;
  if (bind_import(module, "random", "random") < 0) return -1;
  if (bind_import(module, "os", "os") < 0) return -1;
  if (bind_import(module, "json", "json") < 0) return -1;
  if (bind_datetime_class(module) < 0) return -1;
  if (bind_import(module, "ast", "ast") < 0) return -1;
  if (bind_import(module, "Pulse_Chart", "Pulse_Chart") < 0) return -1;
  // Must come before the lookup below, which finds Tessaly_Simulator in the module's dictionary
  // only once the table has been added.
  if (PyModule_AddFunctions(module, functions) < 0) return -1;
  // Gives a borrowed reference, or null in two cases: the lookup failed with an exception set, or
  // the key is absent with none set. The second case needs an error of its own, as returning -1
  // without an exception would break the C API's rules.
  PyObject* simulator = PyDict_GetItemWithError(PyModule_GetDict(module), state.simulator_name);
  if (simulator == nullptr) {
    if (!PyErr_Occurred())
      PyErr_SetString(PyExc_SystemError, "Tessaly_Simulator missing after set-up");
    return -1;
  }
  // The state needs its own reference, because the dictionary's goes away if a caller rebinds or
  // deletes the name.
  state.own_simulator = Py_NewRef(simulator);
  if (PyModule_SetDocString(module, "Tessaly split-bet strategy engine.") < 0) return -1;
  tessaly::pyarith::capture_builtin_round();
  // Reads the binding made by the import of "random" above through the interned name, so both
  // steps must already have run.
  pyutil::Ref random_module = pyutil::global(module, state.random_name);
  if (!random_module) return -1;
  return tessaly::capture_random(state, random_module.ptr());
}

}  // namespace

// The frame is local to this file, so code elsewhere in the engine gets at the state through this
// function.
tessaly::EngineState* tessaly::engine_state(PyObject* module) { return frame.state(module); }

// CPython's importer looks for PyInit_ followed by the module's name, so this symbol has to change
// together with the name "Tessaly".
PyMODINIT_FUNC PyInit_Tessaly(void) { return frame.init(); }
