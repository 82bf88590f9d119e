// A picture reduced to the colours of its palette.
#include "quantize.h"
#include "core/rowprogress.h"

void ReduceColors(TIEBitmap& bitmap, int n, std::vector<TColorBGR>* palette, const TIEProgressRec& progress) {
  // Only a non-empty ie24RGB bitmap with n of at least 1 is changed; in every other case the
  // palette is left untouched as well.
  if (bitmap.PixelFormat() != ie24RGB || bitmap.IsEmpty() || n < 1) return;
  std::vector<TColorBGR> temp;
  // pal is the caller's vector when one is given, else a local one, so the quantizer always has a
  // palette to fill.
  std::vector<TColorBGR>& pal = palette ? *palette : temp;
  TIEQuantizer quantizer(bitmap, pal, n);
  const int w = bitmap.Width(), h = bitmap.Height();
  // With its own colours every pixel maps to itself; a grey ramp depends on red alone.
  const bool identity = quantizer.Kind() == TIEQuantizerKind::ExactPalette;
  TColorBGR ramp[256];
  const bool byRed = quantizer.Kind() == TIEQuantizerKind::GreyRamp;
  // For a grey ramp the index depends only on red, so the 256 possible results are looked up once;
  // a pixel with red 200 then becomes ramp[200] with no further quantizer call.
  if (byRed)
    for (int v = 0; v < 256; ++v) {
      const int i = quantizer.ColorIndex(TColorBGR{0, 0, std::uint8_t(v)});
      ramp[v] = pal[static_cast<std::size_t>(i)];
    }
  TIERowProgress report(progress, TIEProgressScale::BelowHundred(h));
  for (int y = 0; y < h; ++y) {
    TColorBGR* row = bitmap.Row<TColorBGR>(y);
    if (byRed) {
      for (int x = 0; x < w; ++x) row[x] = ramp[row[x].r];
    } else if (!identity) {
      for (int x = 0; x < w; ++x) {
        const int i = quantizer.ColorIndex(row[x]);
        // A pixel whose index the quantizer calls invalid keeps its colour.
        if (quantizer.IsValidIndex(i)) row[x] = pal[static_cast<std::size_t>(i)];
      }
    }
    report.RowsDone(y + 1);
  }
  // Skipped when every pixel mapped to itself, since nothing changed.
  if (!identity) bitmap.SetFull(false);
}
