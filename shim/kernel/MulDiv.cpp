/*
 * Multiplies and divides magnitudes in 64 bits, then restores the sign and checks the range.
 */
#include "shim/kernel/MulDiv.h"

#include <cstdint>
#include <limits>

int MulDiv(int number, int numerator, int denominator) {
  if (denominator == 0) return -1;
  std::int64_t product = std::int64_t{number} * numerator;
  std::int64_t d = denominator;
  bool negative = (product < 0) != (d < 0);
  // |product| fits: two 32-bit factors never reach 2^63.
  std::uint64_t p = product < 0 ? static_cast<std::uint64_t>(-product) : product;
  std::uint64_t q = d < 0 ? static_cast<std::uint64_t>(-d) : static_cast<std::uint64_t>(d);
  // Adding half the divisor rounds halves up on the magnitude, hence away from zero: 7 x 1 / 2
  // gives (7 + 1) / 2 = 4, and -7 gives -4.
  std::uint64_t result = (p + q / 2) / q;
  if (negative) {
    // The negative side reaches one further: 2^31 itself is allowed and gives the lowest int.
    if (result > std::uint64_t{1} << 31) return -1;
    return static_cast<int>(-static_cast<std::int64_t>(result));
  }
  if (result > static_cast<std::uint64_t>(std::numeric_limits<int>::max())) return -1;
  return static_cast<int>(result);
}
