// What the loss pass over a level sums up (MassKernel::lose_into).
#pragma once

namespace tessaly_odds {

struct LossSums {
  double kept;      // the mass of the depths whose losses go on to the next level
  double stopping;  // the mass of the depths whose losses stop at the loss limit
};

}  // namespace tessaly_odds
