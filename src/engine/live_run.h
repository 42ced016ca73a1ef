// The live run: the state one call of Tessaly_Strategy keeps from set-up to
// its end, and its three stages (live_run.cpp, betting_loop.cpp,
// run_ending.cpp).  Every value is the interpreter's own object, so numbers
// keep Python's types: an integer balance stays an integer until the first
// payout's true division, and the host receives exactly those objects.
#pragma once

#include "engine/engine.h"
#include "pyutil/ref.h"
#include <initializer_list>

namespace tessaly::live {

using pyutil::Ref;

struct RunState {
  const StrategyArgs& args;  // casino, table, currency, base_unit, to_addr, version, liveStats

  Ref splits;              // the split list, in list order
  Ref splits_nb;           // len(splits), an int
  Ref winning_numbers;     // the numbers of every split, in order (a list)
  Ref initial_balance;     // rounded
  Ref balance;             // the balance as the engine books it
  Ref last_balance;        // the last high a win must reach to reset the stake
  Ref goal;                // rounded
  Ref max_loss;            // rounded
  Ref base_stake;          // round(splits_nb * base_unit, 2): one base unit per split
  Ref bet_amount;          // total stake of the next spin
  Ref max_bets;            // the table's stake limits as the host reports them
  Ref max_split;           // max_bets[1]: the largest stake the table takes on one split
  long long spin = 1;      // one more than the number of results read
  Ref spins;               // chart x values (list of int)
  Ref balances;            // chart y values (list)
  bool repeat = false;     // next placement only repeats the previous bets
  bool just_lost = false;  // next placement repeats and adds one unit per split
  Ref start_time;
  Ref chart;   // the PulseChart, only while liveStats is true
  Ref result;  // last winning number read

  explicit RunState(const StrategyArgs& a) : args(a) {}
};

// Each returns 0, or -1 with the exception set.
int set_up(PyObject* module, RunState& run);
int play(PyObject* module, RunState& run);
int finish(PyObject* module, RunState& run);

// Helpers shared by the stages.
int shows_chart(const RunState& run);         // truth of liveStats, asked at each use
int require_chart(const RunState& run);       // -1 with an error when no chart was opened
int pause(PyObject* module, double seconds);  // time.sleep(seconds)
// Rotavio.<operation>(*args), looked up at the moment of the call.
Ref host(PyObject* module, const char* operation, std::initializer_list<PyObject*> args);
// chart.update_graph("Tessaly", spins, balances, stake); chart.keep_alive()
int redraw_chart(const RunState& run, PyObject* spins, PyObject* balances, PyObject* stake);
// list.append(spin - 1) and balances.append(balance): one chart point.
int add_chart_point(RunState& run);

inline constexpr const char* kStrategyName = "Tessaly";

}  // namespace tessaly::live
