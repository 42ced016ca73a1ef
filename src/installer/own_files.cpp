#include "installer/own_files.h"

#include "installer/file_handles.h"
#include "pyutil/calls.h"
#include "pyutil/names.h"
#include "pyutil/pending_error.h"

#include <string_view>

namespace installer {

using pyutil::call_attr_method;
using pyutil::call_method;
using pyutil::steal;

namespace {

// The part of the installer's names that follows ".<name>": what tells them
// from anybody else's.
constexpr const char* kMark = ".tessaly-";
constexpr const char* kTemporaryEnd = ".tmp";
constexpr const char* kBackupEnd = "backup";

// Mode bits of a regular file, the same on every platform the interpreter
// runs on (its `stat` module has them as plain numbers).
constexpr long kFileTypeMask = 0170000;
constexpr long kRegularFile = 0100000;

// os.<name>, or 0 when the platform has no such flag and it is not required.
long os_flag(PyObject* os, const char* name, bool required) {
  Ref value = steal(PyObject_GetAttrString(os, name));
  if (!value) {
    if (!required && PyErr_ExceptionMatches(PyExc_AttributeError)) {
      PyErr_Clear();
      return 0;
    }
    return -1;
  }
  return PyLong_AsLong(value.ptr());
}

// Whether `entry` is "<prefix><digits>-<digits><kTemporaryEnd>".
int is_temporary_name(PyObject* entry, PyObject* prefix) {
  Py_ssize_t size = PyUnicode_GET_LENGTH(entry);
  Py_ssize_t start = PyUnicode_GET_LENGTH(prefix);
  Py_ssize_t end = size - static_cast<Py_ssize_t>(std::string_view(kTemporaryEnd).size());
  if (end <= start) return 0;
  Ref ending = pyutil::text(kTemporaryEnd);
  if (!ending) return -1;
  Py_ssize_t begins = PyUnicode_Tailmatch(entry, prefix, 0, size, -1);
  Py_ssize_t ends = begins == 1 ? PyUnicode_Tailmatch(entry, ending.ptr(), 0, size, 1) : begins;
  if (ends != 1) return ends < 0 ? -1 : 0;
  int groups = 0;
  bool digits = false;
  for (Py_ssize_t i = start; i < end; ++i) {
    Py_UCS4 c = PyUnicode_READ_CHAR(entry, i);
    if (c >= '0' && c <= '9') {
      digits = true;
    } else if (c == '-' && digits && groups == 0) {
      groups = 1;
      digits = false;
    } else {
      return 0;
    }
  }
  return groups == 1 && digits ? 1 : 0;
}

// Whether the file at `path` is a regular file (not a link to one: the
// installer makes no links).  -1 only for an error that is not an OSError.
int is_regular_file(PyObject* os, PyObject* path) {
  Ref status = call_method(os, "lstat", {path});
  Ref mode = status ? steal(PyObject_GetAttrString(status.ptr(), "st_mode")) : Ref();
  long bits = mode ? PyLong_AsLong(mode.ptr()) : -1;
  if (bits == -1) {
    if (!PyErr_Occurred() || !PyErr_ExceptionMatches(PyExc_OSError)) return -1;
    PyErr_Clear();
    return 0;
  }
  return (bits & kFileTypeMask) == kRegularFile;
}

}  // namespace

Ref rewrite_target(PyObject* os, PyObject* file_path) {
  Ref real = call_attr_method(os, "path", "realpath", {file_path});
  if (!real) return Ref();
  return call_method(os, "fsdecode", {real.ptr()});
}

int split_path(PyObject* os, PyObject* path, Ref* folder, Ref* name) {
  Ref parts = call_attr_method(os, "path", "split", {path});
  if (!parts) return -1;
  if (!PyTuple_Check(parts.ptr()) || PyTuple_GET_SIZE(parts.ptr()) != 2) {
    PyErr_SetString(PyExc_TypeError, "os.path.split() gave no pair");
    return -1;
  }
  *folder = pyutil::borrow(PyTuple_GET_ITEM(parts.ptr(), 0));
  *name = pyutil::borrow(PyTuple_GET_ITEM(parts.ptr(), 1));
  return 0;
}

Ref backup_path(PyObject* os, PyObject* target) {
  Ref folder, name;
  if (split_path(os, target, &folder, &name) < 0) return Ref();
  Ref base = steal(PyUnicode_FromFormat(".%S%s%s", name.ptr(), kMark, kBackupEnd));
  if (!base) return Ref();
  return call_attr_method(os, "path", "join", {folder.ptr(), base.ptr()});
}

bool pending_error_is(std::initializer_list<const char*> names) {
  if (!PyErr_ExceptionMatches(PyExc_OSError)) return false;
  // Put back as it was when the test is done, whatever the test raised.
  pyutil::PendingError pending;
  bool match = false;
  Ref number = steal(PyObject_GetAttrString(pending.exception(), "errno"));
  Ref codes = number && PyLong_Check(number.ptr()) ? steal(PyImport_ImportModule("errno")) : Ref();
  PyErr_Clear();  // a test that cannot be made is no match
  for (const char* name : names) {
    if (!codes || match) break;
    Ref code = steal(PyObject_GetAttrString(codes.ptr(), name));
    int equal = code ? PyObject_RichCompareBool(number.ptr(), code.ptr(), Py_EQ) : -1;
    if (equal < 0) PyErr_Clear();
    match = equal == 1;
  }
  return match;
}

void discard_file(PyObject* os, PyObject* path) {
  pyutil::PendingError pending;
  Ref removed = call_method(os, "unlink", {path});
  if (!removed) PyErr_Clear();
}

Made create_own_file(PyObject* os, PyObject* path, Ref* fd) {
  // O_BINARY (Windows only) keeps the C runtime from translating line ends:
  // the content is already the bytes to store.
  long flag_bits = 0;
  for (const char* flag_name : {"O_WRONLY", "O_CREAT", "O_EXCL", "O_BINARY"}) {
    long bit = os_flag(os, flag_name, std::string_view(flag_name) != "O_BINARY");
    if (bit == -1 && PyErr_Occurred()) return Made::kFailed;
    flag_bits |= bit;
  }
  Ref flags = steal(PyLong_FromLong(flag_bits));
  Ref owner_only = steal(PyLong_FromLong(0600));
  if (!flags || !owner_only) return Made::kFailed;
  *fd = call_method(os, "open", {path, flags.ptr(), owner_only.ptr()});
  if (*fd) return Made::kDone;
  if (PyErr_ExceptionMatches(PyExc_FileExistsError)) return Made::kFailed;
  if (PyErr_ExceptionMatches(PyExc_OSError)) {  // the folder takes no new file
    PyErr_Clear();
    return Made::kRefused;
  }
  return Made::kFailed;
}

Made create_temporary(PyObject* os, PyObject* target, Ref* path, Ref* fd) {
  Ref folder, name;
  if (split_path(os, target, &folder, &name) < 0) return Made::kFailed;
  Ref pid = call_method(os, "getpid", {});
  if (!pid) return Made::kFailed;
  for (int attempt = 0;; ++attempt) {
    Ref base = steal(
        PyUnicode_FromFormat(".%S%s%S-%d%s", name.ptr(), kMark, pid.ptr(), attempt, kTemporaryEnd));
    if (!base) return Made::kFailed;
    *path = call_attr_method(os, "path", "join", {folder.ptr(), base.ptr()});
    if (!*path) return Made::kFailed;
    Made made = create_own_file(os, path->ptr(), fd);
    if (made != Made::kFailed || !PyErr_ExceptionMatches(PyExc_FileExistsError)) return made;
    PyErr_Clear();
    if (attempt == 100) return Made::kRefused;  // the folder is full of such names
  }
}

int write_copy(PyObject* module, PyObject* os, PyObject* fd,
               std::initializer_list<PyObject*> parts) {
  Ref open = pyutil::builtin(module, "open");
  Ref file = open ? steal(PyObject_CallFunction(open.ptr(), "Os", fd, "wb")) : Ref();
  if (!file) {
    pyutil::PendingError pending;
    Ref closed = call_method(os, "close", {fd});
    if (!closed) PyErr_Clear();
    return -1;
  }
  bool written = true;
  for (PyObject* part : parts) {
    Ref stored = steal(PyObject_CallMethod(file.ptr(), "write", "O", part));
    written = static_cast<bool>(stored);
    if (!written) break;
  }
  Ref flushed = written ? steal(PyObject_CallMethod(file.ptr(), "flush", nullptr)) : Ref();
  Ref synced = flushed ? call_method(os, "fsync", {fd}) : Ref();  // on disk before it is used
  if (!synced) {
    close_keeping_error(file.ptr());
    return -1;
  }
  return close_file(file.ptr());
}

void sync_folder(PyObject* os, PyObject* folder) {
  pyutil::PendingError pending;
  long read_only = os_flag(os, "O_RDONLY", true);
  Ref flags = read_only == -1 ? Ref() : steal(PyLong_FromLong(read_only));
  // Windows opens no folder as a file: there the entry is durable already.
  Ref fd = flags ? call_method(os, "open", {folder, flags.ptr()}) : Ref();
  PyErr_Clear();
  if (fd) {
    if (!call_method(os, "fsync", {fd.ptr()})) PyErr_Clear();
    if (!call_method(os, "close", {fd.ptr()})) PyErr_Clear();
  }
}

int remove_stale_temporaries(PyObject* os, PyObject* target) {
  Ref folder, name;
  if (split_path(os, target, &folder, &name) < 0) return -1;
  Ref prefix = steal(PyUnicode_FromFormat(".%S%s", name.ptr(), kMark));
  if (!prefix) return -1;
  Ref entries = call_method(os, "listdir", {folder.ptr()});
  if (!entries) {
    if (!PyErr_ExceptionMatches(PyExc_OSError)) return -1;
    PyErr_Clear();  // a folder that cannot be listed has nothing to clear up
    return 0;
  }
  Ref list = steal(PySequence_List(entries.ptr()));
  if (!list) return -1;
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(list.ptr()); ++i) {
    PyObject* entry = PyList_GET_ITEM(list.ptr(), i);
    if (!PyUnicode_Check(entry)) continue;
    int ours = is_temporary_name(entry, prefix.ptr());
    if (ours < 0) return -1;
    if (ours == 0) continue;
    Ref path = call_attr_method(os, "path", "join", {folder.ptr(), entry});
    if (!path) return -1;
    int regular = is_regular_file(os, path.ptr());
    if (regular < 0) return -1;
    if (regular == 0) continue;
    Ref removed = call_method(os, "unlink", {path.ptr()});
    if (!removed) {
      if (!PyErr_ExceptionMatches(PyExc_OSError)) return -1;
      PyErr_Clear();
    }
  }
  return 0;
}

}  // namespace installer
