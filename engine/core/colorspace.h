// The plain CMYK and CIELab formulas (no colour profiles) shared by fills, pixel reads and
// the conversions.
#pragma once

#include <cstdint>

#include "ietypes.h"

TCMYK RGBToCMYKValue(TColorBGR c);
TColorBGR CMYKToRGBPixel(TCMYK c);
TCIELab RGBToCIELab(TColorBGR c);
TColorBGR CIELabToRGB(TCIELab lab);

// The steps of the two CIELab formulas. The table-driven row conversions are built from these
// same steps, so a tabulated value is the very double the one-pixel formula computes.
namespace cielab {
double Linearise(std::uint8_t c);  // sRGB byte to linear light
// Linear light to XYZ relative to the white point (Y unscaled).
// The decimal weights as integers over their common power of ten, so that the weights of Y,
// which sum to exactly 1, give exactly 1 for white.
inline void ToXYZ(double R, double G, double B, double& X, double& Y, double& Z) {
  X = (412453.0 * R + 357580.0 * G + 180423.0 * B) / 950470.0;
  Y = (212671.0 * R + 715160.0 * G + 72169.0 * B) / 1000000.0;
  Z = (19334.0 * R + 119193.0 * G + 950227.0 * B) / 1088883.0;
}
// Below this the Lab curve is the straight line, above it the cube root.
inline constexpr double kLabSwitch = 0.008856;
inline double LabLine(double t) { return 7.787 * t + 16.0 / 116.0; }
inline double LineLightness(double Y) { return 903.3 * Y; }
inline double CurveLightness(double fy) { return 116.0 * fy - 16.0; }
// The stored bytes before truncation: 2.55 L, 500 (fX - fY), 200 (fY - fZ).
// 2.55 L as L * 255 / 100: L = 100 (white) gives 255 exactly.
inline double LByteValue(double L) { return L * 255.0 / 100.0; }
inline double AByteValue(double fx, double fy) { return 500.0 * (fx - fy); }
inline double BByteValue(double fy, double fz) { return 200.0 * (fy - fz); }
// Truncation held to lo..hi, NaN as 0: what ClampInt(TruncToInt(v), lo, hi) gives,
// without the trip through long double.
inline int TruncClamped(double v, int lo, int hi) {
  if (!(v == v)) return ClampInt(0, lo, hi);
  if (v <= lo) return lo;
  if (v >= hi) return hi;
  return static_cast<int>(v);
}
// The plain formula, with std::cbrt: the reference every faster form must match bit for bit.
TCIELab FromLinear(double R, double G, double B);
double Fy(std::uint8_t L);
double FInverse(double f);
double XFromFx(double fx);  // FInverse(fx) scaled by the white point
double ZFromFz(double fz);
// Linear light of the XYZ value, one channel each.
void ToLinearRGB(double X, double Y, double Z, double& R, double& G, double& B);
double CompandCurve(double c);   // linear light to sRGB, 0..1 for 0..1
std::uint8_t Compand(double c);  // CompandCurve as a byte, rounded and limited
}  // namespace cielab
