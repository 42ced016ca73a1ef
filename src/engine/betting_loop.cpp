// The betting loop of a live run: one spin per pass.
//
// A pass asks whether the table takes bets, places the stake on every split
// (fresh, repeat-only or repeat-and-add, by the two flags), books it, waits
// for the spin and reads the winning number, then credits the win or raises
// the stake by one base unit per split.  The balance is the engine's own
// bookkeeping; the table's is never read.

#include "engine/live_run.h"

#include "engine/progression.h"
#include "engine/pyarith.h"
#include "pyutil/calls.h"

namespace tessaly::live {

namespace {

using pyarith::compare;
using pyarith::round2;
using pyutil::call_method;
using pyutil::steal;

// Pauses of a pass, in seconds.
constexpr double kAfterChipClick = 0.05;
constexpr double kAfterRepeatAndAdd = 0.3;
constexpr double kAfterRepeatOnly = 0.5;
constexpr double kBeforeReadingResult = 0.2;

// The loop test: 1 if another pass is played, 0 if not, -1 on error.  The
// three conditions are tested in order, each only when the ones before held.
int keeps_playing(const RunState& run) {
  // Within the loss limit and below the goal ...
  int within =
      progression::within_limits(run.balance.ptr(), run.bet_amount.ptr(), run.initial_balance.ptr(),
                                 run.max_loss.ptr(), run.goal.ptr());
  if (within <= 0) return within;
  // ... and the stake per split within the table's limit.
  // round(bet_amount / splits_nb, 2) <= max_split
  Ref per_split = pyarith::truediv(run.bet_amount.ptr(), run.splits_nb.ptr());
  if (!per_split) return -1;
  Ref per_split_rounded = round2(per_split.ptr());
  if (!per_split_rounded) return -1;
  return compare(per_split_rounded.ptr(), run.max_split.ptr(), Py_LE);
}

// Rotavio.<operation>(casino, table), as a truth value.
int table_answers(PyObject* module, const RunState& run, const char* operation) {
  Ref answer = host(module, operation, {run.args.casino, run.args.table});
  if (!answer) return -1;
  return PyObject_IsTrue(answer.ptr());
}

int click_repeat(PyObject* module, const RunState& run, double pause_after) {
  const StrategyArgs& a = run.args;
  if (!host(module, "click_at_repeat", {a.casino, a.table, run.initial_balance.ptr(), a.version}))
    return -1;
  return pause(module, pause_after);
}

// One base unit on the split (n, m): the chips find_best_combination gives,
// each value selected once and clicked `count` times.
int place_base_unit(PyObject* module, const RunState& run, PyObject* n, PyObject* m) {
  const StrategyArgs& a = run.args;
  Ref unit = round2(a.base_unit);
  if (!unit) return -1;
  Ref unit_counts_dict =
      host(module, "find_best_combination", {a.casino, a.table, a.currency, unit.ptr(), a.version});
  if (!unit_counts_dict) return -1;
  Ref items = call_method(unit_counts_dict.ptr(), "items", {});
  if (!items) return -1;
  Ref iterator = steal(PyObject_GetIter(items.ptr()));
  if (!iterator) return -1;
  while (Ref item = steal(PyIter_Next(iterator.ptr()))) {
    // `for base_unit_0, count in ...items()`: unpacks exactly two values.
    Ref pair = steal(PySequence_Tuple(item.ptr()));
    if (!pair) return -1;
    if (PyTuple_GET_SIZE(pair.ptr()) != 2) {
      const Py_ssize_t size = PyTuple_GET_SIZE(pair.ptr());
      if (size < 2)
        PyErr_Format(PyExc_ValueError, "not enough values to unpack (expected 2, got %zd)", size);
      else
        PyErr_SetString(PyExc_ValueError, "too many values to unpack (expected 2)");
      return -1;
    }
    PyObject* base_unit_0 = PyTuple_GET_ITEM(pair.ptr(), 0);
    PyObject* count = PyTuple_GET_ITEM(pair.ptr(), 1);
    if (!host(module, "click_at_base_unit",
              {a.casino, a.table, a.currency, base_unit_0, run.balance.ptr(),
               run.initial_balance.ptr(), a.version}))
      return -1;
    // `for click in range(count)`: range's own rules for the count.
    Ref clicks = pyutil::call_global(module, "range", {count});
    if (!clicks) return -1;
    Ref click_iter = steal(PyObject_GetIter(clicks.ptr()));
    if (!click_iter) return -1;
    while (Ref click = steal(PyIter_Next(click_iter.ptr()))) {
      if (!host(module, "click_on_cheval", {a.casino, a.table, n, m})) return -1;
      if (pause(module, kAfterChipClick) < 0) return -1;
    }
    if (PyErr_Occurred()) return -1;
  }
  return PyErr_Occurred() ? -1 : 0;
}

int place_bets(PyObject* module, const RunState& run) {
  if (run.repeat) return click_repeat(module, run, kAfterRepeatOnly);
  if (run.just_lost && click_repeat(module, run, kAfterRepeatAndAdd) < 0) return -1;
  Ref iterator = steal(PyObject_GetIter(run.splits.ptr()));
  if (!iterator) return -1;
  while (Ref split = steal(PyIter_Next(iterator.ptr()))) {
    Ref n = steal(PySequence_GetItem(split.ptr(), 0));
    if (!n) return -1;
    Ref m = steal(PySequence_GetItem(split.ptr(), 1));
    if (!m) return -1;
    if (place_base_unit(module, run, n.ptr(), m.ptr()) < 0) return -1;
  }
  return PyErr_Occurred() ? -1 : 0;
}

// balance = round(balance - round(bet_amount, 2), 2)
int book_stake(RunState& run) {
  run.balance = progression::after_stake(run.balance.ptr(), run.bet_amount.ptr());
  return run.balance ? 0 : -1;
}

// How many entries of winning_numbers equal `result`, as list.count counts
// them: an entry that is `result` itself counts without being asked, and the
// size is read again at every step, since a comparison runs Python code that
// may change the list.
Py_ssize_t count_in_winning_numbers(const RunState& run) {
  PyObject* numbers = run.winning_numbers.ptr();
  Py_ssize_t counts = 0;
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(numbers); ++i) {
    Ref entry = pyutil::borrow(PyList_GET_ITEM(numbers, i));
    int equal = PyObject_RichCompareBool(entry.ptr(), run.result.ptr(), Py_EQ);
    if (equal < 0) return -1;
    counts += equal;
  }
  return counts;
}

// A win: counts * round(18 * bet_amount / splits_nb, 2) is credited, then the
// progression keeps the stake below the last high and resets it at a new high.
int book_win(RunState& run) {
  run.just_lost = false;
  const Py_ssize_t counts = count_in_winning_numbers(run);
  if (counts < 0) return -1;
  Ref split_return = progression::split_return(run.bet_amount.ptr(), run.splits_nb.ptr());
  if (!split_return) return -1;
  run.balance = progression::after_win(run.balance.ptr(), counts, split_return.ptr());
  if (!run.balance) return -1;

  Ref high = round2(run.last_balance.ptr());
  if (!high) return -1;
  int new_high = compare(run.balance.ptr(), high.ptr(), Py_GE);
  if (new_high < 0) return -1;
  if (new_high) {
    run.last_balance = round2(run.balance.ptr());
    if (!run.last_balance) return -1;
    // Judged on the stake of the spin just played, before the reset.
    int at_base = compare(run.bet_amount.ptr(), run.base_stake.ptr(), Py_EQ);
    if (at_base < 0) return -1;
    run.repeat = at_base;
    run.bet_amount = run.base_stake;
  } else {
    run.repeat = true;
  }
  return 0;
}

// A loss: one more base unit on every split (the sum is not rounded).
int book_loss(RunState& run) {
  run.bet_amount = pyarith::add(run.bet_amount.ptr(), run.base_stake.ptr());
  if (!run.bet_amount) return -1;
  run.just_lost = true;
  run.repeat = false;
  return 0;
}

int play_pass(PyObject* module, RunState& run) {
  // A closed table ends the pass: nothing placed, so nothing is booked or read.
  int open = table_answers(module, run, "can_I_bet");
  if (open <= 0) return open;

  if (add_chart_point(run) < 0) return -1;
  int chart = shows_chart(run);
  if (chart < 0) return -1;
  if (chart) {
    Ref stake = round2(run.bet_amount.ptr());
    if (!stake) return -1;
    if (redraw_chart(run, run.spins.ptr(), run.balances.ptr(), stake.ptr()) < 0) return -1;
  }
  if (place_bets(module, run) < 0) return -1;
  if (book_stake(run) < 0) return -1;

  int closed = table_answers(module, run, "bet_time_closed");
  if (closed <= 0) return closed;
  if (pause(module, kBeforeReadingResult) < 0) return -1;
  int reopened = table_answers(module, run, "can_I_bet");
  if (reopened <= 0) return reopened;

  run.spin += 1;
  Ref one = pyarith::integer(1);
  if (!one) return -1;
  run.result = host(module, "result_check", {run.args.casino, run.args.table, one.ptr()});
  if (!run.result) return -1;
  int won = PySequence_Contains(run.winning_numbers.ptr(), run.result.ptr());
  if (won < 0) return -1;
  return won ? book_win(run) : book_loss(run);
}

}  // namespace

int play(PyObject* module, RunState& run) {
  for (;;) {
    // A table that answers "no" at once would keep this loop in native code
    // only; Ctrl-C must still end it.
    if (PyErr_CheckSignals() < 0) return -1;
    int again = keeps_playing(run);
    if (again <= 0) return again;
    if (play_pass(module, run) < 0) return -1;
  }
}

}  // namespace tessaly::live
