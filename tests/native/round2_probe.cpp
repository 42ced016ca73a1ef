// Test-only module: the engine's round(x, 2) over a buffer of doubles.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "engine/round2.h"

namespace {

// round2(buffer) -> bytes: each native double of `buffer` rounded as the
// engine rounds it.
PyObject* round2_all(PyObject*, PyObject* arg) {
  Py_buffer view;
  if (PyObject_GetBuffer(arg, &view, PyBUF_SIMPLE) < 0) return nullptr;
  Py_ssize_t count = view.len / static_cast<Py_ssize_t>(sizeof(double));
  PyObject* out = PyBytes_FromStringAndSize(nullptr, count * static_cast<Py_ssize_t>(sizeof(double)));
  if (out != nullptr) {
    const double* in = static_cast<const double*>(view.buf);
    double* rounded = reinterpret_cast<double*>(PyBytes_AS_STRING(out));
    for (Py_ssize_t i = 0; i < count; ++i) rounded[i] = tessaly::round2(in[i]);
  }
  PyBuffer_Release(&view);
  return out;
}

PyMethodDef methods[] = {
    {"round2", round2_all, METH_O, "Round every double of a buffer as the engine does."},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef module_def = {PyModuleDef_HEAD_INIT, "round2_probe", nullptr, -1, methods,
                          nullptr, nullptr, nullptr, nullptr};

}  // namespace

PyMODINIT_FUNC PyInit_round2_probe(void) { return PyModule_Create(&module_def); }
