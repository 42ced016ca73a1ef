#include "engine/engine.h"

namespace tessaly {

PyObject* simulate(PyObject*, PyObject*, PyObject*, PyObject*, PyObject*) {
  PyErr_SetString(PyExc_NotImplementedError, "Tessaly_Simulator");
  return nullptr;
}

}  // namespace tessaly
