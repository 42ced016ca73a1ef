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

#include <cmath>
#include <cstdint>

namespace tessaly {

// Limit of the fast method: below it 100*x stays below 2^51, where every half
// integer is a double and adding 1.5 * 2^52 rounds to an integer.
inline constexpr double kRound2FastLimit = 2e13;
// From 2^52 on every double is an integer, which round(x, 2) keeps.
inline constexpr double kRound2IntegerLimit = 4503599627370496.0;  // 2^52

// value / 2^shift rounded to an integer, ties to even (0 < shift < 64).
inline uint64_t round_shifted(uint64_t value, int shift) {
  const uint64_t quotient = value >> shift;
  const uint64_t remainder = value & ((uint64_t{1} << shift) - 1);
  const uint64_t half = uint64_t{1} << (shift - 1);
  return quotient + ((remainder > half || (remainder == half && (quotient & 1U) != 0)) ? 1 : 0);
}

// Exact rounding in integers, for kRound2FastLimit <= |x| < 2^52, where x
// has between 1 and 8 bits below the units.  First the exact hundredths,
// 100 * |x| rounded to an integer (ties to even); then the double nearest to
// that count of hundredths (ties to even), which lies in the binade of its
// whole part.  (std::from_chars for double, the other exact route, is missing
// from the libc++ of current macOS toolchains.)
inline double round2_exact(double x) {
  int exponent = 0;
  double fraction = std::frexp(std::fabs(x), &exponent);  // |x| = fraction * 2^exponent
  const int x_bits = 53 - exponent;                       // bits below the units in x
  const uint64_t mantissa = static_cast<uint64_t>(std::ldexp(fraction, 53));
  uint64_t hundredths = round_shifted(mantissa * 100, x_bits);

  const uint64_t whole = hundredths / 100, cents = hundredths % 100;
  int whole_length = 0;
  for (uint64_t rest = whole; rest != 0; rest >>= 1) ++whole_length;
  const int result_bits = 53 - whole_length;  // bits below the units in the result
  const uint64_t scaled_cents = cents << result_bits;
  uint64_t below = scaled_cents / 100;
  const uint64_t remainder = scaled_cents % 100;
  // (An exact tie here would need a whole part of 2^51 or more with 25 or 75
  // cents, which no double of that size rounds to; ties to even all the same.)
  if (remainder > 50 || (remainder == 50 && (below & 1U) != 0)) ++below;
  const uint64_t result_mantissa = (whole << result_bits) + below;  // at most 2^53
  return std::copysign(std::ldexp(static_cast<double>(result_mantissa), -result_bits), x);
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
    return round2_exact(x);
  }
  return std::copysign(round2_hundredths(x) / 100.0, x);
}

}  // namespace tessaly
