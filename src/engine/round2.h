// Python's round(x, 2) for a C double, bit for bit.
//
// The builtin rounds the exact binary value of x to the nearest multiple of
// 0.01 (an exact tie goes to the even last digit) and returns the double
// nearest to that decimal.  The fast method below computes 100*x, rounds it
// to an integer and divides by 100; the only case where the rounded product
// can mislead is when it lands exactly on a half, and there the exact error
// of the product (from an FMA) tells which side the true product lies on.
//
// This needs IEEE double arithmetic in round-to-nearest mode and no value
// changing optimisations: the build uses -ffp-contract=off (MSVC /fp:precise)
// and never -ffast-math, which would turn the division into a multiplication.
#pragma once

#include <charconv>
#include <cmath>

namespace tessaly {

// Limit of the fast method: below it 100*x stays below 2^51, where every half
// integer is a double and adding 1.5 * 2^52 rounds to an integer.
inline constexpr double kRound2FastLimit = 2e13;
// From 2^52 on every double is an integer, which round(x, 2) keeps.
inline constexpr double kRound2IntegerLimit = 4503599627370496.0;  // 2^52

// Exact rounding through the shortest fixed decimal text with two digits;
// std::to_chars rounds the exact binary value, ties to even.
inline double round2_by_text(double x) {
  char text[330];  // a fixed-notation double with 2 decimals fits comfortably
  std::to_chars_result written =
      std::to_chars(text, text + sizeof text, x, std::chars_format::fixed, 2);
  double value = x;
  std::from_chars(text, written.ptr, value);
  return value;
}

// Nearest integer, ties to even, for |y| < 2^51: the sum with 1.5 * 2^52 has
// no bits below the units, so the addition itself does the rounding.
inline double nearest_integer(double y) {
  constexpr double kShifter = 6755399441055744.0;  // 1.5 * 2^52
  double shifted = y + kShifter;
  return shifted - kShifter;
}

// 100 * round(x, 2) as an integer-valued double, for |x| < kRound2FastLimit.
inline double round2_hundredths(double x) {
  double product = x * 100.0;
  double hundredths = nearest_integer(product);
  double offset = product - hundredths;
  if (offset == 0.5 || offset == -0.5) {
    // The rounded product is a tie; the true product may lie off it.
    double error = std::fma(x, 100.0, -product);
    if (offset == 0.5 && error > 0) hundredths += 1.0;
    if (offset == -0.5 && error < 0) hundredths -= 1.0;
  }
  return hundredths;
}

inline double round2(double x) {
  if (!(std::fabs(x) < kRound2FastLimit)) {  // also inf and nan
    if (!(std::fabs(x) < kRound2IntegerLimit)) return x;
    return round2_by_text(x);
  }
  return std::copysign(round2_hundredths(x) / 100.0, x);
}

}  // namespace tessaly
