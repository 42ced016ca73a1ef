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

#include "engine/cents_spin.h"
#include "engine/level_table.h"
#include "engine/random_stream.h"
#include "rules/cents.h"
#include "rules/refusals.h"
#include "rules/round2.h"
#include "rules/stall.h"
#include <cmath>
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

// A run loop is kept out of line: inlined into the estimate's loop over
// runs, it shares that code's registers and keeps its balances in memory.
// Its body, written for any reader of spins, is inlined into it, so that the
// reader's chunk of spins lives in registers too.
#if defined(_MSC_VER) && !defined(__clang__)
#define TESSALY_NOINLINE __declspec(noinline)
#define TESSALY_ALWAYS_INLINE __forceinline
#else
#define TESSALY_NOINLINE __attribute__((noinline))
#define TESSALY_ALWAYS_INLINE inline __attribute__((always_inline))
#endif

// A run on doubles between two spins, as the plain loop below keeps it.
struct DoublesRun {
  double balance;
  double last_balance;  // the last high
  double bet;           // bet_amount
  bool bet_is_base;     // bet is the base stake
  bool at_high;         // the balance has just reached a new high (or the start)
  bool return_known;    // split_return belongs to bet
  double split_return;
};

inline DoublesRun doubles_start(const FastRun& run) {
  return DoublesRun{run.initial_balance, run.initial_balance, run.base_stake, true, true, true,
                    run.base_return};
}

// The plain run loop on doubles.  Some of the rule's roundings are left out
// where they provably change nothing: round(x, 2) of a value that round()
// produced (or of an integer below 2^52) is that value again.  So
// round(last_balance) and round(balance) are the values themselves, and
// round(bet_amount) is needed only after a loss has added stakes (unless
// stakes are integers).
// The return of a winning split is recomputed only when the stake changed.
//
// The stall test belongs to every new high (and the start), but its first
// step is exactly the next spin's: the loop test and the stake placed at the
// base stake.  So it runs only when that spin's stake left the balance as it
// was, the one case in which it can find a stall.
//
// It plays a run on from `from`.  `Spins` is SpinReader in the engine; the
// test probe plays given spins.
template <bool StakeIsInteger, class Spins>
TESSALY_ALWAYS_INLINE int play_fast_spins_from(const FastRun& run, const DoublesRun& from,
                                               Spins& spins) {
  double balance = from.balance;
  double last_balance = from.last_balance;
  double bet = from.bet;
  bool bet_is_base = from.bet_is_base;
  bool at_high = from.at_high;
  double split_return = from.split_return;
  bool return_known = from.return_known;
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

template <bool StakeIsInteger, class Spins>
TESSALY_ALWAYS_INLINE int play_fast_spins(const FastRun& run, Spins& spins) {
  return play_fast_spins_from<StakeIsInteger>(run, doubles_start(run), spins);
}

// One stake level of a run on doubles: bet_amount at that level, the stake a
// spin places (round(bet_amount, 2), where it may differ) and one winning
// split's return.  32 bytes with its padding written out, as CentsLevel.
struct DoublesLevel {
  double bet;
  double placed;
  double split_return;
  double unused;  // padding to 32 bytes
};
static_assert(sizeof(DoublesLevel) == 32, "a level is 32 bytes, without implicit padding");

// The stake levels of the runs of one engine call on doubles, filled as they
// are first reached and shared by the runs, as CentsLevels; after the last
// comes an end mark whose stake (NaN) fails the loop test.
class DoublesLevels {
 public:
  static constexpr int kMaxTableLevels = 1 << 20;  // 32 MB at most

  explicit DoublesLevels(const FastRun& run, int max_levels = kMaxTableLevels)
      : run_(run), max_levels_(max_levels) {
    extend();
  }
  DoublesLevels(const DoublesLevels&) = delete;
  DoublesLevels& operator=(const DoublesLevels&) = delete;

  const FastRun& run() const { return run_; }
  // Levels 0 to filled() - 1 and the end mark; valid until the next extend().
  const DoublesLevel* table() const { return table_.data(); }
  int filled() const { return filled_; }
  // bet_amount at the last level.
  double last_bet() const { return table_.data()[filled_ - 1].bet; }

  // Works out the next level; false once the table is full or out of memory.
  bool extend() {
    if (filled_ >= max_levels_) return false;
    if (!table_.make_room(static_cast<size_t>(filled_) + 2, static_cast<size_t>(max_levels_) + 1))
      return false;
    DoublesLevel* table = table_.data();
    if (filled_ == 0) {
      table[0] = DoublesLevel{run_.base_stake, run_.base_stake, run_.base_return, 0};
    } else {
      // The rules add the base stake to bet_amount at each loss.
      double bet = table[filled_ - 1].bet + run_.base_stake;
      table[filled_] = DoublesLevel{bet, run_.stake_is_integer ? bet : round2(bet),
                                    tessaly::split_return(bet, kSplitsNb), 0};
    }
    ++filled_;
    const double end = std::numeric_limits<double>::quiet_NaN();
    table[filled_] = DoublesLevel{end, end, end, 0};
    return true;
  }

 private:
  const FastRun& run_;
  int max_levels_;
  int filled_ = 0;
  LevelTable<DoublesLevel> table_;
};

// The loop on doubles with its stake levels from the table: a stake's
// placed amount and a winning split's return are loads, not a rounding (and
// a division) on the way from one spin's balance to the next, as in
// play_fast_spins at the first win after a loss.  The same values as
// play_fast_spins, whose rules it keeps: the stake placed, a win's return and
// the loop test at each level are those the rules compute, and the stall
// test comes where that loop makes it.  It keeps the branch on each spin's
// outcome: without it (a win's balance worked out on every spin, the outcome
// choosing), both roundings lie on every spin's way to the next, which on
// this machine cost more than the mispredicted branches.  A losing streak
// past the largest table goes on in play_fast_spins.
template <class Spins>
TESSALY_ALWAYS_INLINE int play_doubles_spins(DoublesLevels& levels, Spins& spins) {
  const FastRun& run = levels.run();
  const DoublesLevel* table = levels.table();
  double balance = run.initial_balance;
  double last_balance = balance;
  int64_t level = 0;
  bool at_high = true;
  for (;;) {
    while (balance - table[level].bet >= run.floor && balance < run.target) {
      const DoublesLevel& stake = table[level];
      double after_stake = round2(balance - stake.placed);
      // One branch, almost never taken, instead of one on each new high.
      if (at_high & (after_stake == balance)) {
        if (stalls_at_high(balance, run)) return stalled();
      }
      at_high = false;
      balance = after_stake;
      int counts = spins.spin_counts();
      if (counts < 0) return -1;
      if (counts > 0) {
        balance = round2(balance + counts * stake.split_return);
        if (balance >= last_balance) {
          last_balance = balance;
          level = 0;
          at_high = true;
        }
      } else {
        ++level;
      }
    }
    if (level < levels.filled()) return balance >= run.target ? 1 : 0;
    // A loss reached the end mark: the next level, or the plain loop on.
    if (!levels.extend()) {
      double bet = levels.last_bet() + run.base_stake;
      DoublesRun from{balance, last_balance, bet, false, false, false, 0.0};
      return run.stake_is_integer ? play_fast_spins_from<true>(run, from, spins)
                                  : play_fast_spins_from<false>(run, from, spins);
    }
    table = levels.table();
  }
}

TESSALY_NOINLINE inline int play_doubles_run(DoublesLevels& levels, RandomStream& stream) {
  SpinReader spins(stream);
  return play_doubles_spins(levels, spins);
}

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
// rules add it.  The table is filled as levels are first reached, and grows
// with them: a level beyond a few dozen is rare in a short run, but a long
// run at a small stake climbs to tens of thousands of levels, again and again,
// and every run of an estimate shares the levels worked out before it.  Its
// size is bounded (kMaxTableLevels); a losing streak beyond that works its
// levels out one after the other (play_past_table).
class CentsLevels {
 public:
  // 32 MB at most, which only a run of some million spins fills.
  static constexpr int kMaxTableLevels = 1 << 20;

  // Only for settings that take the cents loop (run.in_cents).  The table
  // holds up to `max_levels` levels (at least 1).
  explicit CentsLevels(const FastRun& run, int max_levels = kMaxTableLevels)
      : run_(run), goal_cents_(tessaly::goal_cents(run.target)), max_levels_(max_levels) {
    extend();
  }
  CentsLevels(const CentsLevels&) = delete;
  CentsLevels& operator=(const CentsLevels&) = delete;

  int64_t initial_cents() const { return run_.initial_cents; }
  // The balance is below the goal while b < goal_cents().
  int64_t goal_cents() const { return goal_cents_; }

  // Levels 0 to filled() - 1, then one at which no balance passes the loop
  // test: a run reaching it stops there and has the level worked out.  Valid
  // until the next extend().
  const CentsLevel* table() const { return table_.data(); }
  int filled() const { return filled_; }
  // Works out the next level of the table; false once the table is full (or
  // no memory is left for it, which only costs speed).
  bool extend() {
    if (filled_ >= max_levels_) return false;
    if (!table_.make_room(static_cast<size_t>(filled_) + 2, static_cast<size_t>(max_levels_) + 1))
      return false;
    double bet = filled_ == 0 ? run_.base_stake : last_bet_ + run_.base_stake;
    last_bet_ = bet;
    CentsLevel* table = table_.data();
    table[filled_] = level_of(last_bet_);
    ++filled_;
    table[filled_] = CentsLevel{0, 0, std::numeric_limits<int64_t>::max(), 0};
    return true;
  }

  // bet_amount at the table's last level, and the base stake it grows by.
  double last_bet() const { return last_bet_; }
  double base_stake() const { return run_.base_stake; }

  CentsLevel level_of(double bet) const {
    const FastRun& run = run_;
    int64_t placed = cents_of(bet);
    // floor_cents <= b < goal: at or above the goal the run has ended.
    return CentsLevel{placed, cents_of(18.0 * bet / kSplitsNb) - placed,
                      loss_test_cents(run.floor, bet), 0};
  }

 private:
  const FastRun& run_;
  int64_t goal_cents_;
  int max_levels_;
  int filled_ = 0;
  double last_bet_ = 0;  // bet_amount at level filled_ - 1
  LevelTable<CentsLevel> table_;
};

// What play_past_table ends with besides a run's result (1, 0, -1).
inline constexpr int kBackAtHigh = 2;

// A losing streak past the table's levels (reached only where the table could
// not grow): each level is worked out from the last one as the rules add the
// base stake, spin by spin, until the run ends or comes back to a high.
// `run` has just lost its way to level levels.filled().
template <class Spins>
TESSALY_ALWAYS_INLINE int play_past_table(const CentsLevels& levels, CentsRun& run, Spins& spins) {
  const CentsLevel& base = levels.table()[0];
  double bet = levels.last_bet() + levels.base_stake();
  CentsLevel stake = levels.level_of(bet);
  CentsLevel next = levels.level_of(bet + levels.base_stake());
  run.placed = stake.placed;
  run.gain = stake.gain;
  for (;;) {
    if (run.balance < stake.floor_cents) return 0;
    int counts = spins.spin_counts();
    if (counts < 0) return -1;
    play_cents_spin(run, counts, next, base);
    if (run.balance >= levels.goal_cents()) return 1;
    if (run.level == 0) return kBackAtHigh;
    if (counts == 0) {
      bet += levels.base_stake();
      stake = next;
      next = levels.level_of(bet + levels.base_stake());
    }
  }
}

// Each spin is play_cents_spin, which decides without a branch; what is left
// to branch on is predictable: the run's end, the end of a chunk of spins,
// and a level reached for the first time.  The loop test is made after every
// spin, even where it is known to hold (after a win: a win never lowers the
// balance, and the last high is below the goal), as a test costs less than a
// branch around it.
//
// The spins of a block are played by an inner loop that calls nothing, so
// that the run's state stays in registers there; a block's first spin may
// call into the stream (a new block, a pause, a spin drawn through Python).
// `Spins` is SpinReader in the engine; the test probe plays given spins.
template <class Spins>
TESSALY_ALWAYS_INLINE int play_cents_spins(CentsLevels& levels, Spins& spins) {
  const int64_t goal = levels.goal_cents();
  const CentsLevel* table = levels.table();
  const int64_t initial = levels.initial_cents();
  CentsRun run{initial, initial, table[0].placed, table[0].gain, 0};
  if (run.balance < table[0].floor_cents || run.balance >= goal) return run.balance >= goal ? 1 : 0;
  for (;;) {
    int counts = spins.spin_counts();
    if (counts < 0) return -1;
    play_cents_spin(run, counts, table[run.level + 1], table[0]);
    while (run.balance < goal && run.balance >= table[run.level].floor_cents &&
           (spins.chunk_has_spin() || spins.next_chunk()))
      play_cents_spin(run, spins.take_from_chunk(), table[run.level + 1], table[0]);
    if (run.balance >= goal) return 1;
    if (run.balance < table[run.level].floor_cents) {
      // A loss ended the run, or reached the level after the table's last.
      if (run.level < levels.filled()) return 0;
      if (!levels.extend()) {
        int ended = play_past_table(levels, run, spins);
        if (ended != kBackAtHigh) return ended;
        continue;
      }
      table = levels.table();
      run.placed = table[run.level].placed;
      run.gain = table[run.level].gain;
      if (run.balance < table[run.level].floor_cents) return 0;
    }
  }
}

TESSALY_NOINLINE inline int play_cents_run(CentsLevels& levels, RandomStream& stream) {
  SpinReader spins(stream);
  return play_cents_spins(levels, spins);
}

// The runs of one engine call on the fast path: the settings, what was worked
// out from them once, and the run loop they take.
class FastRuns {
 public:
  explicit FastRuns(const FastRun& run)
      : run_(run), never_ends_(never_ending_reason(run_)), doubles_levels_(run_) {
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
    return body([this](RandomStream& stream) { return play_doubles_run(doubles_levels_, stream); });
  }

 private:
  FastRun run_;
  NeverEnds never_ends_;
  std::optional<CentsLevels> levels_;
  // Not in an optional, where GCC 12 takes its vector for uninitialised; its
  // first level costs little where the cents loop runs instead.
  DoublesLevels doubles_levels_;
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
