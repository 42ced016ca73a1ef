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

namespace {

// One excursion, computed a level at a time (see ExcursionSteps).
class FastExcursion {
 public:
  FastExcursion(const Chain& chain, int64_t high, ExcursionResult* result,
                ExcursionScratch* scratch, ExcursionControl& control)
      : chain_(chain),
        high_(high),
        result_(*result),
        scratch_(*scratch),
        control_(control),
        kernel_(*control.kernel),
        pass_(chain, high, result, kernel_),
        lose_(chain.wheel().lose_chance()),
        span_(chain.span(high, 0, LevelSpan{0, 0})) {
    scratch_.here.assign(static_cast<size_t>(span_.top + 1), 0.0);
    scratch_.here[0] = 1.0;
  }

  // Computes the next level; false once the excursion is over (status()
  // says how).
  bool step() {
    if (k_ >= chain_.levels().size() || span_.empty()) return finish(RunStatus::kDone);
    if (control_.cancel.load(std::memory_order_relaxed)) return finish(RunStatus::kCancelled);
    std::vector<double>& here = scratch_.here;
    std::vector<double>& next = scratch_.next;
    const Level& level = chain_.levels()[k_];
    pass_.set_level(k_);
    // A banded level reads its depths as they stand.
    if (level.banded) std::fill(here.begin(), here.begin() + unwritten_, 0.0);
    RunStatus status = level.banded ? pass_.solve_banded(here.data(), span_, level, scratch_.band)
                                    : pass_.sweep_onto_unwritten(here.data(), span_, unwritten_);
    if (status != RunStatus::kDone) return finish(status, false);
    unreported_ += chain_.level_work(k_, span_);

    const LevelSpan after = chain_.next_span(high_, k_, span_);
    // Losses: one stake deeper at the next level, or stopped at the loss limit.
    const int64_t step = level.loss_step;
    const int64_t last_kept = chain_.last_kept(k_, span_, after);
    const bool carries_on = chain_.carries_on(k_, span_, after);
    double spins = 0, kept = 0;
    // Depths from first_stopped down stop at the loss limit when they lose.
    const int64_t first_stopped = std::max(span_.low, last_kept + 1);
    const int64_t stopped = std::max<int64_t>(span_.top - first_stopped + 1, 0);
    double stopping = 0;
    if (carries_on) {
      next.resize(static_cast<size_t>(after.top + 1));
      // Depths of the next level that no loss reaches start empty: those
      // below the first loss's are left for its pass to fill
      // (sweep_onto_unwritten).
      std::fill(next.begin() + (last_kept + step + 1), next.end(), 0.0);
      const LossSums sums =
          kernel_.lose_into(next.data() + span_.low + step, here.data() + span_.low,
                            last_kept - span_.low + 1, stopped, lose_);
      kept = sums.kept;
      stopping = sums.stopping;
    } else {
      // No spin loses: every state still spins once per visit.
      if (last_kept >= span_.low)
        kept = kernel_.sum_of(here.data() + span_.low, last_kept - span_.low + 1);
      if (stopped > 0) stopping = kernel_.sum_of(here.data() + first_stopped, stopped);
    }
    spins += kept;
    if (stopped > 0) {
      spins += stopping;
      pass_.stop(lose_ * stopping);
    }
    result_.spins += spins;
    result_.net_cents += spins * level.spin_net_cents;
    // Reported in portions, so that the threads rarely meet on the counter.
    constexpr double kWorkPerReport = 1e6;
    if (unreported_ >= kWorkPerReport) {
      control_.work_done.fetch_add(static_cast<int64_t>(unreported_), std::memory_order_relaxed);
      reported_ += unreported_;
      unreported_ = 0;
    }
    // No loss carries mass on: every later level is empty.
    if (!carries_on) return finish(RunStatus::kDone);
    // Too little mass goes on to be followed: it is set aside, and the
    // levels it would reach count as done.
    if (lose_ * kept < control_.tolerance) {
      result_.dropped = lose_ * kept;
      unreported_ = chain_.excursion_work(high_) - reported_;
      return finish(RunStatus::kDone);
    }
    here.swap(next);
    unwritten_ = span_.low + step;
    span_ = after;
    ++k_;
    return true;
  }

  RunStatus status() const { return status_; }

 private:
  bool finish(RunStatus status, bool report = true) {
    status_ = status;
    if (report && status == RunStatus::kDone)
      control_.work_done.fetch_add(static_cast<int64_t>(unreported_), std::memory_order_relaxed);
    return false;
  }

  const Chain& chain_;
  const int64_t high_;
  ExcursionResult& result_;
  ExcursionScratch& scratch_;
  ExcursionControl& control_;
  const MassKernel& kernel_;
  // The kernel's loops are the shared pass's loops.
  ExcursionPass<MassKernel> pass_;
  const double lose_;
  LevelSpan span_;
  // Depths of this level below this one hold no value yet (see step).
  int64_t unwritten_ = 0;
  size_t k_ = 0;
  double unreported_ = 0, reported_ = 0;
  RunStatus status_ = RunStatus::kDone;
};

}  // namespace

RunStatus run_excursion(const Chain& chain, int64_t high, ExcursionResult* result,
                        ExcursionScratch* scratch, ExcursionControl& control) {
  FastExcursion run(chain, high, result, scratch, control);
  while (run.step()) {
  }
  return run.status();
}

void run_excursion_pair(const Chain& chain_a, int64_t high_a, ExcursionResult* result_a,
                        ExcursionScratch* scratch_a, const Chain& chain_b, int64_t high_b,
                        ExcursionResult* result_b, ExcursionScratch* scratch_b,
                        ExcursionControl& control, RunStatus* status_a, RunStatus* status_b) {
  FastExcursion a(chain_a, high_a, result_a, scratch_a, control);
  FastExcursion b(chain_b, high_b, result_b, scratch_b, control);
  bool a_on = true, b_on = true;
  while (a_on || b_on) {
    if (a_on) a_on = a.step();
    if (b_on) b_on = b.step();
  }
  *status_a = a.status();
  *status_b = b.status();
}

}  // namespace tessaly_odds
