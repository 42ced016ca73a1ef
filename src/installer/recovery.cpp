#include "installer/recovery.h"

#include "installer/backup_record.h"
#include "installer/durable_write.h"
#include "installer/file_handles.h"
#include "installer/own_files.h"
#include "pyutil/calls.h"
#include "pyutil/names.h"
#include "pyutil/pending_error.h"

#include <algorithm>
#include <set>
#include <string>

namespace installer {

using pyutil::call_method;
using pyutil::Ref;
using pyutil::steal;

namespace {

// Prints `line` unless this process printed it before: a page rewritten by
// two insertions in one start has its leftovers looked at twice, and one
// line says it all.  0, or -1 with the exception set.
int say_once(PyObject* module, const Ref& line) {
  if (!line) return -1;
  static std::set<std::string> said;
  Py_ssize_t size = 0;
  const char* utf8 = PyUnicode_AsUTF8AndSize(line.ptr(), &size);
  if (!utf8) return -1;
  if (!said.insert(std::string(utf8, static_cast<size_t>(size))).second) return 0;
  return pyutil::print_line(module, line.ptr());
}

// The pending OSError's text, cleared; or -1 leaving any other error set.
int take_os_error(Ref* text) {
  if (!PyErr_ExceptionMatches(PyExc_OSError)) return -1;
  Ref error = pyutil::take_exception();  // reported, not raised on
  *text = steal(PyObject_Str(error.ptr()));
  if (!*text) PyErr_Clear();
  return 0;
}

// The backup goes; one that cannot be removed is marked as used and reported.
int drop_and_report(PyObject* module, PyObject* os, PyObject* target, PyObject* path) {
  Ref why;
  int left = drop_backup(os, target, &why);
  if (left == 0) return 0;
  if (!why) why = pyutil::text("unknown error");
  if (!why) return -1;
  const char* outcome = left == 1 ? "marked as used, it is never applied again"
                                  : "it is never applied to a page that someone changed";
  return say_once(module, steal(PyUnicode_FromFormat(
                              "Kept the installer's backup %R, which cannot be removed (%S); %s",
                              path, why.ptr(), outcome)));
}

int recover_from_backup(PyObject* module, PyObject* os, PyObject* target) {
  Ref path = backup_path(os, target);
  if (!path) return -1;
  OwnFileReader reader;
  NameKind kind = reader.open(os, path.ptr());
  switch (kind.kind) {
    case NameKind::kMissing:
      return 0;
    case NameKind::kOther:
      return say_once(
          module, steal(PyUnicode_FromFormat("Left %R alone: %s, not a backup of the installer's",
                                             path.ptr(), kind.words)));
    case NameKind::kFailed: {
      Ref why;
      if (take_os_error(&why) < 0) return -1;
      if (!why) return 0;
      return say_once(module, steal(PyUnicode_FromFormat("Left %R alone: it cannot be read (%S)",
                                                         path.ptr(), why.ptr())));
    }
    case NameKind::kRegular:
      break;
  }

  std::string record;
  if (reader.read(kRecordHeaderCap, &record) < 0) return -1;
  Header header = parse_header(record);
  switch (header.kind) {
    case RecordKind::kForeign:
      return 0;  // somebody's file under the name: left alone, and no backup is made
    case RecordKind::kSpent:
      reader.close();
      discard_file(os, path.ptr());  // where the folder lets it go by now
      return 0;
    case RecordKind::kUnusable:  // cut short while it was written: the page was not touched
      reader.close();
      return drop_and_report(module, os, target, path.ptr());
    case RecordKind::kRecord:
      break;
  }
  const Py_ssize_t old_size = header.old_size, new_size = header.new_size;
  bool whole = reader.size() == header.length + old_size + new_size;

  // Positive evidence first: the same file, of a size that a cut-short
  // rewrite leaves, holding bytes that one leaves.
  Ref status = whole ? call_method(os, "stat", {target}) : Ref();
  Py_ssize_t page_size = -1;
  if (status) {
    std::string identity = file_identity(status.ptr());
    if (identity.empty()) return -1;
    Ref size = steal(PyObject_GetAttrString(status.ptr(), "st_size"));
    page_size = size ? PyNumber_AsSsize_t(size.ptr(), PyExc_OverflowError) : -1;
    if (page_size == -1 && PyErr_Occurred()) return -1;
    if (identity != header.identity) page_size = -1;
  } else if (whole) {
    Ref why;
    if (take_os_error(&why) < 0) return -1;
  }
  bool may_be_cut_short = page_size >= old_size && page_size <= (std::max)(old_size, new_size);
  if (may_be_cut_short) {
    // The old text, and of the new one no more than the page holds: never
    // more than the header and twice the page's size.
    Py_ssize_t wanted = header.length + old_size + (std::min)(new_size, page_size);
    if (reader.read(wanted - static_cast<Py_ssize_t>(record.size()), &record) < 0) return -1;
    reader.close();
    std::string old_text =
        record.substr(static_cast<size_t>(header.length), static_cast<size_t>(old_size));
    std::string new_prefix = record.substr(static_cast<size_t>(header.length + old_size));
    bool intact = digest(old_text) == header.old_digest &&
                  (static_cast<Py_ssize_t>(new_prefix.size()) < new_size ||
                   digest(new_prefix) == header.new_digest);
    if (intact && put_back_old_text(module, target, old_text, new_prefix, new_size) < 0) return -1;
  }
  reader.close();
  return drop_and_report(module, os, target, path.ptr());
}

int remove_stale_temporaries(PyObject* module, PyObject* os, PyObject* target) {
  Ref names = temporary_names(os, target);
  if (!names) return -1;
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(names.ptr()); ++i) {
    PyObject* path = PyList_GET_ITEM(names.ptr(), i);
    NameKind kind = kind_of_name(os, path);
    if (kind.kind == NameKind::kFailed) {
      if (!PyErr_ExceptionMatches(PyExc_OSError)) return -1;
      PyErr_Clear();
    } else if (kind.kind == NameKind::kRegular) {
      Ref removed = call_method(os, "unlink", {path});
      if (!removed) {  // a folder that lets nothing go keeps it
        if (!PyErr_ExceptionMatches(PyExc_OSError)) return -1;
        PyErr_Clear();
      }
    } else if (kind.kind == NameKind::kOther &&
               say_once(module, steal(PyUnicode_FromFormat(
                                    "Left %R alone: %s, not a temporary copy of the installer's",
                                    path, kind.words))) < 0) {
      return -1;
    }
  }
  return 0;
}

}  // namespace

int recover_leftovers(PyObject* module, PyObject* target) {
  Ref os = pyutil::global(module, "os");
  if (!os) return -1;
  if (recover_from_backup(module, os.ptr(), target) < 0) return -1;
  return remove_stale_temporaries(module, os.ptr(), target);
}

}  // namespace installer
