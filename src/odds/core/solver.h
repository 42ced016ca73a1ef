// The whole run from its excursions: the chance of the goal and of the loss
// limit, the expected balance at the end and the expected number of spins.
//
// The excursions of all highs (of all candidate base units) are computed on
// worker threads; the highs of one chain are then combined in ascending order:
// a run visits a high as often as the excursions from the highs below it lead
// there, and an excursion that comes back to its own high starts anew.
#pragma once

#include "odds/core/chain.h"
#include "rules/cpu_features.h"

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace tessaly_odds {

struct Outcome {
  double goal = 0;              // chance of reaching the goal
  double stopped = 0;           // chance of stopping at the loss limit
  double expected_balance = 0;  // at the end of the run
  double expected_spins = 0;
  // With a tolerance, how far the figures above can lie from the exact ones
  // at most, for what the left-out levels hold: the chance of reaching them
  // (a bound on either chance), the most they can move the expected balance
  // and the expected spins (infinite when a spin can gain on average).
  double left_out = 0, balance_bound = 0, spins_bound = 0;
};

// kNoMemory: an allocation failed; kFailed: another C++ exception, `failure`
// says what.
enum class SolveStatus { kDone, kCancelled, kEndless, kNoMemory, kFailed };

struct SolveResult {
  SolveStatus status = SolveStatus::kDone;
  std::string failure;            // for kFailed: what went wrong
  std::vector<Outcome> outcomes;  // one per chain, when done
};

// Called on the calling thread about every `interval` with the share of the
// work done; returning false cancels the computation.
using Watch = std::function<bool(double done)>;

// Which form of the excursions to run.
enum class Variant {
  kBest,      // the fast form with the best kernel of this processor
  kPortable,  // the fast form with the portable kernel
  kKernel,    // the fast form with the kernel of SolveOptions::kernel_isa
  kPlain,     // the plain form, the reference the fast one equals bit for bit
};

struct SolveOptions {
  unsigned threads = 0;  // 0: one per core the machine has
  double tolerance = 0;  // 0: exact
  Variant variant = Variant::kBest;
  // With Variant::kKernel: the instruction set whose mass kernel runs (the
  // tests hold each kernel to the others).
  tessaly::Isa kernel_isa = tessaly::Isa::kScalar;
  // The chains' work (Chain::work) when the caller has sized them already;
  // below 0, solve sizes them.
  double known_work = -1;
};

// The threads a computation of `chains`, of `total_work` in all, runs on when
// up to `requested` may (0: one per core the machine has): one for a small
// computation, which runs on the calling thread, and otherwise no more than
// its work keeps busy, than it has excursions, or than its scratch memory
// allows.
unsigned threads_to_run(const std::vector<const Chain*>& chains, double total_work,
                        unsigned requested);

// Computes every chain, on threads_to_run(chains, their work, options.threads)
// threads.
SolveResult solve(const std::vector<const Chain*>& chains, const SolveOptions& options,
                  const Watch& watch, std::chrono::milliseconds interval);

}  // namespace tessaly_odds
