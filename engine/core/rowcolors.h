// The colours of one row of any pixel kind, without a copy for ie24RGB.
#pragma once

#include <vector>

#include "greyweights.h"
#include "iebitmap.h"
#include "pixelkinds.h"

// The colours of row y: the row itself for ie24RGB, else decoded into line (Width entries).
inline const TColorBGR* RowColors(const TIEBitmap& bitmap, int y, std::vector<TColorBGR>& line) {
  if (bitmap.PixelFormat() == ie24RGB) return bitmap.Row<TColorBGR>(y);
  line.resize(static_cast<std::size_t>(bitmap.Width()));
  ReadRowBGR(bitmap, y, line.data());
  return line.data();
}
