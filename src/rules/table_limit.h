// The table's stake limit: the largest stake per split that the table takes.
#pragma once

#include "rules/round2.h"

namespace tessaly {

// What each split carries at stake `bet`: round(bet / n_splits, 2).
inline double stake_per_split(double bet, int n_splits) { return round2(bet / n_splits); }

// Whether the table takes a spin at stake `bet`: its stake per split is at
// most `limit`.  A run stops before the first spin it does not take.  The
// stake only grows with the losses since the last high, so the limit comes to
// the first level (count of such losses) whose stake per split is above it.
inline bool within_table_limit(double bet, int n_splits, double limit) {
  return stake_per_split(bet, n_splits) <= limit;
}

}  // namespace tessaly
