// Form data and the split list.
//
// The host saves its strategy form as a JSON object in
// %APPDATA%/Quorvane_Roulette/form_data.txt; the member "Tessaly" holds the
// split-list text the user typed, e.g. "(1,2),(5,8),(23,24)".  Every file
// operation goes through the module's `os`, `json` and `ast` bindings and the
// interpreter's `open`, looked up at the moment of use.

#include "engine/form_data.h"

#include "engine/engine.h"
#include "engine/pyarith.h"
#include "pyutil/calls.h"
#include "pyutil/pending_error.h"
#include "pyutil/without_gil.h"

#include <chrono>
#include <thread>

namespace tessaly {

namespace {

using pyutil::call;
using pyutil::call_global;
using pyutil::call_global_attr;
using pyutil::call_method;
using pyutil::Ref;
using pyutil::steal;
using pyutil::text;

constexpr const char* kDataFolder = "Quorvane_Roulette";
constexpr const char* kFormDataFile = "form_data.txt";
constexpr const char* kSplitListMember = "Tessaly";

// file.close(), keeping an error that is already being raised: as on leaving
// a `with` block, a failing close replaces it and takes it as its context.
// Takes `result` (null when the error is being raised) and returns it, or
// null when the close failed.
PyObject* close_file(PyObject* file, PyObject* result) {
  Ref kept = steal(result);
  pyutil::PendingError pending(pyutil::PendingError::kChain);
  Ref closed = call_method(file, "close", {});
  if (!closed) kept = Ref();
  return kept.release();
}

// The 13 pairs used when the user typed no splits.
Ref default_split_list() {
  static const int pairs[13][2] = {{1, 4},   {2, 3},   {7, 10},  {8, 11},  {9, 12},
                                   {13, 14}, {17, 18}, {21, 24}, {22, 23}, {25, 26},
                                   {31, 34}, {32, 33}, {35, 36}};
  Ref list = steal(PyList_New(13));
  if (!list) return Ref();
  for (Py_ssize_t i = 0; i < 13; ++i) {
    PyObject* pair = Py_BuildValue("(ii)", pairs[i][0], pairs[i][1]);
    if (pair == nullptr) return Ref();
    PyList_SET_ITEM(list.ptr(), i, pair);
  }
  return list;
}

// True for the field values that mean "no splits typed": None, False, 0, ""
// and a single space (`text in (None, False, 0, "", " ")`).
int is_blank_split_text(PyObject* value) {
  Ref blanks = steal(Py_BuildValue("(OOiss)", Py_None, Py_False, 0, "", " "));
  if (!blanks) return -1;
  return PySequence_Contains(blanks.ptr(), value);
}

// ast.literal_eval("[" + text + "]"): the text is the elements of one list.
Ref parse_split_text(PyObject* module, PyObject* value) {
  Ref body = PyUnicode_Check(value) ? pyutil::borrow(value) : steal(PyObject_Str(value));
  if (!body) return Ref();
  Ref source = steal(PyUnicode_FromFormat("[%U]", body.ptr()));
  if (!source) return Ref();
  return call_global_attr(module, "ast", "literal_eval", {source.ptr()});
}

// Reads the form data file again and again until it holds data: no pause
// between attempts and no limit, as the host may take its time.  The host may
// write the file from another thread, so the wait must not keep the GIL to
// itself.  A size query through `os` drops the GIL only around its system
// call, and a thread woken by such a drop often loses the race to take it; a
// substitute `os` in native code might not drop it at all.  So at least every
// switch interval the wait lets go of the GIL on purpose: a thread that has
// asked for it then gets it before the wait goes on.  Ctrl-C ends the wait
// with KeyboardInterrupt.
Ref wait_for_form_data(PyObject* module, PyObject* path) {
  using clock = std::chrono::steady_clock;
  constexpr auto kHoldAtMost = std::chrono::milliseconds(5);
  auto held_since = clock::now();
  for (;;) {
    Ref data = call_global(module, "read_data_from_file", {path});
    if (!data || data.ptr() != Py_None) return data;
    if (PyErr_CheckSignals() < 0) return Ref();
    if (clock::now() - held_since >= kHoldAtMost) {
      pyutil::let_other_threads_run([] { std::this_thread::yield(); });
      held_since = clock::now();
    }
  }
}

}  // namespace

PyObject* read_data_from_file(PyObject* module, PyObject* file_path) {
  // The size first, so that an empty file is never opened.
  Ref os_path = pyutil::global_attr(module, "os", "path");
  if (!os_path) return nullptr;
  Ref size = call_method(os_path.ptr(), "getsize", {file_path});
  if (!size) return nullptr;
  Ref zero = pyarith::integer(0);
  int empty = pyarith::compare(size.ptr(), zero.ptr(), Py_EQ);
  if (empty < 0) return nullptr;
  if (empty) Py_RETURN_NONE;

  // open() without an encoding: the system's default text encoding applies.
  Ref file = call_global(module, "open", {file_path});
  if (!file) return nullptr;
  Ref data = call_global_attr(module, "json", "load", {file.ptr()});
  return close_file(file.ptr(), pyutil::release(std::move(data)));
}

PyObject* process_data(PyObject*, PyObject* data) {
  Ref member = text(kSplitListMember);
  if (!member) return nullptr;
  return pyutil::release(call_method(data, "get", {member.ptr()}));
}

Ref load_split_list(PyObject* module, PyObject* number) {
  Ref zero = pyarith::integer(0);
  int asks_form_data = pyarith::compare(number, zero.ptr(), Py_EQ);
  if (asks_form_data < 0) return Ref();
  if (!asks_form_data) return pyutil::borrow(number);

  Ref appdata_name = text("APPDATA"), folder_name = text(kDataFolder),
      file_name = text(kFormDataFile), write_mode = text("w"),
      exist_ok = steal(Py_BuildValue("(s)", "exist_ok"));
  if (!appdata_name || !folder_name || !file_name || !write_mode || !exist_ok) return Ref();

  // %APPDATA%/Quorvane_Roulette, created with its parents when missing.
  Ref environment = pyutil::global_attr(module, "os", "environ");
  if (!environment) return Ref();
  Ref appdata = steal(PyObject_GetItem(environment.ptr(), appdata_name.ptr()));
  if (!appdata) return Ref();
  Ref os_path = pyutil::global_attr(module, "os", "path");
  if (!os_path) return Ref();
  Ref folder = call_method(os_path.ptr(), "join", {appdata.ptr(), folder_name.ptr()});
  if (!folder) return Ref();
  Ref makedirs = pyutil::global_attr(module, "os", "makedirs");
  if (!makedirs) return Ref();
  if (!call(makedirs.ptr(), {folder.ptr(), Py_True}, exist_ok.ptr())) return Ref();
  os_path = pyutil::global_attr(module, "os", "path");
  if (!os_path) return Ref();
  Ref path = call_method(os_path.ptr(), "join", {folder.ptr(), file_name.ptr()});
  if (!path) return Ref();

  Ref data = call_global(module, "read_data_from_file", {path.ptr()});
  if (!data) return Ref();

  // Empty the file right after the first read: opened for writing, closed.
  Ref file = call_global(module, "open", {path.ptr(), write_mode.ptr()});
  if (!file) return Ref();
  if (!call_method(file.ptr(), "close", {})) return Ref();

  if (data.ptr() == Py_None) {
    data = wait_for_form_data(module, path.ptr());
    if (!data) return Ref();
  }

  Ref split_text = call_global(module, "process_data", {data.ptr()});
  if (!split_text) return Ref();
  int blank = is_blank_split_text(split_text.ptr());
  if (blank < 0) return Ref();
  if (blank) return default_split_list();
  return parse_split_text(module, split_text.ptr());
}

}  // namespace tessaly
