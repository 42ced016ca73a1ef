// The installer's five module functions: three anchored insertions that
// report every ordinary failure as one printed line, and two block removals
// that let every error through.
#pragma once

#include "installer/line_edit.h"

namespace installer {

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
