// What a start does, holding a file's lock, before it reads the file: it
// looks at what an earlier start that was killed may have left next to the
// file, and decides what to make of it.
//
// - The backup record (backup_record.h) is applied only when the file is in
//   one of the states that the installer's own in-place rewrite, killed
//   between two of its writes, leaves: then the old text goes back.  Any
//   other file belongs to someone else (an edit in place, a new release
//   written where the old page was): it is kept as it is, and the backup
//   goes.  So the file is never written back from a backup twice, and never
//   when it already holds the new text.
// - A backup that cannot be removed (a folder made immutable or read-only)
//   is marked as used, which no later start applies, and reported once in
//   one line.
// - Temporary copies that killed starts left are removed.
// - Under either name, anything but a regular file (a FIFO, a socket, a
//   folder, a link) is never opened: it is left alone and reported in one
//   line that says why.
#pragma once

#include "pyutil/ref.h"

namespace installer {

// Does the above for the file at `target` (the real file, see
// own_files.h).  0, or -1 with the exception set (an error that is not the
// file system's, or one writing the old text back).
int recover_leftovers(PyObject* module, PyObject* target);

}  // namespace installer
