// The generic path: one run on the Python objects themselves, with the
// interpreter's own number operations.

#include "engine/exact_value.h"
#include "engine/progression.h"
#include "engine/pyarith.h"
#include "engine/simulation.h"

#include <initializer_list>
#include <utility>

namespace tessaly {

namespace {

using pyutil::Ref;
using pyutil::steal;

// The rounded settings of a generic run and its evolving state.
//
// Every spin performs exactly the operations of the rules, on the same
// operands and in the same order.  The never-ending checks come once per
// run, at the first spin between the stake and the draw: the refusals, then
// `after_stake == balance` (and, only when that holds, the rest of the stall
// test).  On built-in numbers (int, bool, float, the C Decimal) the refusals
// read the values without operating on them, so that a Decimal context sees
// nothing of them; on number types whose operations may run Python code
// (exact_operations) they are one block of operations the rules do not make.
// With the built-in types the stall test also follows every new high, as on
// the fast path: its `==` leaves no trace on them (a Decimal context signals
// nothing for an equality of Decimals or with an int), and with Decimal
// amounts it never holds, so the rest of the test never runs: the stake,
// a nonzero number of cents, changes a balance in cents exactly or the
// rules' own rounding of the difference fails.
struct GenericRun {
  Ref initial_balance, max_loss, goal, base_stake;
  Ref balance, last_balance, bet_amount;
  bool exact_operations = true;
  bool first_spin = true;
  bool at_high = true;  // the first spin, or the stake back at the base after a new high
  progression::Limits first_limits;  // those of the loop test before the first spin

  // The loop test at stake `bet`.
  int loop_test(PyObject* bet) {
    return progression::within_limits(balance.ptr(), bet, initial_balance.ptr(), max_loss.ptr(),
                                      goal.ptr());
  }

  // The run's loop test; before the first spin it keeps the limits it
  // compared with, for the never-ending check.
  int loop_test() {
    return progression::within_limits(balance.ptr(), bet_amount.ptr(), initial_balance.ptr(),
                                      max_loss.ptr(), goal.ptr(),
                                      first_spin ? &first_limits : nullptr);
  }

  // What one winning split returns at stake `bet`.
  static Ref split_return(PyObject* bet) {
    Ref splits_nb = pyarith::integer(kSplitsNb);
    if (!splits_nb) return Ref();
    return progression::split_return(bet, splits_nb.ptr());
  }

  // The never-ending check's questions (rules/refusals.h) at the first spin,
  // on its stake, the loss limit and the two limits that the loop test before
  // it compared with.  A built-in number (int, bool, float, the C Decimal) is
  // asked about its value, read without any operation on it (exact_value.h):
  // nothing that a Decimal context, or anyone, could see.  A number of another
  // type is asked with the interpreter's own operations, the one block of
  // operations the rules do not make.  Whether the loss limit is out of reach
  // is asked on the objects themselves when both are ints or floats (their
  // own arithmetic leaves no trace, and a float product is rounded as on the
  // fast path), on their exact values when a Decimal is among them.
  struct LimitQuestions {
    PyObject* stake;
    PyObject* max_loss;
    PyObject* floor;
    PyObject* target;
    PyObject* factor;
    bool stake_is_read = false;
    exact::Value stake_value;

    // Reads the stake's value when it is a built-in number; -1 on error.
    int read_stake() {
      stake_is_read = exact::is_built_in(stake);
      return stake_is_read ? exact::read_sign(stake, &stake_value) : 0;
    }

    int stake_is_zero() const { return stake_against_zero(Py_EQ); }
    int floor_is_minus_infinity() const { return is_infinity(floor, -HUGE_VAL); }
    int stake_is_positive() const { return stake_against_zero(Py_GT); }
    int loss_out_of_reach() {
      if (stake_is_read && exact::is_built_in(max_loss) &&
          (exact::is_decimal(stake) || exact::is_decimal(max_loss))) {
        if (!stake_value.ratio_is_read() && exact::read(stake, &stake_value) < 0) return -1;
        exact::Value loss_value;
        if (exact::read(max_loss, &loss_value) < 0) return -1;
        return exact::exceeds_multiple(loss_value, stake_value, factor);
      }
      Ref reach = pyarith::mul(stake, factor);
      if (!reach) return -1;
      return pyarith::compare(max_loss, reach.ptr(), Py_GT);
    }
    int target_is_infinity() const { return is_infinity(target, HUGE_VAL); }
    int stake_is_negative() const { return stake_against_zero(Py_LT); }

    // `stake <op> 0` for op Py_EQ, Py_GT or Py_LT.
    int stake_against_zero(int op) const {
      if (!stake_is_read) {
        Ref zero = pyarith::integer(0);
        if (!zero) return -1;
        return pyarith::compare(stake, zero.ptr(), op);
      }
      if (stake_value.is_nan()) return 0;
      int sign = stake_value.sign;
      return op == Py_EQ ? sign == 0 : op == Py_GT ? sign > 0 : sign < 0;
    }

    // `number == infinity`, for `infinity` plus or minus HUGE_VAL.
    static int is_infinity(PyObject* number, double infinity) {
      if (exact::is_built_in(number)) {
        exact::Value value;
        if (exact::read_kind(number, &value) < 0) return -1;
        return value.kind == (infinity > 0 ? exact::Value::Kind::kPlusInfinity
                                           : exact::Value::Kind::kMinusInfinity);
      }
      Ref infinity_value = steal(PyFloat_FromDouble(infinity));
      if (!infinity_value) return -1;
      return pyarith::compare(number, infinity_value.ptr(), Py_EQ);
    }
  };

  // Called at the first spin, before its draw: refuses endless runs.
  int check_it_ends() {
    // Made for each run, once, as the check itself is.  The factor as a
    // Python int, so that Decimal and Fraction stakes take it.
    Ref factor = steal(PyLong_FromDouble(kUnreachableLossFactor));
    if (!factor) return -1;
    progression::Limits limits = std::move(first_limits);
    if (!limits.floor || !limits.target) {  // the loop test held: it computed both
      PyErr_SetString(PyExc_SystemError, "the first spin came without its loop test");
      return -1;
    }
    LimitQuestions questions{bet_amount.ptr(),
                             max_loss.ptr(),
                             limits.floor.ptr(),
                             limits.target.ptr(),
                             factor.ptr(),
                             false,
                             {}};
    if (questions.read_stake() < 0) return -1;
    NeverEnds why = NeverEnds::kNone;
    int refused = first_never_ending(questions, &why);
    if (refused != 1) return refused;
    return fail(never_ending_message(why, kSplitsNb).c_str());
  }

  // Whether, at a new high, no spin of the next straight losses could change
  // the balance (see stalls_at_high in simulation.h).
  int stalls_at_high() {
    Ref bet = base_stake;
    for (int losses = 0; losses < kStallLosses; ++losses) {
      int going = loop_test(bet.ptr());
      if (going != 1) return going;
      Ref after_stake = progression::after_stake(balance.ptr(), bet.ptr());
      if (!after_stake) return -1;
      int unchanged = pyarith::compare(after_stake.ptr(), balance.ptr(), Py_EQ);
      if (unchanged != 1) return unchanged;
      Ref won = split_return(bet.ptr());
      if (!won) return -1;
      // round(after_stake + won, 2): one winning split.
      Ref credited = pyarith::add(after_stake.ptr(), won.ptr());
      if (!credited) return -1;
      Ref after_win = pyarith::round2(credited.ptr());
      if (!after_win) return -1;
      unchanged = pyarith::compare(after_win.ptr(), balance.ptr(), Py_EQ);
      if (unchanged != 1) return unchanged;
      bet = pyarith::add(bet.ptr(), base_stake.ptr());
      if (!bet) return -1;
    }
    return 1;
  }

  // Refuses a run whose balance no spin can change.
  int check_not_stalled() {
    int stalled = stalls_at_high();
    if (stalled != 0) return stalled < 0 ? -1 : fail(kStalledMessage);
    return 0;
  }

  static int fail(const char* reason) {
    PyErr_SetString(PyExc_ValueError, reason);
    return -1;
  }

  // One spin; -1 with an exception set.  At the start (and, with built-in
  // types, at a new high) the stall test runs only when the stake placed
  // left the balance as it was: its first step is this spin's, and any other
  // outcome of it ends the test there (see play_fast_spins_from in simulation.h).
  int spin(RandomStream& stream) {
    Ref after_stake = progression::after_stake(balance.ptr(), bet_amount.ptr());
    if (!after_stake) return -1;
    if (first_spin) {
      first_spin = false;
      if (check_it_ends() < 0) return -1;
    }
    if (at_high) {
      at_high = false;
      // Exact ints always move: the base stake is not 0 once a spin is played.
      bool integers = PyLong_CheckExact(balance.ptr()) && PyLong_CheckExact(after_stake.ptr());
      int unchanged = integers ? 0 : pyarith::compare(after_stake.ptr(), balance.ptr(), Py_EQ);
      if (unchanged < 0) return -1;
      if (unchanged == 1 && check_not_stalled() < 0) return -1;
    }
    balance = std::move(after_stake);
    int counts = stream.spin_counts();
    if (counts < 0) return -1;
    if (counts == 0) {
      bet_amount = pyarith::add(bet_amount.ptr(), base_stake.ptr());
      return bet_amount ? 0 : -1;
    }
    Ref per_split = split_return(bet_amount.ptr());
    if (!per_split) return -1;
    balance = progression::after_win(balance.ptr(), counts, per_split.ptr());
    if (!balance) return -1;
    Ref high = pyarith::round2(last_balance.ptr());
    if (!high) return -1;
    int new_high = pyarith::compare(balance.ptr(), high.ptr(), Py_GE);
    if (new_high < 0) return -1;
    if (new_high == 1) {
      last_balance = pyarith::round2(balance.ptr());
      if (!last_balance) return -1;
      bet_amount = base_stake;
      at_high = !exact_operations;
    }
    return 0;
  }

  int outcome() {
    Ref target = pyarith::add(initial_balance.ptr(), goal.ptr());
    if (!target) return -1;
    return pyarith::compare(balance.ptr(), target.ptr(), Py_GE);
  }
};

}  // namespace

RandomStream::Between generic_between(PyObject* base_unit, PyObject* initial_balance,
                                      PyObject* goal, PyObject* max_loss) {
  for (PyObject* arg : {base_unit, initial_balance, goal, max_loss})
    if (!exact::is_built_in(arg)) return RandomStream::Between::kAnyCode;
  return RandomStream::Between::kInertNumbers;
}

int generic_run(PyObject* base_unit, PyObject* initial_balance, PyObject* goal, PyObject* max_loss,
                RandomStream& stream) {
  GenericRun run;
  run.initial_balance = pyarith::round2(initial_balance);
  if (!run.initial_balance) return -1;
  run.balance = run.initial_balance;
  run.last_balance = run.initial_balance;
  run.max_loss = pyarith::round2(max_loss);
  if (!run.max_loss) return -1;
  run.goal = pyarith::round2(goal);
  if (!run.goal) return -1;
  Ref splits_nb = pyarith::integer(kSplitsNb);
  Ref stake = pyarith::mul(splits_nb.ptr(), base_unit);
  if (!stake) return -1;
  run.base_stake = pyarith::round2(stake.ptr());
  if (!run.base_stake) return -1;
  run.bet_amount = run.base_stake;

  run.exact_operations = stream.between() == RandomStream::Between::kAnyCode;
  int going = run.loop_test();
  while (going == 1) {
    if (run.spin(stream) < 0) return -1;
    going = run.loop_test();
  }
  if (going < 0) return -1;
  return run.outcome();
}

}  // namespace tessaly
