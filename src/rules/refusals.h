// Why a run's settings are refused: the texts of the ValueErrors for runs
// that could never end and the one check that finds them, shared by the
// simulator and by the exact odds, so that a caller sees the same error from
// either.  No Python.
#pragma once

#include <limits>
#include <string>

namespace tessaly {

// Runs that could never end are refused instead of hanging the caller.
inline constexpr const char* kEndlessLossMessage =
    "the loss limit is infinite (initial_balance - max_loss is -inf): only the goal "
    "could end the run, so it might never end";
inline constexpr const char* kStalledMessage =
    "the balance is too large for the stake: at this size no spin can change it, so the "
    "run would practically never end";
inline constexpr const char* kUnreachableLossMessage =
    "the loss limit is out of reach: even losing every spin, the balance would take more "
    "than 10^12 spins to get there, so the run might practically never end";
// n straight losses from the start lose base_stake * n * (n + 1) / 2, the
// fastest way down: a loss limit above base_stake * kUnreachableLossFactor
// cannot be reached within 10^12 spins.
inline constexpr double kUnreachableLossFactor = 5e23;
inline constexpr const char* kEndlessGoalMessage =
    "the base stake is negative and the goal is infinite (initial_balance + goal is "
    "inf): the run might never end";

// The base stake is n_splits times base_unit: the text names the list's count
// of splits (13 for the engine's list).
inline std::string zero_stake_message(int n_splits) {
  return "the base stake (" + std::to_string(n_splits) +
         " times base_unit, rounded to 2 decimals) is 0: the balance would never change, so "
         "the run would never end";
}

// Why a run that enters its loop could never end, in the order the checks
// are made.
enum class NeverEnds { kNone, kZeroStake, kEndlessLoss, kUnreachableLoss, kEndlessGoal };

// The ValueError's text for `why` (not kNone), on a list of n_splits splits.
inline std::string never_ending_message(NeverEnds why, int n_splits) {
  switch (why) {
    case NeverEnds::kZeroStake:
      return zero_stake_message(n_splits);
    case NeverEnds::kEndlessLoss:
      return kEndlessLossMessage;
    case NeverEnds::kUnreachableLoss:
      return kUnreachableLossMessage;
    case NeverEnds::kEndlessGoal:
      return kEndlessGoalMessage;
    case NeverEnds::kNone:
      break;
  }
  return std::string();
}

// The one never-ending check, for a run that enters its loop: the first
// reason it could never end.  `ops` answers each question about the rounded
// settings with 1 (yes), 0 (no) or -1 (an error is set, for settings held as
// Python objects), and is asked in this order only as far as needed, so
// that each question's operations happen only then:
//   stake_is_zero(), floor_is_minus_infinity(), stake_is_positive() and then
//   loss_out_of_reach() (max_loss > base stake * kUnreachableLossFactor),
//   target_is_infinity() and then stake_is_negative().
// Returns 1 with `*why` set, 0 when none applies, -1 on an error.
template <class Ops>
int first_never_ending(Ops& ops, NeverEnds* why) {
  auto answer = [why](int holds, NeverEnds reason) {
    if (holds == 1) *why = reason;
    return holds;
  };
  *why = NeverEnds::kNone;
  int holds = ops.stake_is_zero();
  if (holds != 0) return answer(holds, NeverEnds::kZeroStake);
  holds = ops.floor_is_minus_infinity();
  if (holds != 0) return answer(holds, NeverEnds::kEndlessLoss);
  holds = ops.stake_is_positive();
  if (holds < 0) return -1;
  if (holds == 1) {
    holds = ops.loss_out_of_reach();
    if (holds != 0) return answer(holds, NeverEnds::kUnreachableLoss);
  }
  holds = ops.target_is_infinity();
  if (holds < 0) return -1;
  if (holds == 1) {
    holds = ops.stake_is_negative();
    if (holds != 0) return answer(holds, NeverEnds::kEndlessGoal);
  }
  return 0;
}

// The questions of first_never_ending on rounded settings held as doubles.
struct DoubleRunLimits {
  double base_stake, floor, target, max_loss;

  int stake_is_zero() const { return base_stake == 0; }
  int floor_is_minus_infinity() const { return floor == -std::numeric_limits<double>::infinity(); }
  int stake_is_positive() const { return base_stake > 0; }
  int loss_out_of_reach() const { return max_loss > base_stake * kUnreachableLossFactor; }
  int target_is_infinity() const { return target == std::numeric_limits<double>::infinity(); }
  int stake_is_negative() const { return base_stake < 0; }
};

// first_never_ending on doubles.
inline NeverEnds never_ending(DoubleRunLimits limits) {
  NeverEnds why = NeverEnds::kNone;
  first_never_ending(limits, &why);
  return why;
}

}  // namespace tessaly
