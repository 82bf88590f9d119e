#include "core/exactmath.h"

#include <charconv>
#include <climits>
#include <cmath>

namespace pictavo {

namespace {
// The shortest decimal of |f| as digits * 10^exp10. Scientific form, so that a large whole
// number gives its shortest digits too rather than every digit of its binary value.
void ShortestDecimal(double f, __int128& digits, int& exp10) {
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(f), std::chars_format::scientific);
  digits = 0;
  exp10 = 0;
  bool fraction = false;
  const char* p = buf;
  for (; p < res.ptr && *p != 'e'; ++p) {
    if (*p == '.') {
      fraction = true;
      continue;
    }
    digits = digits * 10 + (*p - '0');
    if (fraction) --exp10;
  }
  if (p < res.ptr && *p == 'e') {
    int e = 0;
    std::from_chars(p + 1 + (p[1] == '+'), res.ptr, e);
    exp10 += e;
  }
}
}  // namespace

bool DecimalFraction(double f, std::int64_t& num, std::int64_t& den) {
  if (!std::isfinite(f)) return false;
  __int128 digits;
  int exp10;
  ShortestDecimal(f, digits, exp10);
  __int128 d = 1;
  for (; exp10 > 0; --exp10) {
    digits *= 10;
    if (digits > INT64_MAX) return false;
  }
  for (; exp10 < 0; ++exp10) {
    d *= 10;
    if (d > 1000000000000000000LL) return false;
  }
  num = static_cast<std::int64_t>(f < 0 ? -digits : digits);
  den = static_cast<std::int64_t>(d);
  return true;
}

int TruncScaled(std::int64_t m, double f) {
  if (std::isnan(f)) return 0;
  if (m == 0 || f == 0) return 0;
  const bool negative = (m < 0) != (f < 0);
  if (std::isinf(f)) return negative ? INT_MIN : INT_MAX;
  __int128 digits;
  int exp10;
  ShortestDecimal(f, digits, exp10);
  const __int128 am = m < 0 ? -static_cast<__int128>(m) : m;
  __int128 v = digits * am;  // below 10^17 * 2^63: no overflow
  for (; exp10 > 0; --exp10) {
    v *= 10;
    if (v > __int128(INT_MAX) + 1) return negative ? INT_MIN : INT_MAX;
  }
  for (; exp10 < 0 && v != 0; ++exp10) v /= 10;  // truncating step by step is truncating once
  if (v > INT_MAX) return negative ? INT_MIN : INT_MAX;
  return negative ? static_cast<int>(-v) : static_cast<int>(v);
}

}  // namespace pictavo
