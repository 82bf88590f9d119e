// One-bit pictures to 24-bit colour: the engine operation over the core's expansion table.
#include <cstring>
#include <new>

#include "convert.h"
#include "core/rowprogress.h"
#include "proc/imageproc.h"

void ConvertTo24BitRows(const TIEBitmap& source, TIEBitmap& dest, const TIEProgressRec& progress) {
  if (&source == &dest || source.PixelFormat() != ie1g || source.IsEmpty()) return;
  const int w = source.Width(), h = source.Height();
  if (!dest.Allocate(w, h, ie24RGB)) return;
  TIERowProgress report(progress, TIEProgressScale::BelowHundred(h));
  for (int y = 0; y < h; ++y) {
    ExpandOneBitRow(source.RowAddress(y), dest.RowAddress(y), w);
    report.RowsDone(y + 1);
  }
  // Allocate dropped the destination's alpha channel; transparency survives the conversion.
  // An alpha channel that could not be copied whole is none: the caller sees it missing.
  if (const TIEBitmap* alpha = source.AlphaChannelIfAny()) {
    TIEBitmap* a = dest.AlphaBitmap();
    if (!a || !a->AssignFrom(*alpha)) dest.RemoveAlphaChannel();
  }
}

bool TImageProc::ConvertTo24Bit() {
  if (!image_ || image_->IsEmpty() || image_->PixelFormat() != ie1g) return false;
  return RunDirect({ie1g}, "ConvertTo24Bit", [](TIEBitmap& image, const TIEProgressRec& progress) {
    // The new pixels are had before the old ones go: without them the picture stays as it was.
    TIEBitmap expanded;
    ConvertTo24BitRows(image, expanded, progress);
    if (expanded.IsEmpty() || (image.HasAlpha() && !expanded.HasAlpha())) throw std::bad_alloc();
    image.TakePixelsFrom(expanded);
  });
}
