// The end of a live run: the last chart point, the outcome word, the run's
// duration and date, the records and the result mail through the host, and
// the chart handed over to the user.

#include "engine/live_run.h"

#include "engine/pyarith.h"
#include "pyutil/calls.h"

#ifndef TESSALY_SUPPORT_EMAIL
#error "TESSALY_SUPPORT_EMAIL (the result mail's sender address) must be defined by the build"
#endif

namespace tessaly::live {

namespace {

using pyarith::compare;
using pyutil::call_method;
using pyutil::steal;

// The outcome of the final state, tested in this order:
//   "Won"         the balance reached initial_balance + goal;
//   "Lost"        the next stake would break the loss limit and the balance moved;
//   "Tied"        the balance is back at initial_balance;
//   "Table Limit" otherwise: the stake per split outgrew the table's limit.
const char* outcome(const RunState& run) {
  Ref target = pyarith::add(run.initial_balance.ptr(), run.goal.ptr());
  if (!target) return nullptr;
  int won = compare(run.balance.ptr(), target.ptr(), Py_GE);
  if (won < 0) return nullptr;
  if (won) return "Won";

  Ref after_stake = pyarith::sub(run.balance.ptr(), run.bet_amount.ptr());
  if (!after_stake) return nullptr;
  Ref loss_floor = pyarith::sub(run.initial_balance.ptr(), run.max_loss.ptr());
  if (!loss_floor) return nullptr;
  int beyond_floor = compare(after_stake.ptr(), loss_floor.ptr(), Py_LT);
  if (beyond_floor < 0) return nullptr;
  if (beyond_floor) {
    int moved = compare(run.balance.ptr(), run.initial_balance.ptr(), Py_NE);
    if (moved < 0) return nullptr;
    if (moved) return "Lost";
  }
  int tied = compare(run.balance.ptr(), run.initial_balance.ptr(), Py_EQ);
  if (tied < 0) return nullptr;
  return tied ? "Tied" : "Table Limit";
}

// Rotavio.format_time(int(time.time() - start_time))
Ref run_duration(PyObject* module, const RunState& run) {
  Ref end_time = pyutil::call_global_attr(module, "time", "time", {});
  if (!end_time) return Ref();
  Ref elapsed = pyarith::sub(end_time.ptr(), run.start_time.ptr());
  if (!elapsed) return Ref();
  Ref whole_seconds = steal(PyNumber_Long(elapsed.ptr()));  // towards zero, as int()
  if (!whole_seconds) return Ref();
  return host(module, "format_time", {whole_seconds.ptr()});
}

// datetime.now().strftime("%d/%m/%Y"), e.g. "05/03/2025".
Ref today(PyObject* module) {
  Ref current_date = pyutil::call_global_attr(module, "datetime", "now", {});
  if (!current_date) return Ref();
  Ref format = pyutil::text("%d/%m/%Y");
  if (!format) return Ref();
  return call_method(current_date.ptr(), "strftime", {format.ptr()});
}

}  // namespace

int finish(PyObject* module, RunState& run) {
  const StrategyArgs& a = run.args;
  if (add_chart_point(run) < 0) return -1;
  int chart = shows_chart(run);
  if (chart < 0) return -1;
  if (chart) {
    Ref no_stake = pyarith::integer(0);
    if (!no_stake) return -1;
    if (redraw_chart(run, run.spins.ptr(), run.balances.ptr(), no_stake.ptr()) < 0) return -1;
  }

  const char* word = outcome(run);
  if (word == nullptr) return -1;
  run.result = pyutil::text(word);
  if (!run.result) return -1;
  Ref total_time = run_duration(module, run);
  if (!total_time) return -1;
  Ref formatted_date = today(module);
  if (!formatted_date) return -1;

  if (!host(module, "save_balance", {run.spins.ptr()})) return -1;
  if (!host(module, "save_balance", {run.balances.ptr()})) return -1;

  Ref strategy_name = pyutil::text(kStrategyName);
  if (!strategy_name) return -1;
  Ref summary =
      steal(Py_BuildValue("[OOOOOOOOO]", formatted_date.ptr(), a.casino, strategy_name.ptr(),
                          a.base_unit, run.initial_balance.ptr(), run.goal.ptr(), run.balance.ptr(),
                          run.result.ptr(), total_time.ptr()));
  if (!summary) return -1;
  if (!host(module, "save_data", {summary.ptr()})) return -1;

  Ref sender = pyutil::text(TESSALY_SUPPORT_EMAIL);
  Ref keywords = steal(Py_BuildValue("(s)", "from_addr"));
  if (!sender || !keywords) return -1;
  Ref send_email = pyutil::global_attr(module, "Rotavio", "send_email");
  if (!send_email) return -1;
  if (!pyutil::call(send_email.ptr(),
                    {a.casino, a.table, a.to_addr, run.result.ptr(), a.currency, a.base_unit,
                     run.initial_balance.ptr(), run.balance.ptr(), run.goal.ptr(), total_time.ptr(),
                     strategy_name.ptr(), sender.ptr()},
                    keywords.ptr()))
    return -1;

  chart = shows_chart(run);
  if (chart < 0) return -1;
  if (chart && (require_chart(run) < 0 || !call_method(run.chart.ptr(), "run", {}))) return -1;
  return 0;
}

}  // namespace tessaly::live
