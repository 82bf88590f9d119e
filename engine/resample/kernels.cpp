// The eight kernel functions and their table. Polynomials are evaluated in long double and
// rounded once on return, so that values exact in decimal (0.75, 2/3 at 0, 1/6 at 1, 8/9 at 0)
// come out as the nearest double of the exact value.
#include <cmath>

#include "resample.h"

namespace {
constexpr long double kTwoThirds = 2.0L / 3.0L;
constexpr long double kOneSixth = 1.0L / 6.0L;
constexpr long double kSixteenThirds = 16.0L / 3.0L;
constexpr long double kSevenThirds = 7.0L / 3.0L;
constexpr long double kThirtyTwoThirds = 32.0L / 3.0L;
constexpr double kPi = 3.14159265358979323846;
}  // namespace

double TriangleFilter(double x) {
  const long double a = std::fabs(x);
  return a < 1 ? static_cast<double>(1 - a) : 0.0;
}

double HermiteFilter(double x) {
  const long double a = std::fabs(x);
  return a < 1 ? static_cast<double>((2 * a - 3) * a * a + 1) : 0.0;
}

double BellFilter(double x) {
  const long double a = std::fabs(x);
  if (a < 0.5L) return static_cast<double>(0.75L - a * a);
  if (a < 1.5L) {
    const long double t = a - 1.5L;
    return static_cast<double>(0.5L * t * t);
  }
  return 0.0;
}

double BSplineFilter(double x) {
  const long double a = std::fabs(x);
  if (a < 1) return static_cast<double>(0.5L * a * a * a - a * a + kTwoThirds);
  if (a < 2) {
    const long double t = 2 - a;
    return static_cast<double>(t * t * t * kOneSixth);
  }
  return 0.0;
}

// sin(pi x) / (pi x) with pi x rounded to a double first; at whole non-zero x the sine of the
// rounded product is a rounding residue, not the exact 0 that the function has there.
double Sinc(double x) {
  if (x == 0) return 1.0;
  if (x == std::trunc(x)) return 0.0;
  const double px = kPi * x;
  return std::sin(px) / px;
}

double Lanczos3Filter(double x) {
  const double a = std::fabs(x);
  return a < 3 ? Sinc(a) * Sinc(a / 3) : 0.0;
}

double MitchellFilter(double x) {
  const long double a = std::fabs(x);
  if (a < 1) return static_cast<double>((7 * a * a * a - 12 * a * a + kSixteenThirds) / 6);
  if (a < 2) return static_cast<double>((-kSevenThirds * a * a * a + 12 * a * a - 20 * a + kThirtyTwoThirds) / 6);
  return 0.0;
}

double BoxFilter(double x) { return (x > -0.5 && x <= 0.5) ? 1.0 : 0.0; }

double LinearFilter(double x) {
  if (x >= -1 && x < 0) return 1 + x;
  if (x >= 0 && x < 1) return 1 - x;
  return 0.0;
}

const TIEResampleKernel ResampleKernelTable[8] = {
    {TriangleFilter, 1.0}, {HermiteFilter, 1.0}, {BellFilter, 1.5}, {BSplineFilter, 2.0},
    {Lanczos3Filter, 3.0}, {MitchellFilter, 2.0}, {BoxFilter, 1.0}, {LinearFilter, 1.0},
};
