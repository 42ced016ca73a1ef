// Reading whole files and closing the interpreter's file objects; closing with or
// without an error pending; pausing between attempts.
#pragma once

#include "pyutil/calls.h"
#include "pyutil/names.h"
#include "pyutil/pending_error.h"
#include "pyutil/ref.h"

namespace installer {

// file.close(); 0, or -1 with the exception set.
inline int close_file(PyObject* file) {
  pyutil::Ref closed = pyutil::steal(PyObject_CallMethod(file, "close", nullptr));
  return closed ? 0 : -1;
}

// Calls `file.close()` while an error from using the file is pending, keeping
// that error (the one the caller should see).
inline void close_keeping_error(PyObject* file) {
  pyutil::PendingError pending;
  if (close_file(file) < 0) PyErr_Clear();
}

// file.read() of a file opened in binary mode: all its bytes, or null with
// the exception set (a TypeError when what was read is not bytes).
inline pyutil::Ref read_all(PyObject* file) {
  pyutil::Ref data = pyutil::steal(PyObject_CallMethod(file, "read", nullptr));
  if (data && !PyBytes_Check(data.ptr())) {
    PyErr_Format(PyExc_TypeError, "reading the file gave %.100s, not bytes",
                 Py_TYPE(data.ptr())->tp_name);
    return pyutil::Ref();
  }
  return data;
}

// The whole file at `path` as bytes, read with the interpreter's `open` in
// binary mode, or null with the exception set (FileNotFoundError when there
// is none).
inline pyutil::Ref read_file_bytes(PyObject* module, PyObject* path) {
  pyutil::Ref open = pyutil::builtin(module, "open");
  if (!open) return pyutil::Ref();
  pyutil::Ref file = pyutil::steal(PyObject_CallFunction(open.ptr(), "Os", path, "rb"));
  if (!file) return pyutil::Ref();
  pyutil::Ref data = read_all(file.ptr());
  if (!data) {
    close_keeping_error(file.ptr());
    return pyutil::Ref();
  }
  if (close_file(file.ptr()) < 0) return pyutil::Ref();
  return data;
}

// time.sleep(seconds): lets other threads run and answers Ctrl-C.  0, or -1
// with the exception set.
inline int pause(double seconds) {
  pyutil::Ref time = pyutil::steal(PyImport_ImportModule("time"));
  pyutil::Ref duration = time ? pyutil::steal(PyFloat_FromDouble(seconds)) : pyutil::Ref();
  pyutil::Ref slept =
      duration ? pyutil::call_method(time.ptr(), "sleep", {duration.ptr()}) : pyutil::Ref();
  return slept ? 0 : -1;
}

}  // namespace installer
