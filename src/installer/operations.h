// The installer's five module functions: three anchored insertions that
// report every ordinary failure as one printed line, and two block removals
// that let every error through.
#pragma once

#include "installer/line_edit.h"

namespace installer {

// What one insertion came to.
enum class InsertOutcome {
  kInserted,       // the text was added and the file rewritten
  kAlreadyThere,   // the text already followed the anchor; the file was left alone
  kAnchorMissing,  // no line holds the anchor; the file was left alone
  kFailed,         // an exception is set (the file is as it was, see rewrite_lines)
};

// One insertion, reporting nothing: the import's insertions and the
// `tessaly-install` command both go through it.
InsertOutcome insert_once(PyObject* module, PyObject* file_path, PyObject* code_to_add,
                          PyObject* target_line, AnchorCopy copy, bool skip_if_there);

// What follows "An error occurred: " for `error`: its text, or the name of
// its type when it has none; null with an exception set when it cannot be
// made.
Ref error_text(PyObject* error);

// The line printed for an anchor that no line holds; null with an exception
// set when it cannot be made.
Ref anchor_missing_line(PyObject* target_line);

// One insertion with its failure report.  With `skip_if_there` a file in
// which the text already follows the anchor is left alone.  Returns 0 when
// the call is over (done or reported), -1 with an exception set for what is
// not reported: a keyboard interrupt, an exit request, a failing print.
int insert_and_report(PyObject* module, PyObject* file_path, PyObject* code_to_add,
                      PyObject* target_line, AnchorCopy copy, bool skip_if_there);

PyObject* add_code_after_line(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* add_code_after_two_lines(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* add_code_after_three_lines(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* delete_blocks_from_html_file(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* delete_blocks_from_js_file(PyObject* module, PyObject* args, PyObject* kwargs);

}  // namespace installer
