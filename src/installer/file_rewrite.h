// Putting new content into an existing file so that it lands wherever a plain
// rewrite in place would, and a failure never leaves a cut-short file.
//
// The new content is written to a temporary file next to the old one, which
// then takes the old one's place (`os.replace`).  Where that cannot work, the
// file is rewritten in place instead: a file with more than one link (the
// other names must see the new text), a folder that takes no new file, a disk
// without room for a second copy, a file that is a mount point (a bind-mounted
// single file gives EBUSY, another file system EXDEV), a copy whose owner or
// mode bits cannot be made the old file's, a file that stays locked
// against replacing (Windows sharing) after a short retry, and a file that
// the caller holds open under its lock on Windows, which cannot replace an
// open file.  The in-place rewrite keeps a backup of the old text while it
// writes (rewrite_backup.h), so that a kill part-way can be undone.
//
// All file work goes through the interpreter's `open` and the module's `os`,
// looked up at each use; functions that a platform lacks (`os.chown` on
// Windows) are skipped.
#pragma once

#include "pyutil/ref.h"

namespace installer {

// Raises the interpreter's error for a file that may not be written in place
// (missing, read-only, locked, on a read-only file system), without changing
// the file: opening for update neither creates nor empties it.  0, or -1 with
// the exception set.
int check_writable(PyObject* module, PyObject* file_path);

// Replaces the whole content of the file at `file_path` (through a symbolic
// link: of the file it names) by `content`, a bytes object.  On success the
// file keeps its owner, group and every mode bit.  On failure the file holds
// its old content, and no temporary file is left.  `may_replace` false keeps
// the file itself (rewritten in place).  0, or -1 with the exception set.
int rewrite_file(PyObject* module, PyObject* file_path, PyObject* content, bool may_replace);

// Puts `content` into the file at `target` in place, without a backup: for
// writing a backup's text back.  0, or -1 with the exception set.
int write_in_place(PyObject* module, PyObject* target, PyObject* content);

}  // namespace installer
