// The bottom layer of the installer's rewrite: putting new content into an
// existing file durably, so that it lands wherever a plain rewrite in place
// would, and a failure never leaves a cut-short file.  It makes its own
// files (own_files.h) and the backup record (backup_record.h), and calls
// nothing of the layer above it, which locks, recovers and decides
// (safe_rewrite.h).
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
// open file.  The in-place rewrite keeps a backup record while it writes
// (backup_record.h), so that a kill part-way can be undone.
//
// All file work goes through the interpreter's `open` and the module's `os`,
// looked up at each use; functions that a platform lacks (`os.chown` on
// Windows) are skipped.
#pragma once

#include "pyutil/ref.h"

#include <string>

namespace installer {

using pyutil::Ref;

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

// Puts the old text back into the file at `target` when it is in a state
// that a kill during the in-place rewrite from `old_text` to the new text
// (`new_size` bytes, of which `new_prefix` holds at least as many as the
// file has) leaves, in the order backup_record.h gives, itself safe against
// a kill.  1 when it was put back, 0 when the file is in no such state (or
// already holds the old or the new text) and was left alone, -1 with the
// exception set.
int put_back_old_text(PyObject* module, PyObject* target, const std::string& old_text,
                      const std::string& new_prefix, Py_ssize_t new_size);

// Removes the backup of the file at `target`; a backup that cannot be
// removed is marked as used instead (backup_record.h), so that it is never
// applied again.  0 when it is gone, 1 when it stays marked, 2 when it stays
// unmarked; the error that kept it is left in `*why` (a str, or null), and
// any pending error is kept.
int drop_backup(PyObject* os, PyObject* target, Ref* why);

}  // namespace installer
