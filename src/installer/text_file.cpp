#include "installer/text_file.h"

#include "installer/durable_write.h"
#include "installer/file_handles.h"
#include "installer/safe_rewrite.h"
#include "pyutil/calls.h"
#include "pyutil/names.h"

#include <algorithm>

namespace installer {

using pyutil::call_method;
using pyutil::steal;

namespace {

// "utf-8" for text beyond ASCII that is valid UTF-8, else None: the default
// encoding, which reads plain ASCII the same and keeps writing what it wrote.
Ref encoding_for(PyObject* data) {
  const char* bytes = PyBytes_AS_STRING(data);
  Py_ssize_t size = PyBytes_GET_SIZE(data);
  bool ascii = std::all_of(bytes, bytes + size,
                           [](char byte) { return static_cast<unsigned char>(byte) < 0x80; });
  if (!ascii) {
    // A lone byte 0xE9, "é" in cp1252, fails here and leaves the choice to the default encoding.
    // Any other error, such as lack of memory, is passed on to the caller.
    Ref decoded = steal(PyUnicode_DecodeUTF8(bytes, size, "strict"));
    if (decoded) return steal(PyUnicode_FromString("utf-8"));
    if (!PyErr_ExceptionMatches(PyExc_UnicodeDecodeError)) return Ref();
    PyErr_Clear();
  }
  return pyutil::borrow(Py_None);
}

// io.TextIOWrapper(buffer, encoding): the text layer the builtin `open`
// puts over a file, line ends translated both ways.
Ref text_layer(PyObject* buffer, PyObject* encoding) {
  Ref io = steal(PyImport_ImportModule("io"));
  if (!io) return Ref();
  // With no newline argument, "a\r\nb\n" is read as "a\n" and "b\n", and both get the platform's
  // line end when written, so mixed line ends come back uniform.
  return call_method(io.ptr(), "TextIOWrapper", {buffer, encoding});
}

// io.BytesIO(initial), or an empty one when `initial` is null.
Ref new_bytes_buffer(PyObject* initial) {
  Ref io = steal(PyImport_ImportModule("io"));
  if (!io) return Ref();
  if (!initial) return call_method(io.ptr(), "BytesIO", {});
  return call_method(io.ptr(), "BytesIO", {initial});
}

// The bytes the text layer writes for `lines` in `encoding`.
Ref encode_lines(PyObject* lines, PyObject* encoding) {
  Ref buffer = new_bytes_buffer(nullptr);
  if (!buffer) return Ref();
  Ref text = text_layer(buffer.ptr(), encoding);
  if (!text) return Ref();
  Ref written = call_method(text.ptr(), "writelines", {lines});
  // The text layer holds back written text, so without the flush the buffer could lack the end of
  // it.
  Ref flushed = written ? call_method(text.ptr(), "flush", {}) : Ref();
  if (!flushed) return Ref();
  // `text` must still be alive here: a text layer closes its buffer when it is destroyed, and
  // getvalue fails on a closed one.
  return call_method(buffer.ptr(), "getvalue", {});
}

}  // namespace

TextFile read_text_file(PyObject* module, PyObject* file_path) {
  Ref data = read_file_bytes(module, file_path);
  if (!data) return {};
  Ref requested = encoding_for(data.ptr());
  if (!requested) return {};
  Ref buffer = new_bytes_buffer(data.ptr());
  if (!buffer) return {};
  Ref text = text_layer(buffer.ptr(), requested.ptr());
  if (!text) return {};
  Ref read = call_method(text.ptr(), "readlines", {});
  if (!read) return {};
  // Where None was requested, this gives the name of the codec actually used, so the write does
  // not have to choose again.
  Ref encoding = steal(PyObject_GetAttrString(text.ptr(), "encoding"));
  if (!encoding) return {};
  Ref lines = steal(PySequence_List(read.ptr()));
  if (!lines) return {};
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(lines.ptr()); ++i) {
    PyObject* line = PyList_GET_ITEM(lines.ptr(), i);
    if (!PyUnicode_CheckExact(line)) {
      PyErr_Format(PyExc_TypeError, "a text file line must be str, not %.100s",
                   Py_TYPE(line)->tp_name);
      return {};
    }
  }
  return {lines, encoding};
}

int rewrite_lines(PyObject* module, PyObject* file_path, PyObject* lines, PyObject* encoding,
                  const FileLock& lock) {
  if (check_writable(module, file_path) < 0) return -1;
  Ref content = encode_lines(lines, encoding);
  if (!content) return -1;
  return rewrite_locked(module, file_path, content.ptr(), lock);
}

}  // namespace installer
