// The simulation core: one run of the staking progression on a random wheel.
//
// Rules of a run (all amounts rounded with Python's round(x, 2)):
//   initial_balance, max_loss, goal are rounded; balance and last_balance
//   start at the rounded initial_balance; base stake = round(13 * base_unit, 2)
//   and bet_amount starts at it.  While
//     balance - bet_amount >= initial_balance - max_loss  and
//     balance < initial_balance + goal
//   a spin is played: balance = round(balance - round(bet_amount, 2), 2); the
//   number is random.randint(0, 36); on a winning number balance =
//   round(balance + counts * round(18 * bet_amount / 13, 2), 2) and, when
//   balance >= round(last_balance, 2), last_balance = round(balance, 2) and
//   bet_amount goes back to the base stake; on a losing number bet_amount
//   grows by the base stake.  The run reached its goal when finally
//   balance >= initial_balance + goal.
//
// Two paths compute these rules.  The fast path works on C doubles and is
// taken when every argument is a plain int or float whose arithmetic is exact
// on doubles; its results equal Python's bit for bit.  The generic path works
// on the Python objects themselves (Decimal, Fraction, bool, subclasses ...).
#pragma once

#include "engine/random_stream.h"
#include "rules/cents.h"
#include "rules/refusals.h"
#include "rules/round2.h"
#include "rules/stall.h"
#include <cmath>
#include <array>
#include <cstdint>
#include <limits>
#include <optional>

namespace tessaly {

inline constexpr int kSplitsNb = 13;

// A run's settings after its rounding steps, on doubles.
struct FastRun {
  double initial_balance;  // rounded; also where balance and last_balance start
  double base_stake;       // round(13 * base_unit, 2)
  double base_return;      // round(18 * base_stake / 13, 2): one winning split
  double floor;            // initial_balance - max_loss
  double target;           // initial_balance + goal
  double max_loss;         // rounded
  bool stake_is_integer;   // base_unit is an int, so every stake is one
  // Whether the run may keep its amounts in whole cents (see play_cents_run),
  // and the settings in cents.
  bool in_cents;
  int64_t initial_cents;
};

// Fills `run` and returns true when the arguments may take the fast path.
//
// Ints stay ints in Python: round() keeps them and int arithmetic is exact.
// On doubles that holds while every integer value stays below 2^53.  With an
// int base unit every stake is an int: with arguments of at most 2^40 in
// size, balance and stake stay within a small multiple of goal + max_loss +
// base stake (a stake is placed only while it fits above the loss floor, and
// only below the goal), so 18 * stake stays far below 2^53.  With a float
// base unit every value a run computes is a float (an int meets a float as
// the same double) except the loss floor and the target when both of their
// terms are ints: int arguments up to 2^53 are taken while those two stay
// exact doubles.  Float arithmetic is Python's own.
bool prepare_fast_run(PyObject* base_unit, PyObject* initial_balance, PyObject* goal,
                      PyObject* max_loss, FastRun* run);

// Why a run with these settings would never end (it would enter the loop and
// its balance or limits could never stop it), or NeverEnds::kNone.
inline NeverEnds never_ending_reason(const FastRun& run) {
  bool enters =
      run.initial_balance - run.base_stake >= run.floor && run.initial_balance < run.target;
  if (!enters) return NeverEnds::kNone;
  return never_ending({run.base_stake, run.floor, run.target, run.max_loss});
}

inline int stalled() {
  PyErr_SetString(PyExc_ValueError, kStalledMessage);
  return -1;
}

// The stall test (rules/stall.h) on the engine's list of splits.
inline bool stalls_at_high(double balance, const FastRun& run) {
  return tessaly::stalls_at_high(balance, run.base_stake, run.floor, run.target, kSplitsNb);
}

// The run loop on doubles.  Some of the rule's roundings are left out where
// they provably change nothing: round(x, 2) of a value that round() produced
// (or of an integer below 2^52) is that value again.  So round(last_balance)
// and round(balance) are the values themselves, and round(bet_amount) is
// needed only after a loss has added stakes (unless stakes are integers).
// The return of a winning split is recomputed only when the stake changed.
//
// The stall test belongs to every new high (and the start), but its first
// step is exactly the next spin's: the loop test and the stake placed at the
// base stake.  So it runs only when that spin's stake left the balance as it
// was, the one case in which it can find a stall.
template <bool StakeIsInteger>
int play_fast_run(const FastRun& run, RandomStream& stream) {
  double balance = run.initial_balance;
  double last_balance = balance;
  double bet = run.base_stake;
  bool bet_is_base = true;
  bool at_high = true;
  double split_return = run.base_return;
  bool return_known = true;
  SpinReader spins(stream);
  while (balance - bet >= run.floor && balance < run.target) {
    double placed = (StakeIsInteger || bet_is_base) ? bet : round2(bet);
    double after_stake = round2(balance - placed);
    if (at_high) {
      at_high = false;
      if (after_stake == balance && stalls_at_high(balance, run)) return stalled();
    }
    balance = after_stake;
    int counts = spins.spin_counts();
    if (counts < 0) return -1;
    if (counts > 0) {
      if (!return_known) {
        split_return = tessaly::split_return(bet, kSplitsNb);
        return_known = true;
      }
      balance = round2(balance + counts * split_return);
      if (balance >= last_balance) {
        last_balance = balance;
        bet = run.base_stake;
        bet_is_base = true;
        at_high = true;
        split_return = run.base_return;
      }
    } else {
      bet += run.base_stake;
      bet_is_base = false;
      return_known = false;
    }
  }
  return balance >= run.target ? 1 : 0;
}

// What a run on the usual settings does at one stake level, the number of
// losses since the last high (see CentsLevels).
struct CentsLevel {
  // The loop test holds for floor_cents <= b < floor_cents + span, that is
  // while the unsigned b - floor_cents is below span.
  int64_t floor_cents;
  uint64_t span;
  int64_t placed;        // round(bet_amount, 2) in cents
  int64_t split_return;  // round(18 * bet_amount / 13, 2) in cents

  bool loop_test(int64_t balance) const {
    return static_cast<uint64_t>(balance - floor_cents) < span;
  }
};

// The run loop for the usual settings (finite, of moderate size, a positive
// base stake) works on whole cents and integers alone.
//
// Every balance is a value that round(x, 2) produced, the double nearest to
// some whole number of cents b (rules/cents.h).  With all amounts below 2^37 a
// double's error is under 2^-15, far below half a cent, so
//   round(balance - round(bet, 2), 2) is the double of b - p, and
//   round(balance + counts * split_return, 2) is the double of b + counts * r,
// where p and r are the cents of the rounded stake and split return; and
// balance >= last_balance compares the cents.  The balance's double is b / 100
// (correctly rounded, as round() makes it), and the loop test
//   b / 100 - bet_amount >= initial_balance - max_loss  and  b / 100 < target
// is monotone in b, each operation being a correctly rounded one.  So each
// half holds exactly from some whole number of cents on, found once per
// stake level by testing the double expression itself: the loop compares
// integers and never divides or rounds.  The bound: a stake is only placed
// below the goal and above the loss floor, so stakes stay below goal +
// max_loss and balances within initial_balance + 36 * (goal + max_loss); the
// caller checks |initial_balance| + 37 * (|goal| + |max_loss| + |base stake|)
// <= kCentsLimit (2^36): cents_run_fits.
//
// bet_amount at level k is the base stake added k times to itself, as the
// rules add it.  The table is filled as levels are first reached (a level
// beyond a few dozen is almost never reached) up to kTableLevels; beyond that
// the levels are worked out one after the other as a losing streak climbs.
class CentsLevels {
 public:
  static constexpr int kTableLevels = 256;

  // Only for settings that take the cents loop (run.in_cents).
  explicit CentsLevels(const FastRun& run)
      : run_(run), goal_cents_(tessaly::goal_cents(run.target)) {
    beyond(0);
  }
  CentsLevels(const CentsLevels&) = delete;
  CentsLevels& operator=(const CentsLevels&) = delete;

  int64_t initial_cents() const { return run_.initial_cents; }
  // The balance is below the goal while b < goal_cents().
  int64_t goal_cents() const { return goal_cents_; }

  // The base stake's level, worked out from the start.
  const CentsLevel& base() const { return table_[0]; }

  const CentsLevel& at(int level) {
    if (level < filled_) return table_[level];
    return beyond(level);
  }

 private:
  CentsLevel level_of(double bet) const {
    const FastRun& run = run_;
    CentsLevel level;
    level.floor_cents = loss_test_cents(run.floor, bet);
    level.span = goal_cents_ > level.floor_cents
                     ? static_cast<uint64_t>(goal_cents_ - level.floor_cents)
                     : 0;
    level.placed = cents_of(bet);
    level.split_return = cents_of(18.0 * bet / kSplitsNb);
    return level;
  }

  // Levels are first reached one after the other: `level` is at most one
  // past the last one worked out.
  const CentsLevel& beyond(int level) {
    if (level == filled_ && filled_ < kTableLevels) {
      last_bet_ = filled_ == 0 ? run_.base_stake : last_bet_ + run_.base_stake;
      table_[filled_] = level_of(last_bet_);
      return table_[filled_++];
    }
    if (level != climb_level_) {
      climb_bet_ = (level == filled_ ? last_bet_ : climb_bet_) + run_.base_stake;
      climb_level_ = level;
      climb_ = level_of(climb_bet_);
    }
    return climb_;
  }

  const FastRun& run_;
  int64_t goal_cents_;
  int filled_ = 0;
  double last_bet_ = 0;  // bet_amount at level filled_ - 1
  std::array<CentsLevel, kTableLevels> table_;
  // A level past the table, reached by a climbing losing streak.
  int climb_level_ = -1;
  double climb_bet_ = 0;
  CentsLevel climb_{};
};

// The run loop is kept out of line: inlined into the estimate's loop over
// runs, it shares that code's registers and keeps its balances in memory.
#if defined(_MSC_VER) && !defined(__clang__)
#define TESSALY_NOINLINE __declspec(noinline)
#else
#define TESSALY_NOINLINE __attribute__((noinline))
#endif

// Wins and losses come at random, so the branch on a spin's outcome is
// mispredicted about three times in ten.  Branch-free versions measured
// slower still: every spin then waits on the last one's stake through a
// chain of loads and compares.  So the loop branches, and keeps each path
// short: a loss only moves one level up, a win adds its return (a plain add
// for the usual single winning number) and, at a new high, goes back to the
// base stake's level, which is always in the table.
//
// Only a loss needs the whole loop test after it.  A win never lowers the
// balance (a split returns at least its stake), so after a win below the
// last high the balance is still above the level's loss limit and below that
// high, which is below the goal: the test holds.  At a new high the balance
// is at least the initial one, which passed the base level's loss test: only
// the goal is left to test.
TESSALY_NOINLINE inline int play_cents_run(CentsLevels& levels, RandomStream& stream) {
  const int64_t goal = levels.goal_cents();
  int64_t balance = levels.initial_cents();
  int64_t last_balance = balance;
  int level = 0;
  const CentsLevel* stake = &levels.base();
  if (!stake->loop_test(balance)) return balance >= goal ? 1 : 0;
  SpinReader spins(stream);
  for (;;) {
    balance -= stake->placed;
    int counts = spins.spin_counts();
    if (counts < 0) return -1;
    if (counts == 0) {
      stake = &levels.at(++level);
      if (!stake->loop_test(balance)) break;
      continue;
    }
    balance += counts == 1 ? stake->split_return : counts * stake->split_return;
    if (balance >= last_balance) {
      last_balance = balance;
      level = 0;
      stake = &levels.base();
      if (balance >= goal) break;
    }
  }
  return balance >= goal ? 1 : 0;
}

// The runs of one engine call on the fast path: the settings, what was worked
// out from them once, and the run loop they take.
class FastRuns {
 public:
  explicit FastRuns(const FastRun& run) : run_(run), never_ends_(never_ending_reason(run_)) {
    if (never_ends_ == NeverEnds::kNone && run_.in_cents) levels_.emplace(run_);
  }
  FastRuns(const FastRuns&) = delete;
  FastRuns& operator=(const FastRuns&) = delete;

  // Calls `body` with the run loop these settings take, a callable
  // `int(RandomStream&)` playing one run (1 for "yes", 0 for "no", -1 with an
  // exception), so that a caller repeating runs picks the loop once.
  template <class Body>
  auto with_run_loop(Body body) {
    if (never_ends_ != NeverEnds::kNone) {
      return body([this](RandomStream&) {
        PyErr_SetString(PyExc_ValueError, never_ending_message(never_ends_, kSplitsNb).c_str());
        return -1;
      });
    }
    if (levels_)
      return body([this](RandomStream& stream) { return play_cents_run(*levels_, stream); });
    if (run_.stake_is_integer)
      return body([this](RandomStream& stream) { return play_fast_run<true>(run_, stream); });
    return body([this](RandomStream& stream) { return play_fast_run<false>(run_, stream); });
  }

 private:
  FastRun run_;
  NeverEnds never_ends_;
  std::optional<CentsLevels> levels_;
};

// What runs between the spins of a generic run on these arguments:
// kInertNumbers when each is an int, a bool, a float or a decimal.Decimal
// (the built-in types, whose operations with one another run no Python
// code; their results are of these types again), else kAnyCode.
RandomStream::Between generic_between(PyObject* base_unit, PyObject* initial_balance,
                                      PyObject* goal, PyObject* max_loss);

// One run on Python objects, with the same rules: 1, 0, or -1 with an
// exception.  Spins are drawn as `stream` decides (see RandomStream::Between).
int generic_run(PyObject* base_unit, PyObject* initial_balance, PyObject* goal, PyObject* max_loss,
                RandomStream& stream);

}  // namespace tessaly
