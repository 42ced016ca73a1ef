// tessaly_odds._core: the exact chain computation for the Python package.
//
// The package's public functions (tessaly_odds/__init__.py) check their
// arguments, turn the split list into a wheel (how many of the 37 numbers
// stand how many times in the list) and call these functions:
//
//   work_size(base_unit, initial_balance, goal, max_loss, n_splits, pockets,
//             table_limit=inf)
//   work_plan(base_unit, initial_balance, goal, max_loss, n_splits, pockets, threads,
//             table_limit=inf)
//   solve(base_units, initial_balance, goal, max_loss, n_splits, pockets, progress,
//         *, threads=0, tolerance=0.0, variant="best", size_check=None,
//         table_limit=inf)
//
// `table_limit` is the table's largest stake per split, a float (inf: none).
//
// `variant` "plain" runs the plain form of the computation, which the fast
// one equals bit for bit (for tests and the benchmark); "portable" the fast
// form without the processor's vector kernel; an instruction set's name
// ("avx512", "avx2") the fast form on that set's own kernel.
//
// The computation runs without the GIL on worker threads; the calling thread
// wakes about 20 times a second to answer Ctrl-C and to report progress.

#include "pyutil/arguments.h"
#include "pyutil/module_frame.h"
#include "pyutil/ref.h"
#include "pyutil/status.h"
#include "pyutil/without_gil.h"

#include "odds/core/chain.h"
#include "odds/core/mass_kernels.h"
#include "odds/core/refusals.h"
#include "odds/core/solver.h"

#include <array>
#include <cassert>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace {

using tessaly_odds::Chain;
using tessaly_odds::Refusal;
using tessaly_odds::Settings;
using tessaly_odds::Wheel;

constexpr std::chrono::milliseconds kWatchInterval{50};

// RuntimeError's text when the progress callback or the caller stopped the
// computation without raising.
constexpr const char* kCancelledMessage = "the computation was cancelled";

// An int or a float as a double; TypeError for anything else, bool included.
// `exact` turns false for an int that no double holds exactly: Python keeps
// ints exact, so the run's arithmetic on doubles would not be its own.
bool to_number(PyObject* obj, double* out, bool* exact) {
  if (PyFloat_Check(obj)) {
    *out = PyFloat_AsDouble(obj);
    return true;
  }
  if (PyLong_Check(obj) && !PyBool_Check(obj)) {
    int overflow = 0;
    long long value = PyLong_AsLongLongAndOverflow(obj, &overflow);
    if (value == -1 && PyErr_Occurred()) return false;
    constexpr long long kExactLimit = 1LL << 53;
    if (overflow != 0 || value > kExactLimit || value < -kExactLimit) {
      *exact = false;
      *out = overflow < 0 || value < 0 ? -HUGE_VAL : HUGE_VAL;
    } else {
      *out = static_cast<double>(value);
    }
    return true;
  }
  // The package checks every number first, with the text its callers see
  // (tessaly_odds._number); here only the interpreter's plain "bad argument".
  PyErr_BadArgument();
  return false;
}

// Longest split list computed: a list longer than this stakes more chips on
// one spin than any table takes, and is refused before any work.
constexpr long long kMaxSplits = 1000;

// One count of the wheel, as a 64-bit integer (a C long is 32 bits on Windows).
bool to_count(PyObject* obj, long long* out) {
  *out = PyLong_AsLongLong(obj);
  return !(*out == -1 && PyErr_Occurred());
}

// The wheel from the count of splits and how many numbers stand 0, 1, 2 ...
// times in the list; only the counts that some number has are kept.
bool to_wheel(PyObject* n_splits, PyObject* pockets, Wheel* wheel) {
  long long n = 0;
  if (!to_count(n_splits, &n)) {
    if (PyErr_ExceptionMatches(PyExc_OverflowError)) {
      PyErr_Clear();
      n = kMaxSplits + 1;
    } else {
      return false;
    }
  }
  if (n < 1) {
    PyErr_SetString(PyExc_ValueError, "n_splits must be at least 1");
    return false;
  }
  if (n > kMaxSplits) {
    PyErr_Format(PyExc_ValueError,
                 "the split list is too long: it holds more than %lld splits, more than any "
                 "table takes on one spin",
                 kMaxSplits);
    return false;
  }
  // A tuple of its own: converting an item may run Python code, which must
  // not be able to change the items under the loop.
  pyutil::Ref counts = pyutil::steal(PySequence_Tuple(pockets));
  if (!counts) return false;
  const Py_ssize_t size = PyTuple_GET_SIZE(counts.ptr());
  // No number stands more than twice per split.
  if (size < 1 || size > 2 * n + 1) {
    PyErr_SetString(PyExc_ValueError,
                    "pockets must count all 37 numbers, standing at most twice per split");
    return false;
  }
  wheel->n_splits = static_cast<int>(n);
  wheel->losing = 0;
  wheel->wins.clear();
  long long total = 0, weighted = 0;
  for (Py_ssize_t c = 0; c < size; ++c) {
    long long count = 0;
    if (!to_count(PyTuple_GET_ITEM(counts.ptr(), c), &count)) return false;
    if (count < 0 || count > Wheel::kPockets) {
      PyErr_SetString(PyExc_ValueError, "pockets must hold counts from 0 to 37");
      return false;
    }
    total += count;
    weighted += count * static_cast<long long>(c);
    if (count == 0) continue;
    if (c == 0) {
      wheel->losing = static_cast<int>(count);
    } else if (total <= Wheel::kPockets) {
      wheel->wins.push_back({static_cast<int64_t>(c), static_cast<int>(count)});
    }
  }
  if (total != Wheel::kPockets || weighted > 2 * n) {
    PyErr_SetString(PyExc_ValueError,
                    "pockets must count all 37 numbers, standing at most twice per split");
    return false;
  }
  return true;
}

bool to_settings(PyObject* base_unit, PyObject* initial_balance, PyObject* goal, PyObject* max_loss,
                 Settings* s) {
  s->exact = true;
  return to_number(base_unit, &s->base_unit, &s->exact) &&
         to_number(initial_balance, &s->initial_balance, &s->exact) &&
         to_number(goal, &s->goal, &s->exact) && to_number(max_loss, &s->max_loss, &s->exact);
}

// Gives the GIL up for the length of a scope; poll() takes it back about
// every kWatchInterval to answer Ctrl-C, and is false once a signal handler
// raised.
class PollingWithoutGil {
 public:
  bool poll() {
    auto now = std::chrono::steady_clock::now();
    if (now - last_look_ < kWatchInterval) return true;
    last_look_ = now;
    return released_.with_gil([] { return PyErr_CheckSignals() == 0; });
  }

 private:
  pyutil::WithoutGil released_;
  std::chrono::steady_clock::time_point last_look_ = std::chrono::steady_clock::now();
};

// The chain of one setting, or null with ValueError set.
std::unique_ptr<Chain> make_chain(const Settings& settings, const Wheel& wheel) {
  Refusal refusal;
  auto chain = std::make_unique<Chain>(settings, wheel, &refusal);
  if (refusal.refused()) {
    PyErr_SetString(PyExc_ValueError, refusal.message.c_str());
    return nullptr;
  }
  return chain;
}

// Runs `body`; a C++ allocation failure becomes MemoryError.
template <typename Body>
PyObject* guarded(Body body) {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return PyErr_NoMemory();
  }
}

// A computation's work as the int work_size returns: null when the sizing
// was stopped (work < 0, a signal handler raised), 10^30 for too many levels
// to lay out (far beyond any budget).
PyObject* work_size_value(double work) {
  if (work < 0) return nullptr;
  if (std::isinf(work)) return PyLong_FromDouble(1e30);
  return PyLong_FromDouble(std::ceil(work));
}

// A thread count as solve and work_plan take it: 0 (one per core) to 4096;
// false with ValueError set.
bool valid_threads(Py_ssize_t threads) {
  if (threads < 0 || threads > 4096) {
    PyErr_SetString(PyExc_ValueError, "threads must be from 0 (one per core) to 4096");
    return false;
  }
  return true;
}

// (work size, threads the computation runs on) of laid-out chains of `work`
// in all; null when the sizing was stopped.
PyObject* plan_value(const std::vector<const Chain*>& chains, double work, unsigned threads) {
  pyutil::Ref size = pyutil::steal(work_size_value(work));
  if (!size) return nullptr;
  const unsigned running = tessaly_odds::threads_to_run(chains, work, threads);
  return Py_BuildValue("(On)", size.ptr(), static_cast<Py_ssize_t>(running));
}

// The work of a laid-out chain, sized without the GIL (laying out and sizing
// a long chain takes a while); -1 when a signal handler raised meanwhile.
double work_of(const std::vector<const Chain*>& chains) {
  PollingWithoutGil unlocked;
  double work = 0;
  for (const Chain* chain : chains) {
    double one = chain->work([&unlocked] { return unlocked.poll(); });
    if (one < 0) return -1;
    work += one;
  }
  return work;
}

// The chain of the settings of a work_size or work_plan call; null with an
// exception set.
std::unique_ptr<Chain> sized_chain(PyObject* base_unit, PyObject* initial_balance, PyObject* goal,
                                   PyObject* max_loss, PyObject* n_splits, PyObject* pockets,
                                   double table_limit) {
  Settings settings;
  settings.table_limit = table_limit;
  Wheel wheel;
  if (!to_settings(base_unit, initial_balance, goal, max_loss, &settings) ||
      !to_wheel(n_splits, pockets, &wheel))
    return nullptr;
  Refusal refusal;
  std::unique_ptr<Chain> chain;
  {
    pyutil::WithoutGil unlocked;
    chain = std::make_unique<Chain>(settings, wheel, &refusal);
  }
  if (refusal.refused()) {
    PyErr_SetString(PyExc_ValueError, refusal.message.c_str());
    return nullptr;
  }
  return chain;
}

PyObject* work_size_of(PyObject* base_unit, PyObject* initial_balance, PyObject* goal,
                       PyObject* max_loss, PyObject* n_splits, PyObject* pockets,
                       double table_limit) {
  std::unique_ptr<Chain> chain =
      sized_chain(base_unit, initial_balance, goal, max_loss, n_splits, pockets, table_limit);
  if (!chain) return nullptr;
  return work_size_value(work_of({chain.get()}));
}

// (work size, threads it would run on) of one setting, of up to `threads`
// threads (0: one per core).
PyObject* work_plan_of(PyObject* base_unit, PyObject* initial_balance, PyObject* goal,
                       PyObject* max_loss, PyObject* n_splits, PyObject* pockets,
                       Py_ssize_t threads, double table_limit) {
  if (!valid_threads(threads)) return nullptr;
  std::unique_ptr<Chain> chain =
      sized_chain(base_unit, initial_balance, goal, max_loss, n_splits, pockets, table_limit);
  if (!chain) return nullptr;
  return plan_value({chain.get()}, work_of({chain.get()}), static_cast<unsigned>(threads));
}

// Answers Ctrl-C and reports progress on the calling thread, which holds the
// GIL only while it does so.
class Watcher {
 public:
  explicit Watcher(PyObject* progress) : progress_(progress) {}

  bool check(double done) {
    if (PyErr_CheckSignals() < 0) return false;
    if (progress_ == nullptr) return true;
    if (done < reported_) done = reported_;  // never goes back
    reported_ = done;
    PyObject* answer = PyObject_CallFunction(progress_, "d", done);
    if (answer == nullptr) return false;
    Py_DECREF(answer);
    return true;
  }

 private:
  PyObject* progress_;
  double reported_ = 0;
};

PyObject* work_size(PyObject* module, PyObject* args, PyObject* kwargs) {
  return pyutil::parse_and_call(
      module, "tessaly_odds._core.work_size", "OOOOOO|d", {"", "", "", "", "", "", ""}, args,
      kwargs,
      std::make_tuple<PyObject*, PyObject*, PyObject*, PyObject*, PyObject*, PyObject*, double>(
          nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, HUGE_VAL),
      [](auto... arguments) { return guarded([&] { return work_size_of(arguments...); }); });
}

PyObject* work_plan(PyObject* module, PyObject* args, PyObject* kwargs) {
  return pyutil::parse_and_call(
      module, "tessaly_odds._core.work_plan", "OOOOOOn|d", {"", "", "", "", "", "", "", ""}, args,
      kwargs,
      std::make_tuple<PyObject*, PyObject*, PyObject*, PyObject*, PyObject*, PyObject*, Py_ssize_t,
                      double>(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, HUGE_VAL),
      [](auto... arguments) { return guarded([&] { return work_plan_of(arguments...); }); });
}

// The keyword `variant`: which form of the computation runs; an instruction
// set's name ("avx2", ...) runs the fast form on that set's mass kernel,
// where best_isa() allows it and the set has a kernel of its own.
bool to_variant(const char* name, tessaly_odds::SolveOptions* options) {
  using tessaly_odds::Variant;
  const std::string text = name;
  if (text == "best") {
    options->variant = Variant::kBest;
    return true;
  }
  if (text == "portable") {
    options->variant = Variant::kPortable;
    return true;
  }
  if (text == "plain") {
    options->variant = Variant::kPlain;
    return true;
  }
  for (int i = 0; i < tessaly::kIsaCount; ++i) {
    auto isa = static_cast<tessaly::Isa>(i);
    if (text != tessaly::isa_name(isa)) continue;
    if (isa > tessaly::best_isa() || tessaly_odds::mass_kernel(isa).isa != isa) {
      PyErr_Format(PyExc_ValueError, "no %s mass kernel runs here", name);
      return false;
    }
    options->variant = Variant::kKernel;
    options->kernel_isa = isa;
    return true;
  }
  PyErr_SetString(PyExc_ValueError,
                  "variant must be 'best', 'portable', 'plain' or an instruction set's name");
  return false;
}

// The arguments of solve, converted; the objects are borrowed from the call,
// which holds them.
struct SolveCall {
  PyObject* base_units = nullptr;
  PyObject* initial_balance = nullptr;
  PyObject* goal = nullptr;
  PyObject* max_loss = nullptr;
  PyObject* progress = nullptr;
  // None, or called with the work size and the threads it would run on before
  // solving.
  PyObject* size_check = nullptr;
  double table_limit = HUGE_VAL;  // the table's largest stake per split
  Wheel wheel;
  tessaly_odds::SolveOptions options;
};

// The parsed arguments of solve, in order: the seven positional ones, then
// the keywords threads, tolerance, variant, size_check and table_limit.
using SolveArguments = std::tuple<PyObject*, PyObject*, PyObject*, PyObject*, PyObject*, PyObject*,
                                  PyObject*, Py_ssize_t, double, const char*, PyObject*, double>;

// Checks and converts the parsed arguments of solve; false with an exception
// set.
bool to_solve_call(PyObject* base_units, PyObject* initial_balance, PyObject* goal,
                   PyObject* max_loss, PyObject* n_splits, PyObject* pockets, PyObject* progress,
                   Py_ssize_t threads, double tolerance, const char* variant_name,
                   PyObject* size_check, double table_limit, SolveCall* call) {
  call->base_units = base_units;
  call->initial_balance = initial_balance;
  call->goal = goal;
  call->max_loss = max_loss;
  call->progress = progress;
  call->size_check = size_check;
  call->table_limit = table_limit;
  if (call->progress != Py_None && !PyCallable_Check(call->progress)) {
    PyErr_SetString(PyExc_TypeError, "progress must be callable or None");
    return false;
  }
  if (!valid_threads(threads)) return false;
  call->options.threads = static_cast<unsigned>(threads);
  // The package validates the tolerance (tessaly_odds._tolerance); a level is
  // left out only below a non-negative one.
  assert(tolerance >= 0 && std::isfinite(tolerance));
  call->options.tolerance = tolerance;
  return to_variant(variant_name, &call->options) && to_wheel(n_splits, pockets, &call->wheel);
}

constexpr const char* kFarTooLargeMessage =
    "the computation is far too large: the loss limit spans more than 200000 base stakes";

// One chain per base unit of the call; false with an exception set.  With a
// size check, a chain with too many levels is left for after it (its size
// is beyond any budget).
bool lay_out_chains(const SolveCall& call, std::vector<std::unique_ptr<Chain>>* chains) {
  pyutil::Ref units = pyutil::steal(PySequence_Tuple(call.base_units));
  if (!units) return false;
  for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(units.ptr()); ++i) {
    Settings settings;
    if (!to_settings(PyTuple_GET_ITEM(units.ptr(), i), call.initial_balance, call.goal,
                     call.max_loss, &settings))
      return false;
    settings.table_limit = call.table_limit;
    chains->push_back(make_chain(settings, call.wheel));
    if (!chains->back()) return false;
    if (call.size_check == Py_None && chains->back()->too_many_levels()) {
      PyErr_SetString(PyExc_ValueError, kFarTooLargeMessage);
      return false;
    }
  }
  return true;
}

// Calls the size check of the call with the chains' work size and the
// threads they would run on; false with its exception (or with the one of a
// signal handler that raised while sizing).
// `*work` is the work it found, which solving need not size again.
bool check_size(const SolveCall& call, const std::vector<std::unique_ptr<Chain>>& chains,
                double* work) {
  std::vector<const Chain*> views;
  views.reserve(chains.size());
  for (const auto& chain : chains) views.push_back(chain.get());
  *work = work_of(views);
  pyutil::Ref plan = pyutil::steal(plan_value(views, *work, call.options.threads));
  if (!plan) return false;
  pyutil::Ref checked = pyutil::steal(PyObject_Call(call.size_check, plan.ptr(), nullptr));
  if (!checked) return false;
  for (const auto& chain : chains) {
    if (chain->too_many_levels()) {
      PyErr_SetString(PyExc_ValueError, kFarTooLargeMessage);
      return false;
    }
  }
  return true;
}

// Solves the chains without the GIL, taking it back every kWatchInterval for
// the watcher.
tessaly_odds::SolveResult solve_without_gil(const std::vector<std::unique_ptr<Chain>>& chains,
                                            const tessaly_odds::SolveOptions& options,
                                            Watcher& watcher) {
  std::vector<const Chain*> views;
  views.reserve(chains.size());
  for (const auto& chain : chains) views.push_back(chain.get());
  pyutil::WithoutGil released;
  return tessaly_odds::solve(
      views, options,
      [&](double done) { return released.with_gil([&] { return watcher.check(done); }); },
      kWatchInterval);
}

// The list of outcome tuples of a finished computation, or null with the
// exception of how it ended.
PyObject* to_outcomes(const tessaly_odds::SolveResult& result) {
  switch (result.status) {
    case tessaly_odds::SolveStatus::kDone:
      break;
    case tessaly_odds::SolveStatus::kCancelled:
      return pyutil::raise_status(pyutil::Status::kCancelled, kCancelledMessage);
    case tessaly_odds::SolveStatus::kNoMemory:
      return pyutil::raise_status(pyutil::Status::kNoMemory, kCancelledMessage);
    case tessaly_odds::SolveStatus::kEndless:
      PyErr_SetString(PyExc_ValueError, tessaly_odds::kEndlessCycleMessage);
      return nullptr;
    case tessaly_odds::SolveStatus::kFailed:
      PyErr_SetString(PyExc_RuntimeError, result.failure.c_str());
      return nullptr;
  }
  pyutil::Ref list = pyutil::steal(PyList_New(static_cast<Py_ssize_t>(result.outcomes.size())));
  if (!list) return nullptr;
  for (size_t i = 0; i < result.outcomes.size(); ++i) {
    const tessaly_odds::Outcome& o = result.outcomes[i];
    PyObject* item = Py_BuildValue("(ddddddd)", o.goal, o.stopped, o.expected_balance,
                                   o.expected_spins, o.left_out, o.balance_bound, o.spins_bound);
    if (item == nullptr) return nullptr;
    PyList_SET_ITEM(list.ptr(), static_cast<Py_ssize_t>(i), item);
  }
  return list.release();
}

PyObject* solve_all(const SolveCall& call) {
  std::vector<std::unique_ptr<Chain>> chains;
  if (!lay_out_chains(call, &chains)) return nullptr;
  tessaly_odds::SolveOptions options = call.options;
  if (call.size_check != Py_None && !check_size(call, chains, &options.known_work)) return nullptr;
  Watcher watcher(call.progress == Py_None ? nullptr : call.progress);
  return to_outcomes(solve_without_gil(chains, options, watcher));
}

PyObject* solve(PyObject* module, PyObject* args, PyObject* kwargs) {
  return pyutil::parse_and_call(
      module, "tessaly_odds._core.solve", "OOOOOOO|$ndsOd",
      {"", "", "", "", "", "", "", "threads", "tolerance", "variant", "size_check", "table_limit"},
      args, kwargs,
      SolveArguments{nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0.0, "best",
                     Py_None, HUGE_VAL},
      [](auto... arguments) {
        return guarded([&]() -> PyObject* {
          SolveCall call;
          if (!to_solve_call(arguments..., &call)) return nullptr;
          return solve_all(call);
        });
      });
}

// KERNEL: the instruction set of the mass kernel that variant "best" runs
// here (for example "avx2"), shown by the tests and the benchmark.
int add_kernel_name(PyObject* module) {
  return PyModule_AddStringConstant(module, "KERNEL",
                                    tessaly::isa_name(tessaly_odds::best_mass_kernel().isa));
}

PyMethodDef functions[] = {
    PYUTIL_FUNCTION("work_size", work_size,
                    "base_unit, initial_balance, goal, max_loss, n_splits, pockets, "
                    "table_limit=inf, /",
                    "Size of the exact computation, in the units of the budget."),
    PYUTIL_FUNCTION("work_plan", work_plan,
                    "base_unit, initial_balance, goal, max_loss, n_splits, pockets, threads, "
                    "table_limit=inf, /",
                    "(work size, threads the computation would run on, of up to `threads`; 0: one "
                    "per core)."),
    PYUTIL_FUNCTION("solve", solve,
                    "base_units, initial_balance, goal, max_loss, n_splits, pockets, progress, /, "
                    "*, threads=0, tolerance=0.0, variant='best', size_check=None, "
                    "table_limit=inf",
                    "(goal chance, loss-limit chance, expected end balance, expected spins, "
                    "chance left out,\nbound on the balance, bound on the spins) per base unit."),
    {nullptr, nullptr, 0, nullptr},
};

int set_up(PyObject* module, pyutil::NoState&) {
  if (PyModule_AddFunctions(module, functions) < 0) return -1;
  if (PyModule_AddIntConstant(module, "MAX_SPLITS", static_cast<long>(kMaxSplits)) < 0) return -1;
  return add_kernel_name(module);
}

// Keeps nothing outside its own module object, and the computation's
// threads touch no Python object: each interpreter gets one of its own.
pyutil::ModuleFrame<pyutil::NoState> frame(
    "tessaly_odds._core", "The exact odds of the Tessaly progression as a finite Markov chain.",
    pyutil::Loading::kPerInterpreter, set_up, Py_MOD_PER_INTERPRETER_GIL_SUPPORTED);

}  // namespace

// The name CPython looks for in the module _core.
PyMODINIT_FUNC PyInit__core() {  // NOLINT(bugprone-reserved-identifier)
  return frame.init();
}
