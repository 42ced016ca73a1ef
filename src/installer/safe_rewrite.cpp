/*
 * Locks a file and repairs leftovers first, then rewrites it later under that same lock, which the
 * caller holds in between.
 */
#include "installer/safe_rewrite.h"

#include "installer/durable_write.h"
#include "installer/own_files.h"
#include "installer/recovery.h"
#include "pyutil/names.h"

namespace installer {

using pyutil::Ref;

int lock_for_rewrite(PyObject* module, PyObject* file_path, FileLock* lock) {
  if (lock->acquire(module, file_path) < 0) return -1;
  Ref os = pyutil::global(module, "os");
  Ref target = os ? rewrite_target(os.ptr(), file_path) : Ref();
  // A failed `os` lookup also arrives here as a null `target`, so recovery is skipped.
  if (!target || recover_leftovers(module, target.ptr()) < 0) {
    lock->release();
    return -1;
  }
  return 0;
}

int rewrite_locked(PyObject* module, PyObject* file_path, PyObject* content, const FileLock& lock) {
  // The negation passes false, for a rewrite in place, when the lock bars replacement.
  return rewrite_file(module, file_path, content, !lock.keeps_file_from_being_replaced());
}

}  // namespace installer
