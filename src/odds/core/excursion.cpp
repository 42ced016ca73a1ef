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

// One excursion, computed a level at a time (see excursion.h).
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

  // The same excursion from the last of the levels that all highs share,
  // swept already: its exits and goal from their mass, the sums of their
  // losses but the last level's, whose losses step() makes first.
  FastExcursion(const Chain& chain, int64_t high, ExcursionResult* result,
                ExcursionScratch* scratch, ExcursionControl& control, const SharedLevels& shared)
      : FastExcursion(chain, high, result, scratch, control) {
    const size_t last = shared.levels() - 1;
    for (size_t k = 0; k <= last; ++k) {
      pass_.set_level(k);
      pass_.exit_from_swept(shared.mass(k), shared.span(k));
    }
    result_.spins = shared.spins();
    result_.net_cents = shared.net_cents();
    result_.stopped = shared.stopped();
    unreported_ = shared.work();
    span_ = shared.span(last);
    k_ = last;
    scratch_.here.assign(shared.mass(last), shared.mass(last) + span_.top + 1);
    swept_ = true;
  }

  // Computes the next level; false once the excursion is over (status()
  // says how).
  bool step() {
    if (swept_) {
      swept_ = false;
      return pass_losses();
    }
    return pass_wins() && pass_losses();
  }

  // The first half of a level: the visits of its states, the wins that leave
  // it.  False once the excursion is over.
  bool pass_wins() {
    if (k_ >= chain_.levels().size() || span_.empty()) return finish(RunStatus::kDone);
    if (control_.cancel.load(std::memory_order_relaxed)) return finish(RunStatus::kCancelled);
    std::vector<double>& here = scratch_.here;
    const Level& level = chain_.levels()[k_];
    pass_.set_level(k_);
    // A banded level reads its depths as they stand.
    if (level.banded) std::fill(here.begin(), here.begin() + unwritten_, 0.0);
    RunStatus status = level.banded ? pass_.solve_banded(here.data(), span_, level, scratch_.band)
                                    : pass_.sweep(here.data(), span_, unwritten_);
    if (status != RunStatus::kDone) return finish(status, false);
    unreported_ += chain_.level_work(k_, span_);
    return true;
  }

  // The second half: the losses, to the next level or the loss limit.  False
  // once the excursion is over.
  bool pass_losses() {
    std::vector<double>& here = scratch_.here;
    std::vector<double>& next = scratch_.next;
    const Level& level = chain_.levels()[k_];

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
      // (ExcursionPass::sweep).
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
  const LevelSpan& span() const { return span_; }
  const std::vector<double>& mass() const { return scratch_.here; }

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
  bool swept_ = false;  // this level's wins are passed already
  RunStatus status_ = RunStatus::kDone;
};

// Shared levels are swept only when at least this many are shared, and hold
// at most this many depths in all (a small computation's first levels).
constexpr size_t kFewestSharedLevels = 2;
constexpr size_t kMostSharedDepths = size_t{1} << 16;

// The count of leading levels whose span is the same below the lowest and
// the highest high (spans only grow with the high, so then below every
// high), each one of one kind of win that takes depth off, within
// kMostSharedDepths.
size_t shared_level_count(const Chain& chain) {
  if (chain.ends_at_once() || chain.highs() < 2 || chain.wheel().wins.size() != 1) return 0;
  const int64_t highest = chain.highs() - 1;
  LevelSpan lowest_span = chain.span(0, 0, LevelSpan{0, 0});
  LevelSpan highest_span = chain.span(highest, 0, LevelSpan{0, 0});
  size_t count = 0, depths = 0;
  while (count < chain.levels().size() && !lowest_span.empty() &&
         lowest_span.low == highest_span.low && lowest_span.top == highest_span.top &&
         !chain.levels()[count].banded && chain.win_steps(count)[0] > 0) {
    depths += static_cast<size_t>(lowest_span.top + 1);
    if (depths > kMostSharedDepths) break;
    lowest_span = chain.next_span(0, count, lowest_span);
    highest_span = chain.next_span(highest, count, highest_span);
    ++count;
  }
  return count;
}

FastExcursion start(const Chain& chain, int64_t high, ExcursionResult* result,
                    ExcursionScratch* scratch, ExcursionControl& control,
                    const SharedLevels* shared) {
  if (shared != nullptr && shared->levels() > 0)
    return FastExcursion(chain, high, result, scratch, control, *shared);
  return FastExcursion(chain, high, result, scratch, control);
}

}  // namespace

SharedLevels::SharedLevels(const Chain& chain, ExcursionScratch* scratch,
                           const ExcursionControl& control) {
  const size_t count = shared_level_count(chain);
  if (count < kFewestSharedLevels) return;
  // An excursion of its own control: its work is no part of the
  // computation's (each excursion reports the shared levels' as its own).
  ExcursionControl own;
  own.kernel = control.kernel;
  own.tolerance = control.tolerance;
  ExcursionResult result;
  FastExcursion run(chain, 0, &result, scratch, own);
  for (size_t k = 0; k < count; ++k) {
    // An excursion that ends within these levels is left to itself.
    if (!run.pass_wins()) break;
    starts_.push_back(mass_.size());
    spans_.push_back(run.span());
    mass_.insert(mass_.end(), run.mass().begin(), run.mass().begin() + run.span().top + 1);
    work_ += chain.level_work(k, run.span());
    if (k + 1 == count) {
      spins_ = result.spins;
      net_cents_ = result.net_cents;
      stopped_ = result.stopped;
      return;
    }
    if (!run.pass_losses()) break;
  }
  spans_.clear();
}

RunStatus run_excursion(const Chain& chain, int64_t high, ExcursionResult* result,
                        ExcursionScratch* scratch, ExcursionControl& control,
                        const SharedLevels* shared) {
  FastExcursion run = start(chain, high, result, scratch, control, shared);
  while (run.step()) {
  }
  return run.status();
}

void run_excursion_pair(const Chain& chain_a, int64_t high_a, ExcursionResult* result_a,
                        ExcursionScratch* scratch_a, const Chain& chain_b, int64_t high_b,
                        ExcursionResult* result_b, ExcursionScratch* scratch_b,
                        ExcursionControl& control, RunStatus* status_a, RunStatus* status_b,
                        const SharedLevels* shared_a, const SharedLevels* shared_b) {
  FastExcursion a = start(chain_a, high_a, result_a, scratch_a, control, shared_a);
  FastExcursion b = start(chain_b, high_b, result_b, scratch_b, control, shared_b);
  bool a_on = true, b_on = true;
  while (a_on || b_on) {
    if (a_on) a_on = a.step();
    if (b_on) b_on = b.step();
  }
  *status_a = a.status();
  *status_b = b.status();
}

}  // namespace tessaly_odds
