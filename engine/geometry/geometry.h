// Changes of shape without resampling: flip and mirror, crop, the scan of a uniform border,
// and clearing through the selection mask. Rectangles here are inclusive (x2, y2 are the last
// column and row).
#pragma once

#include <cstdint>

#include "core/iebitmap.h"
#include "core/ietypes.h"

class TIEMask;

// 0 horizontal (mirror: left and right change places), 1 vertical (upside down).
using TFlipDirection = std::uint8_t;
constexpr TFlipDirection fdHorizontal = 0, fdVertical = 1;

// Flips the bitmap and its alpha channel in place; any other direction does nothing.
void FlipBitmap(TIEBitmap& bitmap, TFlipDirection direction);

// Clamps (x1, y1, x2, y2) to the bitmap; false when nothing of it is left.
bool ClampRectToBitmap(const TIEBitmap& bitmap, int& x1, int& y1, int& x2, int& y2);

// out receives the rectangle of bitmap (palette and alpha channel included); false, with out
// empty, when memory cannot be had. The rectangle must lie inside the bitmap.
bool CropCopy(const TIEBitmap& bitmap, int x1, int y1, int x2, int y2, TIEBitmap& out);

// The rectangle around every pixel that differs from background by more than tolerance in
// some channel; false (and the whole picture) when no pixel does.
// Inclusive corners, as the picture's content is named; the engine's half-open rectangle
// is TIERect (core/ierect.h).
struct TIEContentBox {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
  constexpr bool operator==(const TIEContentBox&) const = default;
};
bool FindContentRect(const TIEBitmap& bitmap, int tolerance, TColorBGR background, TIEContentBox& rect);

// block receives a bitmap of the mask's bounding-box size in bitmap's kind (and palette),
// filled with the colour; false when memory cannot be had or nothing is selected.
bool MakeMaskBoxBlock(const TIEBitmap& bitmap, const TIEMask& mask, TColor colour, TIEBitmap& block);

// Selected pixels take the colour; with a soft selection they move toward it by the mask
// value. False when memory for the colour block cannot be had.
bool ClearThroughMask(TIEBitmap& bitmap, const TIEMask& mask, TColor colour);
