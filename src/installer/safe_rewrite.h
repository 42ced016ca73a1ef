// The upper layer of the installer's rewrite: it locks, recovers and
// decides, and leaves the writing to durable_write.h.
//
// A read-modify-write of a host file holds a lock on the file from before
// it is read to after it is rewritten (file_lock.h).  That lock is a
// deliberate answer to starts that run at once: each would otherwise read
// the file, and the last to write would drop what the others inserted, or a
// start would find another's backup or temporary copy while that start is
// still writing it.  A plain rewrite takes no lock; the installer does.
// Under the lock, the start first deals with what killed starts left
// (recovery.h), then reads, then rewrites.  Where the lock keeps the file
// from being replaced (Windows), the rewrite is made in place.
#pragma once

#include "installer/file_lock.h"
#include "pyutil/ref.h"

namespace installer {

// Takes the lock of the file at `file_path` for a read-modify-write, then
// makes the file whole again where a killed start left it cut short, and
// clears up what such starts left.  0, or -1 with the exception set and the
// lock not held.
int lock_for_rewrite(PyObject* module, PyObject* file_path, FileLock* lock);

// Replaces the content of the file at `file_path`, locked by `lock`, by
// `content` (bytes), durably (durable_write.h).  0, or -1 with the
// exception set and the file as it was.
int rewrite_locked(PyObject* module, PyObject* file_path, PyObject* content, const FileLock& lock);

}  // namespace installer
