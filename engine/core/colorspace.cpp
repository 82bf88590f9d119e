#include "colorspace.h"

#include <cmath>

TCMYK RGBToCMYKValue(TColorBGR c) {
  int k = IntMax(c.r, IntMax(c.g, c.b));
  if (k == 0) return TCMYK{255, 255, 255, 0};
  return TCMYK{std::uint8_t(c.r * 255 / k), std::uint8_t(c.g * 255 / k), std::uint8_t(c.b * 255 / k),
               std::uint8_t(k)};
}

TColorBGR CMYKToRGBPixel(TCMYK c) {
  return MakeRGB(std::uint8_t(c.k * c.c / 255), std::uint8_t(c.k * c.m / 255), std::uint8_t(c.k * c.y / 255));
}

namespace {
double LabF(double t) { return t > 0.008856 ? std::cbrt(t) : 7.787 * t + 16.0 / 116.0; }
// Truncation held to lo..hi, NaN to 0: what ClampInt(TruncToInt(v), lo, hi) gives, without
// the trip through long double on every pixel.
int TruncClamped(double v, int lo, int hi) {
  if (!(v == v)) return ClampInt(0, lo, hi);
  if (v <= lo) return lo;
  if (v >= hi) return hi;
  return static_cast<int>(v);
}
// A signed byte from a truncated value; out-of-range values saturate instead of wrapping.
std::int8_t SignedByte(double v) { return static_cast<std::int8_t>(TruncClamped(v, -128, 127)); }
}  // namespace

namespace cielab {

double Linearise(std::uint8_t byte) {
  const double c = byte / 255.0;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

TCIELab FromLinear(double R, double G, double B) {
  const double X = (0.412453 * R + 0.357580 * G + 0.180423 * B) / 0.950470;
  const double Y = 0.212671 * R + 0.715160 * G + 0.072169 * B;
  const double Z = (0.019334 * R + 0.119193 * G + 0.950227 * B) / 1.088883;
  const double L = Y > 0.008856 ? 116.0 * std::cbrt(Y) - 16.0 : 903.3 * Y;
  TCIELab out;
  out.l = static_cast<std::uint8_t>(TruncClamped(2.55 * L, 0, 255));
  out.a = SignedByte(500.0 * (LabF(X) - LabF(Y)));
  out.b = SignedByte(200.0 * (LabF(Y) - LabF(Z)));
  return out;
}

double Fy(std::uint8_t L) { return (L * 0.39215686275 + 16.0) / 116.0; }

double FInverse(double f) {
  const double f3 = f * f * f;
  return f3 > 0.008856 ? f3 : (f - 0.13793103448) / 7.787;
}

double XFromFx(double fx) { return FInverse(fx) * 0.95047; }
double ZFromFz(double fz) { return FInverse(fz) * 1.08883; }

void ToLinearRGB(double X, double Y, double Z, double& R, double& G, double& B) {
  R = 3.2406 * X - 1.5372 * Y - 0.4986 * Z;
  G = -0.9689 * X + 1.8758 * Y + 0.0415 * Z;
  B = 0.0557 * X - 0.2040 * Y + 1.0570 * Z;
}

double CompandCurve(double c) { return c > 0.0031308 ? 1.055 * std::pow(c, 1.0 / 2.4) - 0.055 : 12.92 * c; }

std::uint8_t Compand(double c) { return ClampByte(RoundToInt(CompandCurve(c) * 255.0)); }

}  // namespace cielab

TCIELab RGBToCIELab(TColorBGR c) {
  return cielab::FromLinear(cielab::Linearise(c.r), cielab::Linearise(c.g), cielab::Linearise(c.b));
}

TColorBGR CIELabToRGB(TCIELab lab) {
  const double fy = cielab::Fy(lab.l);
  const double X = cielab::XFromFx(lab.a / 500.0 + fy);
  const double Y = cielab::FInverse(fy);
  const double Z = cielab::ZFromFz(fy - lab.b / 200.0);
  double R, G, B;
  cielab::ToLinearRGB(X, Y, Z, R, G, B);
  return MakeRGB(cielab::Compand(R), cielab::Compand(G), cielab::Compand(B));
}
