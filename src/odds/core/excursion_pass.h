// The pass of one excursion over the mass of a level (see excursion.h), shared
// by the fast form (excursion.cpp) and the plain one (plain_excursion.cpp):
// the sweep of the wins, the levels with stays and the banded levels.  Each
// form brings its own streaming loops, `Loops`:
//   pass_on(dst, src, count, chance): dst[i] += chance * src[i];
//   sum_of(src, count): the sum of src[0 .. count), in its eight lanes;
//   sweep_down_onto(mass, from, top, steps, chance, unwritten):
//     mass[x - steps] += chance * mass[x] for x from top down to from, but
//     mass[x - steps] = chance * mass[x] where x - steps is below unwritten;
//   pass_on_reversed(dst, src_last, count, chance): dst[i] += chance *
//     src_last[-i];
// the ranges read and written apart except in sweep_down_onto's own order,
// in which every form gives each depth the same operations on the same
// final mass.
#pragma once

#include "odds/core/chain.h"
#include "odds/core/excursion.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <vector>

namespace tessaly_odds {

// A kind of win: the depth it takes off (negative: adds) and its chance.
struct Win {
  int64_t steps;
  double chance;
};

// The kinds of win of a wheel, one per count a pocket has in the list: at
// most one per pocket, so they are held in place (no allocation per
// excursion).
class Wins {
 public:
  void add(const Win& win) {
    assert(count_ < Wheel::kPockets);
    items_[count_++] = win;
  }
  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  Win& operator[](size_t i) { return items_[i]; }
  const Win& front() const { return items_[0]; }
  const Win* begin() const { return items_; }
  const Win* end() const { return items_ + count_; }

 private:
  Win items_[Wheel::kPockets] = {};
  size_t count_ = 0;
};

template <class Loops>
class ExcursionPass {
 public:
  ExcursionPass(const Chain& chain, int64_t high, ExcursionResult* result, const Loops& loops)
      : chain_(chain),
        result_(*result),
        goal_distance_(chain.goal_position() - high),
        loops_(loops) {
    result_.exits.assign(static_cast<size_t>(std::min(goal_distance_, chain.max_rise() + 1)), 0.0);
    result_.goal = result_.stopped = result_.spins = result_.net_cents = result_.dropped = 0;
    for (const Wheel::Win& win : chain.wheel().wins) wins_.add({0, chain.wheel().chance(win)});
  }

  // The excursion ends at the high `steps` grid steps above its own.
  void exit(int64_t steps, double mass) {
    if (steps < goal_distance_) {
      result_.exits[static_cast<size_t>(steps)] += mass;
    } else {
      result_.goal += mass;
    }
  }

  void stop(double mass) { result_.stopped += mass; }

  // The wins of level `level`: their chances are the wheel's, the same at
  // every level.
  void set_level(size_t level) {
    const int64_t* steps = chain_.win_steps(level);
    for (size_t w = 0; w < wins_.size(); ++w) wins_[w].steps = steps[w];
  }

  // All wins net a gain or nothing: the visits follow from the deepest depth
  // up.  The depths below `unwritten` hold no value yet (no loss reaches
  // them, and the fast form does not clear them first); the results are
  // those of clearing them.  With one kind of win the sweep writes the first
  // value of every such depth it reaches instead of adding it to a 0, and
  // only the others are cleared (those that it reads first before it);
  // otherwise all are cleared.
  RunStatus sweep(double* mass, const LevelSpan& span, int64_t unwritten) {
    const auto clear = [mass](int64_t first, int64_t end) {
      if (first < end) std::fill(mass + first, mass + end, 0.0);
    };
    if (wins_.size() == 1 && wins_.front().steps != 0) {
      // One kind of win: each depth receives from one depth alone, so the
      // whole level goes in one descending pass (wins from depths above
      // `steps` stay below the high).
      const Win& win = wins_.front();
      const int64_t from = std::max(span.low, win.steps + 1);
      if (from > span.top) {
        clear(0, unwritten);
      } else {
        // The depths written: from - steps .. top - steps.
        clear(0, std::min(unwritten, from - win.steps));
        clear(span.top - win.steps + 1, unwritten);
        loops_.sweep_down_onto(mass, from, span.top, win.steps, win.chance, unwritten);
      }
      exit_from(mass, span, win);
      return RunStatus::kDone;
    }
    clear(0, unwritten);
    for (const Win& win : wins_)
      if (win.steps == 0) return sweep_with_stays(mass, span);
    // Every win takes at least `shortest` steps off, so a block of that many
    // depths receives nothing from within itself: once the depths below it
    // are done, its visits are final and it passes them on in one go.
    int64_t shortest = wins_.empty() ? span.size() : wins_.front().steps;
    for (const Win& win : wins_) shortest = std::min(shortest, win.steps);
    for (int64_t block_top = span.top; block_top >= span.low; block_top -= shortest) {
      int64_t block_low = std::max(span.low, block_top - shortest + 1);
      for (const Win& win : wins_) {
        // Wins from depths above `win.steps` stay below the high.
        int64_t from = std::max(block_low, win.steps + 1);
        if (from > block_top) continue;
        loops_.pass_on(mass + from - win.steps, mass + from, block_top - from + 1, win.chance);
      }
    }
    for (const Win& win : wins_) exit_from(mass, span, win);
    return RunStatus::kDone;
  }

  // exit_from for a level of one kind of win whose mass is swept already.
  void exit_from_swept(const double* mass, const LevelSpan& span) {
    exit_from(mass, span, wins_.front());
  }

  // The wins from depths up to `win.steps` end the excursion: from depth x
  // at the high win.steps - x steps up, at the goal from depth
  // win.steps - goal_distance down.
  void exit_from(const double* mass, const LevelSpan& span, const Win& win) {
    int64_t last = std::min(span.top, win.steps);
    int64_t last_at_goal = std::min(last, win.steps - goal_distance_);
    if (last_at_goal >= span.low)
      result_.goal += win.chance * loops_.sum_of(mass + span.low, last_at_goal - span.low + 1);
    // From depth x at exit win.steps - x: forward through the exits,
    // backward through the mass.
    const int64_t first = std::max(span.low, last_at_goal + 1);
    if (first <= last)
      loops_.pass_on_reversed(result_.exits.data() + (win.steps - last), mass + last,
                              last - first + 1, win.chance);
  }

  // Some win nets nothing: a state below the high stays where it is.
  RunStatus sweep_with_stays(double* mass, const LevelSpan& span) {
    double stay = 0;
    for (const Win& win : wins_)
      if (win.steps == 0) stay += win.chance;
    if (!(stay < 1)) return RunStatus::kEndless;
    const double visits_per_arrival = 1.0 / (1.0 - stay);
    for (int64_t x = span.top; x >= span.low; --x) {
      double v = mass[x];
      if (x >= 1) v *= visits_per_arrival;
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
  // the wins that stay within the level.  No column of W sums to more than 1
  // minus the chance of a loss, and mass leaves the level at both ends, so
  // I - W is diagonally dominant by columns and elimination needs no pivoting.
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
          stop(win.chance * v);
        }
      }
    }
    return RunStatus::kDone;
  }

 private:
  const Chain& chain_;
  ExcursionResult& result_;
  const int64_t goal_distance_;
  const Loops loops_;
  Wins wins_;
};

}  // namespace tessaly_odds
