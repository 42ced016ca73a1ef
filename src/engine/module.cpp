// The Tessaly module: import-time bindings and the six exported functions.
//
// Every exported function parses its arguments with CPython's own parser,
// holds them for the call, hands them to the operation in its own file, and
// adds a traceback entry "Tessaly.<function>" to any error that passes through
// (pyutil/arguments.h).

#include "engine/engine.h"
#include "engine/pyarith.h"
#include "pyutil/arguments.h"
#include "pyutil/module_frame.h"
#include "pyutil/names.h"

namespace {

using pyutil::parse_and_call;

// The settings of one simulated run, as the simulator and the estimate take them.
constexpr const char* kRunSettings[] = {"base_unit", "initial_balance", "goal", "max_loss"};

// create() and exec() both go through this one object, so the two module slots work on the same
// state.
pyutil::SingletonModule the_module;

// The engine's own Tessaly_Simulator function object, kept from set-up on.
PyObject* own_simulator = nullptr;

// ---------------------------------------------------------------- functions

PyObject* read_data_from_file(PyObject* module, PyObject* args, PyObject* kwargs) {
  return parse_and_call(
      module, "Tessaly.read_data_from_file", {"file_path"}, args, kwargs,
      [module](PyObject* file_path) { return tessaly::read_data_from_file(module, file_path); });
}

PyObject* process_data(PyObject* module, PyObject* args, PyObject* kwargs) {
  // The one name in the list gives the lambda its one parameter. A null result means an exception
  // is set, as for every CPython function.
  return parse_and_call(module, "Tessaly.process_data", {"data"}, args, kwargs,
                        [module](PyObject* data) { return tessaly::process_data(module, data); });
}

PyObject* Tessaly_Strategy(PyObject* module, PyObject* args, PyObject* kwargs) {
  return parse_and_call(module, "Tessaly.Tessaly_Strategy",
                        {"casino", "table", "currency", "base_unit", "initial_balance", "goal",
                         "max_loss", "number", "to_addr", "version", "liveStats"},
                        args, kwargs, [module](auto*... fields) {
                          // The pack fills StrategyArgs by position, in the order of the names
                          // above: casino first, liveStats last. Adding or moving a name means
                          // changing the struct's fields in step, since nothing here matches them
                          // by name.
                          return tessaly::strategy(module, tessaly::StrategyArgs{fields...});
                        });
}

PyObject* Tessaly_Simulator(PyObject* module, PyObject* args, PyObject* kwargs) {
  // Settings reach simulate() in the order of kRunSettings: base_unit, initial_balance, goal,
  // max_loss. Reordering that array would change both the positional signature and what each
  // parameter receives.
  return parse_and_call(
      module, "Tessaly.Tessaly_Simulator", kRunSettings, args, kwargs,
      [module](auto*... settings) { return tessaly::simulate(module, settings...); });
}

PyObject* Tessaly_Percentage(PyObject* module, PyObject* args, PyObject* kwargs) {
  // Shares kRunSettings with Tessaly_Simulator, so both accept the same keywords and the same
  // positional order.
  return parse_and_call(
      module, "Tessaly.Tessaly_Percentage", kRunSettings, args, kwargs,
      [module](auto*... settings) { return tessaly::percentage(module, settings...); });
}

PyObject* Tessaly_Optimal_Base_Unit(PyObject* module, PyObject* args, PyObject* kwargs) {
  // Takes no base_unit, because that is the value being searched for; hence its own list of names
  // instead of kRunSettings.
  return parse_and_call(
      module, "Tessaly.Tessaly_Optimal_Base_Unit",
      {"casino", "table", "currency", "initial_balance", "goal", "max_loss"}, args, kwargs,
      [module](auto*... settings) { return tessaly::optimal_base_unit(module, settings...); });
}

// Through void(*)(), so that compilers accept the cast between function
// types with different parameters (the interpreter calls it as taking kwargs).
#define TESSALY_FUNCTION(name, doc)                                          \
  {#name, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(name)), \
   METH_VARARGS | METH_KEYWORDS, doc}

// The text before "--" is the signature that inspect.signature reports.
PyMethodDef functions[] = {
    TESSALY_FUNCTION(read_data_from_file,
                     "read_data_from_file($module, /, file_path)\n--\n\n"
                     "Parse the form data file at file_path; None when it is empty."),
    TESSALY_FUNCTION(process_data,
                     "process_data($module, /, data)\n--\n\n"
                     "The split-list text stored under \"Tessaly\" in data, or None."),
    TESSALY_FUNCTION(Tessaly_Strategy,
                     "Tessaly_Strategy($module, /, casino, table, currency, base_unit, "
                     "initial_balance, goal, max_loss, number, to_addr, version, liveStats)"
                     "\n--\n\n"
                     "Play the split progression live on the host's table until the goal,\n"
                     "the loss limit or the table limit stops it; then store and mail the\n"
                     "run's records."),
    TESSALY_FUNCTION(Tessaly_Simulator,
                     "Tessaly_Simulator($module, /, base_unit, initial_balance, goal, "
                     "max_loss)\n--\n\n"
                     "Play one simulated run on a random wheel; \"yes\" when it reached the\n"
                     "goal, \"no\" when the loss limit stopped it."),
    TESSALY_FUNCTION(Tessaly_Percentage,
                     "Tessaly_Percentage($module, /, base_unit, initial_balance, goal, "
                     "max_loss)\n--\n\n"
                     "Percentage of 10000 simulated runs that reach the goal."),
    TESSALY_FUNCTION(Tessaly_Optimal_Base_Unit,
                     "Tessaly_Optimal_Base_Unit($module, /, casino, table, currency, "
                     "initial_balance, goal, max_loss)\n--\n\n"
                     "The table's candidate base unit with the best estimate, and that\n"
                     "estimate, as a pair."),
    {nullptr, nullptr, 0, nullptr},
};

#undef TESSALY_FUNCTION

// ------------------------------------------------------------- module set-up

int bind_datetime_class(PyObject* module) {
  // Has the effect of "from datetime import datetime": the module's name "datetime" ends up bound
  // to the class, not to the standard module that contains it.
  pyutil::Ref datetime_module = pyutil::steal(PyImport_ImportModule("datetime"));
  if (!datetime_module) return -1;
  pyutil::Ref cls = pyutil::steal(PyObject_GetAttrString(datetime_module.ptr(), "datetime"));
  if (!cls) return -1;
  // PyModule_AddObjectRef takes a reference of its own, so cls can release its one on return
  // whether or not the call succeeds.
  return PyModule_AddObjectRef(module, "datetime", cls.ptr());
}

// Returns 0, or -1 with an exception set. The first step to fail ends the set-up, and names bound
// before it are not removed here.
int set_up(PyObject* module) {
  using pyutil::bind_import;
  if (bind_import(module, "Rotavio", "Rotavio") < 0) return -1;
  if (bind_import(module, "time", "time") < 0) return -1;
  if (bind_import(module, "random", "random") < 0) return -1;
  if (bind_import(module, "os", "os") < 0) return -1;
  if (bind_import(module, "json", "json") < 0) return -1;
  if (bind_datetime_class(module) < 0) return -1;
  if (bind_import(module, "ast", "ast") < 0) return -1;
  if (bind_import(module, "Pulse_Chart", "Pulse_Chart") < 0) return -1;
  // Makes this module the self of each function object, which is how the functions above receive
  // their module argument.
  if (PyModule_AddFunctions(module, functions) < 0) return -1;
  // The result is borrowed, and a missing key gives null without an exception. The error is
  // therefore set by hand below, since returning -1 with none set would itself be an error.
  PyObject* simulator = PyDict_GetItemString(PyModule_GetDict(module), "Tessaly_Simulator");
  if (simulator == nullptr) {
    PyErr_SetString(PyExc_SystemError, "Tessaly_Simulator missing after set-up");
    return -1;
  }
  // Takes a strong reference and drops any earlier one. Holding it keeps the object's address from
  // being reused, so the pointer comparison in is_own_simulator() stays valid even after a host
  // rebinds the module's name.
  Py_XSETREF(own_simulator, Py_NewRef(simulator));
  if (PyModule_SetDocString(module, "Tessaly split-bet strategy engine.") < 0) return -1;
  // Cannot fail the set-up: when builtins.round is not the interpreter's C function, nothing is
  // recorded and round2() calls whatever is bound there.
  tessaly::pyarith::capture_builtin_round();
  // Depends on the "random" binding made above, so it has to follow that import.
  pyutil::Ref random_module = pyutil::global(module, "random");
  if (!random_module) return -1;
  // Records the identity of random.randint and its helpers as they are now. If a host later
  // replaces random.randint, the pointers differ and spins are drawn by calling the replacement. A
  // generator that is not recognised still gives 0, so the import succeeds.
  return tessaly::capture_random(random_module.ptr());
}

// Runs before exec() and yields the module object that exec() then receives.
PyObject* create(PyObject* spec, PyModuleDef*) { return the_module.create(spec); }

int exec(PyObject* module) { return the_module.exec(module, set_up); }

// The entry with slot 0 ends the table.
PyModuleDef_Slot slots[] = {
    {Py_mod_create, reinterpret_cast<void*>(create)},
    {Py_mod_exec, reinterpret_cast<void*>(exec)},
    {Py_mod_multiple_interpreters, Py_MOD_PER_INTERPRETER_GIL_SUPPORTED},
    {0, nullptr},
};

// No functions or doc here: they are added once by the exec slot, so that a
// re-import does not build new function objects and undo a caller's rebinding.
PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT, "Tessaly", nullptr, 0, nullptr, slots, nullptr, nullptr, nullptr,
};

}  // namespace

// Compares identity, so a wrapper around the simulator gives false. The null test matters before
// set-up, when own_simulator is itself null and would equal a null candidate.
bool tessaly::is_own_simulator(PyObject* candidate) {
  return candidate != nullptr && candidate == own_simulator;
}

// Returns the definition, not a finished module: under multi-phase initialisation the import
// machinery then runs the create and exec slots.
PyMODINIT_FUNC PyInit_Tessaly(void) { return PyModuleDef_Init(&module_def); }
