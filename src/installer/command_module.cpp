// tessaly_install._patch, the native half of the `tessaly-install` command:
// the installer's own four insertions on the page and script of a folder the
// caller names, with each insertion's outcome handed back instead of printed.
// Built from the same sources as Add_strategy_Tessaly, so that the files
// come out byte for byte as the import-time patch leaves them.

#include <utility>

#include "installer/host_patch.h"
#include "installer/operations.h"
#include "pyutil/calls.h"
#include "pyutil/module_frame.h"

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
      PyObject* error = PyErr_GetRaisedException();
      detail = installer::error_text(error);
      Py_DECREF(error);
      break;
    }
  }
  if (!detail) return Ref();
  return steal(Py_BuildValue("(OsO)", file, word, detail.ptr()));
}

PyObject* patch_folder(PyObject* module, PyObject* folder) {
  Ref os = pyutil::global(module, "os");
  if (!os) return nullptr;
  Ref page_name = text(installer::kPageName), script_name = text(installer::kScriptName);
  if (!page_name || !script_name) return nullptr;
  Ref page = call_attr_method(os.ptr(), "path", "join", {folder, page_name.ptr()});
  if (!page) return nullptr;
  Ref script = call_attr_method(os.ptr(), "path", "join", {folder, script_name.ptr()});
  if (!script) return nullptr;
  Ref outcomes = steal(PyList_New(0));
  if (!outcomes) return nullptr;
  for (const installer::PatchStep& step : installer::patch_steps()) {
    Ref code = text(step.code), anchor = text(step.anchor);
    if (!code || !anchor) return nullptr;
    PyObject* file = step.file == installer::HostFile::kPage ? page.ptr() : script.ptr();
    installer::InsertOutcome outcome =
        installer::insert_once(module, file, code.ptr(), anchor.ptr(), step.copy, true);
    Ref entry = outcome_entry(file, outcome, anchor.ptr());
    if (!entry || PyList_Append(outcomes.ptr(), entry.ptr()) < 0) return nullptr;
  }
  return pyutil::release(std::move(outcomes));
}

PyMethodDef functions[] = {
    {"patch_folder", patch_folder, METH_O,
     "patch_folder(folder, /)\n--\n\n"
     "Makes the installer's four insertions on index.html and scripts.js in\n"
     "`folder`, skipping those already made.  Returns one (file path, outcome,\n"
     "detail) per insertion, in order; outcome is 'inserted', 'already there',\n"
     "'anchor missing' or 'failed', detail None or the reason."},
    {nullptr, nullptr, 0, nullptr},
};

int exec(PyObject* module) { return pyutil::bind_import(module, "os", "os"); }

PyModuleDef_Slot slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(exec)},
    {Py_mod_multiple_interpreters, Py_MOD_PER_INTERPRETER_GIL_SUPPORTED},
    {0, nullptr},
};

PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT,
    "tessaly_install._patch",
    "The installer's patch of a host folder, for the tessaly-install command.",
    0,
    functions,
    slots,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace

// The name CPython looks for in the module _patch.
PyMODINIT_FUNC PyInit__patch(void) {  // NOLINT(bugprone-reserved-identifier)
  return PyModuleDef_Init(&module_def);
}
