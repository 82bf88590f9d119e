/*
 * Line doubling for interlaced frames, plus a measure of how strongly neighbouring lines differ,
 * used to decide whether interlacing is present.
 */
#include <cstdlib>
#include <cstring>

#include "core/greyweights.h"
#include "filter/filters.h"

void DeinterlaceLines(TIEBitmap& bmp) {
  if (bmp.IsEmpty()) return;
  const std::size_t bytes = static_cast<std::size_t>(bmp.RowLength());
  // Row 0 is never overwritten; which field survives follows the parity of the height.
  for (int y = bmp.Height() - 1; y > 1; y -= 2) std::memmove(bmp.RowAddress(y - 1), bmp.RowAddress(y), bytes);
}

double InterlaceMeasure(const TIEBitmap& bmp) {
  if (bmp.IsEmpty() || bmp.PixelFormat() != ie24RGB) return 0;
  const int w = bmp.Width(), h = bmp.Height();
  const TIEGreyWeights grey;
  std::int64_t sum = 0;
  // The loop stops before h−2, so the last pair is never compared. For h=4 only rows 0 and 1 are
  // compared; for h=5, pairs (0,1) and (2,3).
  for (int y = 0; y < h - 2; y += 2) {
    const TColorBGR* a = bmp.Row<TColorBGR>(y);
    const TColorBGR* b = bmp.Row<TColorBGR>(y + 1);
    for (int x = 0; x < w; ++x) {
      const int ga = grey(a[x]);
      const int gb = grey(b[x]);
      sum += std::abs(ga - gb);
    }
  }
  // The divisor is w × h, not the number of pixels compared.
  return static_cast<double>(static_cast<long double>(sum) / (static_cast<std::int64_t>(w) * h));
}
