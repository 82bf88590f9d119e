// Blurring, sharpening and local contrast: the separable Gaussian blur with its fixed-point
// kernel, the directional motion blur, the corner-block sharpening, the unsharp mask, the
// edge-aware automatic sharpening and the Wallis local contrast filter.
#pragma once

#include <cstdint>

#include "core/iebitmap.h"
#include "core/ietypes.h"

// Weights for offsets -100..100 (index offset + 100): w(i) = exp(-(i / radius)² / 2), and
// the same with 16 fractional bits, iw(i) = Round(w(i) × 65536 / Σw). The half-width is the
// widest offset with a non-zero integer weight on either side, at least 1.
struct TGaussianKernel {
  std::int8_t halfWidth = 1;
  double weights[201] = {};
  std::int32_t iweights[201] = {};
  std::int32_t Weight(int offset) const { return iweights[offset + 100]; }
};

void MakeGaussianKernel(TGaussianKernel& kernel, double radius);
// One line of count samples convolved with the integer weights; samples beyond an end repeat
// the end sample. Source and destination must not overlap.
void BlurLine24(const TGaussianKernel& kernel, const TColorBGR* source, TColorBGR* dest, int count);
void BlurLine8(const TGaussianKernel& kernel, const std::uint8_t* source, std::uint8_t* dest, int count);

// A whole ie24RGB or ie8g bitmap in place; other kinds and a radius of 0 or less are left
// alone. Progress: the rows of the horizontal pass, then the columns of the vertical one.
void GaussianBlur(TIEBitmap& bmp, double radius, const TIEProgressRec& progress);
// A blurred copy: dest is allocated at the source's size and kind (ie24RGB or ie8g) and gets
// the pixels GaussianBlur would leave in a copy of source (a plain copy for a radius of 0 or
// less), with the same progress; false for other kinds, an empty source or no memory.
bool GaussianBlurCopy(const TIEBitmap& source, TIEBitmap& dest, double radius, const TIEProgressRec& progress);
// The rectangle x1..x2, y1..y2 (inclusive, clamped to the bitmap) of an ie8g bitmap, its
// edges repeating at the rectangle's edges; no progress.
void GaussianBlurRect8(TIEBitmap& bmp, int x1, int y1, int x2, int y2, double radius);

// ie8g and ie24RGB: each pixel becomes the weighted mean of the samples along a line at
// angle degrees (0 along the row to the right, 90 down the column); the alpha channel is
// blurred alike. Sigma below 1 does nothing.
void MotionBlurBitmap(TIEBitmap& bmp, double angle, int radius, int sigma, const TIEProgressRec& progress);

// The mean colour of the four corner blocks of the square of half-side r around (x, y),
// clamped to the bitmap (the pixel's own row and column left out); false when no pixel of the
// square lies in a corner block, which leaves the mean at 0.
bool QuadrantMean(const TIEBitmap& bmp, int x, int y, int r, TColorBGR& mean);

// ie24RGB pixel routines over the rectangle x1..x2-1, y1..y2-1.
void SharpenRect(TIEBitmap& bmp, int x1, int y1, int x2, int y2, int amount, int window, const TIEProgressRec& progress);
void UnsharpMaskRect(TIEBitmap& bmp, int x1, int y1, int x2, int y2, double radius, double amount, double threshold,
                     const TIEProgressRec& progress);
// One channel value c of the unsharp mask against its blurred value: c + (c − blurred) ×
// amount rounded and clamped when twice the difference reaches threshold × 255, else c.
std::uint8_t UnsharpChannel(int c, int blurred, double amount, double threshold);
// Whole-bitmap ie24RGB routines.
void AutoSharpBitmap(TIEBitmap& bmp, int intensity, double rate, const TIEProgressRec& progress);
void WallisFilterBitmap(TIEBitmap& bmp, int windowWidth, int windowHeight, int mean, int deviation, int gain,
                        int meanWeight, int deviationLimit, bool binarize, const TIEProgressRec& progress);
