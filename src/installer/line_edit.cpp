#include "installer/line_edit.h"

#include <cstdint>

namespace installer {

using pyutil::steal;

namespace {

bool ends_with_line_feed(PyObject* line) {
  Py_ssize_t length = PyUnicode_GET_LENGTH(line);
  return length > 0 && PyUnicode_READ_CHAR(line, length - 1) == '\n';
}

// "".join(lines[start:stop])
Ref join_lines(PyObject* lines, Py_ssize_t start, Py_ssize_t stop) {
  Ref part = steal(PyList_GetSlice(lines, start, stop));
  if (!part) return Ref();
  Ref empty = steal(PyUnicode_FromStringAndSize("", 0));
  if (!empty) return Ref();
  return steal(PyUnicode_Join(empty.ptr(), part.ptr()));
}

// Whether `text` begins with `prefix`: 1, 0, or -1 on error.
int starts_with(PyObject* text, PyObject* prefix) {
  return static_cast<int>(PyUnicode_Tailmatch(text, prefix, 0, PY_SSIZE_T_MAX, -1));
}

// The anchor line is at `anchor_index` and already the last entry of `out`;
// appends what comes between it and the inserted text, then the text.
bool insert_at(PyObject* lines, Py_ssize_t anchor_index, PyObject* out, PyObject* code,
               AnchorCopy copy, Insertion& result, bool check_already_there) {
  const Py_ssize_t count = PyList_GET_SIZE(lines);
  PyObject* anchor_line = PyList_GET_ITEM(lines, anchor_index);
  Py_ssize_t copied = 0;  // lines after the anchor line copied before the text
  bool anchor_kept_line_feed = true;
  switch (copy) {
    case AnchorCopy::kJoinAnchorLine:
      if (ends_with_line_feed(anchor_line)) {
        Ref shortened =
            steal(PyUnicode_Substring(anchor_line, 0, PyUnicode_GET_LENGTH(anchor_line) - 1));
        if (!shortened) return false;
        if (PyList_SetItem(out, PyList_GET_SIZE(out) - 1, pyutil::release(shortened)) < 0)
          return false;
        anchor_kept_line_feed = false;
      }
      break;
    case AnchorCopy::kNextLine:
      if (anchor_index + 1 < count) copied = 1;
      break;
    case AnchorCopy::kNextThreeLines:
      if (anchor_index + 3 < count) copied = 3;
      break;
  }
  for (Py_ssize_t k = 1; k <= copied; ++k)
    if (PyList_Append(out, PyList_GET_ITEM(lines, anchor_index + k)) < 0) return false;
  if (PyList_Append(out, code) < 0) return false;

  if (check_already_there) {
    // The text after the anchor line as the file stands, and the text the
    // insertion puts there ahead of it.
    Ref rest = join_lines(lines, anchor_index + 1, count);
    if (!rest) return false;
    if (!anchor_kept_line_feed) {
      Ref line_feed = steal(PyUnicode_FromString("\n"));
      if (!line_feed) return false;
      rest = steal(PyUnicode_Concat(line_feed.ptr(), rest.ptr()));
      if (!rest) return false;
    }
    Ref copies = join_lines(lines, anchor_index + 1, anchor_index + 1 + copied);
    if (!copies) return false;
    Ref inserted = steal(PyUnicode_Concat(copies.ptr(), code));
    if (!inserted) return false;
    int there = starts_with(rest.ptr(), inserted.ptr());
    if (there < 0) return false;
    result.already_there = there == 1;
  }
  return true;
}

}  // namespace

Insertion insert_after_anchor(PyObject* lines, PyObject* code, PyObject* anchor, AnchorCopy copy,
                              bool check_already_there) {
  Insertion result;
  Ref out = steal(PyList_New(0));
  if (!out) return result;
  const Py_ssize_t count = PyList_GET_SIZE(lines);
  for (Py_ssize_t i = 0; i < count; ++i) {
    PyObject* line = PyList_GET_ITEM(lines, i);
    if (PyList_Append(out.ptr(), line) < 0) return result;
    if (result.found) continue;  // only the first anchor line counts
    int holds = PyUnicode_Contains(line, anchor);
    if (holds < 0) return result;
    if (holds == 0) continue;
    if (!insert_at(lines, i, out.ptr(), code, copy, result, check_already_there)) return result;
    result.found = true;
  }
  result.new_lines = std::move(out);
  result.ok = true;
  return result;
}

Ref drop_marked_blocks(PyObject* lines, PyObject* start_markers, BlockDelimiters delimiters) {
  Ref opening = steal(PyUnicode_FromString(delimiters.opening));
  Ref closing = steal(PyUnicode_FromString(delimiters.closing));
  Ref kept = steal(PyList_New(0));
  if (!opening || !closing || !kept) return Ref();

  bool in_block = false;
  int64_t open_count = 0;  // openings minus closings since the block's first line
  // Walking the markers runs their Python code (__iter__, __next__), which
  // may change `lines`: the size is read again for every line and the line
  // is held while it is looked at, as a `for line in lines` loop would.
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(lines); ++i) {
    Ref held = pyutil::borrow(PyList_GET_ITEM(lines, i));
    PyObject* line = held.ptr();

    // Any marker in the line (tried in order, stopping at the first) starts
    // a block here, also inside a block that is still open.
    Ref markers = steal(PyObject_GetIter(start_markers));
    if (!markers) return Ref();
    bool marked = false;
    while (Ref marker = steal(PyIter_Next(markers.ptr()))) {
      int holds = PySequence_Contains(line, marker.ptr());
      if (holds < 0) return Ref();
      if (holds == 1) {
        marked = true;
        break;
      }
    }
    if (PyErr_Occurred()) return Ref();
    if (marked) {
      in_block = true;
      open_count = 0;
    }

    if (in_block) {
      Py_ssize_t opened = PyUnicode_Count(line, opening.ptr(), 0, PY_SSIZE_T_MAX);
      if (opened < 0) return Ref();
      Py_ssize_t closed = PyUnicode_Count(line, closing.ptr(), 0, PY_SSIZE_T_MAX);
      if (closed < 0) return Ref();
      open_count += static_cast<int64_t>(opened) - static_cast<int64_t>(closed);
      if (open_count <= 0) in_block = false;
      continue;  // every line of a block is dropped, its last one included
    }
    if (PyList_Append(kept.ptr(), line) < 0) return Ref();
  }
  return kept;
}

}  // namespace installer
