// The backup that lets an in-place rewrite survive a kill at any point.
//
// Before a file is rewritten in place, its whole old text goes to the backup
// ".<name>.tessaly-backup" next to it, and onto the disk, before the file
// changes; it is removed once the new text is on the disk.  A start that
// finds one (while holding the file's lock) removes it when it is cut short
// (a kill while it was written: the file was not touched yet); else it looks
// at the file:
// - the old text, or the complete new text: the rewrite did not begin, or it
//   ended; the backup goes;
// - anything else: the rewrite was cut short; the old text is written back
//   in place (from the same backup again, should that be cut short too),
//   then the backup goes;
// - the name now stands for another file (the host put a fresh copy there):
//   the backup belongs to no file any more and goes.
//
// The backup's first line names it, the second holds the old and new
// lengths, a digest of the new text and the file's identity; the old text
// follows unchanged.
#pragma once

#include "pyutil/ref.h"

namespace installer {

// Writes the backup for rewriting the file at `target` (with stat result
// `status`) from `old` to `content`.  1 when it is in place, 0 when none can
// be made (the folder takes no new file, the disk has no room for it), -1
// with the exception set.
int write_backup(PyObject* module, PyObject* os, PyObject* target, PyObject* status, PyObject* old,
                 PyObject* content);

// Removes the backup of the file at `target`, keeping any pending error.
void drop_backup(PyObject* os, PyObject* target);

// What a start does, holding the file's lock, before it reads the file: the
// file made whole again from a backup a killed rewrite left, as above.  0,
// or -1 with the exception set.
int recover_from_backup(PyObject* module, PyObject* os, PyObject* target);

}  // namespace installer
