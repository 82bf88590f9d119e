// Arguments such as 0.05, 0.99 or 0.6 arrive as doubles, which hold them only approximately.
// Where a formula scales by such an argument and then rounds or truncates, it is evaluated on
// the decimal the caller wrote (the shortest form that reads back as the same double), in
// integers, so that 0.6 × 5 is 3 and a tie is a tie.
#pragma once

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace ie_detail {

// value = num / den exactly in decimal, den a power of ten; false when the value is not finite
// or its decimal form does not fit 64-bit integers.
inline bool DecimalOf(double value, std::int64_t& num, std::int64_t& den) {
  if (!(value == value) || value - value != 0) return false;
  if (value == 0) {
    num = 0;
    den = 1;
    return true;
  }
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  if (res.ec != std::errc()) return false;
  const char* p = buf;
  bool negative = false;
  if (*p == '-') {
    negative = true;
    ++p;
  }
  std::int64_t digits = 0;
  int count = 0;
  for (; p < res.ptr && *p != 'e'; ++p) {
    if (*p == '.') continue;
    digits = digits * 10 + (*p - '0');
    ++count;
  }
  if (p >= res.ptr) return false;
  const int exponent = std::atoi(p + 1) - (count - 1);
  if (exponent >= 0) {
    if (exponent > 18) return false;
    for (int i = 0; i < exponent; ++i) {
      if (digits > INT64_MAX / 10) return false;
      digits *= 10;
    }
    den = 1;
  } else {
    if (-exponent > 18) return false;
    den = 1;
    for (int i = 0; i < -exponent; ++i) den *= 10;
  }
  num = negative ? -digits : digits;
  return true;
}

// n / d rounded toward zero, down, and to the nearest with halves to even; d > 0.
inline __int128 FloorDiv(__int128 n, __int128 d) {
  __int128 q = n / d;
  if (n % d != 0 && n < 0) --q;
  return q;
}
inline __int128 RoundHalfEvenDiv(__int128 n, __int128 d) {
  const __int128 q = FloorDiv(n, d);
  const __int128 twice = 2 * (n - q * d);
  if (twice > d || (twice == d && (q & 1) != 0)) return q + 1;
  return q;
}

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

}  // namespace ie_detail
