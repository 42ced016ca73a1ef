// The forward pass of one excursion (see excursion.h).

#include "odds/core/excursion.h"

#include <algorithm>

namespace tessaly_odds {

namespace {

// A kind of win: the depth it takes off (negative: adds) and its chance.
struct Win {
  int64_t steps;
  double chance;
};

class Pass {
 public:
  Pass(const Chain& chain, int64_t high, ExcursionResult* result)
      : chain_(chain), result_(*result), goal_distance_(chain.goal_position() - high) {
    result_.exits.assign(static_cast<size_t>(std::min(goal_distance_, chain.max_rise() + 1)), 0.0);
    result_.goal = result_.goal_steps = result_.stopped = result_.stopped_depth = 0;
    result_.spins = 0;
  }

  // The excursion ends at the high `steps` grid steps above its own.
  void exit(int64_t steps, double mass) {
    if (steps < goal_distance_) {
      result_.exits[static_cast<size_t>(steps)] += mass;
    } else {
      result_.goal += mass;
      result_.goal_steps += mass * static_cast<double>(steps);
    }
  }

  void stop(int64_t depth, double mass) {
    result_.stopped += mass;
    result_.stopped_depth += mass * static_cast<double>(depth);
  }

  void set_level(const Level& level) {
    wins_.clear();
    for (int c = 1; c <= chain_.wheel().max_count(); ++c)
      if (chain_.wheel().pockets[c] > 0) wins_.push_back({level.win_steps[c], chain_.wheel().chance(c)});
  }

  // All wins net a gain or nothing: the visits follow from the deepest depth up.
  RunStatus sweep(double* mass, const LevelSpan& span) {
    double stay = 0;  // a win that nets nothing leaves a state below the high unchanged
    for (const Win& win : wins_)
      if (win.steps == 0) stay += win.chance;
    if (!(stay < 1)) return RunStatus::kEndless;
    const double visits_per_arrival = 1.0 / (1.0 - stay);
    for (int64_t x = span.top; x >= span.low; --x) {
      double v = mass[x];
      if (x >= 1 && stay > 0) v *= visits_per_arrival;
      mass[x] = v;
      if (v == 0) continue;
      for (const Win& win : wins_) {
        if (win.steps == 0) {
          if (x == 0) exit(0, win.chance * v);
          continue;
        }
        int64_t y = x - win.steps;
        if (y >= 1) {
          mass[y] += win.chance * v;
        } else {
          exit(-y, win.chance * v);
        }
      }
    }
    return RunStatus::kDone;
  }

  // Some win nets a loss: solves (I - W) m = e on the level's depths, W being
  // the wins that stay within the level; column sums of W stay below 1 - the
  // chance of a loss, so elimination without pivoting is stable.
  RunStatus solve_banded(double* mass, const LevelSpan& span, const Level& level,
                         std::vector<double>& band) {
    const int64_t n = span.size(), below = level.deeper_band, above = level.shallower_band;
    const int64_t width = below + above + 1;
    band.assign(static_cast<size_t>(n * width), 0.0);
    auto at = [&](int64_t row, int64_t col) -> double& {
      return band[static_cast<size_t>(row * width + (col - row + below))];
    };
    for (int64_t i = 0; i < n; ++i) at(i, i) = 1.0;
    for (int64_t x = span.low; x <= span.top; ++x) {
      for (const Win& win : wins_) {
        int64_t y = x - win.steps;
        if (y < 1 || y > span.top) continue;  // leaves the level's states
        at(y - span.low, x - span.low) -= win.chance;
      }
    }
    double* rhs = mass + span.low;
    for (int64_t i = 0; i < n; ++i) {
      double pivot = at(i, i);
      if (!(pivot > 0)) return RunStatus::kEndless;
      int64_t last_row = std::min(n - 1, i + below), last_col = std::min(n - 1, i + above);
      for (int64_t r = i + 1; r <= last_row; ++r) {
        double factor = at(r, i) / pivot;
        if (factor == 0) continue;
        for (int64_t c = i + 1; c <= last_col; ++c) at(r, c) -= factor * at(i, c);
        rhs[r] -= factor * rhs[i];
      }
    }
    for (int64_t i = n - 1; i >= 0; --i) {
      double sum = rhs[i];
      int64_t last_col = std::min(n - 1, i + above);
      for (int64_t c = i + 1; c <= last_col; ++c) sum -= at(i, c) * rhs[c];
      rhs[i] = sum / at(i, i);
    }
    for (int64_t x = span.low; x <= span.top; ++x) {
      double v = mass[x];
      if (v == 0) continue;
      for (const Win& win : wins_) {
        int64_t y = x - win.steps;
        if (y < 1) {
          exit(-y, win.chance * v);
        } else if (y > span.top) {
          stop(y, win.chance * v);
        }
      }
    }
    return RunStatus::kDone;
  }

 private:
  const Chain& chain_;
  ExcursionResult& result_;
  const int64_t goal_distance_;
  std::vector<Win> wins_;
};

}  // namespace

RunStatus run_excursion(const Chain& chain, int64_t high, ExcursionResult* result,
                        ExcursionScratch* scratch, const std::atomic<bool>& cancel) {
  Pass pass(chain, high, result);
  const std::vector<Level>& levels = chain.levels();
  const double lose = chain.wheel().chance(0);
  std::vector<double>& here = scratch->here;
  std::vector<double>& next = scratch->next;

  LevelSpan span = chain.span(high, 0, LevelSpan{0, 0});
  here.assign(static_cast<size_t>(span.top + 1), 0.0);
  here[0] = 1.0;
  for (size_t k = 0; k < levels.size() && !span.empty(); ++k) {
    if (cancel.load(std::memory_order_relaxed)) return RunStatus::kCancelled;
    const Level& level = levels[k];
    pass.set_level(level);
    RunStatus status = level.banded ? pass.solve_banded(here.data(), span, level, scratch->band)
                                    : pass.sweep(here.data(), span);
    if (status != RunStatus::kDone) return status;

    LevelSpan after = k + 1 < levels.size() ? chain.span(high, k + 1, span) : LevelSpan{1, 0};
    next.assign(static_cast<size_t>(std::max<int64_t>(after.top + 1, 0)), 0.0);
    double spins = 0;
    const int64_t step = level.loss_step;
    for (int64_t x = span.low; x <= span.top; ++x) {
      double v = here[x];
      spins += v;
      int64_t z = x + step;
      if (z <= after.top) {
        next[z] += lose * v;
      } else {
        pass.stop(z, lose * v);
      }
    }
    result->spins += spins;
    here.swap(next);
    span = after;
  }
  return RunStatus::kDone;
}

}  // namespace tessaly_odds
