#include "installer/file_lock.h"

#include "installer/file_handles.h"
#include "installer/own_files.h"
#include "pyutil/calls.h"
#include "pyutil/names.h"
#include "pyutil/pending_error.h"

#include <algorithm>

namespace installer {

using pyutil::call_method;
using pyutil::Ref;
using pyutil::steal;

namespace {

// File types in st_mode, the same numbers on every platform the interpreter
// runs on.
constexpr long kFileTypeMask = 0170000;
constexpr long kRegularFile = 0100000;
constexpr long kFolder = 0040000;

// Where the Windows lock sits: far beyond the end of any page, so that the
// byte it covers is never read or written.  1 TiB, not more: a file position
// as far as 2^62 is refused with EINVAL (wine 8 does so).
constexpr long long kFarOffset = 1LL << 40;

// How often a start takes the lock again because the file it locked was
// replaced meanwhile, before it goes on with the file it has.  Each retry
// means another start finished a rewrite, so this is never reached by
// starts alone.
constexpr int kMaxRelocks = 64;

// Pauses between attempts at the Windows lock, which has no waiting form
// that can be interrupted, and how long a start waits in all before it
// reports the file as locked: another start holds it for milliseconds.
constexpr double kFirstPause = 0.001;
constexpr double kLongestPause = 0.05;
constexpr double kLongestWait = 10.0;

// The file type bits of a stat result, or -1 with the exception set.
long file_type(PyObject* status) {
  Ref mode = steal(PyObject_GetAttrString(status, "st_mode"));
  long bits = mode ? PyLong_AsLong(mode.ptr()) : -1;
  if (bits == -1 && PyErr_Occurred()) return -1;
  return bits & kFileTypeMask;
}

// Raises the interpreter's own error for a folder: what opening it to read
// gives where a folder cannot be read as a file.
void raise_is_a_folder(PyObject* os, PyObject* file_path) {
  Ref codes = steal(PyImport_ImportModule("errno"));
  Ref code = codes ? steal(PyObject_GetAttrString(codes.ptr(), "EISDIR")) : Ref();
  Ref text = code ? call_method(os, "strerror", {code.ptr()}) : Ref();
  if (!text) return;
  Ref error = steal(
      PyObject_CallFunctionObjArgs(PyExc_OSError, code.ptr(), text.ptr(), file_path, nullptr));
  if (error) PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
}

// 0 for a regular file (and, before it is opened, a folder: opening it gives
// the platform's own error); -1 with an error that names the kind otherwise.
int refuse_special(PyObject* os, PyObject* status, PyObject* file_path, bool opened) {
  long type = file_type(status);
  if (type == -1) return -1;
  if (type == kRegularFile) return 0;
  if (type == kFolder) {
    if (!opened) return 0;
    raise_is_a_folder(os, file_path);
    return -1;
  }
  PyErr_Format(PyExc_OSError, "not a regular file (%s): %R", file_type_words(type), file_path);
  return -1;
}

// os.<name> as a number, or 0 where the platform has no such flag.
long optional_flag(PyObject* os, const char* name) {
  Ref value = steal(PyObject_GetAttrString(os, name));
  if (!value) {
    PyErr_Clear();
    return 0;
  }
  long bits = PyLong_AsLong(value.ptr());
  if (bits == -1) PyErr_Clear();
  return bits == -1 ? 0 : bits;
}

// st_dev and st_ino of two stat results agree.
int same_file(PyObject* one, PyObject* other) {
  for (const char* field : {"st_dev", "st_ino"}) {
    Ref a = steal(PyObject_GetAttrString(one, field));
    Ref b = a ? steal(PyObject_GetAttrString(other, field)) : Ref();
    if (!b) return -1;
    int equal = PyObject_RichCompareBool(a.ptr(), b.ptr(), Py_EQ);
    if (equal <= 0) return equal;
  }
  return 1;
}

// Calls a method of the locking module with the descriptor and a constant of
// that module: flock(fd, LOCK_EX), locking(fd, LK_NBLCK, 1) ...
Ref call_means(PyObject* means, const char* method, PyObject* fd, const char* constant,
               bool one_byte) {
  Ref value = steal(PyObject_GetAttrString(means, constant));
  if (!value) return Ref();
  Ref count = steal(PyLong_FromLong(1));
  if (!count) return Ref();
  if (one_byte) return call_method(means, method, {fd, value.ptr(), count.ptr()});
  return call_method(means, method, {fd, value.ptr()});
}

// Puts the Windows descriptor's position on the lock's byte.
int seek_far(PyObject* os, PyObject* fd) {
  Ref offset = steal(PyLong_FromLongLong(kFarOffset));
  Ref whence = offset ? steal(PyLong_FromLong(0)) : Ref();
  Ref moved = whence ? call_method(os, "lseek", {fd, offset.ptr(), whence.ptr()}) : Ref();
  return moved ? 0 : -1;
}

}  // namespace

int FileLock::open_regular(PyObject* file_path) {
  // A file that cannot be stat'ed is left to the open below, whose error is
  // the one open() gives (os.stat words it otherwise on Windows).
  Ref status = call_method(os_.ptr(), "stat", {file_path});
  if (!status) {
    if (!PyErr_ExceptionMatches(PyExc_OSError)) return -1;
    PyErr_Clear();
  } else if (refuse_special(os_.ptr(), status.ptr(), file_path, false) < 0) {
    return -1;
  }
  // Without blocking: a file swapped for a FIFO since is not waited on.
  long flags = optional_flag(os_.ptr(), "O_RDONLY") | optional_flag(os_.ptr(), "O_NONBLOCK") |
               optional_flag(os_.ptr(), "O_BINARY");
  Ref flag_bits = steal(PyLong_FromLong(flags));
  if (!flag_bits) return -1;
  fd_ = call_method(os_.ptr(), "open", {file_path, flag_bits.ptr()});
  if (!fd_) return -1;
  opened_status_ = call_method(os_.ptr(), "fstat", {fd_.ptr()});
  if (!opened_status_ || refuse_special(os_.ptr(), opened_status_.ptr(), file_path, true) < 0) {
    release();
    return -1;
  }
  return 0;
}

int FileLock::lock() {
  if (!windows_) {
    // A Ctrl-C that came during this module's own C calls has only been
    // noted so far; flock would wait through it, since only a signal that
    // arrives during the wait interrupts it.
    if (PyErr_CheckSignals() < 0) return -1;
    Ref done = call_means(means_.ptr(), "flock", fd_.ptr(), "LOCK_EX", false);
    if (done) {
      locked_ = true;
      return 0;
    }
    if (!PyErr_ExceptionMatches(PyExc_OSError)) return -1;  // Ctrl-C, say
    PyErr_Clear();  // a file system without locks: the rewrite goes on unlocked
    return 0;
  }
  double pause_seconds = kFirstPause;
  for (double waited = 0;; waited += pause_seconds) {
    if (seek_far(os_.ptr(), fd_.ptr()) < 0) return -1;
    Ref done = call_means(means_.ptr(), "locking", fd_.ptr(), "LK_NBLCK", true);
    if (done) {
      locked_ = true;
      return 0;
    }
    if (!PyErr_ExceptionMatches(PyExc_OSError)) return -1;
    // Held by another start: EACCES (or EDEADLOCK, the waiting form's word).
    bool held = PyErr_ExceptionMatches(PyExc_PermissionError);
    if (!held) {
      // The error only tells whether the file is held: it is not raised on.
      Ref error = pyutil::take_exception();
      Ref number = steal(PyObject_GetAttrString(error.ptr(), "errno"));
      Ref codes = number ? steal(PyImport_ImportModule("errno")) : Ref();
      Ref deadlock = codes ? steal(PyObject_GetAttrString(codes.ptr(), "EDEADLOCK")) : Ref();
      held = deadlock && PyObject_RichCompareBool(number.ptr(), deadlock.ptr(), Py_EQ) == 1;
      PyErr_Clear();
    } else {
      PyErr_Clear();
    }
    if (!held) return 0;  // no locks here: the rewrite goes on unlocked
    if (waited >= kLongestWait) {
      PyErr_SetString(PyExc_TimeoutError, "the file stays locked by another program");
      return -1;
    }
    if (pause(pause_seconds) < 0) return -1;
    pause_seconds = (std::min)(pause_seconds * 2, kLongestPause);
  }
}

int FileLock::names_the_locked_file(PyObject* file_path) {
  if (windows_) return 1;  // an open file is never replaced there
  Ref now = call_method(os_.ptr(), "stat", {file_path});
  if (!now) return -1;
  return same_file(now.ptr(), opened_status_.ptr());
}

int FileLock::acquire(PyObject* module, PyObject* file_path) {
  release();
  os_ = pyutil::global(module, "os");
  if (!os_) return -1;
  // os.name "nt": Windows, whose interpreter has msvcrt and no fcntl.
  Ref system = steal(PyObject_GetAttrString(os_.ptr(), "name"));
  if (!system) return -1;
  windows_ =
      PyUnicode_Check(system.ptr()) && PyUnicode_CompareWithASCIIString(system.ptr(), "nt") == 0;
  means_ = steal(PyImport_ImportModule(windows_ ? "msvcrt" : "fcntl"));
  if (!means_) return -1;

  for (int attempt = 0;; ++attempt) {
    if (open_regular(file_path) < 0) return -1;
    if (lock() < 0) {
      release();
      return -1;
    }
    if (attempt == kMaxRelocks) return 0;
    int same = names_the_locked_file(file_path);
    if (same == 1) return 0;
    release();
    if (same < 0) return -1;
  }
}

void FileLock::release() {
  if (!fd_) return;
  pyutil::PendingError pending;
  if (locked_) {
    Ref undone = windows_ ? (seek_far(os_.ptr(), fd_.ptr()) == 0
                                 ? call_means(means_.ptr(), "locking", fd_.ptr(), "LK_UNLCK", true)
                                 : Ref())
                          : call_means(means_.ptr(), "flock", fd_.ptr(), "LOCK_UN", false);
    if (!undone) PyErr_Clear();
  }
  Ref closed = call_method(os_.ptr(), "close", {fd_.ptr()});
  if (!closed) PyErr_Clear();
  fd_ = Ref();
  opened_status_ = Ref();
  locked_ = false;
}

}  // namespace installer
