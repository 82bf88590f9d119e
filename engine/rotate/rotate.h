// Rotation by any angle: the dispatcher, the three-shear rotation after whole quarter turns,
// and the rotations that map every destination pixel back into the source (sampled, nearest,
// and the exact quarter and half turns). Angles are in degrees; a positive angle turns the
// picture counter-clockwise on screen (row 0 at the top).
//
// Every routine either finishes or leaves its bitmaps as they were: the result is built aside
// and only then moved in, and false says that memory could not be had (or the arguments name
// nothing to do, as with an unknown sampling quality).
#pragma once

#include <cstdint>

#include "core/iebitmap.h"
#include "core/ietypes.h"

// 0 nearest pixel, 1 linear antialias along each shear, 2 bilinear, 3 bicubic.
using TRotateQuality = std::uint8_t;
constexpr TRotateQuality rqNone = 0, rqFast = 1, rqBilinear = 2, rqBicubic = 3;

// The whole rotation of a picture and its alpha channel, which is rotated by the same method
// and gets 0 (transparent) where the rotated picture does not reach. background is a platform
// colour.
bool RotateBitmap(TIEBitmap& bitmap, TRotateQuality quality, TColor background, double angle,
                  const TIEProgressRec& progress);

// Three shears after whole quarter turns, on ie24RGB pictures (with antialias the shears mix
// neighbouring pixels). Other kinds are handed to RotateNearest1 with the background bit set
// when all three background channels are non-zero.
bool ShearRotate24(TIEBitmap& bitmap, bool antialias, double angle, TColorBGR background,
                   const TIEProgressRec& progress);
// The same on ie8g and ie8p bitmaps with a background level; other kinds: nothing (false).
bool ShearRotate8(TIEBitmap& bitmap, bool antialias, std::uint8_t background, double angle,
                  const TIEProgressRec& progress);

// Quarter turns into dest, allocated at the source's height × width: clockwise puts the
// source's top-left pixel top-right, counter-clockwise bottom-left.
bool QuarterTurnCW24(const TIEBitmap& source, TIEBitmap& dest);
bool QuarterTurnCCW24(const TIEBitmap& source, TIEBitmap& dest);
bool QuarterTurnCW8(const TIEBitmap& source, TIEBitmap& dest);
bool QuarterTurnCCW8(const TIEBitmap& source, TIEBitmap& dest);

// Sampled rotation into dest (ie24RGB): quality 2 bilinear, 3 bicubic; any other quality
// does nothing. The size is measured on width - 1 and height - 1.
bool RotateAntialias24(const TIEBitmap& source, TIEBitmap& dest, TColor background, double angle,
                       TRotateQuality quality, const TIEProgressRec& progress);
// The same for an 8-bit source (dest in the source's kind); outside the source the samplers
// read the background level, so a rotated alpha channel fades to it at its border.
bool RotateAntialias8(const TIEBitmap& source, TIEBitmap& dest, std::uint8_t background, double angle,
                      TRotateQuality quality);
// Nearest-pixel rotation of any kind into dest; whole multiples of 90 degrees are exact
// turns. The background, a platform colour, is first written in the picture's kind (grey
// level, nearest palette entry, float, ...); one-bit pictures get black corners.
bool RotateNoAntialias(const TIEBitmap& source, TIEBitmap& dest, TColor background, double angle,
                       const TIEProgressRec& progress);

// In-place nearest rotations of ie1g (background bit) and of ie8g / ie8p (background level)
// bitmaps, with sine and cosine cut to four decimals; whole multiples of 90 degrees are exact
// turns.
bool RotateNearest1(TIEBitmap& bitmap, bool backgroundBit, double angle, const TIEProgressRec& progress);
bool RotateNearest8(TIEBitmap& bitmap, std::uint8_t background, double angle);

// The sizes each route gives a W × H picture, for callers that lay out before rotating.
struct TRotatedSize {
  int width = 0, height = 0;
};
TRotatedSize ShearRotatedSize(int width, int height, double angle);
TRotatedSize AntialiasRotatedSize(int width, int height, double angle);
TRotatedSize NoAntialiasRotatedSize(int width, int height, double angle);
TRotatedSize NearestRotatedSize(int width, int height, double angle);
