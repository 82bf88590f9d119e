// Exact arithmetic for the oracles of the engine's decimal formulas: rationals (GMP) built
// from the decimals as they are written, and a long-precision float for the steps that are
// not rational (square and cube roots, powers).
//
// The oracles screen every input with the formula in long double and decide exactly only
// where a truncation or rounding edge (or a comparison) lies within a small margin of the
// screened value: long double errs by far less than the margin, so everything outside it is
// decided correctly, and every exact tie falls inside it.
#pragma once

#include <gmpxx.h>

#include <cmath>
#include <cstdint>
#include <string>

using Q = mpq_class;

// The decimal as written: Dec("1.775") is 1775/1000, Dec("-0.59") is -59/100.
inline Q Dec(const std::string& s) {
  std::string digits;
  int scale = 0;
  bool point = false;
  for (char c : s) {
    if (c == '.') point = true;
    else {
      digits += c;
      if (point) ++scale;
    }
  }
  mpz_class den = 1;
  for (int i = 0; i < scale; ++i) den *= 10;
  Q q(mpz_class(digits, 10), den);
  q.canonicalize();
  return q;
}

// n / d in lowest terms (GMP's two-argument constructor leaves the fraction as given, and
// its arithmetic needs lowest terms).
inline Q Frac(long n, long d) {
  Q q(n, d);
  q.canonicalize();
  return q;
}

// A double as the exact binary value it holds.
inline Q Exactly(double d) {
  Q q;
  mpq_set_d(q.get_mpq_t(), d);
  return q;
}

inline long Floor(const Q& q) {
  mpz_class f;
  mpz_fdiv_q(f.get_mpz_t(), q.get_num_mpz_t(), q.get_den_mpz_t());
  return f.get_si();
}
inline long Trunc(const Q& q) {
  mpz_class f;
  mpz_tdiv_q(f.get_mpz_t(), q.get_num_mpz_t(), q.get_den_mpz_t());
  return f.get_si();
}
// Nearest integer, halves to even.
inline long RoundEven(const Q& q) {
  const Q h = q + Q(1, 2);
  long f = Floor(h);
  if (h == f && (f & 1) != 0) --f;
  return f;
}

// The square root of a rational when it is rational.
inline bool RationalSqrt(const Q& q, Q& root) {
  if (q < 0) return false;
  if (!mpz_perfect_square_p(q.get_num_mpz_t()) || !mpz_perfect_square_p(q.get_den_mpz_t())) return false;
  mpz_class n, d;
  mpz_sqrt(n.get_mpz_t(), q.get_num_mpz_t());
  mpz_sqrt(d.get_mpz_t(), q.get_den_mpz_t());
  root = Q(n, d);
  root.canonicalize();
  return true;
}

// 512-bit floats for irrational steps; such values are never ties, so rounding them
// needs only enough digits.
using F = mpf_class;
inline F Float(const Q& q) { return F(q, 512); }
inline long FloorF(const F& f) {
  F r(0, 512);
  mpf_floor(r.get_mpf_t(), f.get_mpf_t());
  return r.get_si();
}
inline long TruncF(const F& f) {
  F r(0, 512);
  mpf_trunc(r.get_mpf_t(), f.get_mpf_t());
  return r.get_si();
}
inline long RoundEvenF(const F& f) { return FloorF(F(f + 0.5, 512)); }
// Round for either kind, for code written once for both.
inline long RoundOf(const Q& q) { return RoundEven(q); }
inline long RoundOf(const F& f) { return RoundEvenF(f); }

// Whether v lies within margin of a multiple of step shifted by offset (an edge of Trunc
// for offset 0, of Round for offset 1/2).
inline bool NearEdge(long double v, long double offset = 0, long double margin = 1e-9L) {
  const long double u = v - offset;
  return std::fabs(u - std::rint(u)) < margin;
}

inline long ClampLong(long v, long lo, long hi) { return v < lo ? lo : v > hi ? hi : v; }

#if defined(__SANITIZE_ADDRESS__)
inline constexpr int kEveryColourStride = 7;  // the sanitizer build checks a sample
#else
inline constexpr int kEveryColourStride = 1;
#endif

// The n-th root of a positive 512-bit float, by Newton's method from the double's root.
inline F Root(const F& y, int n) {
  if (y <= 0) return F(0, 512);
  F r(std::pow(y.get_d(), 1.0 / n), 512);
  for (int i = 0; i < 12; ++i) {
    F p(1, 512);
    for (int k = 0; k < n - 1; ++k) p *= r;  // r^(n-1)
    r = F(r - (p * r - y) / (n * p), 512);
  }
  return r;
}
// y^(p/q) for positive y.
inline F Power(const F& y, int p, int q) {
  F x(1, 512);
  for (int k = 0; k < p; ++k) x *= y;
  return Root(x, q);
}

// The cube root of a rational when it is rational.
inline bool RationalCbrt(const Q& q, Q& root) {
  if (q < 0) return false;
  mpz_class n, d;
  if (!mpz_root(n.get_mpz_t(), q.get_num_mpz_t(), 3) || !mpz_root(d.get_mpz_t(), q.get_den_mpz_t(), 3)) return false;
  root = Q(n, d);
  root.canonicalize();
  return true;
}

// A value known exactly (a rational) or, once an irrational step has been taken, as a
// 512-bit float; arithmetic keeps it exact as long as both sides are.
struct Num {
  bool exact = true;
  Q q;
  F f{0, 512};
  Num() = default;
  Num(const Q& v) : q(v), f(v, 512) {}
  static Num Inexact(const F& v) {
    Num n;
    n.exact = false;
    n.f = F(v, 512);
    return n;
  }
};
inline Num operator+(const Num& a, const Num& b) { return a.exact && b.exact ? Num(Q(a.q + b.q)) : Num::Inexact(F(a.f + b.f, 512)); }
inline Num operator-(const Num& a, const Num& b) { return a.exact && b.exact ? Num(Q(a.q - b.q)) : Num::Inexact(F(a.f - b.f, 512)); }
inline Num operator*(const Num& a, const Num& b) { return a.exact && b.exact ? Num(Q(a.q * b.q)) : Num::Inexact(F(a.f * b.f, 512)); }
inline Num operator/(const Num& a, const Num& b) { return a.exact && b.exact ? Num(Q(a.q / b.q)) : Num::Inexact(F(a.f / b.f, 512)); }
// Comparisons are only asked of values that cannot be equal unless both are exact.
inline bool operator>(const Num& a, const Num& b) { return a.exact && b.exact ? a.q > b.q : a.f > b.f; }
inline bool operator<=(const Num& a, const Num& b) { return !(a > b); }
inline long TruncOf(const Num& v) { return v.exact ? Trunc(v.q) : TruncF(v.f); }
inline long RoundOf(const Num& v) { return v.exact ? RoundEven(v.q) : RoundEvenF(v.f); }
inline Num CbrtOf(const Num& v) {
  Q r;
  if (v.exact && RationalCbrt(v.q, r)) return Num(r);
  return Num::Inexact(Root(v.f, 3));
}
