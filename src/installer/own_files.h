// The files the installer makes next to a file it rewrites, and what a start
// does about those that an earlier, killed start left.
//
// Two kinds, both with names no other program would choose:
// - temporary copies ".<name>.tessaly-<pid>-<n>.tmp": the new text on its
//   way to replace the file;
// - the backup ".<name>.tessaly-backup": the old text of a file being
//   rewritten in place (see rewrite_backup.h).
// Both exist only while a start holds the file's lock (file_lock.h), so one
// found by a start that holds the lock was left by a start that died.
#pragma once

#include "pyutil/ref.h"

#include <initializer_list>

namespace installer {

using pyutil::Ref;

// The path of the file that a rewrite of `file_path` changes: the real file
// behind symbolic links, as str.
Ref rewrite_target(PyObject* os, PyObject* file_path);

// os.path.split(path) into its folder and last component.
int split_path(PyObject* os, PyObject* path, Ref* folder, Ref* name);

// The backup's path for the file at `target`.
Ref backup_path(PyObject* os, PyObject* target);

// Whether the pending exception is an OSError whose errno is one of the
// `errno` module's codes named (a code the platform lacks never matches).
// The exception stays pending.
bool pending_error_is(std::initializer_list<const char*> names);

// os.unlink(path), keeping any pending error and dropping its own.
void discard_file(PyObject* os, PyObject* path);

// How making a file next to the target went.
enum class Made {
  kDone,     // the file is there
  kRefused,  // the folder takes no new file (or the disk has no room)
  kFailed,   // an error is pending and nothing is left
};

// Creates the file at `path`, which must not exist yet, readable and
// writable by its owner only, and sets `*fd` (an os-level descriptor).
// kFailed with FileExistsError pending when it exists.
Made create_own_file(PyObject* os, PyObject* path, Ref* fd);

// Creates a fresh temporary copy next to `target`, readable and writable by
// its owner only, and sets `*path` and `*fd` (an os-level descriptor).
Made create_temporary(PyObject* os, PyObject* target, Ref* path, Ref* fd);

// Writes `parts` (bytes objects, one after another) to the already opened
// descriptor `fd`, puts them on the disk and closes it.  0, or -1 with the
// exception set (the descriptor is closed either way).
int write_copy(PyObject* module, PyObject* os, PyObject* fd,
               std::initializer_list<PyObject*> parts);

// Makes the entry of a file just put into `folder` durable, where the
// platform lets a folder be synced; errors are dropped.
void sync_folder(PyObject* os, PyObject* folder);

// Removes the temporary copies that earlier starts left next to `target`:
// only names of the installer's pattern for this file, only regular files.
// To be called while holding the file's lock.  0, or -1 for an error that is
// not the file system's (those are dropped: clearing up is not the task).
int remove_stale_temporaries(PyObject* os, PyObject* target);

}  // namespace installer
