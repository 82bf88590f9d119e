// Whether two bitmaps hold the same pixels: size, kind and every byte of every row (the row
// padding left out).
#pragma once

#include <cstring>

#include "core/iebitmap.h"

inline bool SameBytes(const TIEBitmap& a, const TIEBitmap& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height() || a.PixelFormat() != b.PixelFormat()) return false;
  const std::size_t n = (static_cast<std::size_t>(a.Width()) * a.BitsPerPixel() + 7) / 8;
  for (int y = 0; y < a.Height(); ++y)
    if (std::memcmp(a.RowAddress(y), b.RowAddress(y), n) != 0) return false;
  return true;
}
