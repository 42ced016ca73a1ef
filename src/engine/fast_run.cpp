// The fast path's preparation: whether a run's arguments may be played on
// doubles (or whole cents), and its settings after the rounding steps.

#include "engine/simulation.h"
#include "rules/rounded_settings.h"

#include <cmath>
#include <initializer_list>

namespace tessaly {

namespace {

// Integers up to this size keep every value of a run exact on doubles when
// the stake is an integer too.
constexpr long long kFastIntegerLimit = 1LL << 40;
constexpr double kFastMagnitudeLimit = static_cast<double>(kFastIntegerLimit);
// With a float stake every value a run computes is a float, except the sums
// and differences of two int arguments: ints up to 2^53 are exact doubles.
constexpr long long kExactIntegerLimit = 1LL << 53;

// A plain int or float argument as a double; false when it must go generic.
struct FastArgument {
  double value = 0;
  bool is_integer = false;
  long long integer = 0;  // the value, when is_integer
};

bool fast_argument(PyObject* obj, FastArgument* out) {
  if (PyFloat_CheckExact(obj)) {
    out->value = PyFloat_AS_DOUBLE(obj);
    out->is_integer = false;
    return true;
  }
  if (PyLong_CheckExact(obj)) {
    int overflow = 0;
    long long value = PyLong_AsLongLongAndOverflow(obj, &overflow);
    if (overflow != 0 || value > kExactIntegerLimit || value < -kExactIntegerLimit) return false;
    out->value = static_cast<double>(value);
    out->is_integer = true;
    out->integer = value;
    return true;
  }
  return false;
}

// Whether a + b (sign +1) or a - b (sign -1) of two arguments is computed
// exactly on doubles: always unless both are ints, then while the int result
// is an exact double.
bool exact_on_doubles(const FastArgument& a, const FastArgument& b, int sign) {
  if (!a.is_integer || !b.is_integer) return true;
  long long result = sign > 0 ? a.integer + b.integer : a.integer - b.integer;
  return result <= kExactIntegerLimit && result >= -kExactIntegerLimit;
}

// Whether every amount of a run with these rounded settings stays within
// kCentsLimit, so that the run may be played in whole cents: stakes stay
// below goal + max_loss, balances within initial_balance + 36 * (goal +
// max_loss) (see CentsLevels).
bool cents_run_fits(double initial_balance, double goal, double max_loss, double base_stake) {
  double size = std::fabs(initial_balance) +
                37.0 * (std::fabs(goal) + std::fabs(max_loss) + std::fabs(base_stake));
  return size <= kCentsLimit;
}

// round(x, 2) keeps an int unchanged.
}  // namespace

bool prepare_fast_run(PyObject* base_unit, PyObject* initial_balance, PyObject* goal,
                      PyObject* max_loss, FastRun* run) {
  FastArgument unit, balance, target, loss;
  if (!fast_argument(base_unit, &unit) || !fast_argument(initial_balance, &balance) ||
      !fast_argument(goal, &target) || !fast_argument(max_loss, &loss))
    return false;
  if (unit.is_integer) {
    // Integer stakes grow by whole base stakes; the bound on them needs finite
    // limits of moderate size (a NaN limit ends the run at once).
    for (const FastArgument* arg : {&unit, &balance, &target, &loss})
      if (std::fabs(arg->value) > kFastMagnitudeLimit) return false;
  } else if (!exact_on_doubles(balance, loss, -1) || !exact_on_doubles(balance, target, +1)) {
    return false;
  }
  const RoundedSettings settings =
      rounded_settings(unit.value, balance.value, target.value, loss.value, kSplitsNb);
  run->initial_balance = settings.initial_balance;
  run->stake_is_integer = unit.is_integer;
  run->base_stake = settings.base_stake;
  run->base_return = round2(18.0 * run->base_stake / kSplitsNb);
  run->max_loss = settings.max_loss;
  run->floor = settings.floor;
  run->target = settings.target;
  run->in_cents =
      run->base_stake > 0 && cents_run_fits(run->initial_balance, settings.goal, settings.max_loss,
                                            run->base_stake);  // false for nan, inf
  if (run->in_cents) run->initial_cents = cents_of(run->initial_balance);
  return true;
}

}  // namespace tessaly
