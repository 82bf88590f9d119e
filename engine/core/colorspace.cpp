/*
 * Converts single pixels between RGB and the plain CMYK and CIELab forms. The Lab direction runs
 * sRGB byte to linear light (Linearise), then XYZ, then the Lab bytes in FromLinear. The way back
 * runs the Lab bytes to f values, then XYZ (FInverse, XFromFx, ZFromFz), then linear light, then
 * companded bytes.
 */
#include "colorspace.h"

#include <cmath>

TCMYK RGBToCMYKValue(TColorBGR c) {
  // k is the brightest channel and the channels are scaled so it becomes 255: r 100, g 50, b 0
  // gives 255, 127, 0 with k 100. Black has nothing to scale by and gets 255, 255, 255, 0.
  int k = IntMax(c.r, IntMax(c.g, c.b));
  if (k == 0) return TCMYK{255, 255, 255, 0};
  return TCMYK{std::uint8_t(c.r * 255 / k), std::uint8_t(c.g * 255 / k), std::uint8_t(c.b * 255 / k),
               std::uint8_t(k)};
}

TColorBGR CMYKToRGBPixel(TCMYK c) {
  // The inverse scaling, truncated: 255, 127, 0 with k 100 gives back 100, 49, 0.
  return MakeRGB(std::uint8_t(c.k * c.c / 255), std::uint8_t(c.k * c.m / 255), std::uint8_t(c.k * c.y / 255));
}

namespace {
double LabF(double t) { return t > cielab::kLabSwitch ? std::cbrt(t) : cielab::LabLine(t); }
// A signed byte from a truncated value; out-of-range values saturate instead of wrapping.
std::int8_t SignedByte(double v) { return static_cast<std::int8_t>(cielab::TruncClamped(v, -128, 127)); }
}  // namespace

namespace cielab {

// With c = byte / 255: c <= 0.04045 for the bytes up to 10; c / 12.92 = 100 byte / 329460 and
// (c + 0.055) / 1.055 = (1000 byte + 14025) / 269025, quotients of integers, so 255 gives 1.
double Linearise(std::uint8_t byte) {
  // The straight part of the sRGB curve covers the bytes up to 10; the power curve takes the rest.
  if (byte <= 10) return byte * 100.0 / 329460.0;
  return std::pow((byte * 1000.0 + 14025.0) / 269025.0, 2.4);
}

TCIELab FromLinear(double R, double G, double B) {
  double X, Y, Z;
  ToXYZ(R, G, B, X, Y, Z);
  // Lightness takes the cube root above kLabSwitch and the line below it, the same switch LabF
  // applies to the a and b terms.
  const double L = Y > kLabSwitch ? CurveLightness(std::cbrt(Y)) : LineLightness(Y);
  TCIELab out;
  out.l = static_cast<std::uint8_t>(TruncClamped(LByteValue(L), 0, 255));
  out.a = SignedByte(AByteValue(LabF(X), LabF(Y)));
  out.b = SignedByte(BByteValue(LabF(Y), LabF(Z)));
  return out;
}

double Fy(std::uint8_t L) { return (L * 0.39215686275 + 16.0) / 116.0; }

double FInverse(double f) {
  const double f3 = f * f * f;
  // The inverse of the Lab curve: the cube where it passes the switch, otherwise the straight line
  // undone.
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
  // The a and b bytes are undone as 500 and 200 times the f differences, taken around the f value
  // of L.
  const double X = cielab::XFromFx(lab.a / 500.0 + fy);
  const double Y = cielab::FInverse(fy);
  const double Z = cielab::ZFromFz(fy - lab.b / 200.0);
  double R, G, B;
  cielab::ToLinearRGB(X, Y, Z, R, G, B);
  return MakeRGB(cielab::Compand(R), cielab::Compand(G), cielab::Compand(B));
}
