#include "engine/engine.h"

namespace tessaly {

PyObject* read_data_from_file(PyObject*, PyObject*) {
  PyErr_SetString(PyExc_NotImplementedError, "read_data_from_file");
  return nullptr;
}

PyObject* process_data(PyObject*, PyObject*) {
  PyErr_SetString(PyExc_NotImplementedError, "process_data");
  return nullptr;
}

}  // namespace tessaly
