// The rounded settings of a run, the one rule the simulator's fast path and
// the exact odds both start from.
//
// The run rounds each amount it is given to cents with the builtin round(x,
// 2), takes one base unit on every split, rounded, as its base stake, and
// stops at the floor (balance less the loss limit) or the target (balance
// plus the goal), both worked out from the rounded amounts.  An integer
// amount comes back from round(x, 2) unchanged, and so does its double here:
// the rule holds for the simulator's int settings as well.
#pragma once

#include "rules/round2.h"

namespace tessaly {

struct RoundedSettings {
  double initial_balance;
  double goal;
  double max_loss;
  double base_stake;  // round(n_splits * base_unit, 2)
  double floor;       // initial_balance - max_loss
  double target;      // initial_balance + goal
};

inline RoundedSettings rounded_settings(double base_unit, double initial_balance, double goal,
                                        double max_loss, int n_splits) {
  RoundedSettings s{};
  s.initial_balance = round2(initial_balance);
  s.goal = round2(goal);
  s.max_loss = round2(max_loss);
  s.base_stake = round2(n_splits * base_unit);
  s.floor = s.initial_balance - s.max_loss;
  s.target = s.initial_balance + s.goal;
  return s;
}

}  // namespace tessaly
