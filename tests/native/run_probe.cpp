// The engine's run loops on given spins, and its cents spin in both of its
// forms, for the tests: the loops' fast forms against the rules at every
// setting each loop serves (a table of any size, so its edge and what lies
// beyond), and the conditional-move spin against the plain one.
#include "run_probe.h"

#include "engine/cents_spin.h"
#include "engine/simulation.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>

namespace {

using tessaly::CentsLevel;
using tessaly::CentsLevels;
using tessaly::CentsRun;
using tessaly::FastRun;

// Spins given as the counts of each (a bytes object), handed to a run loop
// as the native generator hands them out: in chunks of 64, five chunks to a
// block, a new block only through spin_counts().
class GivenSpins {
 public:
  static constexpr Py_ssize_t kChunk = 64;
  static constexpr Py_ssize_t kBlock = 5 * kChunk;

  GivenSpins(const unsigned char* counts, Py_ssize_t size) : counts_(counts), size_(size) {}

  int spin_counts() {
    if (next_ == size_) {
      PyErr_SetString(PyExc_IndexError, "the given spins ran out");
      return -1;
    }
    if (next_ >= chunk_end_) chunk_end_ = std::min((next_ / kChunk + 1) * kChunk, size_);
    return counts_[next_++];
  }
  bool chunk_has_spin() const { return next_ < chunk_end_; }
  bool next_chunk() {
    if (chunk_end_ % kBlock == 0 || chunk_end_ >= size_) return false;
    chunk_end_ = std::min(chunk_end_ + kChunk, size_);
    return true;
  }
  int take_from_chunk() { return counts_[next_++]; }

  Py_ssize_t taken() const { return next_; }

 private:
  const unsigned char* counts_;
  Py_ssize_t size_;
  Py_ssize_t next_ = 0;
  Py_ssize_t chunk_end_ = 0;
};

// The settings of the four run arguments on the fast path, or an error.
bool fast_settings(PyObject* const* arguments, FastRun* run) {
  if (!tessaly::prepare_fast_run(arguments[0], arguments[1], arguments[2], arguments[3], run)) {
    PyErr_SetString(PyExc_ValueError, "these arguments take the generic path");
    return false;
  }
  if (tessaly::never_ending_reason(*run) != tessaly::NeverEnds::kNone) {
    PyErr_SetString(PyExc_ValueError, "a run on these arguments would never end");
    return false;
  }
  return true;
}

// Plays `runs` runs one after the other with `play(spins)`; returns
// ([result of each run], spins taken).
template <class Play>
PyObject* play_runs(Py_buffer& given, long runs, Play play) {
  GivenSpins spins(static_cast<const unsigned char*>(given.buf), given.len);
  PyObject* results = PyList_New(0);
  for (long i = 0; results != nullptr && i < runs; ++i) {
    int result = play(spins);
    PyObject* item = result < 0 ? nullptr : PyLong_FromLong(result);
    if (item == nullptr || PyList_Append(results, item) < 0) Py_CLEAR(results);
    Py_XDECREF(item);
  }
  PyBuffer_Release(&given);
  if (results == nullptr) return nullptr;
  return Py_BuildValue("(Nn)", results, spins.taken());
}

// cents_runs(base_unit, initial_balance, goal, max_loss, spins, runs,
// table_levels) -> ([1 or 0 per run], spins taken): the cents loop, its
// level table holding at most `table_levels` levels and shared by the runs.
PyObject* cents_runs(PyObject*, PyObject* args) {
  PyObject* arguments[4];
  Py_buffer given;
  long runs = 0;
  int table_levels = 0;
  if (!PyArg_ParseTuple(args, "OOOOy*li", &arguments[0], &arguments[1], &arguments[2],
                        &arguments[3], &given, &runs, &table_levels))
    return nullptr;
  FastRun run;
  if (!fast_settings(arguments, &run) || !run.in_cents || table_levels < 1) {
    if (!PyErr_Occurred())
      PyErr_SetString(PyExc_ValueError, "not the cents loop's settings, or no table");
    PyBuffer_Release(&given);
    return nullptr;
  }
  CentsLevels levels(run, table_levels);
  return play_runs(given, runs,
                   [&](GivenSpins& spins) { return tessaly::play_cents_spins(levels, spins); });
}

// doubles_runs(base_unit, initial_balance, goal, max_loss, spins, runs,
// table_levels=0) -> as cents_runs, on doubles (whatever loop the engine
// takes): with table_levels 0 the plain loop, else the loop on a level table
// of at most that many levels.
PyObject* doubles_runs(PyObject*, PyObject* args) {
  PyObject* arguments[4];
  Py_buffer given;
  long runs = 0;
  int table_levels = 0;
  if (!PyArg_ParseTuple(args, "OOOOy*l|i", &arguments[0], &arguments[1], &arguments[2],
                        &arguments[3], &given, &runs, &table_levels))
    return nullptr;
  FastRun run;
  if (!fast_settings(arguments, &run) || table_levels < 0) {
    if (!PyErr_Occurred()) PyErr_SetString(PyExc_ValueError, "no table of fewer than 0 levels");
    PyBuffer_Release(&given);
    return nullptr;
  }
  if (table_levels > 0) {
    tessaly::DoublesLevels levels(run, table_levels);
    return play_runs(given, runs,
                     [&](GivenSpins& spins) { return tessaly::play_doubles_spins(levels, spins); });
  }
  return play_runs(given, runs, [&](GivenSpins& spins) {
    return run.stake_is_integer ? tessaly::play_fast_spins<true>(run, spins)
                                : tessaly::play_fast_spins<false>(run, spins);
  });
}

#if TESSALY_HAVE_CMOV_SPIN
bool same_run(const CentsRun& a, const CentsRun& b) {
  return a.balance == b.balance && a.last_balance == b.last_balance && a.placed == b.placed &&
         a.gain == b.gain && a.level == b.level;
}
#endif

// cents_spin_grid() -> (spins compared, None or the first difference as
// (balance, last_balance, placed, gain, level, counts)), or None where the
// conditional-move form is not built: both forms of the cents spin on every
// combination of a small grid of values, small and large, either sign.
PyObject* cents_spin_grid(PyObject*, PyObject*) {
#if TESSALY_HAVE_CMOV_SPIN
  constexpr int64_t kLarge = int64_t{1} << 42;
  const std::initializer_list<int64_t> balances = {-kLarge, -3, -2, -1, 0, 1, 2, 3, kLarge};
  const std::initializer_list<int64_t> stakes = {1, 2, kLarge};
  const std::initializer_list<int64_t> gains = {0, 1, 3, kLarge};
  const std::initializer_list<int64_t> levels = {0, 1, 7};
  const CentsLevel nexts[] = {{2, 1, -5, 0}, {kLarge, 0, 0, 0}};
  const CentsLevel bases[] = {{1, 0, -9, 0}, {3, 2, 0, 0}};
  long compared = 0;
  for (int64_t balance : balances)
    for (int64_t last_balance : balances)
      for (int64_t placed : stakes)
        for (int64_t gain : gains)
          for (int64_t level : levels)
            for (int counts = 0; counts <= 3; ++counts)
              for (const CentsLevel& next : nexts)
                for (const CentsLevel& base : bases) {
                  const CentsRun start{balance, last_balance, placed, gain, level};
                  CentsRun plain = start, cmov = start;
                  tessaly::play_cents_spin_plain(plain, counts, next, base);
                  tessaly::play_cents_spin_cmov(cmov, counts, next, base);
                  ++compared;
                  if (!same_run(plain, cmov))
                    return Py_BuildValue("(l(LLLLLi))", compared, balance, last_balance, placed,
                                         gain, level, counts);
                }
  return Py_BuildValue("(lO)", compared, Py_None);
#else
  Py_RETURN_NONE;
#endif
}

PyMethodDef methods[] = {
    {"cents_runs", cents_runs, METH_VARARGS,
     "Runs of the cents loop on given spins, with a level table of a given size."},
    {"doubles_runs", doubles_runs, METH_VARARGS,
     "Runs of the loop on doubles on given spins, plain or with a level table."},
    {"cents_spin_grid", cents_spin_grid, METH_NOARGS,
     "Both forms of the cents spin over a grid of values."},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

int add_run_probe(PyObject* module) { return PyModule_AddFunctions(module, methods); }
