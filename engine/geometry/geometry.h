// Changes of shape without resampling: flip and mirror, crop, the scan of a uniform border,
// and clearing through the selection mask. Rectangles here are inclusive (x2, y2 are the last
// column and row).
#pragma once

#include <cstdint>

#include "core/iebitmap.h"
#include "core/ierect.h"
#include "core/ietypes.h"

class TIEMask;

// 0 horizontal (mirror: left and right change places), 1 vertical (upside down).
using TFlipDirection = std::uint8_t;
constexpr TFlipDirection fdHorizontal = 0, fdVertical = 1;

// Flips the bitmap and its alpha channel in place; any other direction does nothing.
void FlipBitmap(TIEBitmap& bitmap, TFlipDirection direction);

// out receives the rectangle of bitmap (palette and alpha channel included); false, with out
// empty, when memory cannot be had or nothing of the rectangle lies inside the bitmap.
bool CropCopy(const TIEBitmap& bitmap, const TIERect& rect, TIEBitmap& out);

// The rectangle around every pixel that differs from background by more than tolerance in
// some channel; false (and the whole picture) when no pixel does.
bool FindContentRect(const TIEBitmap& bitmap, int tolerance, TColorBGR background, TIERect& rect);

// block receives a bitmap of the mask's bounding-box size in bitmap's kind (and palette),
// filled with the colour; false when memory cannot be had or nothing is selected.
bool MakeMaskBoxBlock(const TIEBitmap& bitmap, const TIEMask& mask, TColor colour, TIEBitmap& block);

// Selected pixels take the colour; with a soft selection they move toward it by the mask
// value. False when memory for the colour block cannot be had.
bool ClearThroughMask(TIEBitmap& bitmap, const TIEMask& mask, TColor colour);
