// Texts of the ValueErrors for settings that are not computed.
//
// The first group are the simulator's own texts for runs that could never
// end (rules/refusals.h), so that a caller sees the same error from the
// estimate and from the exact chance.
#pragma once

#include "rules/refusals.h"

#include <string>

namespace tessaly_odds {

using tessaly::kStalledMessage;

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
