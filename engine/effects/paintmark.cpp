#include "effects/effects.h"
#include "filter/rowprogress.h"

void PaintMarkRoutine(TIEBitmap& bmp, int x1, int y1, int x2, int y2, int spacing, TColorBGR colour,
                      const TIEProgressRec& progress) {
  if (bmp.PixelFormat() != ie24RGB || bmp.IsEmpty()) return;
  if (!ie_filter::ClipArea(bmp.Width(), bmp.Height(), x1, y1, x2, y2)) return;
  ie_filter::TRowProgress rows(progress, ie_filter::ProgressStep((y2 - y1) + 0.5L), false);
  // Both counters run 0..spacing and wrap: a spacing of 0 or less paints every pixel.
  int rowCount = 0;
  for (int y = y1; y <= y2; ++y) {
    if (rowCount == 0) {
      TColorBGR* px = bmp.Row<TColorBGR>(y);
      int colCount = 0;
      for (int x = x1; x <= x2; ++x) {
        if (colCount == 0) px[x] = colour;
        if (++colCount > spacing) colCount = 0;
      }
    }
    if (++rowCount > spacing) rowCount = 0;
    rows.Rows(y - y1 + 1);
  }
  bmp.SetFull(false);
}
