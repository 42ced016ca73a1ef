// A lock on one file for the span of one read-modify-write, so that starts
// running at once patch the file one after another, each seeing what the one
// before it wrote.
//
// The lock is on the file itself, so it leaves nothing behind, taken with the
// platform's own means through the interpreter's modules: `fcntl.flock`, or
// on Windows (`os.name` "nt") `msvcrt.locking` on one byte far beyond the end
// of the file, where it keeps no reader or writer out.  A lock the file
// system does not support is done without.
//
// Opening the file is where a special file (a FIFO, a device, a socket)
// would block or act: it is refused before it is opened, and again after an
// opening that never blocks, with one clear error.
#pragma once

#include "pyutil/ref.h"

namespace installer {

class FileLock {
 public:
  FileLock() = default;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock() { release(); }

  // Opens the regular file at `file_path` and waits for its lock (Ctrl-C
  // ends the wait; on Windows, where the wait is a series of attempts, so
  // does a TimeoutError after ten seconds).  When the name meanwhile came to stand for another file
  // (the start before replaced it), the lock is taken again on that one.
  // 0, or -1 with the exception set and nothing held.
  int acquire(PyObject* module, PyObject* file_path);

  // Gives the lock up and closes the file, keeping any pending error.
  void release();

  // Windows lets no file that is open be replaced: a file rewritten while
  // this lock is held is rewritten in place there.
  bool keeps_file_from_being_replaced() const { return static_cast<bool>(fd_) && windows_; }

 private:
  int open_regular(PyObject* file_path);
  int lock();
  int names_the_locked_file(PyObject* file_path);

  pyutil::Ref os_;
  pyutil::Ref means_;  // the fcntl or msvcrt module
  pyutil::Ref fd_;
  pyutil::Ref opened_status_;
  bool windows_ = false;
  bool locked_ = false;
};

}  // namespace installer
