// Tessaly_Strategy: one live run against the host's table, and its set-up.
//
// The run loads the split list, asks the table for its stake limit, computes
// the base stake (one base unit on every split) and opens the live chart when
// asked; then it plays (betting_loop.cpp) and reports (run_ending.cpp).  It
// catches nothing: any error ends the run where it happens.

#include "engine/live_run.h"

#include "engine/form_data.h"
#include "engine/pyarith.h"
#include "pyutil/calls.h"

namespace tessaly {

namespace live {

using pyarith::compare;
using pyarith::round2;
using pyutil::call;
using pyutil::call_method;
using pyutil::steal;

int shows_chart(const RunState& run) { return PyObject_IsTrue(run.args.liveStats); }

int require_chart(const RunState& run) {
  if (run.chart) return 0;
  // liveStats was false at set-up and is true now: there is no chart to feed.
  PyErr_SetString(PyExc_UnboundLocalError,
                  "liveStats turned true after set-up: no live chart was opened");
  return -1;
}

int pause(PyObject* module, double seconds) {
  Ref duration = steal(PyFloat_FromDouble(seconds));
  if (!duration) return -1;
  return pyutil::call_global_attr(module, "time", "sleep", {duration.ptr()}) ? 0 : -1;
}

Ref host(PyObject* module, const char* operation, std::initializer_list<PyObject*> args) {
  return pyutil::call_global_attr(module, "Rotavio", operation, args);
}

int redraw_chart(const RunState& run, PyObject* spins, PyObject* balances, PyObject* stake) {
  if (require_chart(run) < 0) return -1;
  Ref name = pyutil::text(kStrategyName);
  if (!name) return -1;
  if (!call_method(run.chart.ptr(), "update_graph", {name.ptr(), spins, balances, stake}))
    return -1;
  return call_method(run.chart.ptr(), "keep_alive", {}) ? 0 : -1;
}

int add_chart_point(RunState& run) {
  Ref x = steal(PyLong_FromLongLong(run.spin - 1));
  if (!x) return -1;
  if (PyList_Append(run.spins.ptr(), x.ptr()) < 0) return -1;
  return PyList_Append(run.balances.ptr(), run.balance.ptr());
}

namespace {

// Python's truth of `x <op> 0`.
int compare_with_zero(PyObject* x, int op) {
  Ref zero = pyarith::integer(0);
  return compare(x, zero.ptr(), op);
}

// A split is a group (tuple or list) of exactly two numbers.  Checked for the
// whole list before anything is clicked: a split that fails halfway through a
// placement would leave the chips of the splits before it on the table.
int check_split(PyObject* split, Py_ssize_t position) {
  const bool is_group = (PyTuple_Check(split) || PyList_Check(split));
  if (!is_group) {
    PyErr_Format(PyExc_TypeError, "split %zd of the split list, %R, is not a group of two numbers",
                 position, split);
    return -1;
  }
  const Py_ssize_t size = PySequence_Size(split);
  if (size < 0) return -1;
  if (size != 2) {
    PyErr_Format(PyExc_ValueError,
                 "split %zd of the split list, %R, holds %zd numbers instead of two", position,
                 split, size);
    return -1;
  }
  for (Py_ssize_t i = 0; i < 2; ++i) {
    Ref number = steal(PySequence_GetItem(split, i));
    if (!number) return -1;
    PyObject* n = number.ptr();
    const bool is_number =
        !PyBool_Check(n) && (PyLong_Check(n) || PyFloat_Check(n) || PyIndex_Check(n));
    if (!is_number) {
      PyErr_Format(PyExc_TypeError,
                   "split %zd of the split list, %R, holds %R, which is not a number", position,
                   split, n);
      return -1;
    }
  }
  return 0;
}

// winning_numbers: every split's numbers, in order; each split checked first.
int collect_winning_numbers(RunState& run) {
  run.winning_numbers = steal(PyList_New(0));
  if (!run.winning_numbers) return -1;
  Ref iterator = steal(PyObject_GetIter(run.splits.ptr()));
  if (!iterator) return -1;
  Py_ssize_t position = 0;
  while (Ref split = steal(PyIter_Next(iterator.ptr()))) {
    ++position;
    if (check_split(split.ptr(), position) < 0) return -1;
    Ref numbers = steal(PyObject_GetIter(split.ptr()));
    if (!numbers) return -1;
    while (Ref number = steal(PyIter_Next(numbers.ptr())))
      if (PyList_Append(run.winning_numbers.ptr(), number.ptr()) < 0) return -1;
    if (PyErr_Occurred()) return -1;
  }
  return PyErr_Occurred() ? -1 : 0;
}

// A base stake of 0 on at least one split never moves the balance, so with a
// goal above 0 and a loss limit of 0 or more the loop would never end.
int refuse_endless_run(const RunState& run) {
  int stake_is_zero = compare_with_zero(run.base_stake.ptr(), Py_EQ);
  if (stake_is_zero <= 0) return stake_is_zero;
  int has_splits = compare_with_zero(run.splits_nb.ptr(), Py_GT);
  if (has_splits <= 0) return has_splits;
  int has_goal = compare_with_zero(run.goal.ptr(), Py_GT);
  if (has_goal <= 0) return has_goal;
  int loss_allowed = compare_with_zero(run.max_loss.ptr(), Py_GE);
  if (loss_allowed <= 0) return loss_allowed;
  PyErr_Format(PyExc_ValueError,
               "the base stake is 0 (base unit %R on %S splits): the run could never reach "
               "its goal or its loss limit",
               run.args.base_unit, run.splits_nb.ptr());
  return -1;
}

int open_chart(PyObject* module, RunState& run) {
  Ref title = pyutil::text("Live Stats"), name = pyutil::text(kStrategyName),
      icon = pyutil::text("assets/Rotavio_logo.ico");
  if (!title || !name || !icon) return -1;
  Ref chart_class = pyutil::global_attr(module, "Pulse_Chart", "PulseChart");
  if (!chart_class) return -1;
  run.chart =
      call(chart_class.ptr(), {title.ptr(), name.ptr(), icon.ptr(), run.initial_balance.ptr()});
  if (!run.chart) return -1;
  // The first point (0, initial_balance), drawn from lists made for this call.
  Ref first_x = steal(Py_BuildValue("[i]", 0));
  Ref first_y = steal(Py_BuildValue("[O]", run.initial_balance.ptr()));
  Ref no_stake = pyarith::integer(0);
  if (!first_x || !first_y || !no_stake) return -1;
  return redraw_chart(run, first_x.ptr(), first_y.ptr(), no_stake.ptr());
}

}  // namespace

int set_up(PyObject* module, RunState& run) {
  const StrategyArgs& a = run.args;
  run.splits = load_split_list(module, a.number);
  if (!run.splits) return -1;

  run.start_time = pyutil::call_global_attr(module, "time", "time", {});
  if (!run.start_time) return -1;
  run.repeat = false;
  run.just_lost = false;

  run.initial_balance = round2(a.initial_balance);
  if (!run.initial_balance) return -1;
  run.balance = run.initial_balance;
  run.last_balance = run.initial_balance;
  run.max_loss = round2(a.max_loss);
  if (!run.max_loss) return -1;
  run.goal = round2(a.goal);
  if (!run.goal) return -1;

  run.spin = 1;
  run.spins = steal(PyList_New(0));
  run.balances = steal(PyList_New(0));
  if (!run.spins || !run.balances) return -1;

  run.max_bets = host(module, "max_bets", {a.casino, a.table});
  if (!run.max_bets) return -1;
  Ref index = pyarith::integer(1);
  if (!index) return -1;
  run.max_split = steal(PyObject_GetItem(run.max_bets.ptr(), index.ptr()));  // max_bets[1]
  if (!run.max_split) return -1;

  const Py_ssize_t count = PyObject_Length(run.splits.ptr());
  if (count < 0) return -1;
  run.splits_nb = steal(PyLong_FromSsize_t(count));
  if (!run.splits_nb) return -1;
  Ref stake = pyarith::mul(run.splits_nb.ptr(), a.base_unit);
  if (!stake) return -1;
  run.base_stake = round2(stake.ptr());
  if (!run.base_stake) return -1;
  run.bet_amount = run.base_stake;

  if (collect_winning_numbers(run) < 0) return -1;
  if (refuse_endless_run(run) < 0) return -1;

  int chart = shows_chart(run);
  if (chart < 0) return -1;
  if (chart && open_chart(module, run) < 0) return -1;
  return 0;
}

}  // namespace live

PyObject* strategy(PyObject* module, const StrategyArgs& args) {
  live::RunState run(args);
  if (live::set_up(module, run) < 0) return nullptr;
  if (live::play(module, run) < 0) return nullptr;
  if (live::finish(module, run) < 0) return nullptr;
  Py_RETURN_NONE;
}

}  // namespace tessaly
