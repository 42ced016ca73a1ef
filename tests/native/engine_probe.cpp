// Test-only module: the engine's round(x, 2) and spin generator, reachable
// from Python for the tests and the benchmark.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "run_probe.h"

#include "rules/mt19937.h"
#include "rules/round2.h"
#include <chrono>
#include <cstring>

namespace {

// round2(buffer) -> bytes: each native double of `buffer` rounded as the
// engine rounds it.
PyObject* round2_all(PyObject*, PyObject* arg) {
  Py_buffer view;
  if (PyObject_GetBuffer(arg, &view, PyBUF_SIMPLE) < 0) return nullptr;
  Py_ssize_t count = view.len / static_cast<Py_ssize_t>(sizeof(double));
  PyObject* out =
      PyBytes_FromStringAndSize(nullptr, count * static_cast<Py_ssize_t>(sizeof(double)));
  if (out != nullptr) {
    const double* in = static_cast<const double*>(view.buf);
    double* rounded = reinterpret_cast<double*>(PyBytes_AS_STRING(out));
    for (Py_ssize_t i = 0; i < count; ++i) rounded[i] = tessaly::round2(in[i]);
  }
  PyBuffer_Release(&view);
  return out;
}

// A generator loaded from the inner tuple of random.getstate().
template <class Generator>
bool load(PyObject* state, Generator* generator) {
  if (!PyTuple_Check(state) || PyTuple_GET_SIZE(state) != Generator::kWords + 1) {
    PyErr_SetString(PyExc_ValueError, "expected random.getstate()[1]");
    return false;
  }
  uint32_t words[Generator::kWords];
  for (int i = 0; i < Generator::kWords; ++i)
    words[i] = static_cast<uint32_t>(PyLong_AsUnsignedLong(PyTuple_GET_ITEM(state, i)));
  long index = PyLong_AsLong(PyTuple_GET_ITEM(state, Generator::kWords));
  if (PyErr_Occurred()) return false;
  generator->load(words, static_cast<int>(index));
  return true;
}

// The spin kernel named `name`: "default" (the engine's own choice), or one
// of the instruction sets' names ("scalar", "sse2", "avx2", "avx512") that
// best_isa() allows here; else null with ValueError set.
const tessaly::SpinKernel* kernel_named(const char* name) {
  if (std::strcmp(name, "default") == 0) return &tessaly::best_spin_kernel();
  for (int i = 0; i < tessaly::kIsaCount; ++i) {
    auto isa = static_cast<tessaly::Isa>(i);
    if (std::strcmp(name, tessaly::isa_name(isa)) != 0) continue;
    const tessaly::SpinKernel& kernel = tessaly::spin_kernel(isa);
    if (isa <= tessaly::best_isa() && kernel.isa == isa) return &kernel;
  }
  PyErr_Format(PyExc_ValueError, "kernel %s not available here", name);
  return nullptr;
}

template <class Generator>
PyObject* draw_spins(Generator generator, PyObject* state, Py_ssize_t count) {
  if (!load(state, &generator)) return nullptr;
  PyObject* wins = PyBytes_FromStringAndSize(nullptr, count);
  if (wins == nullptr) return nullptr;
  for (Py_ssize_t i = 0; i < count; ++i)
    PyBytes_AS_STRING(wins)[i] = static_cast<char>(generator.next_win());
  PyObject* after = PyTuple_New(Generator::kWords + 1);
  if (after == nullptr) {
    Py_DECREF(wins);
    return nullptr;
  }
  for (int i = 0; i < Generator::kWords; ++i)
    PyTuple_SET_ITEM(after, i, PyLong_FromUnsignedLong(generator.words()[i]));
  PyTuple_SET_ITEM(after, Generator::kWords, PyLong_FromLong(generator.index()));
  return Py_BuildValue("(NN)", wins, after);
}

// spins(state, n, kernel="default") -> (bytes of n win flags, the state
// afterwards): flag 1 where randint(0, 36) would give a winning number 1-26.
PyObject* spins(PyObject*, PyObject* args) {
  PyObject* state = nullptr;
  Py_ssize_t count = 0;
  const char* kernel = "default";
  if (!PyArg_ParseTuple(args, "On|s", &state, &count, &kernel)) return nullptr;
  const tessaly::SpinKernel* chosen = kernel_named(kernel);
  return chosen == nullptr ? nullptr : draw_spins(tessaly::Mt19937(*chosen), state, count);
}

template <class Generator>
PyObject* time_spins(Generator generator, PyObject* state, Py_ssize_t count) {
  if (!load(state, &generator)) return nullptr;
  auto start = std::chrono::steady_clock::now();
  unsigned sum = 0;
  for (Py_ssize_t i = 0; i < count; ++i) sum += static_cast<unsigned>(generator.next_win());
  std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  return Py_BuildValue("(dI)", elapsed.count(), sum);
}

// spin_seconds(state, n, kernel="default") -> seconds that n draws take in
// C++ alone.
PyObject* spin_seconds(PyObject*, PyObject* args) {
  PyObject* state = nullptr;
  Py_ssize_t count = 0;
  const char* kernel = "default";
  if (!PyArg_ParseTuple(args, "On|s", &state, &count, &kernel)) return nullptr;
  const tessaly::SpinKernel* chosen = kernel_named(kernel);
  return chosen == nullptr ? nullptr : time_spins(tessaly::Mt19937(*chosen), state, count);
}

// block(words, kernel) -> (words after the twist, accepted masks, win masks),
// for any 624 native uint32 words in a buffer: the kernel's block work alone.
PyObject* block(PyObject*, PyObject* args) {
  Py_buffer view;
  const char* kernel = nullptr;
  if (!PyArg_ParseTuple(args, "y*s", &view, &kernel)) return nullptr;
  constexpr Py_ssize_t kBytes = tessaly::kBlockWords * sizeof(uint32_t);
  if (view.len != kBytes) {
    PyBuffer_Release(&view);
    PyErr_SetString(PyExc_ValueError, "expected 624 uint32 words");
    return nullptr;
  }
  uint32_t words[tessaly::kBlockWords];
  std::memcpy(words, view.buf, kBytes);
  PyBuffer_Release(&view);
  const tessaly::SpinKernel* chosen = kernel_named(kernel);
  if (chosen == nullptr) return nullptr;
  uint64_t accepted[tessaly::kBlockChunks], wins[tessaly::kBlockChunks];
  chosen->draw_masks(words, accepted, wins);
  PyObject* masks =
      PyBytes_FromStringAndSize(reinterpret_cast<const char*>(accepted), sizeof accepted);
  PyObject* won = PyBytes_FromStringAndSize(reinterpret_cast<const char*>(wins), sizeof wins);
  chosen->twist(words);
  PyObject* twisted = PyBytes_FromStringAndSize(reinterpret_cast<const char*>(words), kBytes);
  if (masks == nullptr || won == nullptr || twisted == nullptr) {
    Py_XDECREF(masks);
    Py_XDECREF(won);
    Py_XDECREF(twisted);
    return nullptr;
  }
  return Py_BuildValue("(NNN)", twisted, masks, won);
}

PyMethodDef methods[] = {
    {"block", block, METH_VARARGS, "One kernel's twist and masks of 624 given words."},
    {"round2", round2_all, METH_O, "Round every double of a buffer as the engine does."},
    {"spins", spins, METH_VARARGS,
     "Draw n spins' win flags from a copy of a random.getstate() state."},
    {"spin_seconds", spin_seconds, METH_VARARGS, "Time n spin draws alone."},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef module_def = {PyModuleDef_HEAD_INIT,
                          "engine_probe",
                          nullptr,
                          -1,
                          methods,
                          nullptr,
                          nullptr,
                          nullptr,
                          nullptr};

}  // namespace

// KERNEL: the name of the spin kernel the engine runs here (best_isa()'s
// kernel: "avx512", "avx2", "sse2" or "scalar").
PyMODINIT_FUNC PyInit_engine_probe(void) {
  PyObject* module = PyModule_Create(&module_def);
  if (module != nullptr &&
      (PyModule_AddStringConstant(module, "KERNEL",
                                  tessaly::isa_name(tessaly::best_spin_kernel().isa)) < 0 ||
       add_run_probe(module) < 0))
    Py_CLEAR(module);
  return module;
}
