// The 44 ways of combining one source pixel into one destination pixel, with the YCbCr
// conversions that luma blending uses and the cosine table of the cosine mix.
#pragma once

#include <cstdint>

#include "core/ietypes.h"

enum TPixelBlendOp : std::uint8_t {
  pboNormal = 0,
  pboAdd = 1,
  pboDifference = 2,
  pboDivide = 3,
  pboMultiply = 4,
  pboOr = 5,
  pboAnd = 6,
  pboXor = 7,
  pboLighten = 8,
  pboDarken = 9,
  pboAverage = 10,
  pboScreen = 11,
  pboNegation = 12,
  pboExclusion = 13,
  pboOverlay = 14,
  pboHardLight = 15,
  pboSoftLight = 16,
  pboSoftLightAlt = 17,
  pboColorDodge = 18,
  pboColorBurn = 19,
  pboReverseDodge = 20,
  pboReverseBurn = 21,
  pboSoftDodge = 22,
  pboSoftBurn = 23,
  pboReflect = 24,
  pboGlow = 25,
  pboFreeze = 26,
  pboHeat = 27,
  pboSumMinus256 = 28,
  pboCosineMix = 29,
  pboStamp = 30,
  pboRedOnly = 31,
  pboGreenOnly = 32,
  pboBlueOnly = 33,
  pboHue = 34,
  pboSaturation = 35,
  pboColor = 36,
  pboLuminosity = 37,
  pboGrayAnaglyph = 38,
  pboColorAnaglyph = 39,
  pboDuboisAnaglyph = 40,
  pboEvenRows = 41,
  pboOddRows = 42,
  pboLuma = 43,
};
constexpr int kPixelBlendOpCount = 44;

// Combines *source into *dest in place; row is the destination row (only the even/odd-row
// operations look at it, at its lowest bit). Values of 44 and above leave dest alone.
void BlendPixel(const TColorBGR* source, TColorBGR* dest, TPixelBlendOp op, int row);

// The row form: the operation is chosen once, then count pixels are combined. source and
// dest may be the same row.
using TBlendRowFunc = void (*)(const TColorBGR* source, TColorBGR* dest, int count, int row);
TBlendRowFunc BlendRowFunction(TPixelBlendOp op);
inline void BlendRow(const TColorBGR* source, TColorBGR* dest, int count, TPixelBlendOp op, int row) {
  BlendRowFunction(op)(source, dest, count, row);
}

// colour holds red in bits 16..23, green in 8..15, blue in 0..7. The JFIF coefficients,
// truncated; every result 0..255.
void RGBToYCbCr(int& Y, int& Cb, int& Cr, std::uint32_t colour);
void YCbCrToRGB(TColorBGR& pixel, int Y, int Cb, int Cr);

// Entry i = round(64 - 64 cos(i pi / 255)), built once before first use.
void BuildCosineTable(int (&table)[256]);
const int (&CosineTable())[256];
