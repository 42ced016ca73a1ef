// Amounts in whole cents: the limit within which every rounded amount of a
// run is an exact number of cents, and the search that turns the loop test's
// two halves into thresholds in cents.
//
// Every balance is a value that round(x, 2) produced, the double nearest to
// some whole number of cents b.  With amounts below the limit a double's
// error is far below half a cent, so the balance's double is b / 100
// (correctly rounded, as round() makes it).  Each half of the loop test
//   b / 100 - bet_amount >= initial_balance - max_loss  and  b / 100 < target
// is monotone in b, each operation being a correctly rounded one: each holds
// exactly from (or below) some whole number of cents, found by evaluating
// the double expression itself.
#pragma once

#include "rules/round2.h"

#include <cmath>
#include <cstdint>

namespace tessaly {

// Amounts up to this size may be kept in whole cents.  The engine and the
// exact odds each bound what their own loops can reach (see their callers).
inline constexpr double kCentsLimit = 68719476736.0;  // 2^36

// The cents of a value that round(x, 2) produced, or of round(x, 2) itself.
inline int64_t cents_of(double x) { return static_cast<int64_t>(round2_hundredths(x)); }

// The balance of `cents` as a run holds it: the double nearest to it.
inline double balance_of(int64_t cents) { return static_cast<double>(cents) / 100.0; }

// The smallest b for which holds(b), a test that is false below some b and
// true from it on; searched from the cents of `estimate`.
template <class Test>
int64_t lowest_cents(double estimate, Test holds) {
  int64_t b = static_cast<int64_t>(std::ceil(estimate * 100.0));
  while (holds(b - 1)) --b;
  while (!holds(b)) ++b;
  return b;
}

// The balance has reached the goal (balance >= target) from these cents on.
inline int64_t goal_cents(double target) {
  return lowest_cents(target, [target](int64_t b) { return balance_of(b) >= target; });
}

// At stake `bet` the loss half of the loop test (balance - bet >= floor)
// holds from these cents on.
inline int64_t loss_test_cents(double floor, double bet) {
  return lowest_cents(floor + bet,
                      [floor, bet](int64_t b) { return balance_of(b) - bet >= floor; });
}

}  // namespace tessaly
