// One run of the staking progression as a finite absorbing Markov chain.
//
// The rules (those of the simulator, played on any split list): the balance,
// the goal and the loss limit are rounded to cents; the base stake is
// round(n_splits * base_unit, 2); before every spin the run goes on while
//   balance - bet_amount >= initial_balance - max_loss  and
//   balance < initial_balance + goal,
// where bet_amount at level k (after k losses since the last high) is the
// unrounded float sum of k + 1 base stakes.  At a table with a stake limit the
// run also stops before a spin whose stake per split, round(bet_amount /
// n_splits, 2), is above it: the chain then ends at the first level whose
// stake the table refuses, and a loss into it stops the run.  A spin takes round(bet_amount, 2);
// a winning number standing `counts` times in the list pays counts times
// round(18 * bet_amount / n_splits, 2); a win that reaches the last high makes
// it the new high and brings the level back to 0, a loss adds one level.
//
// Within the range where amounts stay far below 2^53 cents every rounded
// amount is an exact number of cents, so stakes and returns are whole-cent
// steps that do not depend on the balance.  Only the loop test compares a
// balance with an unrounded stake; being monotone in the balance, it becomes
// one exact threshold in cents per level, found by evaluating the simulator's
// own double comparison.  All balances of a run then lie on a grid of `grid`
// cents above the initial balance, and a state of the run is
// (high, depth below the high in grid steps, level).
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace tessaly_odds {

// The wheel as the split list sees it: how many pockets stand how many times.
// Only the counts that some pocket has are kept: at most 37 of them, however
// long the list and however often one number stands in it.
struct Wheel {
  static constexpr int kPockets = 37;
  int n_splits = 0;
  int losing = 0;  // pockets that stand nowhere in the list
  struct Win {
    int64_t counts;  // how often each of these pockets stands in the list
    int pockets;     // how many pockets stand exactly that often
  };
  std::vector<Win> wins;  // by ascending counts

  int64_t max_count() const { return wins.empty() ? 0 : wins.back().counts; }
  double lose_chance() const { return losing / static_cast<double>(kPockets); }
  double chance(const Win& win) const { return win.pockets / static_cast<double>(kPockets); }
};

// The arguments as the caller passed them, ints already turned into doubles.
struct Settings {
  double base_unit, initial_balance, goal, max_loss;
  // The table's largest stake per split; infinite for a table without one.
  double table_limit = std::numeric_limits<double>::infinity();
  bool exact = true;  // false when some int is too large for a double to hold
};

// Why a setting cannot be computed; `message` is the ValueError's text.
struct Refusal {
  std::string message;
  bool refused() const { return !message.empty(); }
};

// What one level (losses since the last high) looks like on the grid.
struct Level {
  int64_t loss_step;        // round(bet_amount, 2), in grid steps
  int64_t threshold_cents;  // lowest balance at which the loop test holds
  // Deepest depth at which the loop test holds below the high at position 0
  // (negative: none); one more per position above.
  int64_t max_depth_at_0 = 0;
  double spin_net_cents;  // a spin's expected gain: returns minus the stake
  // A win that goes deeper (nets a loss) makes the level's states depend on
  // each other both ways: the level is then solved as a banded system.
  bool banded = false;
  int64_t deeper_band = 0;     // largest depth a win adds
  int64_t shallower_band = 0;  // largest depth a win takes off
  double work_per_state = 0;   // the work of each of its states, in the units of the budget
};

// The depths a level's states can take below one high: low .. top.
struct LevelSpan {
  int64_t low, top;
  bool empty() const { return top < low; }
  int64_t size() const { return top - low + 1; }
};

class Chain {
 public:
  // Rounds the settings and lays the chain out; `refusal` is set when the
  // run could never end or lies outside what is computed exactly.
  Chain(const Settings& settings, const Wheel& wheel, Refusal* refusal);

  // Whether the first loop test fails: the run ends before any spin.
  bool ends_at_once() const { return !enters_; }
  bool goal_at_once() const { return goal_at_once_; }
  double initial_balance() const { return initial_balance_; }

  const Wheel& wheel() const { return wheel_; }
  int64_t grid_cents() const { return grid_; }
  int64_t initial_cents() const { return initial_cents_; }
  // Highs a run can stand at below the goal: positions 0 .. highs() - 1.
  int64_t highs() const { return highs_; }
  // Position on the grid from which a balance counts as reaching the goal.
  int64_t goal_position() const { return goal_position_; }
  const std::vector<Level>& levels() const { return levels_; }
  // Per entry of Wheel::wins: what a win at level `level` adds, net of the
  // stake, in grid steps.
  const int64_t* win_steps(size_t level) const {
    return win_steps_.data() + level * wheel_.wins.size();
  }
  // Most grid steps an excursion can end above its high.
  int64_t max_rise() const { return max_rise_; }
  // How far apart, in cents, the end balances of a run can lie at most.
  double end_balance_range_cents() const;
  // The least expected loss of one spin over all levels, in cents; 0 or less
  // when at some level a spin does not lose on average.
  double least_loss_per_spin_cents() const;

  // Deepest depth at which the loop test holds at `level` below high `high`.
  int64_t max_depth(int64_t high, size_t level) const {
    return levels_[level].max_depth_at_0 + high;
  }
  // The depths that level `level` can reach below `high`, given the span of
  // the level before (losses deepen by one stake, wins that net a gain only
  // make a state shallower).
  LevelSpan span(int64_t high, size_t level, const LevelSpan& before) const {
    const int64_t deepest = max_depth(high, level);
    if (level == 0) return {0, levels_[0].banded ? deepest : std::min<int64_t>(deepest, 0)};
    if (before.empty()) return {1, 0};
    const int64_t top = levels_[level].banded
                            ? deepest
                            : std::min(deepest, before.top + levels_[level - 1].loss_step);
    return {1, top};
  }
  // Whether the settings need more levels than could ever be computed.
  bool too_many_levels() const { return too_many_levels_; }
  // Balance in cents of depth `depth` below high `high`.
  int64_t balance_cents(int64_t high, int64_t depth) const {
    return initial_cents_ + grid_ * (high - depth);
  }

  // The span of level `level + 1` after level `level` spans `here` (empty
  // past the last level).
  LevelSpan next_span(int64_t high, size_t level, const LevelSpan& here) const {
    return level + 1 < levels_.size() ? span(high, level + 1, here) : LevelSpan{1, 0};
  }
  // Deepest depth of level `level` whose loss stays above the loss limit at
  // the next level.
  int64_t last_kept(size_t level, const LevelSpan& here, const LevelSpan& after) const {
    return std::min(here.top, after.top - levels_[level].loss_step);
  }
  // Whether a loss at level `level` carries any mass on to the next level:
  // when not, every later level is empty and the excursion ends here.
  bool carries_on(size_t level, const LevelSpan& here, const LevelSpan& after) const {
    return wheel_.losing > 0 && last_kept(level, here, after) >= here.low;
  }

  // Work of one level of an excursion, in the units of the budget.
  double level_work(size_t level, const LevelSpan& span) const {
    return levels_[level].work_per_state * static_cast<double>(span.size());
  }
  // Work of the excursions from `high`: its levels up to the last one that
  // holds mass.
  double excursion_work(int64_t high) const;
  // Asked now and then during a long sizing; false ends it.
  using Poll = std::function<bool()>;
  // Work of the whole computation; -1 when `go_on` ended it.
  double work(const Poll& go_on = nullptr) const;
  // Bytes of scratch memory one thread needs for the excursions: two levels
  // of up to scratch_depths() depths, and a banded level's matrix of that many
  // rows of scratch_band_width() entries.
  double scratch_bytes() const;
  int64_t scratch_depths() const;
  int64_t scratch_band_width() const;

 private:
  bool lay_out(const Wheel& wheel, Refusal* refusal);

  Wheel wheel_;
  double initial_balance_ = 0, base_stake_ = 0, floor_ = 0, target_ = 0;
  double table_limit_ = std::numeric_limits<double>::infinity();
  bool enters_ = false, goal_at_once_ = false, too_many_levels_ = false;
  int64_t initial_cents_ = 0, goal_cents_ = 0, grid_ = 1, highs_ = 0, goal_position_ = 0;
  int64_t max_rise_ = 0;
  std::vector<Level> levels_;
  std::vector<int64_t> win_steps_;  // the levels' win_steps, one level after another
};

}  // namespace tessaly_odds
