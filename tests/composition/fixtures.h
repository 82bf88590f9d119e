// Small bitmaps for the composition tests.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "core/iebitmap.h"
#include "engine/adjust/fixtures.h"

// A width x height ie24RGB bitmap filled with one colour.
inline std::unique_ptr<TIEBitmap> Solid24(int width, int height, TColorBGR c) {
  auto b = std::make_unique<TIEBitmap>(width, height, ie24RGB);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) b->SetRGBPixel(x, y, c);
  return b;
}

// A width x height ie24RGB bitmap whose pixel (x, y) is f(x, y).
inline std::unique_ptr<TIEBitmap> Painted24(int width, int height, const std::function<TColorBGR(int, int)>& f) {
  auto b = std::make_unique<TIEBitmap>(width, height, ie24RGB);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) b->SetRGBPixel(x, y, f(x, y));
  return b;
}

// Gives bitmap an alpha channel holding f(x, y), its Full mark clear.
inline void PaintAlpha(TIEBitmap& b, const std::function<int(int, int)>& f) {
  TIEBitmap* a = b.AlphaBitmap();
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) a->RowAddress(y)[x] = static_cast<std::uint8_t>(f(x, y));
  a->SetFull(false);
}

// A colour that names its column and row, so a wrong source pixel shows.
inline TColorBGR Coord(int x, int y) { return RGB(x & 255, y & 255, (x * 7 + y * 13) & 255); }
