// Line logic of the installer: where text goes after an anchor line, and which
// lines a marked block covers.  Lines are the interpreter's str objects as the
// text file reader returns them (each with its terminating "\n", the last one
// possibly without), so every comparison is the interpreter's own substring
// test and nothing is re-encoded.
#pragma once

#include "pyutil/ref.h"

namespace installer {

using pyutil::Ref;

// What stands between the anchor line and the inserted text.
enum class AnchorCopy {
  kJoinAnchorLine,  // nothing: the anchor line loses its line break
  kNextLine,        // a copy of the line after the anchor line
  kNextThreeLines,  // copies of the three lines after it, when three follow
};

// Outcome of one insertion pass over `lines`.
struct Insertion {
  bool ok = false;             // false: a Python exception is set
  bool found = false;          // a line holds the anchor
  bool already_there = false;  // the text it would insert already follows the anchor
  Ref new_lines;               // list of entries to write (only when found)
};

// Builds the entries written when `code` is inserted after the first line of
// `lines` (a list of str) that contains `anchor`.  With `check_already_there`
// (only for a str `code`) it also tells whether the text the insertion would
// put after the anchor line already stands there.
Insertion insert_after_anchor(PyObject* lines, PyObject* code, PyObject* anchor, AnchorCopy copy,
                              bool check_already_there = false);

// Texts whose nesting delimits a marked block.
struct BlockDelimiters {
  const char* opening;
  const char* closing;
};

inline constexpr BlockDelimiters kDivBlocks{"<div", "</div>"};
inline constexpr BlockDelimiters kBraceBlocks{"{", "}"};

// The lines of `lines` that lie outside every block opened by a line holding
// one of `start_markers` (an iterable walked anew for each line); null with an
// exception set on error.
Ref drop_marked_blocks(PyObject* lines, PyObject* start_markers, BlockDelimiters delimiters);

}  // namespace installer
