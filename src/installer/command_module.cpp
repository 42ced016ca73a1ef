// tessaly_install._patch, the native half of the `tessaly-install` command:
// the installer's own four insertions on the page and script of a folder the
// caller names, with each insertion's outcome handed back instead of printed.
// Built from the same sources as Add_strategy_Tessaly, so that the files
// come out byte for byte as the import-time patch leaves them.

#include <tuple>
#include <utility>

#include "installer/host_patch.h"
#include "installer/operations.h"
#include "pyutil/arguments.h"
#include "pyutil/calls.h"
#include "pyutil/module_frame.h"
#include "pyutil/pending_error.h"

namespace {

using pyutil::call_attr_method;
using pyutil::Ref;
using pyutil::steal;

Ref text(const std::string& utf8) {
  return steal(PyUnicode_FromStringAndSize(utf8.data(), static_cast<Py_ssize_t>(utf8.size())));
}

// (file path, outcome word, detail): the detail is None, the anchor-missing
// line, or the text of the error that stopped the insertion.
Ref outcome_entry(PyObject* file, installer::InsertOutcome outcome, PyObject* anchor) {
  using installer::InsertOutcome;
  const char* word = "inserted";
  Ref detail = pyutil::borrow(Py_None);
  switch (outcome) {
    case InsertOutcome::kInserted:
      break;
    case InsertOutcome::kAlreadyThere:
      word = "already there";
      break;
    case InsertOutcome::kAnchorMissing:
      word = "anchor missing";
      detail = installer::anchor_missing_line(anchor);
      break;
    case InsertOutcome::kFailed: {
      // Ordinary errors are the insertion's outcome; Ctrl-C and exit
      // requests end the command.
      if (!PyErr_ExceptionMatches(PyExc_Exception)) return Ref();
      word = "failed";
      Ref error = pyutil::take_exception();
      detail = installer::error_text(error.ptr());
      break;
    }
  }
  if (!detail) return Ref();
  return steal(Py_BuildValue("(OsO)", file, word, detail.ptr()));
}

Ref patch(PyObject* module, PyObject* folder) {
  Ref os = pyutil::global(module, "os");
  if (!os) return Ref();
  Ref page_name = text(installer::kPageName), script_name = text(installer::kScriptName);
  if (!page_name || !script_name) return Ref();
  Ref page = call_attr_method(os.ptr(), "path", "join", {folder, page_name.ptr()});
  if (!page) return Ref();
  Ref script = call_attr_method(os.ptr(), "path", "join", {folder, script_name.ptr()});
  if (!script) return Ref();
  Ref outcomes = steal(PyList_New(0));
  if (!outcomes) return Ref();
  for (const installer::PatchStep& step : installer::patch_steps()) {
    Ref code = text(step.code), anchor = text(step.anchor);
    if (!code || !anchor) return Ref();
    PyObject* file = step.file == installer::HostFile::kPage ? page.ptr() : script.ptr();
    installer::InsertOutcome outcome =
        installer::insert_once(module, file, code.ptr(), anchor.ptr(), step.copy, true);
    Ref entry = outcome_entry(file, outcome, anchor.ptr());
    if (!entry || PyList_Append(outcomes.ptr(), entry.ptr()) < 0) return Ref();
  }
  return outcomes;
}

PyObject* patch_folder(PyObject* module, PyObject* args, PyObject* kwargs) {
  return pyutil::parse_and_call(
      module, "tessaly_install._patch.patch_folder", "O", {""}, args, kwargs,
      std::make_tuple<PyObject*>(nullptr),
      [module](PyObject* folder) { return pyutil::release(patch(module, folder)); });
}

PyMethodDef functions[] = {
    PYUTIL_FUNCTION("patch_folder", patch_folder, "folder, /",
                    "Makes the installer's four insertions on index.html and scripts.js in\n"
                    "`folder`, skipping those already made.  Returns one (file path, outcome,\n"
                    "detail) per insertion, in order; outcome is 'inserted', 'already there',\n"
                    "'anchor missing' or 'failed', detail None or the reason."),
    {nullptr, nullptr, 0, nullptr},
};

int set_up(PyObject* module, pyutil::NoState&) {
  if (pyutil::bind_import(module, "os", "os") < 0) return -1;
  return PyModule_AddFunctions(module, functions);
}

// Keeps nothing outside its own module object: each interpreter gets one.
pyutil::ModuleFrame<pyutil::NoState> frame(
    "tessaly_install._patch",
    "The installer's patch of a host folder, for the tessaly-install command.",
    pyutil::Loading::kPerInterpreter, set_up, Py_MOD_PER_INTERPRETER_GIL_SUPPORTED);

}  // namespace

// The name CPython looks for in the module _patch.
PyMODINIT_FUNC PyInit__patch(void) {  // NOLINT(bugprone-reserved-identifier)
  return frame.init();
}
