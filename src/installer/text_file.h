// Reading and rewriting a text file through the interpreter's own text I/O:
// the builtin `open` (looked up in the module namespace) gives the platform's
// default encoding, every line end read as "\n", the platform's line end
// written, and the interpreter's error texts.
#pragma once

#include "pyutil/ref.h"

namespace installer {

using pyutil::Ref;

// All lines of the file as a list of str, each with its line feed; null with
// an exception set on error.
Ref read_lines(PyObject* module, PyObject* file_path);

// Replaces the content of the file by `lines` (written one after another,
// nothing added).  The file must be writable in place: if it is not, the
// error is raised and the file is left as it was.  The new content goes to a
// temporary file in the same folder that then takes the old file's place with
// its permission bits, so a failure while writing never leaves a cut-short
// file.  Where the folder allows no new file, the file is overwritten in place.
// Returns -1 with an exception set on error.
int rewrite_lines(PyObject* module, PyObject* file_path, PyObject* lines);

}  // namespace installer
