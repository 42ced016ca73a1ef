#include "installer/operations.h"

#include "installer/safe_rewrite.h"
#include "installer/text_file.h"
#include "pyutil/arguments.h"
#include "pyutil/calls.h"
#include "pyutil/pending_error.h"

namespace installer {

using pyutil::print_line;
using pyutil::steal;

namespace {

// The insertion itself; every failure is left as the pending exception.
InsertOutcome insert(PyObject* module, PyObject* file_path, PyObject* code_to_add,
                     PyObject* target_line, AnchorCopy copy, bool skip_if_there) {
  FileLock lock;  // held to the end of the rewrite
  if (lock_for_rewrite(module, file_path, &lock) < 0) return InsertOutcome::kFailed;
  TextFile file = read_text_file(module, file_path);
  if (!file.lines) return InsertOutcome::kFailed;
  Insertion insertion = insert_after_anchor(file.lines.ptr(), code_to_add, target_line, copy,
                                            skip_if_there && PyUnicode_Check(code_to_add));
  if (!insertion.ok) return InsertOutcome::kFailed;
  // Not found: the file is not opened for writing, so it stays exactly as it is.
  if (!insertion.found) return InsertOutcome::kAnchorMissing;
  if (skip_if_there && insertion.already_there) return InsertOutcome::kAlreadyThere;
  if (rewrite_lines(module, file_path, insertion.new_lines.ptr(), file.encoding.ptr(), lock) < 0)
    return InsertOutcome::kFailed;
  return InsertOutcome::kInserted;
}

// An insertion function: the anchored insertion, each failure reported as
// one printed line.
PyObject* insertion_function(PyObject* module, PyObject* args, PyObject* kwargs,
                             const char* qualname, AnchorCopy copy) {
  return pyutil::parse_and_call(
      module, qualname, {"file_path", "code_to_add", "target_line"}, args, kwargs,
      [module, copy](PyObject* file_path, PyObject* code_to_add, PyObject* target_line) {
        if (insert_and_report(module, file_path, code_to_add, target_line, copy, false) < 0)
          return static_cast<PyObject*>(nullptr);
        return Py_NewRef(Py_None);
      });
}

// The marked blocks removed; its errors reach the caller.
PyObject* remove_blocks(PyObject* module, PyObject* file_path, PyObject* start_markers,
                        BlockDelimiters delimiters) {
  FileLock lock;  // held to the end of the rewrite
  if (lock_for_rewrite(module, file_path, &lock) < 0) return nullptr;
  TextFile file = read_text_file(module, file_path);
  if (!file.lines) return nullptr;
  Ref kept = drop_marked_blocks(file.lines.ptr(), start_markers, delimiters);
  if (!kept) return nullptr;
  if (rewrite_lines(module, file_path, kept.ptr(), file.encoding.ptr(), lock) < 0) return nullptr;
  Py_RETURN_NONE;
}

PyObject* removal_function(PyObject* module, PyObject* args, PyObject* kwargs, const char* qualname,
                           BlockDelimiters delimiters) {
  return pyutil::parse_and_call(module, qualname, {"file_path", "start_markers"}, args, kwargs,
                                [module, delimiters](PyObject* file_path, PyObject* start_markers) {
                                  return remove_blocks(module, file_path, start_markers,
                                                       delimiters);
                                });
}

}  // namespace

InsertOutcome insert_once(PyObject* module, PyObject* file_path, PyObject* code_to_add,
                          PyObject* target_line, AnchorCopy copy, bool skip_if_there) {
  return insert(module, file_path, code_to_add, target_line, copy, skip_if_there);
}

Ref error_text(PyObject* error) {
  Ref text = steal(PyObject_Str(error));
  if (!text || PyUnicode_GET_LENGTH(text.ptr()) > 0) return text;
  // An error without a text of its own (MemoryError()) is named by its type.
  return steal(PyType_GetName(Py_TYPE(error)));
}

Ref anchor_missing_line(PyObject* target_line) {
  return steal(
      PyUnicode_FromFormat("Target line '%S' not found in file. Code not added.", target_line));
}

int insert_and_report(PyObject* module, PyObject* file_path, PyObject* code_to_add,
                      PyObject* target_line, AnchorCopy copy, bool skip_if_there) {
  switch (insert(module, file_path, code_to_add, target_line, copy, skip_if_there)) {
    case InsertOutcome::kInserted:
    case InsertOutcome::kAlreadyThere:
      return 0;
    case InsertOutcome::kAnchorMissing: {
      // The not-found line is printed under the same catch as the insertion:
      // a failure to make or print it is reported as an error below.
      Ref message = anchor_missing_line(target_line);
      if (message && print_line(module, message.ptr()) == 0) return 0;
      break;
    }
    case InsertOutcome::kFailed:
      break;
  }
  // Ordinary errors become one line; KeyboardInterrupt, SystemExit and the
  // like are not Exceptions and pass through.
  if (!PyErr_ExceptionMatches(PyExc_Exception)) return -1;
  Ref error = pyutil::take_exception();
  Ref text = error_text(error.ptr());
  Ref message = text ? steal(PyUnicode_FromFormat("An error occurred: %S", text.ptr())) : Ref();
  if (!message) return -1;
  return print_line(module, message.ptr());
}

PyObject* add_code_after_line(PyObject* module, PyObject* args, PyObject* kwargs) {
  return insertion_function(module, args, kwargs, "Add_strategy_Tessaly.add_code_after_line",
                            AnchorCopy::kJoinAnchorLine);
}

PyObject* add_code_after_two_lines(PyObject* module, PyObject* args, PyObject* kwargs) {
  return insertion_function(module, args, kwargs, "Add_strategy_Tessaly.add_code_after_two_lines",
                            AnchorCopy::kNextLine);
}

PyObject* add_code_after_three_lines(PyObject* module, PyObject* args, PyObject* kwargs) {
  return insertion_function(module, args, kwargs, "Add_strategy_Tessaly.add_code_after_three_lines",
                            AnchorCopy::kNextThreeLines);
}

PyObject* delete_blocks_from_html_file(PyObject* module, PyObject* args, PyObject* kwargs) {
  return removal_function(module, args, kwargs, "Add_strategy_Tessaly.delete_blocks_from_html_file",
                          kDivBlocks);
}

PyObject* delete_blocks_from_js_file(PyObject* module, PyObject* args, PyObject* kwargs) {
  return removal_function(module, args, kwargs, "Add_strategy_Tessaly.delete_blocks_from_js_file",
                          kBraceBlocks);
}

}  // namespace installer
