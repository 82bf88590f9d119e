// Integer and decimal-exact steps for the engine's and composition's formulas: divisions that
// floor or round halves to even, and products with a factor read as the decimal it was written
// as, so that 255 x 0.6 truncates to 153 and not to the 152 its binary form would give.
#pragma once

#include <cmath>
#include <cstdint>

namespace pictavo {

namespace exact_detail {
template <class T>
constexpr T FloorDiv(T num, T den) {
  T q = num / den;
  if (num % den != 0 && num < 0) --q;
  return q;
}
template <class T>
constexpr T RoundDivEven(T num, T den) {
  const T q = FloorDiv(num, den);
  const T r2 = 2 * (num - q * den);
  if (r2 > den || (r2 == den && (q & 1))) return q + 1;
  return q;
}
}  // namespace exact_detail

// num / den rounded toward minus infinity (den > 0).
constexpr std::int64_t FloorDiv(std::int64_t num, std::int64_t den) { return exact_detail::FloorDiv(num, den); }

// num / den rounded to the nearest integer, halves to even (den > 0).
constexpr std::int64_t RoundDivEven(std::int64_t num, std::int64_t den) {
  return exact_detail::RoundDivEven(num, den);
}

// The same for quotients of products that need more than 64 bits.
constexpr __int128 FloorDiv128(__int128 num, __int128 den) { return exact_detail::FloorDiv(num, den); }
constexpr __int128 RoundDivEven128(__int128 num, __int128 den) { return exact_detail::RoundDivEven(num, den); }

// f as num / den with den a power of ten: the shortest decimal that reads back as f. False for
// NaN, infinities and values whose decimal needs more than 18 places or 63 bits.
bool DecimalFraction(double f, std::int64_t& num, std::int64_t& den);

// trunc(m * f) with f taken as the shortest decimal that reads back as f; NaN gives 0, results
// beyond the int range saturate.
int TruncScaled(std::int64_t m, double f);

// Trunc of a weighted mean of bytes, clamped to a byte. Where the mean is a whole number in
// exact arithmetic (equal values under every weight: a flat area) the double sum can land a
// hair below it and truncate one level darker; a mean within rounding of a whole number is
// taken as that number.
inline std::uint8_t TruncMeanToByte(double v) {
  const double whole = std::nearbyint(v);
  if (std::fabs(v - whole) < 1e-9) v = whole;
  if (!(v > 0)) return 0;
  return v >= 255 ? 255 : static_cast<std::uint8_t>(v);
}

}  // namespace pictavo
