// The run loops' part of the test probe (run_probe.cpp).
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

// Adds the run loops' functions to the probe module; -1 with an exception.
int add_run_probe(PyObject* module);
