// The forward pass of one excursion (see excursion.h).

#include "odds/core/excursion.h"

#include "odds/core/excursion_pass.h"

#include <algorithm>

namespace tessaly_odds {

void ExcursionScratch::reserve_for(const Chain& chain) {
  const auto depths = static_cast<size_t>(chain.scratch_depths());
  here.reserve(std::max(here.capacity(), depths));
  next.reserve(std::max(next.capacity(), depths));
  const auto band_entries = depths * static_cast<size_t>(chain.scratch_band_width());
  band.reserve(std::max(band.capacity(), band_entries));
}

RunStatus run_excursion(const Chain& chain, int64_t high, ExcursionResult* result,
                        ExcursionScratch* scratch, ExcursionControl& control) {
  const MassKernel& kernel = *control.kernel;
  // The kernel's pass_on and sum_of are the shared pass's loops.
  ExcursionPass<MassKernel> pass(chain, high, result, kernel);
  const std::vector<Level>& levels = chain.levels();
  const double lose = chain.wheel().lose_chance();
  std::vector<double>& here = scratch->here;
  std::vector<double>& next = scratch->next;

  constexpr double kWorkPerReport = 1e6;
  double unreported = 0, reported = 0;
  LevelSpan span = chain.span(high, 0, LevelSpan{0, 0});
  here.assign(static_cast<size_t>(span.top + 1), 0.0);
  here[0] = 1.0;
  for (size_t k = 0; k < levels.size() && !span.empty(); ++k) {
    if (control.cancel.load(std::memory_order_relaxed)) return RunStatus::kCancelled;
    const Level& level = levels[k];
    pass.set_level(level);
    RunStatus status = level.banded ? pass.solve_banded(here.data(), span, level, scratch->band)
                                    : pass.sweep(here.data(), span);
    if (status != RunStatus::kDone) return status;
    unreported += chain.level_work(k, span);

    const LevelSpan after = chain.next_span(high, k, span);
    // Losses: one stake deeper at the next level, or stopped at the loss limit.
    const int64_t step = level.loss_step;
    const int64_t last_kept = chain.last_kept(k, span, after);
    const bool carries_on = chain.carries_on(k, span, after);
    double spins = 0, kept = 0;
    if (carries_on) {
      next.resize(static_cast<size_t>(after.top + 1));
      // Depths of the next level that no loss reaches start empty.
      std::fill(next.begin(), next.begin() + (span.low + step), 0.0);
      std::fill(next.begin() + (last_kept + step + 1), next.end(), 0.0);
      kept = kernel.lose_into(next.data() + span.low + step, here.data() + span.low,
                              last_kept - span.low + 1, lose);
    } else if (last_kept >= span.low) {
      // No spin loses: every state still spins once per visit.
      kept = kernel.sum_of(here.data() + span.low, last_kept - span.low + 1);
    }
    spins += kept;
    const int64_t first_stopped = std::max(span.low, last_kept + 1);
    if (first_stopped <= span.top) {
      double stopping = kernel.sum_of(here.data() + first_stopped, span.top - first_stopped + 1);
      spins += stopping;
      pass.stop(lose * stopping);
    }
    result->spins += spins;
    result->net_cents += spins * level.spin_net_cents;
    // Reported in portions, so that the threads rarely meet on the counter.
    if (unreported >= kWorkPerReport) {
      control.work_done.fetch_add(static_cast<int64_t>(unreported), std::memory_order_relaxed);
      reported += unreported;
      unreported = 0;
    }
    // No loss carries mass on: every later level is empty.
    if (!carries_on) break;
    // Too little mass goes on to be followed: it is set aside, and the
    // levels it would reach count as done.
    if (lose * kept < control.tolerance) {
      result->dropped = lose * kept;
      unreported = chain.excursion_work(high) - reported;
      break;
    }
    here.swap(next);
    span = after;
  }
  control.work_done.fetch_add(static_cast<int64_t>(unreported), std::memory_order_relaxed);
  return RunStatus::kDone;
}

}  // namespace tessaly_odds
