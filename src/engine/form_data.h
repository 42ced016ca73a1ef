// The split-list loading a live run performs at set-up (form_data.cpp).
#pragma once

#include "pyutil/ref.h"

namespace tessaly {

// The run's split list: `number` itself when it is not 0, otherwise the list
// the user typed into the host's form, read from the form data file (which is
// emptied after the first read, and waited on while it is empty).
pyutil::Ref load_split_list(PyObject* module, PyObject* number);

}  // namespace tessaly
