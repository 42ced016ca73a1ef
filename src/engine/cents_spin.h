// One spin of a run in whole cents, played without a branch on its outcome.
//
// About seven spins in ten win, at random, so a branch on the outcome is
// mispredicted about three times in ten; in a branching loop those
// mispredictions cost more than all the arithmetic.  Here the outcome only
// chooses between values that are worked out either way, and the chain from
// one spin's balance to the next is an add, a choice, a compare and a choice.
#pragma once

#include <cstdint>

// Compilers turn a choice between two values into a branch where they judge
// it predictable, and a spin's outcome looks so to them.  On x86-64 with GCC
// or Clang the choices are therefore written as conditional moves
// (TESSALY_HAVE_CMOV_SPIN); elsewhere (MSVC) the same rules stand in plain
// C++.  TESSALY_PORTABLE_SPIN makes the run loops take the plain form
// anywhere: the sanitizer build takes it, so that the sanitizers see into it.
// The test probe builds both forms and compares them.
#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(_M_X64))
#define TESSALY_HAVE_CMOV_SPIN 1
#if !defined(TESSALY_PORTABLE_SPIN)
#define TESSALY_CMOV_SPIN 1
#endif
#endif

namespace tessaly {

// One stake level of a run in whole cents: what a spin at bet_amount places
// and wins, and where the loop test holds (see CentsLevels).  32 bytes, so
// that a level's place in its table is a shift of its number; the padding is
// written out.  No alignment is asked for beyond the members' own: a type
// padded for an alignment specifier, or holding one that is, draws a warning
// from MSVC (C4324), and the tables hold these levels in place in larger
// objects; the table aligns them itself (level_table.h).
struct CentsLevel {
  int64_t placed;       // round(bet_amount, 2)
  int64_t gain;         // a win's net: round(18 * bet_amount / 13, 2) - placed, never negative
  int64_t floor_cents;  // the loop test holds for floor_cents <= balance < the goal
  int64_t unused;       // padding to 32 bytes
};
static_assert(sizeof(CentsLevel) == 32, "a level is 32 bytes, without implicit padding");

// A run between two spins.
struct CentsRun {
  int64_t balance;
  int64_t last_balance;  // the last high
  int64_t placed;        // the current level's placed and gain
  int64_t gain;
  int64_t level;  // losses since the last high
};

// Plays one spin that showed `counts` of the winning numbers (0: a loss):
//   a win adds counts split returns to the balance less the placed stake;
//   a loss takes the placed stake and moves the run to `next` (its level + 1);
//   a balance at or above the last high is a new high: the run goes back to
//   `base` (level 0).  Only a win can reach one, as a loss leaves the
//   balance below its high (every stake is at least a cent).
// A number shows at most once among the winning numbers; only an object
// drawn through a rebound generator can equal several (see RandomStream).
// `counts` is never negative: a failed draw ends the run before its spin.

// A win's balance: the stake back and the net gain of each winning split.
inline int64_t balance_after_win(const CentsRun& run, int counts) {
  return counts <= 1 ? run.balance + run.gain
                     : run.balance - run.placed + counts * (run.placed + run.gain);
}

// The spin as the rules state it, in plain C++.
inline void play_cents_spin_plain(CentsRun& run, int counts, const CentsLevel& next,
                                  const CentsLevel& base) {
  run.balance = counts > 0 ? balance_after_win(run, counts) : run.balance - run.placed;
  if (counts == 0) {
    run.placed = next.placed;
    run.gain = next.gain;
    ++run.level;
  }
  if (run.balance >= run.last_balance) {
    run.last_balance = run.balance;
    run.placed = base.placed;
    run.gain = base.gain;
    run.level = 0;
  }
}

#if TESSALY_HAVE_CMOV_SPIN
// The same spin in conditional moves.  Why it equals the plain form:
// - `cmpl $1, counts` sets the carry flag exactly when counts < 1 as unsigned
//   numbers, which is counts == 0 because counts >= 0: the carry is "lost".
//   So the first three moves keep a win's balance and level (a loss's being
//   the defaults), and adding the carry to the level counts a loss.
// - `cmpq` compares the balances as signed numbers (cmovge, not cmovae):
//   balances in cents may be negative, as the loss floor may be.
// - The new-high moves run after every spin, where the rules test for a high
//   only after a win.  That is the same, because a loss never makes a new
//   high: it lowers a balance that is at most the last high by at least a
//   cent, so after a loss the compare never holds.
// - The early clobbers keep every input out of the outputs' registers, so no
//   move reads a value that an earlier one overwrote.
inline void play_cents_spin_cmov(CentsRun& run, int counts, const CentsLevel& next,
                                 const CentsLevel& base) {
  const int64_t won = balance_after_win(run, counts);
  int64_t balance = run.balance - run.placed;
  int64_t placed = next.placed;
  int64_t gain = next.gain;
  int64_t level = run.level;
  int64_t last_balance = run.last_balance;
  const int64_t zero = 0;
  asm("cmpl $1, %k[counts]\n\t"               // CF: counts < 1, the spin lost
      "cmovncq %[won], %[balance]\n\t"        // a win's balance, else a loss's
      "cmovncq %[run_placed], %[placed]\n\t"  // a win keeps the level,
      "cmovncq %[run_gain], %[gain]\n\t"      // a loss moves to the next
      "adcq $0, %[level]\n\t"                 // level + CF
      "cmpq %[last_balance], %[balance]\n\t"  // a new high: balance >= last high
      "cmovgeq %[balance], %[last_balance]\n\t"
      "cmovgeq %[base_placed], %[placed]\n\t"
      "cmovgeq %[base_gain], %[gain]\n\t"
      "cmovgeq %[zero], %[level]"
      : [balance] "+&r"(balance), [last_balance] "+&r"(last_balance), [placed] "+&r"(placed),
        [gain] "+&r"(gain), [level] "+&r"(level)
      : [counts] "r"(counts), [won] "r"(won), [run_placed] "r"(run.placed),
        [run_gain] "r"(run.gain), [zero] "r"(zero), [base_placed] "m"(base.placed),
        [base_gain] "m"(base.gain)
      : "cc");
  run.balance = balance;
  run.last_balance = last_balance;
  run.placed = placed;
  run.gain = gain;
  run.level = level;
}
#endif

// The form the run loops take.
inline void play_cents_spin(CentsRun& run, int counts, const CentsLevel& next,
                            const CentsLevel& base) {
#if TESSALY_CMOV_SPIN
  play_cents_spin_cmov(run, counts, next, base);
#else
  play_cents_spin_plain(run, counts, next, base);
#endif
}

}  // namespace tessaly
