/*
 * Repeats the picture into a columns × rows grid: it grows the canvas, then copies the top-left W
 * × H cell into every other cell, alpha included when present.
 */
#include "effects/effects.h"

bool MakeTileRoutine(TIEBitmap& bmp, int columns, int rows) {
  if (bmp.IsEmpty() || columns < 1 || rows < 1) return false;
  const int W = bmp.Width(), H = bmp.Height();
  const std::int64_t newW = static_cast<std::int64_t>(columns) * W, newH = static_cast<std::int64_t>(rows) * H;
  // For example, 3 columns of width 1000 need 3000.
  if (newW > 2147483647 || newH > 2147483647) return false;
  if (!bmp.ResizeCanvas(static_cast<int>(newW), static_cast<int>(newH), 0, 255, 0, 0)) return false;
  TIEBitmap* alpha = bmp.AlphaChannelIfAny();
  for (int j = 0; j < rows; ++j)
    for (int i = 0; i < columns; ++i) {
      if (i == 0 && j == 0) continue;  // the picture itself
      // Cell (0,0) is never written, so each copy reads the original pixels.
      bmp.CopyArea(bmp, 0, 0, i * W, j * H, W, H);
      if (alpha) alpha->CopyArea(*alpha, 0, 0, i * W, j * H, W, H);
    }
  return true;
}
