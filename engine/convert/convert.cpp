#include <cstring>

#include "core/colorspace.h"
#include "core/iebitmap.h"

// Converts pixel by pixel through the colour of each source pixel. The conversion family
// replaces this with the exact rules of every pair.
void ConvertBetweenFormats(TIEBitmap& dest, TIEBitmap& source) {
  if (dest.Width() != source.Width() || dest.Height() != source.Height() || dest.IsEmpty()) return;
  const int w = dest.Width(), h = dest.Height();
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const TColorBGR c = source.PixelColor(x, y);
      switch (dest.PixelFormat()) {
        case ie24RGB: dest.Row<TColorBGR>(y)[x] = c; break;
        case ie8g: dest.RowAddress(y)[x] = static_cast<std::uint8_t>(GrayValue(c)); break;
        default: break;
      }
    }
  if (source.HasAlpha()) dest.AlphaBitmap()->AssignFrom(*source.AlphaChannelIfAny());
  else dest.RemoveAlphaChannel();
}
