#include "installer/rewrite_backup.h"

#include "installer/file_handles.h"
#include "installer/file_rewrite.h"
#include "installer/own_files.h"
#include "pyutil/calls.h"
#include "pyutil/names.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace installer {

using pyutil::call_method;
using pyutil::Ref;
using pyutil::steal;

namespace {

constexpr std::string_view kFirstLine = "Add_strategy_Tessaly backup\n";

// 64-bit FNV-1a of the bytes, as 16 hex digits: enough to tell a complete
// new text from a cut-short one of the same length.
std::string digest(PyObject* bytes) {
  std::uint64_t hash = 14695981039346656037ull;
  const char* data = PyBytes_AS_STRING(bytes);
  for (Py_ssize_t i = 0; i < PyBytes_GET_SIZE(bytes); ++i) {
    hash ^= static_cast<unsigned char>(data[i]);
    hash *= 1099511628211ull;
  }
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

// "<st_dev> <st_ino>" of a stat result: which file the backup is for.
Ref identity(PyObject* status) {
  Ref dev = steal(PyObject_GetAttrString(status, "st_dev"));
  Ref ino = dev ? steal(PyObject_GetAttrString(status, "st_ino")) : Ref();
  if (!ino) return Ref();
  return steal(PyUnicode_FromFormat("%S %S", dev.ptr(), ino.ptr()));
}

// The second line of a backup, read back.
struct Record {
  Py_ssize_t old_size = -1;
  Py_ssize_t new_size = -1;
  std::string new_digest;
  std::string identity;
  Py_ssize_t text_start = 0;  // where the old text begins
};

Py_ssize_t parse_size(std::string_view digits) {
  if (digits.empty() || digits.size() > 18) return -1;
  Py_ssize_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value;
}

// What the bytes under the backup's name are.
enum class Found {
  kBackup,      // a complete backup: `Record` tells what of
  kIncomplete,  // the start of one, cut short before the file was touched
  kOther,       // no backup of the installer's
};

// The record of a backup's bytes; old_size -1 unless they are a complete
// backup.
Record parse(PyObject* data) {
  Record record;
  std::string_view bytes(PyBytes_AS_STRING(data), static_cast<size_t>(PyBytes_GET_SIZE(data)));
  if (bytes.substr(0, kFirstLine.size()) != kFirstLine) return record;
  std::string_view rest = bytes.substr(kFirstLine.size());
  size_t line_end = rest.find('\n');
  if (line_end == std::string_view::npos) return record;
  std::string_view line = rest.substr(0, line_end);
  std::string_view fields[3];
  for (std::string_view& field : fields) {
    size_t blank = line.find(' ');
    if (blank == std::string_view::npos) return record;
    field = line.substr(0, blank);
    line = line.substr(blank + 1);
  }
  Py_ssize_t start = static_cast<Py_ssize_t>(kFirstLine.size() + line_end + 1);
  Py_ssize_t old_size = parse_size(fields[0]);
  if (old_size < 0 || old_size != static_cast<Py_ssize_t>(bytes.size()) - start) return record;
  record.new_size = parse_size(fields[1]);
  if (record.new_size < 0) return record;
  record.new_digest = std::string(fields[2]);
  record.identity = std::string(line);
  record.text_start = start;
  record.old_size = old_size;
  return record;
}

// A complete backup, or what a kill left while one was being written: the
// installer writes it from its start and changes the file only once all of
// it is on the disk, so a shorter one means the file was not touched yet.
Found classify(PyObject* data, const Record& record) {
  if (record.old_size >= 0) return Found::kBackup;
  std::string_view bytes(PyBytes_AS_STRING(data), static_cast<size_t>(PyBytes_GET_SIZE(data)));
  std::string_view start = bytes.substr(0, kFirstLine.size());
  if (kFirstLine.substr(0, start.size()) != start) return Found::kOther;
  return Found::kIncomplete;
}

}  // namespace

int write_backup(PyObject* module, PyObject* os, PyObject* target, PyObject* status, PyObject* old,
                 PyObject* content) {
  Ref file_identity = identity(status);
  if (!file_identity) return -1;
  Ref header = steal(PyUnicode_FromFormat("%s%zd %zd %s %S\n", std::string(kFirstLine).c_str(),
                                          PyBytes_GET_SIZE(old), PyBytes_GET_SIZE(content),
                                          digest(content).c_str(), file_identity.ptr()));
  Ref header_bytes = header ? steal(PyUnicode_AsUTF8String(header.ptr())) : Ref();
  Ref destination = header_bytes ? backup_path(os, target) : Ref();
  if (!destination) return -1;

  Ref fd;
  Made made = create_own_file(os, destination.ptr(), &fd);
  if (made == Made::kFailed && PyErr_ExceptionMatches(PyExc_FileExistsError)) {
    PyErr_Clear();  // a file of that name that is no backup of the installer's
    return 0;
  }
  if (made != Made::kDone) return made == Made::kRefused ? 0 : -1;
  if (write_copy(module, os, fd.ptr(), {header_bytes.ptr(), old}) < 0) {
    bool no_room = pending_error_is({"ENOSPC", "EDQUOT"});
    discard_file(os, destination.ptr());
    if (!no_room) return -1;
    PyErr_Clear();  // the in-place rewrite itself may still have room
    return 0;
  }
  Ref folder, name;
  if (split_path(os, target, &folder, &name) < 0) return -1;
  sync_folder(os, folder.ptr());  // the backup's name on the disk before the file changes
  return 1;
}

void drop_backup(PyObject* os, PyObject* target) {
  pyutil::PendingError pending;
  Ref path = backup_path(os, target);
  if (path) discard_file(os, path.ptr());
  PyErr_Clear();
}

int recover_from_backup(PyObject* module, PyObject* os, PyObject* target) {
  Ref path = backup_path(os, target);
  if (!path) return -1;
  Ref data = read_file_bytes(module, path.ptr());
  if (!data) {
    if (!PyErr_ExceptionMatches(PyExc_OSError)) return -1;
    PyErr_Clear();  // none, or none that can be read: nothing to recover from
    return 0;
  }
  Record record = parse(data.ptr());
  switch (classify(data.ptr(), record)) {
    case Found::kOther:
      return 0;  // not the installer's: left alone
    case Found::kIncomplete:
      drop_backup(os, target);
      return 0;
    case Found::kBackup:
      break;
  }

  Ref status = call_method(os, "stat", {target});
  Ref file_identity = status ? identity(status.ptr()) : Ref();
  if (!file_identity) return -1;
  Py_ssize_t identity_size = 0;
  const char* identity_text = PyUnicode_AsUTF8AndSize(file_identity.ptr(), &identity_size);
  if (!identity_text) return -1;
  if (std::string_view(identity_text, static_cast<size_t>(identity_size)) != record.identity) {
    drop_backup(os, target);  // the name stands for another file now
    return 0;
  }

  Ref page = read_file_bytes(module, target);
  if (!page) return -1;
  Ref old = steal(PyBytes_FromStringAndSize(PyBytes_AS_STRING(data.ptr()) + record.text_start,
                                            record.old_size));
  if (!old) return -1;
  bool is_old =
      PyBytes_GET_SIZE(page.ptr()) == record.old_size &&
      std::string_view(PyBytes_AS_STRING(page.ptr()), static_cast<size_t>(record.old_size)) ==
          std::string_view(PyBytes_AS_STRING(old.ptr()), static_cast<size_t>(record.old_size));
  bool is_new =
      PyBytes_GET_SIZE(page.ptr()) == record.new_size && digest(page.ptr()) == record.new_digest;
  if (!is_old && !is_new && write_in_place(module, target, old.ptr()) < 0) return -1;
  drop_backup(os, target);
  return 0;
}

}  // namespace installer
