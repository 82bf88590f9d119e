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
double Linearise(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }
double LabF(double t) { return t > 0.008856 ? std::cbrt(t) : 7.787 * t + 16.0 / 116.0; }
// A signed byte from a truncated value; out-of-range values saturate instead of wrapping.
std::int8_t SignedByte(double v) { return static_cast<std::int8_t>(ClampInt(TruncToInt(v), -128, 127)); }
}  // namespace

TCIELab RGBToCIELab(TColorBGR c) {
  const double R = Linearise(c.r / 255.0), G = Linearise(c.g / 255.0), B = Linearise(c.b / 255.0);
  const double X = (0.412453 * R + 0.357580 * G + 0.180423 * B) / 0.950470;
  const double Y = 0.212671 * R + 0.715160 * G + 0.072169 * B;
  const double Z = (0.019334 * R + 0.119193 * G + 0.950227 * B) / 1.088883;
  const double L = Y > 0.008856 ? 116.0 * std::cbrt(Y) - 16.0 : 903.3 * Y;
  TCIELab out;
  out.l = ClampByte(TruncToInt(2.55 * L));
  out.a = SignedByte(500.0 * (LabF(X) - LabF(Y)));
  out.b = SignedByte(200.0 * (LabF(Y) - LabF(Z)));
  return out;
}

namespace {
double LabInv(double f) {
  double f3 = f * f * f;
  return f3 > 0.008856 ? f3 : (f - 0.13793103448) / 7.787;
}
std::uint8_t Companded(double c) {
  c = c > 0.0031308 ? 1.055 * std::pow(c, 1.0 / 2.4) - 0.055 : 12.92 * c;
  return ClampByte(RoundToInt(c * 255.0));
}
}  // namespace

TColorBGR CIELabToRGB(TCIELab lab) {
  const double fy = (lab.l * 0.39215686275 + 16.0) / 116.0;
  const double fx = lab.a / 500.0 + fy;
  const double fz = fy - lab.b / 200.0;
  const double X = LabInv(fx) * 0.95047, Y = LabInv(fy), Z = LabInv(fz) * 1.08883;
  const double R = 3.2406 * X - 1.5372 * Y - 0.4986 * Z;
  const double G = -0.9689 * X + 1.8758 * Y + 0.0415 * Z;
  const double B = 0.0557 * X - 0.2040 * Y + 1.0570 * Z;
  return MakeRGB(Companded(R), Companded(G), Companded(B));
}
