// Texts of the ValueErrors for settings that are not computed.
//
// The first group are the simulator's own texts for runs that could never
// end, word for word, so that a caller sees the same error from the estimate
// and from the exact chance.
#pragma once

#include <string>

namespace tessaly_odds {

// The simulator's text for the default list; a list of another length names
// its own count of splits.
inline std::string zero_stake_message(int n_splits) {
  return "the base stake (" + std::to_string(n_splits) +
         " times base_unit, rounded to 2 decimals) is 0: the balance would never change, so "
         "the run would never end";
}
inline constexpr const char* kEndlessLossMessage =
    "the loss limit is infinite (initial_balance - max_loss is -inf): only the goal could "
    "end the run, so it might never end";
inline constexpr const char* kStalledMessage =
    "the balance is too large for the stake: at this size no spin can change it, so the run "
    "would practically never end";
inline constexpr const char* kUnreachableLossMessage =
    "the loss limit is out of reach: even losing every spin, the balance would take more "
    "than 10^12 spins to get there, so the run might practically never end";
inline constexpr double kUnreachableLossFactor = 5e23;
inline constexpr const char* kEndlessGoalMessage =
    "the base stake is negative and the goal is infinite (initial_balance + goal is inf): "
    "the run might never end";
inline constexpr int kStallLosses = 20;

// Settings the simulator plays but the exact computation does not.
inline constexpr const char* kNegativeStakeMessage =
    "the base stake is negative: such a run is not computed";
inline constexpr const char* kInfiniteGoalMessage =
    "the goal is infinite (initial_balance + goal is inf): the chance is computed only for a "
    "finite goal";
inline constexpr const char* kTooLargeMessage =
    "the amounts are too large for the exact computation: balances must stay within about "
    "6.8e10 (2^36) for every amount to be an exact number of cents";
inline constexpr const char* kEndlessCycleMessage =
    "the run could never end: with this split list a spin can leave the balance where it was "
    "forever";

}  // namespace tessaly_odds
