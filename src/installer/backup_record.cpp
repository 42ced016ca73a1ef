/*
 * Writes and parses the header of a backup record, and works out how far a page has got from an
 * old text to a new one. The header carries both sizes, both digests and an identity as
 * blank-separated fields, and the parser checks the same layout, so writer and parser must change
 * together. Recognising a page uses the texts alone, and no state is kept between calls.
 */
#include "installer/backup_record.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>

namespace installer {

namespace {

Py_ssize_t parse_size(std::string_view digits) {
  // Eighteen digits stay below 10^18, so the sum cannot overflow 64 bits; -1 can mark failure
  // because a sign is never accepted.
  if (digits.empty() || digits.size() > 18) return -1;
  Py_ssize_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value;
}

bool is_digest(std::string_view text) {
  return text.size() == 16 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

// Length of the longest common prefix of the two.
size_t common_prefix(std::string_view a, std::string_view b) {
  // mismatch bounds only its first range, so the shorter length keeps it inside b.
  size_t limit = (std::min)(a.size(), b.size());
  return static_cast<size_t>(
      std::mismatch(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(limit), b.begin()).first -
      a.begin());
}

// Length of the longest common suffix of the two.
size_t common_suffix(std::string_view a, std::string_view b) {
  size_t limit = (std::min)(a.size(), b.size());
  size_t count = 0;
  while (count < limit && a[a.size() - 1 - count] == b[b.size() - 1 - count]) ++count;
  return count;
}

}  // namespace

// 64-bit FNV-1a, wrapping modulo 2^64; zero padding gives the 16 lowercase digits that is_digest
// demands.
std::string digest(std::string_view bytes) {
  std::uint64_t hash = 14695981039346656037ull;
  for (char byte : bytes) {
    // Without the cast, a byte above 0x7f could sign-extend and change the upper bits of the hash.
    hash ^= static_cast<unsigned char>(byte);
    hash *= 1099511628211ull;
  }
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

// The identity must be two decimal numbers with one blank between them, or parse_header finds the
// record unusable.
std::string record_header(std::string_view old_text, std::string_view new_text,
                          std::string_view identity) {
  std::string header(kRecordFirstLine);
  header += std::to_string(old_text.size()) + ' ' + std::to_string(new_text.size()) + ' ' +
            digest(old_text) + ' ' + digest(new_text) + ' ' + std::string(identity) + '\n';
  return header;
}

Header parse_header(std::string_view head) {
  Header header;
  std::string_view first = head.substr(0, kRecordFirstLine.size());
  // Only the bytes present are compared, so a head cut off within the first line is unusable, not
  // foreign.
  if (first != kRecordFirstLine.substr(0, first.size())) return header;  // kForeign
  header.kind = RecordKind::kUnusable;
  if (head.substr(0, kSpentRecord.size()) == kSpentRecord) {
    if (head.size() == kSpentRecord.size()) header.kind = RecordKind::kSpent;
    return header;
  }
  if (first.size() < kRecordFirstLine.size()) return header;
  std::string_view rest = head.substr(kRecordFirstLine.size());
  size_t line_end = rest.find('\n');
  if (line_end == std::string_view::npos) return header;
  std::string_view line = rest.substr(0, line_end);
  std::string_view fields[6];
  for (std::string_view& field : fields) {
    size_t blank = line.find(' ');
    field = line.substr(0, blank);
    line = blank == std::string_view::npos ? std::string_view() : line.substr(blank + 1);
    if (field.empty()) return header;
  }
  if (!line.empty()) return header;  // more fields than a record has
  // Sizes are stored before the checks, so they count only when the kind ends as kRecord.
  header.old_size = parse_size(fields[0]);
  header.new_size = parse_size(fields[1]);
  if (header.old_size < 0 || header.new_size < 0 || !is_digest(fields[2]) ||
      !is_digest(fields[3]) || parse_size(fields[4]) < 0 || parse_size(fields[5]) < 0)
    return header;
  header.old_digest = std::string(fields[2]);
  header.new_digest = std::string(fields[3]);
  header.identity = std::string(fields[4]) + ' ' + std::string(fields[5]);
  header.length = static_cast<Py_ssize_t>(kRecordFirstLine.size() + line_end + 1);
  header.kind = RecordKind::kRecord;
  return header;
}

// Accepts a page made of new text up to a cut k, old text from there to m, then j bytes of the new
// tail. With old "abcd" and new "abXYef", page "abXdef" gives new_until 3 and old_from 3, hence
// kCutShort at 3.
Recognised recognise(std::string_view page, std::string_view old_text, std::string_view new_prefix,
                     Py_ssize_t new_size) {
  const size_t m = old_text.size();
  const size_t n = static_cast<size_t>(new_size);
  const size_t s = page.size();
  if (s == n && new_prefix.size() >= n && page == new_prefix.substr(0, n))
    return {PageState::kNew, 0};
  if (page == old_text) return {PageState::kOld, 0};
  // Every other state keeps the old text's length and may carry part of the
  // new tail beyond it.
  if (s < m || s > (std::max)(m, n) || new_prefix.size() < (std::min)(s, n)) return {};
  const size_t tail = s - m;  // j
  if (page.substr(m) != new_prefix.substr(m, tail)) return {};
  std::string_view head = page.substr(0, m);
  // k can be any cut from the first byte where the page differs from the old
  // text up to the first where it differs from the new one.
  size_t new_until = common_prefix(head, new_prefix.substr(0, (std::min)(m, n)));
  size_t old_from = m - common_suffix(head, old_text);
  // Some byte fits neither text: page "aZcd" in that example gives 2 > 1.
  if (old_from > new_until) return {};
  bool whole_tail = n > m && tail == n - m;
  if (tail != 0 && !whole_tail && old_from != 0) return {};  // a partial tail: k = 0
  return {PageState::kCutShort, static_cast<Py_ssize_t>(old_from)};
}

}  // namespace installer
