// The Add_strategy_Tessaly module.  Its first import in a process binds the
// module attributes and patches the host's page and script: four anchored
// insertions into index.html and scripts.js in the base folder (the frozen
// host's sys._MEIPASS, else the folder of this module's file).  Later imports
// hand back the same module and touch no file.

#include "installer/host_patch.h"
#include "installer/operations.h"
#include "installer/payloads.h"
#include "pyutil/arguments.h"
#include "pyutil/calls.h"
#include "pyutil/module_frame.h"

namespace {

using pyutil::call_attr_method;
using pyutil::Ref;
using pyutil::steal;

#define INSERTION_PARAMETERS "/, file_path, code_to_add, target_line"
#define REMOVAL_PARAMETERS "/, file_path, start_markers"

PyMethodDef functions[] = {
    PYUTIL_FUNCTION("add_code_after_line", installer::add_code_after_line, INSERTION_PARAMETERS,
                    ""),
    PYUTIL_FUNCTION("add_code_after_two_lines", installer::add_code_after_two_lines,
                    INSERTION_PARAMETERS, ""),
    PYUTIL_FUNCTION("add_code_after_three_lines", installer::add_code_after_three_lines,
                    INSERTION_PARAMETERS, ""),
    PYUTIL_FUNCTION("delete_blocks_from_html_file", installer::delete_blocks_from_html_file,
                    REMOVAL_PARAMETERS,
                    "\n"
                    "    Removes all blocks of code in an HTML file starting with any marker in "
                    "start_markers\n"
                    "    until the corresponding closing tag.\n"
                    "    \n"
                    "    :param file_path: Path to the HTML file.\n"
                    "    :param start_markers: List of start markers that signify the beginning "
                    "of a block to remove.\n"
                    "    "),
    PYUTIL_FUNCTION("delete_blocks_from_js_file", installer::delete_blocks_from_js_file,
                    REMOVAL_PARAMETERS,
                    "\n"
                    "    Removes all blocks of code in a file starting with any marker in "
                    "start_markers until the next closing brace.\n"
                    "    \n"
                    "    :param file_path: Path to the JavaScript file.\n"
                    "    :param start_markers: List of start markers that signify the beginning "
                    "of a block to remove.\n"
                    "    "),
    {nullptr, nullptr, 0, nullptr},
};

#undef INSERTION_PARAMETERS
#undef REMOVAL_PARAMETERS

// The length is passed along, so a NUL character inside would not cut the text short. Bytes that
// are not valid UTF-8 give null with an exception set.
Ref text(const std::string& utf8) {
  return steal(PyUnicode_FromStringAndSize(utf8.data(), static_cast<Py_ssize_t>(utf8.size())));
}

// A null `value` counts as an error already raised while making it, so callers can pass a fresh
// result unchecked. The module takes its own reference, which leaves the caller's Ref usable
// afterwards, as set_up needs for `base_path`, `page` and `script`.
int add_attribute(PyObject* module, const char* name, const Ref& value) {
  if (!value) return -1;
  return PyModule_AddObjectRef(module, name, value.ptr());
}

// The folder holding the host's interface files: sys._MEIPASS when a frozen
// host set it, otherwise the folder of this module's file.  Only a missing
// attribute selects the fallback; any other error ends the import.
Ref base_folder(PyObject* module, PyObject* os, PyObject* sys) {
  // The fallback is worked out before sys is asked, so a module without a file name ends the
  // import in a frozen host too.
  Ref file = steal(PyModule_GetFilenameObject(module));
  if (!file) return Ref();
  // `abspath` comes first because the file name may be relative: the dirname of "x.so" is "", that
  // of "/app/x.so" is "/app".
  Ref absolute = call_attr_method(os, "path", "abspath", {file.ptr()});
  if (!absolute) return Ref();
  Ref module_folder = call_attr_method(os, "path", "dirname", {absolute.ptr()});
  if (!module_folder) return Ref();
  Ref unpacked = steal(PyObject_GetAttrString(sys, "_MEIPASS"));
  if (unpacked) return unpacked;
  if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return Ref();
  PyErr_Clear();
  return module_folder;
}

int set_up(PyObject* module, pyutil::NoState&) {
  if (pyutil::bind_import(module, "os", "os") < 0) return -1;
  if (pyutil::bind_import(module, "sys", "sys") < 0) return -1;
  if (PyModule_AddFunctions(module, functions) < 0) return -1;

  const installer::Payloads& payloads = installer::payloads();
  Ref code1 = text(payloads.code1), code2 = text(payloads.code2);
  Ref code3 = text(payloads.code3), code4 = text(payloads.code4);
  if (add_attribute(module, "code1", code1) < 0 || add_attribute(module, "code2", code2) < 0 ||
      add_attribute(module, "code3", code3) < 0 || add_attribute(module, "code4", code4) < 0)
    return -1;

  Ref os = pyutil::global(module, "os");
  Ref sys = pyutil::global(module, "sys");
  if (!os || !sys) return -1;
  Ref base_path = base_folder(module, os.ptr(), sys.ptr());
  if (add_attribute(module, "base_path", base_path) < 0) return -1;
  Ref page_name = text(installer::kPageName), script_name = text(installer::kScriptName);
  if (!page_name || !script_name) return -1;
  Ref page = call_attr_method(os.ptr(), "path", "join", {base_path.ptr(), page_name.ptr()});
  if (add_attribute(module, "file_path_html", page) < 0) return -1;
  Ref script = call_attr_method(os.ptr(), "path", "join", {base_path.ptr(), script_name.ptr()});
  if (add_attribute(module, "file_path_js", script) < 0) return -1;

  // The four insertions, each reporting its own failure; an insertion whose
  // text already follows its anchor (files kept from an earlier start) is
  // skipped, so restarting a host never stacks a second copy.
  for (const installer::PatchStep& step : installer::patch_steps()) {
    Ref code = text(step.code), anchor = text(step.anchor);
    if (!code || !anchor) return -1;
    PyObject* file = step.file == installer::HostFile::kPage ? page.ptr() : script.ptr();
    if (installer::insert_and_report(module, file, code.ptr(), anchor.ptr(), step.copy, true) < 0)
      return -1;
  }
  return 0;
}

// Becomes the module's `__doc__`; it describes the choice made in base_folder and the steps of
// patch_steps(), so a change to either has to be repeated here.
const char module_doc[] =
    "Installer of the Tessaly strategy into the Rotavio host's interface.\n"
    "\n"
    "The first import in a process patches the host's index.html and scripts.js in\n"
    "base_path (sys._MEIPASS in a frozen host, else the folder of this module):\n"
    "four insertions after fixed host lines add the \"Tessaly\" drop-down entry,\n"
    "the split-list field named \"Tessaly\" and the function that shows the field\n"
    "while the strategy is selected.  An insertion whose text already follows its\n"
    "anchor is skipped; one that fails prints one line and the import goes on.\n"
    "Later imports touch no file.  `tessaly-install FOLDER` makes the same patch on\n"
    "a folder of one's choice, e.g. before freezing a host whose install folder\n"
    "is read-only.\n"
    "\n"
    "add_code_after_line, add_code_after_two_lines and add_code_after_three_lines\n"
    "insert a text after the first line holding an anchor;\n"
    "delete_blocks_from_html_file and delete_blocks_from_js_file remove marked\n"
    "blocks.  code1 to code4 are the inserted texts, file_path_html and\n"
    "file_path_js the files patched.";

// Loaded once per process; the create slot refuses a second interpreter with
// the installer's own message, which a "not supported" answer here would hide.
pyutil::ModuleFrame<pyutil::NoState> frame("Add_strategy_Tessaly", module_doc,
                                           pyutil::Loading::kOncePerProcess, set_up,
                                           Py_MOD_PER_INTERPRETER_GIL_SUPPORTED);

}  // namespace

PyMODINIT_FUNC PyInit_Add_strategy_Tessaly(void) { return frame.init(); }
