// The backup record of a rewrite in place, and the pages such a rewrite can
// leave when it is killed between two of its writes.
//
// Before the first byte of the page changes, the installer writes the record
// ".<name>.tessaly-backup" next to it and puts it on the disk:
//
//   Add_strategy_Tessaly backup\n
//   <old size> <new size> <old digest> <new digest> <st_dev> <st_ino>\n
//   <the old text><the new text>
//
// It then writes the page in this order (durable_write.cpp), O being the old
// text of m bytes and N the new text of n bytes:
//   - n > m: N's part beyond m at m, fsync, then N's first m bytes at 0;
//   - n <= m: N at 0, then the page is cut to n bytes;
// and puts a cut-short page back (`put_back`) by first cutting it to m bytes,
// then writing O's bytes back from the last changed one towards the start,
// in steps that each end on a multiple of kStepBytes.
//
// So a kill between two writes, a write cut short included, leaves the page
// as one of these byte strings, with 0 <= k <= min(m, n):
//   N[0:k] + O[k:m] + N[m:m+j]   where k = 0 (the old text with part of the
//                                new tail, 0 <= j <= n - m), or j = n - m
//                                (the new head over the old text), or j = 0
//                                (the new text with old bytes after the cut,
//                                or a put-back under way);
//   N                            (the page cut to its new length).
// The old text itself is k = 0, j = 0; the new text k = m, j = n - m when
// n >= m.  Any other page is proof that someone else changed it after the
// kill: it is never written back.
#pragma once

#include <Python.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace installer {

// The record's first line, and the second line of a record that was used and
// could not be removed: it is never applied again.
inline constexpr std::string_view kRecordFirstLine = "Add_strategy_Tessaly backup\n";
inline constexpr std::string_view kSpentRecord = "Add_strategy_Tessaly backup\nspent\n";

// The longest header a record can have: reading a file under the backup's
// name starts with this many bytes at most.
inline constexpr Py_ssize_t kRecordHeaderCap = 256;

// A put-back writes the old text back in steps that end on multiples of this
// (the page size of the usual file caches), so that a kill never leaves part
// of one step.
inline constexpr Py_ssize_t kStepBytes = 4096;

// 64-bit FNV-1a of the bytes, as 16 hex digits.
std::string digest(std::string_view bytes);

// The record's header for a rewrite from `old_text` to `new_text` of the file
// whose identity is `identity` ("<st_dev> <st_ino>").
std::string record_header(std::string_view old_text, std::string_view new_text,
                          std::string_view identity);

// What the first bytes of a file under the backup's name are.
enum class RecordKind {
  kRecord,    // a record's header, read in full: `Header` says of what
  kSpent,     // a record used before, which could not be removed
  kUnusable,  // the start of a record of the installer's that cannot be used:
              // cut short while it was written, or of another layout
  kForeign,   // not the installer's
};

struct Header {
  RecordKind kind = RecordKind::kForeign;
  Py_ssize_t old_size = 0;
  Py_ssize_t new_size = 0;
  std::string old_digest;
  std::string new_digest;
  std::string identity;
  Py_ssize_t length = 0;  // bytes of the header; the old text starts there
};

// Reads the header from the first bytes of the file (at most
// kRecordHeaderCap of them).
Header parse_header(std::string_view head);

// What a page is, against the texts of a rewrite from `old_text` to the new
// text of `new_size` bytes, of which `new_prefix` holds at least the first
// min(new_size, page size) bytes.
enum class PageState {
  kOld,       // the old text: the rewrite had not begun
  kNew,       // the new text: the rewrite had ended
  kCutShort,  // a state a kill between the rewrite's writes leaves
  kOther,     // anything else: someone changed the page since
};

struct Recognised {
  PageState state = PageState::kOther;
  Py_ssize_t new_head = 0;  // kCutShort: k, the bytes of the new head
};

Recognised recognise(std::string_view page, std::string_view old_text, std::string_view new_prefix,
                     Py_ssize_t new_size);

}  // namespace installer
