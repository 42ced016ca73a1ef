#include "engine/engine.h"

namespace tessaly {

PyObject* strategy(PyObject*, const StrategyArgs&) {
  PyErr_SetString(PyExc_NotImplementedError, "Tessaly_Strategy");
  return nullptr;
}

}  // namespace tessaly
