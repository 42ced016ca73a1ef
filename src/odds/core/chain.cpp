// Laying out the chain: rounded settings, levels, thresholds and the grid.

#include "odds/core/chain.h"

#include "odds/core/refusals.h"
#include "rules/cents.h"
#include "rules/round2.h"
#include "rules/rounded_settings.h"
#include "rules/stall.h"
#include "rules/table_limit.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace tessaly_odds {

namespace {

using tessaly::cents_of;
using tessaly::round2;

// More levels than this would need far more work than any budget allows.
constexpr double kMaxLevels = 2e5;

}  // namespace

Chain::Chain(const Settings& settings, const Wheel& wheel, Refusal* refusal) : wheel_(wheel) {
  if (!settings.exact) {
    refusal->message = kTooLargeMessage;
    return;
  }
  const tessaly::RoundedSettings rounded =
      tessaly::rounded_settings(settings.base_unit, settings.initial_balance, settings.goal,
                                settings.max_loss, wheel.n_splits);
  initial_balance_ = rounded.initial_balance;
  const double max_loss = rounded.max_loss;
  base_stake_ = rounded.base_stake;
  floor_ = rounded.floor;
  target_ = rounded.target;
  table_limit_ = settings.table_limit;
  enters_ = initial_balance_ - base_stake_ >= floor_ && initial_balance_ < target_ &&
            tessaly::within_table_limit(base_stake_, wheel.n_splits, table_limit_);
  if (!enters_) {
    goal_at_once_ = initial_balance_ >= target_;
    return;
  }
  constexpr double kInfinity = std::numeric_limits<double>::infinity();
  // The simulator's checks, in its order, then the settings it plays but
  // that are not computed exactly.
  tessaly::NeverEnds why = tessaly::never_ending({base_stake_, floor_, target_, max_loss});
  if (why != tessaly::NeverEnds::kNone) {
    refusal->message = tessaly::never_ending_message(why, wheel.n_splits);
  } else if (tessaly::stalls_at_high(initial_balance_, base_stake_, floor_, target_,
                                     wheel.n_splits)) {
    refusal->message = kStalledMessage;
  } else if (base_stake_ < 0) {
    refusal->message = kNegativeStakeMessage;
  } else if (target_ == kInfinity) {
    refusal->message = kInfiniteGoalMessage;
  }
  if (refusal->refused()) return;
  lay_out(wheel, refusal);
}

bool Chain::lay_out(const Wheel& wheel, Refusal* refusal) {
  // A stake fits only above the floor and a run plays only below the target,
  // so no stake exceeds the span and no win 18 * max_count / n_splits spans.
  double span = target_ - floor_;
  double largest_win = span * 18.0 * wheel.max_count() / wheel.n_splits;
  double magnitude = std::max(std::fabs(floor_), std::fabs(target_)) + 2 * span + largest_win;
  if (!(magnitude <= tessaly::kCentsLimit)) {
    refusal->message = kTooLargeMessage;
    return false;
  }
  // Levels the table takes: the stake per split grows by about
  // base_stake / n_splits a level.
  double levels_needed = span / base_stake_;
  if (table_limit_ < std::numeric_limits<double>::infinity())
    levels_needed = std::min(levels_needed, table_limit_ * wheel.n_splits / base_stake_ + 1);
  if (levels_needed > kMaxLevels) {
    too_many_levels_ = true;
    return false;
  }
  initial_cents_ = cents_of(initial_balance_);
  goal_cents_ = tessaly::goal_cents(target_);

  // Levels whose loop threshold leaves room below some high under the goal.
  std::vector<int64_t> stakes, returns, thresholds;
  const auto expected_levels = static_cast<size_t>(levels_needed) + 2;
  stakes.reserve(expected_levels);
  returns.reserve(expected_levels);
  thresholds.reserve(expected_levels);
  double bet = base_stake_;
  for (;;) {
    int64_t threshold = tessaly::loss_test_cents(floor_, bet);
    if (!stakes.empty() && threshold > goal_cents_ - 2) break;
    // The table refuses this stake: a loss into this level stops the run.
    if (!tessaly::within_table_limit(bet, wheel.n_splits, table_limit_)) break;
    stakes.push_back(cents_of(round2(bet)));
    returns.push_back(cents_of(tessaly::split_return(bet, wheel.n_splits)));
    thresholds.push_back(threshold);
    bet = bet + base_stake_;
  }

  // The grid: every step of every level is a whole number of grid steps.
  int64_t grid = 0;
  for (size_t k = 0; k < stakes.size(); ++k) {
    grid = std::gcd(grid, stakes[k]);
    for (const Wheel::Win& win : wheel.wins) grid = std::gcd(grid, win.counts * returns[k]);
  }
  grid_ = grid > 0 ? grid : 1;

  levels_.resize(stakes.size());
  win_steps_.clear();
  win_steps_.reserve(stakes.size() * wheel.wins.size());
  for (size_t k = 0; k < stakes.size(); ++k) {
    Level& level = levels_[k];
    level.loss_step = stakes[k] / grid_;
    level.threshold_cents = thresholds[k];
    // Floor division: a negative room leaves no depth at all.
    const int64_t room = initial_cents_ - thresholds[k];
    level.max_depth_at_0 = room >= 0 ? room / grid_ : -((-room + grid_ - 1) / grid_);
    level.spin_net_cents = -static_cast<double>(stakes[k]);
    for (const Wheel::Win& win : wheel.wins) {
      const int64_t paid = win.counts * returns[k];
      level.spin_net_cents += wheel.chance(win) * static_cast<double>(paid);
      const int64_t steps = (paid - stakes[k]) / grid_;
      win_steps_.push_back(steps);
      level.deeper_band = std::max(level.deeper_band, -steps);
      level.shallower_band = std::max(level.shallower_band, steps);
    }
    level.banded = level.deeper_band > 0;
    // A state's work: its sweep, its loss and each kind of win; a banded
    // level's elimination besides.
    level.work_per_state = 2.0 + static_cast<double>(wheel.wins.size());
    if (level.banded)
      level.work_per_state +=
          static_cast<double>(level.deeper_band) * static_cast<double>(level.shallower_band + 1);
    max_rise_ = std::max(max_rise_, level.shallower_band);
  }
  // Highs below the goal: initial + grid * j < goal_cents.
  int64_t room = goal_cents_ - initial_cents_;
  goal_position_ = (room + grid_ - 1) / grid_;
  highs_ = goal_position_;
  return true;
}

double Chain::end_balance_range_cents() const {
  // A run ends at or above the loss limit, and at most one win above the goal;
  // one cent on each side for the rounding of the limits.
  return (target_ - floor_) * 100.0 + static_cast<double>(max_rise_ * grid_) + 2.0;
}

double Chain::least_loss_per_spin_cents() const {
  double least = std::numeric_limits<double>::infinity();
  for (const Level& level : levels_) least = std::min(least, -level.spin_net_cents);
  return levels_.empty() ? 0.0 : least;
}

double Chain::excursion_work(int64_t high) const {
  double work = 0;
  LevelSpan here = span(high, 0, LevelSpan{0, 0});
  for (size_t k = 0; k < levels_.size() && !here.empty(); ++k) {
    work += level_work(k, here);
    LevelSpan after = next_span(high, k, here);
    if (!carries_on(k, here, after)) break;
    here = after;
  }
  return work;
}

int64_t Chain::scratch_depths() const {
  if (!enters_ || too_many_levels_ || highs_ == 0) return 0;
  // The deepest high leaves the most room; later levels leave less.
  return std::max<int64_t>(max_depth(highs_ - 1, 0) + 1, 1);
}

int64_t Chain::scratch_band_width() const {
  int64_t band = 0;
  for (const Level& level : levels_)
    if (level.banded) band = std::max(band, level.deeper_band + level.shallower_band + 1);
  return band;
}

double Chain::scratch_bytes() const {
  // Two levels of depths, and a banded level's matrix.
  return sizeof(double) * static_cast<double>(scratch_depths()) *
         static_cast<double>(2 + scratch_band_width());
}

double Chain::work(const Poll& go_on) const {
  if (!enters_) return 0;
  if (too_many_levels_) return std::numeric_limits<double>::infinity();
  // Exact for up to a few thousand highs; beyond, sampled evenly.
  const int64_t kSampled = std::clamp<int64_t>(
      static_cast<int64_t>(2e7 / static_cast<double>(levels_.size() + 1)), 16, 4096);
  const bool sampled = highs_ > kSampled;
  const int64_t count = sampled ? kSampled : highs_;
  // Asked after about this many levels (a millisecond or so): a small chain
  // is sized in less time than asking takes.
  constexpr size_t kLevelsPerPoll = 1 << 16;
  size_t unpolled = 0;
  double work = 0;
  for (int64_t i = 0; i < count; ++i) {
    if (unpolled >= kLevelsPerPoll) {
      if (go_on && !go_on()) return -1;
      unpolled = 0;
    }
    unpolled += levels_.size();
    work += excursion_work(sampled ? i * (highs_ - 1) / (kSampled - 1) : i);
  }
  return sampled ? work * static_cast<double>(highs_) / static_cast<double>(kSampled) : work;
}

}  // namespace tessaly_odds
