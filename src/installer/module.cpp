// The Add_strategy_Tessaly module (being built): import-time patch of the
// host's page and script.
#include "pyutil/module_frame.h"

namespace {

pyutil::SingletonModule the_module;

int set_up(PyObject*) { return 0; }

PyObject* create(PyObject* spec, PyModuleDef*) { return the_module.create(spec); }
int exec(PyObject* module) { return the_module.exec(module, set_up); }

PyModuleDef_Slot slots[] = {
    {Py_mod_create, (void*)create},
    {Py_mod_exec, (void*)exec},
    {Py_mod_multiple_interpreters, Py_MOD_PER_INTERPRETER_GIL_SUPPORTED},
    {0, nullptr},
};

PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT, "Add_strategy_Tessaly", nullptr, 0, nullptr, slots,
    nullptr, nullptr, nullptr,
};

}  // namespace

PyMODINIT_FUNC PyInit_Add_strategy_Tessaly(void) { return PyModuleDef_Init(&module_def); }
