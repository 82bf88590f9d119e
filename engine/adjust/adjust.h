// Point operations on image bitmaps: every output pixel depends on the same input pixel, on a
// table built once per call, or on a statistic gathered over the bitmap first.
//
// Each routine changes the bitmap in place. Routines that take a rectangle (x2 and y2
// exclusive, clipped to the bitmap) work inside it; the others walk the whole bitmap. Progress
// goes to the handler once per row.
#pragma once

#include <cstdint>

#include "core/iebitmap.h"
#include "core/ietypes.h"

// A set of colour channels in one byte.
using TRGBChannels = std::uint8_t;
constexpr TRGBChannels iecRed = 1, iecGreen = 2, iecBlue = 4, iecAllChannels = 7;

// Black-body colours from 1000 K to 40000 K, one row a 100 K step, each row scaled so that its
// largest channel is 255.
constexpr int kBlackBodyRows = 391;
extern const TColorBGR BlackBodyTable[kBlackBodyRows];
// The row used for a temperature in kelvin (clamped to 1000..40000).
int BlackBodyRow(int kelvin);

// ---- with a rectangle ----
void IEConvertToGray(TIEBitmap& bmp, int x1, int y1, int x2, int y2, const TIEProgressRec& progress);
// Any kind; an ie8p bitmap has its palette inverted instead of its pixels.
void IENegative(TIEBitmap& bmp, int x1, int y1, int x2, int y2, const TIEProgressRec& progress);
void IERemoveRedEyes(TIEBitmap& bmp, int x1, int y1, int x2, int y2, const TIEProgressRec& progress);
void IEAdjustTemperature(TIEBitmap& bmp, int x1, int y1, int x2, int y2, int kelvin, const TIEProgressRec& progress);
// ie24RGB, ie8g and ie1g directly; other kinds through the bitmap's own area fill.
void IEFill(TIEBitmap& bmp, int x1, int y1, int x2, int y2, TColorBGR colour, const TIEProgressRec& progress);

// ---- whole bitmap (the rectangle is accepted for a common shape and ignored) ----
// ie24RGB and ieRGB48.
void IEGammaCorrect(TIEBitmap& bmp, int x1, int y1, int x2, int y2, double gamma, TRGBChannels channels,
                    const TIEProgressRec& progress);
// Whether the automatic white balance counts a pixel toward its white reference (bright,
// unsaturated, and not of a skin, foliage or sky hue).
bool IEWhiteReferencePixel(TColorBGR c);
void IEWhiteBalanceAutoWhite(TIEBitmap& bmp, int x1, int y1, int x2, int y2, const TIEProgressRec& progress);
// ie24RGB pixels, or the 256 palette entries of an ie8p bitmap.
void IEColorize(TIEBitmap& bmp, int x1, int y1, int x2, int y2, int hue, int saturation, double luminosity,
                const TIEProgressRec& progress);
void IEAdjustBrightnessContrastSaturation(TIEBitmap& bmp, int x1, int y1, int x2, int y2, int brightness,
                                          int contrast, int saturation, const TIEProgressRec& progress);
void IEContrast2(TIEBitmap& bmp, int x1, int y1, int x2, int y2, double amount, const TIEProgressRec& progress);
void IEContrast3(TIEBitmap& bmp, int x1, int y1, int x2, int y2, int amount, int midpoint, bool red, bool green,
                 bool blue, const TIEProgressRec& progress);
void IEAdjustSaturation(TIEBitmap& bmp, int x1, int y1, int x2, int y2, int amount, const TIEProgressRec& progress);
void IEAdjustTint(TIEBitmap& bmp, int x1, int y1, int x2, int y2, int amount, const TIEProgressRec& progress);
