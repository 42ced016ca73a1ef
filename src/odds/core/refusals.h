// Texts of the ValueErrors for settings that are not computed.
//
// The first group are the simulator's own texts for runs that could never
// end (engine/run_refusals.h), so that a caller sees the same error from the
// estimate and from the exact chance.
#pragma once

#include "engine/run_refusals.h"

#include <string>

namespace tessaly_odds {

// The simulator's text for the default list; a list of another length names
// its own count of splits.
inline std::string zero_stake_message(int n_splits) {
  return "the base stake (" + std::to_string(n_splits) +
         " times base_unit, rounded to 2 decimals) is 0: the balance would never change, so "
         "the run would never end";
}

using tessaly::kEndlessGoalMessage;
using tessaly::kEndlessLossMessage;
using tessaly::kStallLosses;
using tessaly::kStalledMessage;
using tessaly::kUnreachableLossFactor;
using tessaly::kUnreachableLossMessage;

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
