// Why a run's settings are refused: the texts of the ValueErrors for runs
// that could never end, shared by the simulator and by the exact odds, so
// that a caller sees the same error from either.  Plain constants, no Python.
#pragma once

namespace tessaly {

// Runs that could never end are refused instead of hanging the caller.
inline constexpr const char* kZeroStakeMessage =
    "the base stake (13 times base_unit, rounded to 2 decimals) is 0: the balance "
    "would never change, so the run would never end";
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

// A streak of this many straight losses comes about once in 5 * 10^10 spins
// ((37/11)^20 * 37/26): a run that cannot move before it is stalled.
inline constexpr int kStallLosses = 20;

}  // namespace tessaly
