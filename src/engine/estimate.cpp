#include "engine/engine.h"

namespace tessaly {

PyObject* percentage(PyObject*, PyObject*, PyObject*, PyObject*, PyObject*) {
  PyErr_SetString(PyExc_NotImplementedError, "Tessaly_Percentage");
  return nullptr;
}

PyObject* optimal_base_unit(PyObject*, PyObject*, PyObject*, PyObject*, PyObject*, PyObject*,
                            PyObject*) {
  PyErr_SetString(PyExc_NotImplementedError, "Tessaly_Optimal_Base_Unit");
  return nullptr;
}

}  // namespace tessaly
