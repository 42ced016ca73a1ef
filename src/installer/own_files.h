// The files the installer makes next to a file it rewrites: their names, how
// they are made and put on the disk, and how one found under such a name is
// looked at without trusting it.
//
// Two kinds, both with names no other program would choose:
// - temporary copies ".<name>.tessaly-<pid>-<n>.tmp": the new text on its
//   way to replace the file;
// - the backup ".<name>.tessaly-backup": the record of a file being
//   rewritten in place (backup_record.h).
// Both exist only while a start holds the file's lock (file_lock.h), so one
// found by a start that holds the lock was left by a start that died.  What
// is found under those names is looked at as the page is: lstat first, a
// regular file only, opened without blocking and never through a link, and
// read only as far as the caller needs.
#pragma once

#include "pyutil/ref.h"

#include <initializer_list>
#include <string>

namespace installer {

using pyutil::Ref;

// The path of the file that a rewrite of `file_path` changes: the real file
// behind symbolic links, as str.
Ref rewrite_target(PyObject* os, PyObject* file_path);

// os.path.split(path) into its folder and last component.
int split_path(PyObject* os, PyObject* path, Ref* folder, Ref* name);

// The backup's path for the file at `target`.
Ref backup_path(PyObject* os, PyObject* target);

// Whether the pending exception is an OSError whose errno is one of the
// `errno` module's codes named (a code the platform lacks never matches).
// The exception stays pending.
bool pending_error_is(std::initializer_list<const char*> names);

// os.unlink(path), keeping any pending error and dropping its own.
void discard_file(PyObject* os, PyObject* path);

// How making a file next to the target went.
enum class Made {
  kDone,     // the file is there
  kRefused,  // the folder takes no new file (or the disk has no room)
  kFailed,   // an error is pending and nothing is left
};

// Creates the file at `path`, which must not exist yet, readable and
// writable by its owner only, and sets `*fd` (an os-level descriptor).
// kFailed with FileExistsError pending when it exists.
Made create_own_file(PyObject* os, PyObject* path, Ref* fd);

// Creates a fresh temporary copy next to `target`, readable and writable by
// its owner only, and sets `*path` and `*fd` (an os-level descriptor).
Made create_temporary(PyObject* os, PyObject* target, Ref* path, Ref* fd);

// Writes `parts` (bytes objects, one after another) to the already opened
// descriptor `fd`, puts them on the disk and closes it.  0, or -1 with the
// exception set (the descriptor is closed either way).
int write_copy(PyObject* module, PyObject* os, PyObject* fd,
               std::initializer_list<PyObject*> parts);

// Makes the entry of a file just put into `folder` durable, where the
// platform lets a folder be synced; errors are dropped.
void sync_folder(PyObject* os, PyObject* folder);

// The words for a file type of st_mode that is not a regular file: "a named
// pipe", "a socket" ...
const char* file_type_words(long type);

// "<st_dev> <st_ino>" of a stat result: which file a backup is for.  Empty
// with the exception set on failure.
std::string file_identity(PyObject* status);

// The paths next to `target` whose names follow the temporary copies'
// pattern for it, as a list; an empty list when the folder cannot be listed.
Ref temporary_names(PyObject* os, PyObject* target);

// What lstat says is under a name.
struct NameKind {
  enum { kMissing, kRegular, kOther, kFailed } kind = kFailed;  // kFailed: exception set
  const char* words = nullptr;  // kOther: what it is ("a named pipe", "a folder" ...)
};
NameKind kind_of_name(PyObject* os, PyObject* path);

// A file of the installer's, opened to be read without trusting it: never
// through a link, without blocking, refused unless it is a regular file.
class OwnFileReader {
 public:
  OwnFileReader() = default;
  OwnFileReader(const OwnFileReader&) = delete;
  OwnFileReader& operator=(const OwnFileReader&) = delete;
  ~OwnFileReader() { close(); }

  // Opens `path`.  kRegular when it is open (`size()` is then its size),
  // kMissing, kOther with the words, or kFailed with the exception set (an
  // OSError for a file that cannot be opened).
  NameKind open(PyObject* os, PyObject* path);

  // Up to `count` further bytes (fewer at the end of the file), appended to
  // `*into`.  0, or -1 with the exception set.
  int read(Py_ssize_t count, std::string* into);

  Py_ssize_t size() const { return size_; }
  void close();

 private:
  Ref os_;
  Ref fd_;
  Py_ssize_t size_ = 0;
};

// Replaces the content of the installer's file at `path` (a regular file) by
// `content`, in place, and puts it on the disk: how a backup that cannot be
// removed is marked as used.  Whether that worked; errors are dropped.
bool overwrite_own_file(PyObject* os, PyObject* path, const std::string& content);

}  // namespace installer
