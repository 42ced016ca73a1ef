// The stall test: a run whose balance is so large that no spin can change it.
#pragma once

#include "rules/round2.h"

namespace tessaly {

// A streak of this many straight losses comes about once in 5 * 10^10 spins
// ((37/11)^20 * 37/26): a run that cannot move before it is stalled.
inline constexpr int kStallLosses = 20;

// What one winning split returns at stake `bet`: round(18 * bet / n_splits, 2).
inline double split_return(double bet, int n_splits) { return round2(18.0 * bet / n_splits); }

// Whether, at a new high (stake back at the base stake), the balance is so
// large that neither placing the stake nor winning changes it for any stake
// of the next kStallLosses straight losses: every win would bring the run back
// to this same state, so it could only end after an impossible losing streak.
// Only huge floating balances get here (ints stay exact).
inline bool stalls_at_high(double balance, double base_stake, double floor, double target,
                           int n_splits) {
  double bet = base_stake;
  for (int losses = 0; losses < kStallLosses; ++losses) {
    if (!(balance - bet >= floor && balance < target)) return false;
    double after_stake = round2(balance - round2(bet));
    if (after_stake != balance) return false;
    if (round2(after_stake + split_return(bet, n_splits)) != balance) return false;
    bet += base_stake;
  }
  return true;
}

}  // namespace tessaly
