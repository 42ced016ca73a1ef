#include "installer/text_file.h"

#include "pyutil/calls.h"
#include "pyutil/names.h"

#include <string_view>

namespace installer {

using pyutil::borrow;
using pyutil::call_attr_method;
using pyutil::call_method;
using pyutil::steal;

namespace {

// Calls `file.close()` while an error from using the file is pending, keeping
// that error (the one the caller should see).
void close_keeping_error(PyObject* file) {
  PyObject* pending = PyErr_GetRaisedException();
  Ref closed = steal(PyObject_CallMethod(file, "close", nullptr));
  if (!closed) PyErr_Clear();
  PyErr_SetRaisedException(pending);
}

int close_file(PyObject* file) {
  Ref closed = steal(PyObject_CallMethod(file, "close", nullptr));
  return closed ? 0 : -1;
}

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

// Raises the interpreter's error for a file that may not be written in place
// (missing, read-only, locked, on a read-only file system), without changing
// the file: opening for update neither creates nor empties it.
int check_writable(PyObject* module, PyObject* file_path) {
  Ref open = pyutil::builtin(module, "open");
  if (!open) return -1;
  Ref probe = steal(PyObject_CallFunction(open.ptr(), "Os", file_path, "rb+"));
  if (!probe) return -1;
  return close_file(probe.ptr());
}

// Writes `lines` to the already opened descriptor `fd` as text and closes it.
int write_descriptor(PyObject* module, PyObject* os, PyObject* fd, PyObject* lines) {
  Ref open = pyutil::builtin(module, "open");
  if (!open) return -1;
  Ref file = steal(PyObject_CallFunction(open.ptr(), "Os", fd, "w"));
  if (!file) {
    PyObject* pending = PyErr_GetRaisedException();
    Ref closed = call_method(os, "close", {fd});
    if (!closed) PyErr_Clear();
    PyErr_SetRaisedException(pending);
    return -1;
  }
  Ref written = steal(PyObject_CallMethod(file.ptr(), "writelines", "O", lines));
  Ref flushed = written ? steal(PyObject_CallMethod(file.ptr(), "flush", nullptr)) : Ref();
  Ref synced = flushed ? call_method(os, "fsync", {fd}) : Ref();  // content on disk before the swap
  if (!synced) {
    close_keeping_error(file.ptr());
    return -1;
  }
  return close_file(file.ptr());
}

// Gives the new file the old one's owner where the platform and the caller's
// rights allow it (a file rewritten by an administrator stays its owner's).
void keep_owner(PyObject* os, PyObject* temporary, PyObject* status) {
  if (!PyObject_HasAttrString(os, "chown")) return;
  Ref uid = steal(PyObject_GetAttrString(status, "st_uid"));
  Ref gid = steal(PyObject_GetAttrString(status, "st_gid"));
  Ref chowned = uid && gid ? call_method(os, "chown", {temporary, uid.ptr(), gid.ptr()}) : Ref();
  if (!chowned) PyErr_Clear();
}

// Removes the temporary file after a failure, keeping the pending error.
void discard_temporary(PyObject* os, PyObject* temporary) {
  PyObject* pending = PyErr_GetRaisedException();
  Ref removed = call_method(os, "unlink", {temporary});
  if (!removed) PyErr_Clear();
  PyErr_SetRaisedException(pending);
}

// Overwrites the file where it stands, for a folder that takes no new file.
// The file is emptied only after the whole new text was accepted.
int overwrite_in_place(PyObject* module, PyObject* file_path, PyObject* lines) {
  Ref empty = steal(PyUnicode_FromStringAndSize("", 0));
  if (!empty) return -1;
  Ref text = steal(PyUnicode_Join(empty.ptr(), lines));
  if (!text) return -1;
  Ref open = pyutil::builtin(module, "open");
  if (!open) return -1;
  Ref file = steal(PyObject_CallFunction(open.ptr(), "Os", file_path, "r+"));
  if (!file) return -1;
  Ref written = steal(PyObject_CallMethod(file.ptr(), "write", "O", text.ptr()));
  Ref cut = written ? steal(PyObject_CallMethod(file.ptr(), "truncate", nullptr)) : Ref();
  if (!cut) {
    close_keeping_error(file.ptr());
    return -1;
  }
  return close_file(file.ptr());
}

}  // namespace

Ref read_lines(PyObject* module, PyObject* file_path) {
  Ref open = pyutil::builtin(module, "open");
  if (!open) return Ref();
  Ref file = steal(PyObject_CallFunction(open.ptr(), "Os", file_path, "r"));
  if (!file) return Ref();
  Ref read = steal(PyObject_CallMethod(file.ptr(), "readlines", nullptr));
  if (!read) {
    close_keeping_error(file.ptr());
    return Ref();
  }
  if (close_file(file.ptr()) < 0) return Ref();
  Ref lines = steal(PySequence_List(read.ptr()));
  if (!lines) return Ref();
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(lines.ptr()); ++i) {
    PyObject* line = PyList_GET_ITEM(lines.ptr(), i);
    if (!PyUnicode_CheckExact(line)) {
      PyErr_Format(PyExc_TypeError, "a text file line must be str, not %.100s",
                   Py_TYPE(line)->tp_name);
      return Ref();
    }
  }
  return lines;
}

int rewrite_lines(PyObject* module, PyObject* file_path, PyObject* lines) {
  if (check_writable(module, file_path) < 0) return -1;
  Ref os = pyutil::global(module, "os");
  if (!os) return -1;

  // The real file behind a symbolic link is the one to replace.
  Ref real = call_attr_method(os.ptr(), "path", "realpath", {file_path});
  if (!real) return -1;
  Ref target = call_method(os.ptr(), "fsdecode", {real.ptr()});
  if (!target) return -1;
  Ref parts = call_attr_method(os.ptr(), "path", "split", {target.ptr()});
  if (!parts) return -1;
  PyObject* folder = PyTuple_GetItem(parts.ptr(), 0);
  PyObject* name = PyTuple_GetItem(parts.ptr(), 1);
  if (!folder || !name) return -1;
  Ref status = call_method(os.ptr(), "stat", {target.ptr()});
  if (!status) return -1;
  Ref st_mode = steal(PyObject_GetAttrString(status.ptr(), "st_mode"));
  if (!st_mode) return -1;
  Ref permission_mask = steal(PyLong_FromLong(07777));
  if (!permission_mask) return -1;
  Ref permissions = steal(PyNumber_And(st_mode.ptr(), permission_mask.ptr()));
  if (!permissions) return -1;

  // O_BINARY (Windows only) keeps the C runtime from translating line ends a
  // second time: the text layer above already writes the platform's.
  long flag_bits = 0;
  for (const char* flag_name : {"O_WRONLY", "O_CREAT", "O_EXCL", "O_BINARY"}) {
    long bit = os_flag(os.ptr(), flag_name, std::string_view(flag_name) != "O_BINARY");
    if (bit == -1 && PyErr_Occurred()) return -1;
    flag_bits |= bit;
  }
  Ref flags = steal(PyLong_FromLong(flag_bits));
  Ref owner_only = steal(PyLong_FromLong(0600));
  Ref pid = call_method(os.ptr(), "getpid", {});
  if (!flags || !owner_only || !pid) return -1;

  // A fresh name next to the file: ".<name>.<pid>-<n>.tmp".
  Ref path_module = steal(PyObject_GetAttrString(os.ptr(), "path"));
  if (!path_module) return -1;
  Ref temporary, fd;
  for (int attempt = 0;; ++attempt) {
    Ref base = steal(PyUnicode_FromFormat(".%U.%S-%d.tmp", name, pid.ptr(), attempt));
    if (!base) return -1;
    temporary = call_method(path_module.ptr(), "join", {folder, base.ptr()});
    if (!temporary) return -1;
    fd = call_method(os.ptr(), "open", {temporary.ptr(), flags.ptr(), owner_only.ptr()});
    if (fd) break;
    if (PyErr_ExceptionMatches(PyExc_FileExistsError) && attempt < 100) {
      PyErr_Clear();
      continue;
    }
    if (PyErr_ExceptionMatches(PyExc_OSError)) {  // the folder takes no new file
      PyErr_Clear();
      return overwrite_in_place(module, file_path, lines);
    }
    return -1;
  }

  if (write_descriptor(module, os.ptr(), fd.ptr(), lines) < 0) {
    discard_temporary(os.ptr(), temporary.ptr());
    return -1;
  }
  Ref moded = call_method(os.ptr(), "chmod", {temporary.ptr(), permissions.ptr()});
  if (!moded) {
    discard_temporary(os.ptr(), temporary.ptr());
    return -1;
  }
  keep_owner(os.ptr(), temporary.ptr(), status.ptr());
  Ref replaced = call_method(os.ptr(), "replace", {temporary.ptr(), target.ptr()});
  if (!replaced) {
    discard_temporary(os.ptr(), temporary.ptr());
    return -1;
  }
  return 0;
}

}  // namespace installer
