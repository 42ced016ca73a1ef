// One excursion: from a high at level 0 until the run stands at a new high
// (or back at this one), reaches the goal, or stops at the loss limit.
//
// Every state of an excursion lies below its high, and its outcome depends on
// the high only through the room above the loss limit, so the excursions of
// different highs are independent of each other.  Losses lead from one level
// to the next; within a level, wins that net a gain lead to shallower depths,
// so the expected visits of every state follow from one forward pass of the
// probability mass, level by level from the deepest depth up.  A level where
// some win nets a loss is solved as a banded linear system instead.
#pragma once

#include "odds/core/cache_line.h"
#include "odds/core/chain.h"
#include "odds/core/mass_kernels.h"

#include <atomic>
#include <vector>

namespace tessaly_odds {

struct ExcursionResult {
  // exits[d]: the chance that the excursion ends at the high d grid steps
  // above its own, below the goal (d = 0: back at the same high); no
  // excursion rises more than the chain's max_rise.
  std::vector<double> exits;
  double goal = 0;     // chance of ending at or above the goal
  double stopped = 0;  // chance of stopping at the loss limit
  double spins = 0;    // expected spins
  // Expected gain in cents over the excursion: each spin at a level gains on
  // average what its stake and returns give, whatever the balance.
  double net_cents = 0;
  // With a tolerance: the chance of reaching the levels left out, where the
  // excursion is not followed further.
  double dropped = 0;
};

// Scratch arrays reused from one excursion to the next on one thread.
struct ExcursionScratch {
  std::vector<double> here, next, band;
  // Makes room for any excursion of `chain` up front, so that the arrays are
  // allocated by the thread that reserves them.
  void reserve_for(const Chain& chain);
};

enum class RunStatus { kDone, kCancelled, kEndless };

// What the threads of one computation share with each excursion.
//
// Every thread reads the first fields at every level and adds to work_done
// now and then: work_done lies on a cache line of its own, or each addition
// would take those fields away from the caches of all other threads (and
// with 15 threads adding, nearly every level would wait for them anew).
struct ExcursionControl {
  std::atomic<bool> cancel{false};  // set to end every excursion early
  const MassKernel* kernel = &best_mass_kernel();
  // A level whose chance of being reached is below this is left out (0:
  // every level that holds mass is computed, exactly).
  double tolerance = 0;
  char apart_before[kCacheLine] = {};  // padding only
  std::atomic<int64_t> work_done{0};   // the work of every level done so far
  char apart_after[kCacheLine] = {};   // padding only
};

// The first levels of a chain's excursions, swept once for all its highs.
// While the losses alone bound a level's depths (and not the room above the
// loss limit, which grows with the high), the level spans the same depths
// below every high, and so holds the same mass: only how its wins split
// between the goal and the highs above depends on the high.  An excursion
// takes its exits and goal from these levels' mass, starts from the last
// one's and makes every other operation run_excursion makes, in its order.
class SharedLevels {
 public:
  // Sweeps the levels of `chain` that every high shares (on `scratch`),
  // when there are enough of them to gain from; none otherwise.
  SharedLevels(const Chain& chain, ExcursionScratch* scratch, const ExcursionControl& control);

  size_t levels() const { return spans_.size(); }
  const LevelSpan& span(size_t level) const { return spans_[level]; }
  // The mass of `level` after its wins' sweep, depths 0 .. its top.
  const double* mass(size_t level) const { return mass_.data() + starts_[level]; }
  // What the losses of all levels but the last shared one add up to, and
  // the work of all shared levels.
  double spins() const { return spins_; }
  double net_cents() const { return net_cents_; }
  double stopped() const { return stopped_; }
  double work() const { return work_; }

 private:
  std::vector<LevelSpan> spans_;
  std::vector<size_t> starts_;
  std::vector<double> mass_;
  double spins_ = 0, net_cents_ = 0, stopped_ = 0, work_ = 0;
};

// Computes the excursion from high position `high`, up to the last level
// that holds mass, starting from `shared` levels when given (of this chain).
// kCancelled when `control.cancel` was set meanwhile, kEndless when some
// state could repeat forever (the result is then incomplete).
RunStatus run_excursion(const Chain& chain, int64_t high, ExcursionResult* result,
                        ExcursionScratch* scratch, ExcursionControl& control,
                        const SharedLevels* shared = nullptr);

// Two excursions computed side by side, a level of one and then a level of
// the other: the sums of a small level wait on one addition after another,
// and the other excursion's independent work fills that wait.  Each gets
// exactly the operations run_excursion makes.
void run_excursion_pair(const Chain& chain_a, int64_t high_a, ExcursionResult* result_a,
                        ExcursionScratch* scratch_a, const Chain& chain_b, int64_t high_b,
                        ExcursionResult* result_b, ExcursionScratch* scratch_b,
                        ExcursionControl& control, RunStatus* status_a, RunStatus* status_b,
                        const SharedLevels* shared_a = nullptr,
                        const SharedLevels* shared_b = nullptr);

// The same excursion in its plain form: every level to the last, the loss
// pass and its sum apart, no vector kernel, no tolerance.  Kept as the
// reference that run_excursion equals bit for bit.
RunStatus run_excursion_plain(const Chain& chain, int64_t high, ExcursionResult* result,
                              ExcursionScratch* scratch, ExcursionControl& control);

}  // namespace tessaly_odds
