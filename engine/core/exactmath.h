// Integer and decimal-exact steps for the engine's and composition's formulas: divisions that
// floor or round halves to even, and products with a factor read as the decimal it was written
// as, so that 255 x 0.6 truncates to 153 and not to the 152 its binary form would give.
#pragma once

#include <cstdint>

namespace pictavo {

// num / den rounded toward minus infinity (den > 0).
constexpr std::int64_t FloorDiv(std::int64_t num, std::int64_t den) {
  std::int64_t q = num / den;
  if (num % den != 0 && num < 0) --q;
  return q;
}

// num / den rounded to the nearest integer, halves to even (den > 0).
constexpr std::int64_t RoundDivEven(std::int64_t num, std::int64_t den) {
  const std::int64_t q = FloorDiv(num, den);
  const std::int64_t r2 = 2 * (num - q * den);
  if (r2 > den || (r2 == den && (q & 1))) return q + 1;
  return q;
}

// f as num / den with den a power of ten: the shortest decimal that reads back as f. False for
// NaN, infinities and values whose decimal needs more than 18 places.
bool DecimalFraction(double f, std::int64_t& num, std::int64_t& den);

// trunc(m * f) with f taken as the shortest decimal that reads back as f; NaN gives 0, results
// beyond the int range saturate.
int TruncScaled(std::int64_t m, double f);

}  // namespace pictavo
