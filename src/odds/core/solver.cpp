// Scheduling the excursions on threads and combining them (see solver.h).

#include "odds/core/solver.h"

#include "odds/core/excursion.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <limits>
#include <mutex>
#include <thread>
#include <utility>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace tessaly_odds {

namespace {

// Work below this much per thread is not worth a thread of its own (a few
// hundred microseconds of work against tens of microseconds to start one).
constexpr double kWorkPerThread = 4e5;
// Scratch memory all threads together should not need more of.
constexpr double kScratchMemory = 1024.0 * 1024 * 1024;
// Memory the results waiting to be combined in order may take.
constexpr double kWaitingMemory = 256.0 * 1024 * 1024;
// Work done on the calling thread itself: a few milliseconds at most, so that
// it needs no other thread to watch for Ctrl-C and report progress meanwhile.
constexpr double kWorkOnCaller = 1e7;

void give_back_free_memory() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

// Adds up the excursions of one chain, high by high in ascending order.  An
// excursion rises at most max_rise steps, so the visits of the highs ahead
// are kept in a ring of that length.
class Combination {
 public:
  explicit Combination(const Chain& chain)
      : chain_(chain), ahead_(static_cast<size_t>(chain.max_rise() + 1), 0.0) {
    ahead_[0] = 1.0;
  }

  // Takes the excursion from `high`, whose visits are final by now.
  bool add(int64_t high, const ExcursionResult& r) {
    const size_t ring = ahead_.size();
    const size_t slot = static_cast<size_t>(high) % ring;
    double visits = ahead_[slot];
    ahead_[slot] = 0;  // from now on the slot of high + ring
    if (visits == 0) return true;
    // The chance of leaving the high, summed from its parts (1 - exits[0]
    // would lose the digits of a small chance).
    double leave = r.goal + r.stopped;
    for (size_t d = 1; d < r.exits.size(); ++d) leave += r.exits[d];
    // What a tolerance left out ends the excursion as far as it is followed.
    if (r.dropped > 0) leave += r.dropped;
    if (!(leave > 0)) return false;
    double f = visits / leave;
    // The highs ahead from this slot to the ring's end, then from its start.
    const size_t exits = r.exits.size(), to_end = std::min(exits, ring - slot);
    for (size_t d = 1; d < to_end; ++d) ahead_[slot + d] += f * r.exits[d];
    for (size_t d = to_end; d < exits; ++d) ahead_[slot + d - ring] += f * r.exits[d];
    outcome_.goal += f * r.goal;
    outcome_.stopped += f * r.stopped;
    // Each start from the high (the first and every return) spins anew.
    outcome_.expected_spins += f * r.spins;
    net_cents_ += f * r.net_cents;
    if (r.dropped > 0) outcome_.left_out += f * r.dropped;
    return true;
  }

  Outcome outcome() const {
    // The end balance is the start plus the expected gain of every spin.
    Outcome o = outcome_;
    o.expected_balance = (static_cast<double>(chain_.initial_cents()) + net_cents_) / 100.0;
    if (o.left_out > 0) {
      // A run followed no further ends, had it been followed, somewhere in
      // the range of end balances; its spins from there on lose on average
      // at least the least expected loss of a spin, and no more in all than
      // that range (Wald's identity on the balance).
      const double range = chain_.end_balance_range_cents();
      const double least_loss = chain_.least_loss_per_spin_cents();
      o.balance_bound = o.left_out * range / 100.0;
      o.spins_bound = least_loss > 0 ? o.left_out * range / least_loss
                                     : std::numeric_limits<double>::infinity();
    }
    return o;
  }

 private:
  const Chain& chain_;
  std::vector<double> ahead_;
  Outcome outcome_;
  double net_cents_ = 0;
};

Outcome at_once(const Chain& chain) {
  Outcome o;
  o.goal = chain.goal_at_once() ? 1.0 : 0.0;
  o.stopped = 1.0 - o.goal;
  o.expected_balance = chain.initial_balance();
  return o;
}

struct Item {
  size_t chain;
  int64_t high;
};

// The excursions to compute, the highs of each chain in ascending order.
class Items {
 public:
  explicit Items(const std::vector<const Chain*>& chains) {
    for (const Chain* chain : chains) {
      int64_t highs = chain->ends_at_once() ? 0 : chain->highs();
      ends_.push_back((ends_.empty() ? 0 : ends_.back()) + static_cast<size_t>(highs));
    }
  }
  size_t size() const { return ends_.empty() ? 0 : ends_.back(); }
  Item operator[](size_t index) const {
    size_t chain =
        static_cast<size_t>(std::upper_bound(ends_.begin(), ends_.end(), index) - ends_.begin());
    size_t start = chain == 0 ? 0 : ends_[chain - 1];
    return {chain, static_cast<int64_t>(index - start)};
  }

 private:
  std::vector<size_t> ends_;  // one past each chain's last item
};

class Scheduler {
 public:
  Scheduler(const std::vector<const Chain*>& chains, double total_work, const SolveOptions& options)
      : chains_(chains), items_(chains), total_work_(total_work), variant_(options.variant) {
    control_.tolerance = variant_ == Variant::kPlain ? 0.0 : options.tolerance;
    control_.kernel = variant_ == Variant::kBest     ? &best_mass_kernel()
                      : variant_ == Variant::kKernel ? &mass_kernel(options.kernel_isa)
                                                     : &mass_kernel(tessaly::Isa::kScalar);
    combinations_.reserve(chains.size());
    shared_.resize(chains.size());
    for (const Chain* chain : chains) combinations_.emplace_back(*chain);
  }

  SolveResult run(unsigned threads, const Watch& watch, std::chrono::milliseconds interval) {
    if (total_work_ <= kWorkOnCaller) {
      run_here(watch, interval);
    } else {
      run_on(threads, watch, interval);
    }
    // The share of a finished computation, 1.0 when its size was counted
    // level by level rather than sampled.
    if (status_ == SolveStatus::kDone && !watch(share_done())) status_ = SolveStatus::kCancelled;
    SolveResult result;
    result.status = status_;
    result.failure = failure_;
    if (status_ == SolveStatus::kDone) {
      for (size_t c = 0; c < chains_.size(); ++c)
        result.outcomes.push_back(chains_[c]->ends_at_once() ? at_once(*chains_[c])
                                                             : combinations_[c].outcome());
    }
    return result;
  }

 private:
  // Small computations: every excursion on the calling thread, in order
  // (the fast form two at a time, side by side).
  void run_here(const Watch& watch, std::chrono::milliseconds interval) {
    ExcursionScratch scratches[2];
    ExcursionResult results[2];
    RunStatus statuses[2];
    // Room for every level up front: no array grows level by level.
    for (ExcursionScratch& scratch : scratches)
      for (const Chain* chain : chains_) scratch.reserve_for(*chain);
    const auto shared_of = [&](const Item& item) {
      return shared_levels(item.chain, &scratches[0]);
    };
    // The clock is read every few excursions only: the whole computation here
    // is a few milliseconds at most, and a read takes as long as a small level.
    constexpr size_t kItemsPerLook = 16;
    auto last_look = std::chrono::steady_clock::now();
    size_t next_look = kItemsPerLook;
    for (size_t index = 0; index < items_.size();) {
      if (index >= next_look) {
        next_look = index + kItemsPerLook;
        auto now = std::chrono::steady_clock::now();
        if (now - last_look >= interval) {
          last_look = now;
          if (!watch(share_done())) {
            status_ = SolveStatus::kCancelled;
            return;
          }
        }
      }
      const size_t count = variant_ != Variant::kPlain && index + 1 < items_.size() ? 2 : 1;
      const Item items[2] = {items_[index], items_[index + count - 1]};
      if (count == 2) {
        const SharedLevels* first = shared_of(items[0]);
        const SharedLevels* second = shared_of(items[1]);
        run_excursion_pair(*chains_[items[0].chain], items[0].high, &results[0], &scratches[0],
                           *chains_[items[1].chain], items[1].high, &results[1], &scratches[1],
                           control_, &statuses[0], &statuses[1], first, second);
      } else {
        statuses[0] = excursion(*chains_[items[0].chain], items[0].high, &results[0], &scratches[0],
                                shared_of(items[0]));
      }
      for (size_t i = 0; i < count; ++i, ++index) {
        if (statuses[i] != RunStatus::kDone ||
            !combinations_[items[i].chain].add(items[i].high, results[i])) {
          status_ = SolveStatus::kEndless;
          return;
        }
      }
    }
  }

  // The first levels that all highs of chain `c` share, swept once (the fast
  // form only) on `scratch` when first asked for.
  const SharedLevels* shared_levels(size_t c, ExcursionScratch* scratch) {
    if (variant_ == Variant::kPlain) return nullptr;
    std::unique_ptr<SharedLevels>& levels = shared_[c];
    if (!levels) levels = std::make_unique<SharedLevels>(*chains_[c], scratch, control_);
    return levels.get();
  }

  RunStatus excursion(const Chain& chain, int64_t high, ExcursionResult* result,
                      ExcursionScratch* scratch, const SharedLevels* shared = nullptr) {
    return variant_ == Variant::kPlain
               ? run_excursion_plain(chain, high, result, scratch, control_)
               : run_excursion(chain, high, result, scratch, control_, shared);
  }

  double share_done() const {
    double done = static_cast<double>(control_.work_done.load(std::memory_order_relaxed));
    return total_work_ > 0 ? std::min(done / total_work_, 1.0) : 1.0;
  }

  void run_on(unsigned threads, const Watch& watch, std::chrono::milliseconds interval) {
    // Results may wait for the frontier: enough of them that a worker the
    // system holds up for a while (on a busy machine) does not stall the
    // others, within kWaitingMemory for their exits.
    size_t exits = 1;
    for (const Chain* chain : chains_)
      exits = std::max(exits, static_cast<size_t>(chain->max_rise()) + 1);
    const size_t by_memory = static_cast<size_t>(kWaitingMemory) / (sizeof(double) * exits);
    window_ = std::max(4 * static_cast<size_t>(threads) + 4,
                       std::min(32 * static_cast<size_t>(threads) + 32, by_memory));
    waiting_.resize(window_);
    ready_.assign(window_, 0);
    spare_exits_.reserve(window_ + threads);
    // The threads' scratch comes from the calling thread: freed, it goes
    // back to where it can be given back to the system (glibc keeps the top
    // of a worker thread's own arena).
    std::vector<ExcursionScratch> scratches(threads);
    for (ExcursionScratch& scratch : scratches)
      for (const Chain* chain : chains_) scratch.reserve_for(*chain);
    // Swept before the workers start, which then only read them.
    for (size_t c = 0; c < chains_.size(); ++c) shared_levels(c, &scratches[0]);
    std::vector<std::thread> workers;
    try {
      for (unsigned i = 0; i < threads; ++i)
        workers.emplace_back([this, &scratches, i] {
          // The arrays stay the calling thread's; what each level writes
          // beside them (their ends, swapped level by level) goes on the
          // worker's own stack, not next to another thread's.
          ExcursionScratch scratch = std::move(scratches[i]);
          work(&scratch);
        });
    } catch (const std::exception&) {
      if (workers.empty()) fail("could not start a thread");
    }
    {
      std::unique_lock<std::mutex> lock(mutex_);
      for (;;) {
        if (ended_.wait_for(lock, interval, [this] { return finished() || stopping_; })) break;
        lock.unlock();
        bool go_on = watch(share_done());
        lock.lock();
        if (!go_on) {
          cancel(SolveStatus::kCancelled);
          break;
        }
      }
    }
    for (std::thread& worker : workers) worker.join();
  }

  bool finished() const { return frontier_ == items_.size(); }

  // With the lock held.
  void cancel(SolveStatus status) {
    if (status_ == SolveStatus::kDone) status_ = status;
    stopping_ = true;
    control_.cancel.store(true);
    movable_.notify_all();
    ended_.notify_all();
  }

  void fail(const char* what) {
    std::lock_guard<std::mutex> lock(mutex_);
    failure_ = what;
    cancel(SolveStatus::kFailed);
  }

  void work(ExcursionScratch* scratch) {
    try {
      // Computed here, on this thread's stack, then swapped into the ring.
      ExcursionResult result;
      for (;;) {
        size_t index = 0;
        {
          std::unique_lock<std::mutex> lock(mutex_);
          // Stay close to the combined frontier, so that few results wait.
          const auto may_take = [this] { return stopping_ || next_ < frontier_ + window_; };
          if (!may_take()) {
            ++held_back_;
            movable_.wait(lock, may_take);
            --held_back_;
          }
          if (stopping_ || next_ >= items_.size()) return;
          index = next_++;
          // The storage of a combined result, still in the caches.
          if (result.exits.empty() && !spare_exits_.empty()) {
            result.exits = std::move(spare_exits_.back());
            spare_exits_.pop_back();
          }
        }
        Item item = items_[index];
        RunStatus status =
            excursion(*chains_[item.chain], item.high, &result, scratch, shared_[item.chain].get());
        std::unique_lock<std::mutex> lock(mutex_);
        if (status == RunStatus::kCancelled) return;
        if (status == RunStatus::kEndless) {
          cancel(SolveStatus::kEndless);
          return;
        }
        const size_t slot = index % window_;
        std::swap(waiting_[slot], result);
        ready_[slot] = 1;
        advance(lock);
      }
    } catch (const std::bad_alloc&) {
      std::lock_guard<std::mutex> lock(mutex_);
      cancel(SolveStatus::kNoMemory);
    } catch (const std::exception& e) {
      fail(e.what());
    }
  }

  // With the lock held: combines every result in order that is ready.  One
  // thread combines at a time and without the lock, so that the others take
  // their next excursions meanwhile (a result holds an exit per high it may
  // rise to: thousands at large settings); the additions keep the order of
  // the highs.  No worker writes the frontier's slot meanwhile: the item
  // that would take it is handed out only once the frontier has moved on.
  // The calling thread and the workers held back by the window are woken
  // only when they can go on: a wake-up per item would take a core from
  // the workers each time.
  void advance(std::unique_lock<std::mutex>& lock) {
    if (combining_) return;
    combining_ = true;
    while (!stopping_ && frontier_ < items_.size() && ready_[frontier_ % window_] != 0) {
      const size_t slot = frontier_ % window_;
      ready_[slot] = 0;
      const Item item = items_[frontier_];
      lock.unlock();
      const bool added = combinations_[item.chain].add(item.high, waiting_[slot]);
      lock.lock();
      // The exits' storage goes to the next excursion that a worker takes,
      // so that a few arrays serve the whole computation.
      spare_exits_.push_back(std::move(waiting_[slot].exits));
      waiting_[slot].exits.clear();
      if (!added) {
        cancel(SolveStatus::kEndless);
        break;
      }
      ++frontier_;
      if (held_back_ > 0) movable_.notify_all();
    }
    combining_ = false;
    if (finished()) ended_.notify_all();
  }

  const std::vector<const Chain*>& chains_;
  const Items items_;
  std::vector<Combination> combinations_;
  std::vector<std::unique_ptr<SharedLevels>> shared_;  // per chain, once swept
  const double total_work_;
  const Variant variant_;
  size_t window_ = 0;
  // Read at every level by every thread: kept before the state the threads
  // write at every item (its own padding ends it).
  ExcursionControl control_;

  std::mutex mutex_;
  std::condition_variable movable_;  // the frontier moved on, or stopping_
  std::condition_variable ended_;    // finished(), or stopping_
  size_t held_back_ = 0;             // workers waiting for the frontier to move
  size_t next_ = 0, frontier_ = 0;
  // The results waiting to be combined: item i's in slot i % window_, ready
  // once it is there, free again once it is combined.
  std::vector<ExcursionResult> waiting_;
  std::vector<unsigned char> ready_;
  std::vector<std::vector<double>> spare_exits_;  // storage of combined results
  bool stopping_ = false;
  bool combining_ = false;  // a thread is combining the results that are ready
  SolveStatus status_ = SolveStatus::kDone;
  std::string failure_;
};

}  // namespace

unsigned threads_to_run(const std::vector<const Chain*>& chains, double total_work,
                        unsigned requested) {
  if (total_work <= kWorkOnCaller) return 1;
  double scratch = 0;
  size_t items = 0;
  for (const Chain* chain : chains) {
    scratch = std::max(scratch, chain->scratch_bytes());
    if (!chain->ends_at_once()) items += static_cast<size_t>(chain->highs());
  }
  unsigned threads = requested;
  if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
  double useful = std::max(1.0, std::min(total_work / kWorkPerThread, static_cast<double>(items)));
  if (scratch > 0) useful = std::min(useful, std::max(1.0, kScratchMemory / scratch));
  return std::max(1u, static_cast<unsigned>(std::min<double>(threads, useful)));
}

SolveResult solve(const std::vector<const Chain*>& chains, const SolveOptions& options,
                  const Watch& watch, std::chrono::milliseconds interval) {
  SolveResult failed;
  failed.status = SolveStatus::kFailed;
  // Sizing a large chain takes a while: Ctrl-C and a progress callback that
  // raises end it too.
  auto last_look = std::chrono::steady_clock::now();
  bool cancelled = false;
  const Chain::Poll go_on = [&] {
    auto now = std::chrono::steady_clock::now();
    if (now - last_look < interval) return true;
    last_look = now;
    cancelled = !watch(0.0);
    return !cancelled;
  };
  double total = options.known_work;
  if (total < 0) {
    total = 0;
    for (const Chain* chain : chains) {
      double work = chain->work(go_on);
      if (cancelled) {
        failed.status = SolveStatus::kCancelled;
        return failed;
      }
      total += work;
    }
  }
  const unsigned threads = threads_to_run(chains, total, options.threads);
  SolveResult result;
  try {
    Scheduler scheduler(chains, total, options);
    result = scheduler.run(threads, watch, interval);
  } catch (const std::bad_alloc&) {
    failed.status = SolveStatus::kNoMemory;
    result = std::move(failed);
  }
  // The threads' scratch is freed by now; glibc keeps the freed memory of its
  // per-thread arenas in the process unless asked to give it back.
  if (total > kWorkOnCaller) give_back_free_memory();
  return result;
}

}  // namespace tessaly_odds
