// Reading one row of any pixel kind as colour triples, the way the bitmap's PixelColor reads
// single pixels.
#pragma once

#include <vector>

#include "core/iebitmap.h"

void ReadRowColors(const TIEBitmap& bitmap, int y, TColorBGR* out);

// The colours of row y: the row itself for ie24RGB, else decoded into line (Width entries).
inline const TColorBGR* RowColors(const TIEBitmap& bitmap, int y, std::vector<TColorBGR>& line) {
  if (bitmap.PixelFormat() == ie24RGB) return bitmap.Row<TColorBGR>(y);
  line.resize(static_cast<std::size_t>(bitmap.Width()));
  ReadRowColors(bitmap, y, line.data());
  return line.data();
}

// The grey of a triple with the settings' percent weights, with the weights read once.
struct TGreyWeights {
  int r, g, b;
  TGreyWeights();
  int operator()(TColorBGR c) const { return (c.r * r + c.g * g + c.b * b) / 100; }
};
