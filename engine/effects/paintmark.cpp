#include "effects/effects.h"
#include "core/rowprogress.h"

void PaintMarkRoutine(TIEBitmap& bmp, int x1, int y1, int x2, int y2, int spacing, TColorBGR colour,
                      const TIEProgressRec& progress) {
  // Other pixel kinds and empty bitmaps are left unchanged.
  if (bmp.PixelFormat() != ie24RGB || bmp.IsEmpty()) return;
  const TIERect area = TIERect{x1, y1, x2, y2}.ClippedTo(bmp);
  if (area.IsEmpty()) return;
  TIERowProgress rows(progress, TIEProgressScale::PastLastRow(area.Height()));
  // Both counters run 0..spacing and wrap: a spacing of 0 or less paints every pixel.
  int rowCount = 0;
  WalkRows(area, rows, [&](int y) {
    // With spacing 2, rows y1, y1+3, y1+6 are painted, and columns x1, x1+3 and so on within them.
    if (rowCount == 0) {
      TColorBGR* px = bmp.Row<TColorBGR>(y);
      // Restarting per row makes every painted row begin at area.x1.
      int colCount = 0;
      for (int x = area.x1; x < area.x2; ++x) {
        if (colCount == 0) px[x] = colour;
        if (++colCount > spacing) colCount = 0;
      }
    }
    if (++rowCount > spacing) rowCount = 0;
  });
  bmp.SetFull(false);
}
