#include "installer/durable_write.h"

#include "installer/backup_record.h"
#include "installer/file_handles.h"
#include "installer/own_files.h"
#include "pyutil/calls.h"
#include "pyutil/names.h"
#include "pyutil/pending_error.h"

#include <algorithm>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>

namespace installer {

using pyutil::call_method;
using pyutil::Ref;
using pyutil::steal;

namespace {

// How an attempt to put a copy in the file's place ended.
enum class Swap {
  kDone,     // the copy is the file now
  kInPlace,  // it cannot be done here: the file is to be rewritten in place
  kFailed,   // an error is pending and the file is as it was
};

// Pauses between attempts to replace a file that another program holds open
// against replacing: under half a second in all.
constexpr double kReplaceRetryPauses[] = {0.025, 0.05, 0.1, 0.2};

// status.<name> == now.<name>, both masked by `mask` when it is given.
int same_field(PyObject* status, PyObject* now, const char* name, PyObject* mask) {
  Ref before = steal(PyObject_GetAttrString(status, name));
  Ref after = before ? steal(PyObject_GetAttrString(now, name)) : Ref();
  if (!after) return -1;
  if (mask) {
    before = steal(PyNumber_And(before.ptr(), mask));
    after = before ? steal(PyNumber_And(after.ptr(), mask)) : Ref();
    if (!after) return -1;
  }
  return PyObject_RichCompareBool(before.ptr(), after.ptr(), Py_EQ);
}

// Gives the copy the old file's owner and group, then its mode bits: in this
// order, because changing the owner clears the setuid and setgid bits.  1
// when the copy then has them all, 0 when it cannot have them (the caller may
// not give that owner or that group), -1 on another error.  Where the
// platform has no owners (no `os.chown`), only the mode bits are copied.
int take_owner_and_mode(PyObject* os, PyObject* copy, PyObject* status) {
  Ref permission_mask = steal(PyLong_FromLong(07777));
  Ref st_mode = steal(PyObject_GetAttrString(status, "st_mode"));
  if (!permission_mask || !st_mode) return -1;
  Ref mode = steal(PyNumber_And(st_mode.ptr(), permission_mask.ptr()));
  if (!mode) return -1;

  bool has_owners = PyObject_HasAttrString(os, "chown");
  if (has_owners) {
    Ref uid = steal(PyObject_GetAttrString(status, "st_uid"));
    Ref gid = steal(PyObject_GetAttrString(status, "st_gid"));
    if (!uid || !gid) return -1;
    Ref chowned = call_method(os, "chown", {copy, uid.ptr(), gid.ptr()});
    if (!chowned) {
      if (!PyErr_ExceptionMatches(PyExc_OSError)) return -1;
      PyErr_Clear();
      return 0;
    }
  }
  Ref moded = call_method(os, "chmod", {copy, mode.ptr()});
  if (!moded) {
    if (!PyErr_ExceptionMatches(PyExc_OSError)) return -1;
    PyErr_Clear();
    return 0;
  }
  if (!has_owners) return 1;

  // The system may drop a bit it does not let the caller set (setgid for a
  // group the caller is not in): check what the copy ended up with.
  Ref now = call_method(os, "stat", {copy});
  if (!now) return -1;
  for (const char* name : {"st_uid", "st_gid", "st_mode"}) {
    int same = same_field(status, now.ptr(), name,
                          std::string_view(name) == "st_mode" ? permission_mask.ptr() : nullptr);
    if (same <= 0) return same;
  }
  return 1;
}

// os.replace(temporary, target), tried again for a while when refused for
// want of permission, which on Windows means another program has the file
// open without delete sharing.  A file that is a mount point of its own
// (EBUSY) or on another file system than its folder (EXDEV) cannot be
// replaced at all.  The temporary file is gone unless kDone.
Swap move_into_place(PyObject* os, PyObject* temporary, PyObject* target) {
  for (size_t attempt = 0;; ++attempt) {
    Ref replaced = call_method(os, "replace", {temporary, target});
    if (replaced) return Swap::kDone;
    bool refused = PyErr_ExceptionMatches(PyExc_PermissionError);
    if (refused && attempt < std::size(kReplaceRetryPauses)) {
      PyErr_Clear();
      if (pause(kReplaceRetryPauses[attempt]) == 0) continue;
    } else if (refused || pending_error_is({"EBUSY", "EXDEV"})) {
      PyErr_Clear();
      discard_file(os, temporary);
      return Swap::kInPlace;
    }
    discard_file(os, temporary);
    return Swap::kFailed;
  }
}

// The rewrite through a copy that takes the file's place.
Swap swap_in_copy(PyObject* module, PyObject* os, PyObject* target, PyObject* status,
                  PyObject* content) {
  Ref temporary, fd;
  Made created = create_temporary(os, target, &temporary, &fd);
  if (created != Made::kDone) return created == Made::kRefused ? Swap::kInPlace : Swap::kFailed;

  if (write_copy(module, os, fd.ptr(), {content}) < 0) {
    bool no_room = pending_error_is({"ENOSPC", "EDQUOT"});
    discard_file(os, temporary.ptr());
    if (!no_room) return Swap::kFailed;
    PyErr_Clear();  // room for the new text may still be there, not for two copies
    return Swap::kInPlace;
  }
  int took = take_owner_and_mode(os, temporary.ptr(), status);
  if (took <= 0) {
    discard_file(os, temporary.ptr());
    return took == 0 ? Swap::kInPlace : Swap::kFailed;
  }
  return move_into_place(os, temporary.ptr(), target);
}

// file.write() of content[start:end] until all of it is written.
int write_all(PyObject* file, PyObject* content, Py_ssize_t start, Py_ssize_t end) {
  while (start < end) {
    Ref part = steal(PySequence_GetSlice(content, start, end));
    if (!part) return -1;
    Ref written = steal(PyObject_CallMethod(file, "write", "O", part.ptr()));
    if (!written) return -1;
    Py_ssize_t count =
        written.ptr() == Py_None ? 0 : PyNumber_AsSsize_t(written.ptr(), PyExc_OverflowError);
    if (count == -1 && PyErr_Occurred()) return -1;
    if (count <= 0 || count > end - start) {
      PyErr_Format(PyExc_OSError, "write() stored %zd of %zd bytes", count, end - start);
      return -1;
    }
    start += count;
  }
  return 0;
}

int seek(PyObject* file, Py_ssize_t offset) {
  Ref done = steal(PyObject_CallMethod(file, "seek", "n", offset));
  return done ? 0 : -1;
}

int truncate(PyObject* file, Py_ssize_t size) {
  Ref done = steal(PyObject_CallMethod(file, "truncate", "n", size));
  return done ? 0 : -1;
}

std::string_view view(PyObject* bytes) {
  return {PyBytes_AS_STRING(bytes), static_cast<size_t>(PyBytes_GET_SIZE(bytes))};
}

// The whole file from its start, through an open file object.
Ref read_from_start(PyObject* file) {
  if (seek(file, 0) < 0) return Ref();
  return read_all(file);
}

// The writes of a put-back (backup_record.h), on the open file whose content
// is `page` and whose state was recognised as cut short with a new head of
// `new_head` bytes: the file is cut to the old length, then the old bytes
// go back from the last changed one towards the start, each step ending on
// a multiple of kStepBytes, so that after every step the file is again a
// state the record recognises.  0, or -1 with the exception set.
int put_back(PyObject* os, PyObject* file, PyObject* old, Py_ssize_t page_size,
             Py_ssize_t new_head) {
  Py_ssize_t old_size = PyBytes_GET_SIZE(old);
  if (page_size > old_size && truncate(file, old_size) < 0) return -1;
  for (Py_ssize_t end = new_head; end > 0;) {
    Py_ssize_t start = (end - 1) / kStepBytes * kStepBytes;
    if (seek(file, start) < 0 || write_all(file, old, start, end) < 0) return -1;
    end = start;
  }
  return call_method(os, "fsync", {file}) ? 0 : -1;
}

// After a failed rewrite in place: the old text back, as far as the file
// lets itself be read and written, keeping the rewrite's error.  Whether the
// file is whole (the old text, or the new text when only the last step
// failed).
bool whole_after_failure(PyObject* os, PyObject* file, PyObject* old, PyObject* content) {
  pyutil::PendingError pending;
  Ref page = read_from_start(file);
  bool whole = false;
  if (page) {
    Recognised found =
        recognise(view(page.ptr()), view(old), view(content), PyBytes_GET_SIZE(content));
    whole = found.state == PageState::kOld || found.state == PageState::kNew ||
            (found.state == PageState::kCutShort &&
             put_back(os, file, old, PyBytes_GET_SIZE(page.ptr()), found.new_head) == 0);
  }
  PyErr_Clear();
  return whole;
}

// Writes the backup record for rewriting the file at `target` (with stat
// result `status`) from `old` to `content`.  1 when it is on the disk, 0
// when none can be made (the folder takes no new file, the disk has no room
// for it, the name is taken), -1 with the exception set.
int write_backup(PyObject* module, PyObject* os, PyObject* target, PyObject* status, PyObject* old,
                 PyObject* content) {
  std::string identity = file_identity(status);
  if (identity.empty()) return -1;
  std::string header = record_header(view(old), view(content), identity);
  Ref header_bytes =
      steal(PyBytes_FromStringAndSize(header.data(), static_cast<Py_ssize_t>(header.size())));
  Ref destination = header_bytes ? backup_path(os, target) : Ref();
  if (!destination) return -1;

  Ref fd;
  Made made = create_own_file(os, destination.ptr(), &fd);
  if (made == Made::kFailed && PyErr_ExceptionMatches(PyExc_FileExistsError)) {
    PyErr_Clear();  // a name taken by a file that is no live backup (safe_rewrite.h)
    return 0;
  }
  if (made != Made::kDone) return made == Made::kRefused ? 0 : -1;
  if (write_copy(module, os, fd.ptr(), {header_bytes.ptr(), old, content}) < 0) {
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

// Rewrites the file where it stands, in the order of backup_record.h, which
// never leaves it half-written on a failure: first the part of the new
// content beyond the old length, which takes up all the room the new content
// needs (when the disk cannot give it, the file is cut back to its old length
// and the error raised); then the start.  A shorter content is written, then
// the file is cut to its length.  Owner, group, mode bits and every other
// name of the file stay.
//
// With `backed_up`, the backup record goes onto the disk first, so that a
// kill part-way leaves what the next start needs to put the old text back;
// it goes once the new text is on the disk, or the old one is back.  Without
// room for a backup, the rewrite goes on without one.
int overwrite_in_place(PyObject* module, PyObject* os, PyObject* target, PyObject* status,
                       PyObject* content, bool backed_up) {
  Ref open = pyutil::builtin(module, "open");
  if (!open) return -1;
  // Unbuffered, so that each write reaches the file at once and a failed one
  // leaves nothing waiting to be written later.
  Ref file = steal(PyObject_CallFunction(open.ptr(), "Osi", target, "rb+", 0));
  if (!file) return -1;
  Ref old = read_all(file.ptr());
  if (!old) {
    close_keeping_error(file.ptr());
    return -1;
  }
  Py_ssize_t old_size = PyBytes_GET_SIZE(old.ptr());
  Py_ssize_t new_size = PyBytes_GET_SIZE(content);
  int backup = backed_up ? write_backup(module, os, target, status, old.ptr(), content) : 0;
  if (backup < 0) {
    close_keeping_error(file.ptr());
    return -1;
  }

  bool written = new_size <= old_size || (seek(file.ptr(), old_size) == 0 &&
                                          write_all(file.ptr(), content, old_size, new_size) == 0 &&
                                          call_method(os, "fsync", {file.ptr()}));
  written = written && seek(file.ptr(), 0) == 0 &&
            write_all(file.ptr(), content, 0, (std::min)(old_size, new_size)) == 0 &&
            (new_size >= old_size || truncate(file.ptr(), new_size) == 0) &&
            call_method(os, "fsync", {file.ptr()});
  // On a failure the old text goes back; should even that fail, the backup
  // stays for the next start.
  bool whole = written || whole_after_failure(os, file.ptr(), old.ptr(), content);
  if (backup == 1 && whole) {
    pyutil::PendingError pending;
    Ref why;
    drop_backup(os, target, &why);
  }
  if (!written) {
    close_keeping_error(file.ptr());
    return -1;
  }
  return close_file(file.ptr());
}

// Number of names the file has; 1 where the platform does not tell.
Py_ssize_t link_count(PyObject* status) {
  Ref links = steal(PyObject_GetAttrString(status, "st_nlink"));
  if (!links) {
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return -1;
    PyErr_Clear();
    return 1;
  }
  return PyNumber_AsSsize_t(links.ptr(), PyExc_OverflowError);
}

}  // namespace

int check_writable(PyObject* module, PyObject* file_path) {
  Ref open = pyutil::builtin(module, "open");
  if (!open) return -1;
  Ref probe = steal(PyObject_CallFunction(open.ptr(), "Os", file_path, "rb+"));
  if (!probe) return -1;
  return close_file(probe.ptr());
}

int put_back_old_text(PyObject* module, PyObject* target, const std::string& old_text,
                      const std::string& new_prefix, Py_ssize_t new_size) {
  Ref os = pyutil::global(module, "os");
  Ref open = os ? pyutil::builtin(module, "open") : Ref();
  if (!open) return -1;
  Ref file = steal(PyObject_CallFunction(open.ptr(), "Osi", target, "rb+", 0));
  if (!file) return -1;
  Ref page = read_all(file.ptr());
  Ref old = page ? steal(PyBytes_FromStringAndSize(old_text.data(),
                                                   static_cast<Py_ssize_t>(old_text.size())))
                 : Ref();
  if (!old) {
    close_keeping_error(file.ptr());
    return -1;
  }
  Recognised found = recognise(view(page.ptr()), old_text, new_prefix, new_size);
  if (found.state != PageState::kCutShort) return close_file(file.ptr());
  if (put_back(os.ptr(), file.ptr(), old.ptr(), PyBytes_GET_SIZE(page.ptr()), found.new_head) < 0) {
    close_keeping_error(file.ptr());
    return -1;
  }
  return close_file(file.ptr()) < 0 ? -1 : 1;
}

int drop_backup(PyObject* os, PyObject* target, Ref* why) {
  pyutil::PendingError pending;
  Ref path = backup_path(os, target);
  Ref removed = path ? call_method(os, "unlink", {path.ptr()}) : Ref();
  if (removed || !path || PyErr_ExceptionMatches(PyExc_FileNotFoundError)) {
    PyErr_Clear();
    return 0;
  }
  Ref error = pyutil::take_exception();  // what kept it, for the caller's report
  *why = steal(PyObject_Str(error.ptr()));
  PyErr_Clear();
  return overwrite_own_file(os, path.ptr(), std::string(kSpentRecord)) ? 1 : 2;
}

int rewrite_file(PyObject* module, PyObject* file_path, PyObject* content, bool may_replace) {
  if (!PyBytes_Check(content)) {
    PyErr_Format(PyExc_TypeError, "file content must be bytes, not %.100s",
                 Py_TYPE(content)->tp_name);
    return -1;
  }
  Ref os = pyutil::global(module, "os");
  if (!os) return -1;
  // The real file behind a symbolic link is the one to rewrite.
  Ref target = rewrite_target(os.ptr(), file_path);
  if (!target) return -1;
  Ref status = call_method(os.ptr(), "stat", {target.ptr()});
  if (!status) return -1;
  Py_ssize_t links = link_count(status.ptr());
  if (links == -1 && PyErr_Occurred()) return -1;

  // A replaced file would be a new file under this name only; the other
  // names of a file with several must see the new text too.
  if (links <= 1 && may_replace) {
    Swap swapped = swap_in_copy(module, os.ptr(), target.ptr(), status.ptr(), content);
    if (swapped == Swap::kDone) return 0;
    if (swapped == Swap::kFailed) return -1;
  }
  return overwrite_in_place(module, os.ptr(), target.ptr(), status.ptr(), content, true);
}

}  // namespace installer
