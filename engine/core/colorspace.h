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
