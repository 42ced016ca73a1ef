#include "installer/own_files.h"

#include "installer/file_handles.h"
#include "pyutil/calls.h"
#include "pyutil/names.h"
#include "pyutil/pending_error.h"

#include <algorithm>
#include <string_view>

namespace installer {

using pyutil::call_attr_method;
using pyutil::call_method;
using pyutil::steal;

namespace {

// The part of the installer's names that follows ".<name>": what tells them
// from anybody else's.
constexpr const char* kMark = ".tessaly-";
// For "index.html" a temporary is ".index.html.tessaly-4711-0.tmp" and the backup
// ".index.html.tessaly-backup". The different endings keep the clearing of temporaries away from a
// backup that is still needed.
constexpr const char* kTemporaryEnd = ".tmp";
constexpr const char* kBackupEnd = "backup";

// File types in st_mode, the same numbers on every platform the interpreter
// runs on (its `stat` module has them as plain numbers).
constexpr long kFileTypeMask = 0170000;
constexpr long kRegularFile = 0100000;

// The file type bits of a stat result, or -1 with the exception set.
long file_type(PyObject* status) {
  Ref mode = steal(PyObject_GetAttrString(status, "st_mode"));
  long bits = mode ? PyLong_AsLong(mode.ptr()) : -1;
  if (bits == -1 && PyErr_Occurred()) return -1;
  return bits & kFileTypeMask;
}

// os.<name>(fd) for a descriptor, dropping its own error.
void call_on_fd(PyObject* os, const char* name, PyObject* fd) {
  pyutil::PendingError pending;
  if (!call_method(os, name, {fd})) PyErr_Clear();
}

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
  // A failed conversion also gives -1, which is why create_own_file asks PyErr_Occurred before it
  // takes -1 for an error.
  return PyLong_AsLong(value.ptr());
}

// Whether `entry` is "<prefix><digits>-<digits><kTemporaryEnd>".
int is_temporary_name(PyObject* entry, PyObject* prefix) {
  Py_ssize_t size = PyUnicode_GET_LENGTH(entry);
  Py_ssize_t start = PyUnicode_GET_LENGTH(prefix);
  Py_ssize_t end = size - static_cast<Py_ssize_t>(std::string_view(kTemporaryEnd).size());
  // At least one character must stand between prefix and ending, so the two cannot overlap in a
  // short name.
  if (end <= start) return 0;
  Ref ending = pyutil::text(kTemporaryEnd);
  if (!ending) return -1;
  Py_ssize_t begins = PyUnicode_Tailmatch(entry, prefix, 0, size, -1);
  // If the prefix test gives 0 or -1, that result is carried into `ends`, and one check below
  // serves both tests.
  Py_ssize_t ends = begins == 1 ? PyUnicode_Tailmatch(entry, ending.ptr(), 0, size, 1) : begins;
  if (ends != 1) return ends < 0 ? -1 : 0;
  // For "4711-0" the hyphen opens the second group and clears `digits`, and the "0" sets it again,
  // so the name passes. "4711-" ends with `digits` false; "-0" and "1-2-3" fail at a hyphen.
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

}  // namespace

// Following links first puts the temporary into the real file's folder, so that a replacement hits
// the file and not the link. `fsdecode` turns a bytes path into str; with a bytes folder `listdir`
// would give bytes entries, which remove_stale_temporaries passes over.
Ref rewrite_target(PyObject* os, PyObject* file_path) {
  Ref real = call_attr_method(os, "path", "realpath", {file_path});
  if (!real) return Ref();
  return call_method(os, "fsdecode", {real.ptr()});
}

int split_path(PyObject* os, PyObject* path, Ref* folder, Ref* name) {
  Ref parts = call_attr_method(os, "path", "split", {path});
  if (!parts) return -1;
  // PyTuple_GET_ITEM checks neither type nor size, so the shape is tested before the two items are
  // read.
  if (!PyTuple_Check(parts.ptr()) || PyTuple_GET_SIZE(parts.ptr()) != 2) {
    PyErr_SetString(PyExc_TypeError, "os.path.split() gave no pair");
    return -1;
  }
  *folder = pyutil::borrow(PyTuple_GET_ITEM(parts.ptr(), 0));
  *name = pyutil::borrow(PyTuple_GET_ITEM(parts.ptr(), 1));
  return 0;
}

// The name holds no process id or counter, so a later process can find the backup that a killed
// one left behind.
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

// For use on failure paths: the error already under way is kept, and a failing unlink is dropped
// so that it cannot hide that error.
void discard_file(PyObject* os, PyObject* path) {
  pyutil::PendingError pending;
  Ref removed = call_method(os, "unlink", {path});
  if (!removed) PyErr_Clear();
}

Made create_own_file(PyObject* os, PyObject* path, Ref* fd) {
  // O_BINARY (Windows only) keeps the C runtime from translating line ends:
  // the content is already the bytes to store.
  long flag_bits = 0;
  // O_EXCL makes the open fail on a name that exists, so nobody's file is overwritten.
  for (const char* flag_name : {"O_WRONLY", "O_CREAT", "O_EXCL", "O_BINARY"}) {
    long bit = os_flag(os, flag_name, std::string_view(flag_name) != "O_BINARY");
    if (bit == -1 && PyErr_Occurred()) return Made::kFailed;
    flag_bits |= bit;
  }
  Ref flags = steal(PyLong_FromLong(flag_bits));
  // The new file starts out accessible to its owner alone; giving it the old file's mode bits is a
  // later step.
  Ref owner_only = steal(PyLong_FromLong(0600));
  if (!flags || !owner_only) return Made::kFailed;
  *fd = call_method(os, "open", {path, flags.ptr(), owner_only.ptr()});
  if (*fd) return Made::kDone;
  // Must be tested before OSError, its base class: otherwise a taken name would become kRefused
  // and create_temporary would not try the next number.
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
  // The process id keeps processes running at the same time apart; the attempt number gets past
  // names left by an earlier process with the same id.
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
    // Attempts run from 0 to 100, so 101 names are tried before giving up with no exception
    // pending.
    if (attempt == 100) return Made::kRefused;  // the folder is full of such names
  }
}

// Takes over `fd`: the file object closes it, or the branch below does when `open` fails. The
// caller must not close it again, as the number may by then belong to another file.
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
  // The flush hands Python's buffer to the system, and only then can fsync bring it to disk; the
  // other way round the tail of the content could be missed.
  Ref flushed = written ? steal(PyObject_CallMethod(file.ptr(), "flush", nullptr)) : Ref();
  Ref synced = flushed ? call_method(os, "fsync", {fd}) : Ref();  // on disk before it is used
  if (!synced) {
    close_keeping_error(file.ptr());
    return -1;
  }
  return close_file(file.ptr());
}

// Syncing a file does not by itself make its directory entry durable on POSIX systems, hence the
// separate fsync of the folder. It is best effort: errors are dropped and the caller learns
// nothing of them.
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

const char* file_type_words(long type) {
  switch (type) {
    case 0010000:
      return "a named pipe";
    case 0020000:
      return "a character device";
    case 0040000:
      return "a folder";
    case 0060000:
      return "a block device";
    case 0120000:
      return "a symbolic link";
    case 0140000:
      return "a socket";
    default:
      return "a special file";
  }
}

std::string file_identity(PyObject* status) {
  Ref dev = steal(PyObject_GetAttrString(status, "st_dev"));
  Ref ino = dev ? steal(PyObject_GetAttrString(status, "st_ino")) : Ref();
  Ref text = ino ? steal(PyUnicode_FromFormat("%S %S", dev.ptr(), ino.ptr())) : Ref();
  const char* utf8 = text ? PyUnicode_AsUTF8(text.ptr()) : nullptr;
  return utf8 ? std::string(utf8) : std::string();
}

Ref temporary_names(PyObject* os, PyObject* target) {
  Ref folder, name;
  if (split_path(os, target, &folder, &name) < 0) return Ref();
  Ref prefix = steal(PyUnicode_FromFormat(".%S%s", name.ptr(), kMark));
  Ref found = prefix ? steal(PyList_New(0)) : Ref();
  if (!found) return Ref();
  Ref entries = call_method(os, "listdir", {folder.ptr()});
  if (!entries) {
    if (!PyErr_ExceptionMatches(PyExc_OSError)) return Ref();
    PyErr_Clear();  // a folder that cannot be listed has none to show
    return found;
  }
  Ref list = steal(PySequence_List(entries.ptr()));
  if (!list) return Ref();
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(list.ptr()); ++i) {
    PyObject* entry = PyList_GET_ITEM(list.ptr(), i);
    if (!PyUnicode_Check(entry)) continue;
    int ours = is_temporary_name(entry, prefix.ptr());
    if (ours < 0) return Ref();
    if (ours == 0) continue;
    Ref path = call_attr_method(os, "path", "join", {folder.ptr(), entry});
    if (!path || PyList_Append(found.ptr(), path.ptr()) < 0) return Ref();
  }
  return found;
}

NameKind kind_of_name(PyObject* os, PyObject* path) {
  Ref status = call_method(os, "lstat", {path});
  if (!status) {
    if (!PyErr_ExceptionMatches(PyExc_FileNotFoundError)) return {};
    PyErr_Clear();
    return {NameKind::kMissing};
  }
  long type = file_type(status.ptr());
  if (type == -1) return {};
  if (type == kRegularFile) return {NameKind::kRegular};
  return {NameKind::kOther, file_type_words(type)};
}

NameKind OwnFileReader::open(PyObject* os, PyObject* path) {
  close();
  NameKind kind = kind_of_name(os, path);
  if (kind.kind != NameKind::kRegular) return kind;
  // Never through a link and never waiting: a FIFO swapped in after the
  // lstat above is opened at once and refused below.
  long flags = 0;
  for (const char* flag_name : {"O_RDONLY", "O_NONBLOCK", "O_NOFOLLOW", "O_BINARY"}) {
    long bit = os_flag(os, flag_name, std::string_view(flag_name) == "O_RDONLY");
    if (bit == -1 && PyErr_Occurred()) return {};
    flags |= bit;
  }
  Ref flag_bits = steal(PyLong_FromLong(flags));
  if (!flag_bits) return {};
  os_ = pyutil::borrow(os);
  fd_ = call_method(os, "open", {path, flag_bits.ptr()});
  if (!fd_) {
    if (PyErr_ExceptionMatches(PyExc_FileNotFoundError)) {
      PyErr_Clear();
      return {NameKind::kMissing};
    }
    return {};
  }
  Ref status = call_method(os, "fstat", {fd_.ptr()});
  long type = status ? file_type(status.ptr()) : -1;
  Ref size = type == kRegularFile ? steal(PyObject_GetAttrString(status.ptr(), "st_size")) : Ref();
  if (type != kRegularFile) {
    close();
    if (type == -1) return {};
    return {NameKind::kOther, file_type_words(type)};
  }
  size_ = size ? PyNumber_AsSsize_t(size.ptr(), PyExc_OverflowError) : -1;
  if (size_ < 0) {
    close();
    return {};
  }
  return {NameKind::kRegular};
}

int OwnFileReader::read(Py_ssize_t count, std::string* into) {
  while (count > 0) {
    Ref wanted = steal(PyLong_FromSsize_t(count));
    Ref data = wanted ? call_method(os_.ptr(), "read", {fd_.ptr(), wanted.ptr()}) : Ref();
    if (!data) return -1;
    if (!PyBytes_Check(data.ptr())) {
      PyErr_SetString(PyExc_TypeError, "os.read() gave no bytes");
      return -1;
    }
    Py_ssize_t got = PyBytes_GET_SIZE(data.ptr());
    if (got == 0) return 0;  // the end of the file
    into->append(PyBytes_AS_STRING(data.ptr()), static_cast<size_t>((std::min)(got, count)));
    count -= got;
  }
  return 0;
}

void OwnFileReader::close() {
  if (fd_) call_on_fd(os_.ptr(), "close", fd_.ptr());
  fd_ = Ref();
  os_ = Ref();
  size_ = 0;
}

bool overwrite_own_file(PyObject* os, PyObject* path, const std::string& content) {
  pyutil::PendingError pending;
  long flags = 0;
  for (const char* flag_name : {"O_WRONLY", "O_NONBLOCK", "O_NOFOLLOW", "O_BINARY"}) {
    long bit = os_flag(os, flag_name, std::string_view(flag_name) == "O_WRONLY");
    if (bit == -1) {
      PyErr_Clear();
      return false;
    }
    flags |= bit;
  }
  Ref flag_bits = steal(PyLong_FromLong(flags));
  Ref fd = flag_bits ? call_method(os, "open", {path, flag_bits.ptr()}) : Ref();
  if (!fd) {
    PyErr_Clear();
    return false;
  }
  Ref status = call_method(os, "fstat", {fd.ptr()});
  bool regular = status && file_type(status.ptr()) == kRegularFile;
  Ref zero = steal(PyLong_FromLong(0));
  Ref bytes =
      steal(PyBytes_FromStringAndSize(content.data(), static_cast<Py_ssize_t>(content.size())));
  bool done = regular && zero && bytes && call_method(os, "ftruncate", {fd.ptr(), zero.ptr()});
  if (done) {
    Ref written = call_method(os, "write", {fd.ptr(), bytes.ptr()});
    Py_ssize_t count = written ? PyLong_AsSsize_t(written.ptr()) : -1;
    done = count == static_cast<Py_ssize_t>(content.size()) &&
           static_cast<bool>(call_method(os, "fsync", {fd.ptr()}));
  }
  PyErr_Clear();
  call_on_fd(os, "close", fd.ptr());
  return done;
}

}  // namespace installer
