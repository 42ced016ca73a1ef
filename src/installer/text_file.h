// The text of the installer's files: read whole as lines, every line end read
// as "\n", and written back whole with the platform's line end, through the
// interpreter's own text layer (io.TextIOWrapper) so that line ends and error
// texts are the interpreter's.
//
// Which encoding: a file holding text beyond ASCII that is valid UTF-8 (with
// or without a byte order mark, which is kept) is read and written as UTF-8;
// any other file in the platform's default encoding.  A UTF-8 page thus
// survives a locale that could not decode it (the C locale, cp1252 on
// Windows), while every file the default encoding reads comes back in that
// encoding as before.
#pragma once

#include "installer/file_lock.h"
#include "pyutil/ref.h"

namespace installer {

using pyutil::Ref;

// The lines of a file and the encoding they were read in.  `lines` is null
// with an exception set on error.
struct TextFile {
  Ref lines;     // list of str, each with its line feed
  Ref encoding;  // str, the codec's name
};

// Reads the whole file at `file_path` through the builtin `open` (looked up
// in the module namespace).
TextFile read_text_file(PyObject* module, PyObject* file_path);

// Replaces the content of the file, locked by `lock` (safe_rewrite.h), by
// `lines` (written one after another, nothing added) in `encoding`.  The
// file must be writable in place: if it is not, the error is raised and the
// file is left as it was; so it is on every other failure.  Returns -1 with
// an exception set on error.
int rewrite_lines(PyObject* module, PyObject* file_path, PyObject* lines, PyObject* encoding,
                  const FileLock& lock);

}  // namespace installer
