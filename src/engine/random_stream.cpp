#include "engine/engine.h"

namespace tessaly {

int capture_random(PyObject*) { return 0; }

}  // namespace tessaly
