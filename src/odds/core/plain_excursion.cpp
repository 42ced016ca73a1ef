// The plain form of an excursion (see run_excursion_plain in excursion.h), the
// reference for the fast form in excursion.cpp: the shared pass
// (excursion_pass.h) on plain loops, every level to the last, the loss pass
// and its sum apart.

#include "odds/core/excursion.h"

#include "odds/core/excursion_pass.h"
#include "odds/core/restrict.h"

#include <algorithm>

namespace tessaly_odds {

namespace {

// The loops of the shared pass as plain C++.
struct PlainLoops {
  // dst[i] += chance * src[i]; the two ranges do not overlap.
  static void pass_on(double* TESSALY_RESTRICT dst, const double* TESSALY_RESTRICT src,
                      int64_t count, double chance) {
    for (int64_t i = 0; i < count; ++i) dst[i] += chance * src[i];
  }

  // mass[x - steps] += chance * mass[x], from the deepest depth up (the
  // plain form clears every level first: `unwritten` is 0).
  static void sweep_down_onto(double* mass, int64_t from, int64_t top, int64_t steps, double chance,
                              int64_t unwritten) {
    for (int64_t x = top; x >= from; --x) {
      const double gained = chance * mass[x];
      mass[x - steps] = x - steps < unwritten ? gained : mass[x - steps] + gained;
    }
  }

  // The exits of a win: exits[i] += chance * mass at src_last - i.
  static void pass_on_reversed(double* TESSALY_RESTRICT dst,
                               const double* TESSALY_RESTRICT src_last, int64_t count,
                               double chance) {
    for (int64_t i = 0; i < count; ++i) dst[i] += chance * src_last[-i];
  }

  // The sum of src[i], in eight running sums: independent of each other, they
  // let the compiler use vector registers without reordering any one sum.
  static double sum_of(const double* src, int64_t count) {
    constexpr int kLanes = 8;
    double sums[kLanes] = {0, 0, 0, 0, 0, 0, 0, 0};
    int64_t i = 0;
    for (; i + kLanes <= count; i += kLanes)
      for (int lane = 0; lane < kLanes; ++lane) sums[lane] += src[i + lane];
    for (; i < count; ++i) sums[0] += src[i];
    return ((sums[0] + sums[1]) + (sums[2] + sums[3])) +
           ((sums[4] + sums[5]) + (sums[6] + sums[7]));
  }
};

// dst[i] = chance * src[i] (each state of the next level has one state of
// this level a stake above it); returns the sum of src.
double lose_into(double* TESSALY_RESTRICT dst, const double* TESSALY_RESTRICT src, int64_t count,
                 double chance) {
  for (int64_t i = 0; i < count; ++i) dst[i] = chance * src[i];
  return PlainLoops::sum_of(src, count);
}

}  // namespace

RunStatus run_excursion_plain(const Chain& chain, int64_t high, ExcursionResult* result,
                              ExcursionScratch* scratch, ExcursionControl& control) {
  ExcursionPass<PlainLoops> pass(chain, high, result, PlainLoops{});
  const std::vector<Level>& levels = chain.levels();
  const double lose = chain.wheel().lose_chance();
  std::vector<double>& here = scratch->here;
  std::vector<double>& next = scratch->next;

  constexpr double kWorkPerReport = 1e6;
  double unreported = 0;
  LevelSpan span = chain.span(high, 0, LevelSpan{0, 0});
  here.assign(static_cast<size_t>(span.top + 1), 0.0);
  here[0] = 1.0;
  for (size_t k = 0; k < levels.size() && !span.empty(); ++k) {
    if (control.cancel.load(std::memory_order_relaxed)) return RunStatus::kCancelled;
    const Level& level = levels[k];
    pass.set_level(k);
    RunStatus status = level.banded ? pass.solve_banded(here.data(), span, level, scratch->band)
                                    : pass.sweep(here.data(), span, 0);
    if (status != RunStatus::kDone) return status;

    LevelSpan after = k + 1 < levels.size() ? chain.span(high, k + 1, span) : LevelSpan{1, 0};
    // Losses: one stake deeper at the next level, or stopped at the loss limit.
    const int64_t step = level.loss_step;
    const int64_t last_kept = std::min(span.top, after.top - step);
    next.resize(static_cast<size_t>(std::max<int64_t>(after.top + 1, 0)));
    double spins = 0;
    if (last_kept >= span.low) {
      // Depths of the next level that no loss reaches start empty.
      std::fill(next.begin(), next.begin() + (span.low + step), 0.0);
      std::fill(next.begin() + (last_kept + step + 1), next.end(), 0.0);
      spins += lose_into(next.data() + span.low + step, here.data() + span.low,
                         last_kept - span.low + 1, lose);
    } else {
      std::fill(next.begin(), next.end(), 0.0);
    }
    const int64_t first_stopped = std::max(span.low, last_kept + 1);
    if (first_stopped <= span.top) {
      double stopping =
          PlainLoops::sum_of(here.data() + first_stopped, span.top - first_stopped + 1);
      spins += stopping;
      pass.stop(lose * stopping);
    }
    result->spins += spins;
    result->net_cents += spins * level.spin_net_cents;
    // Reported in portions, so that the threads rarely meet on the counter.
    unreported += chain.level_work(k, span);
    if (unreported >= kWorkPerReport) {
      control.work_done.fetch_add(static_cast<int64_t>(unreported), std::memory_order_relaxed);
      unreported = 0;
    }
    here.swap(next);
    span = after;
  }
  control.work_done.fetch_add(static_cast<int64_t>(unreported), std::memory_order_relaxed);
  return RunStatus::kDone;
}

}  // namespace tessaly_odds
