#include "render/stretch.h"

#include <algorithm>

namespace {
// Nearest-pixel resize of a whole bitmap (and its alpha) until the filters arrive.
std::unique_ptr<TIEBitmap> Nearest(TIEBitmap& s, int x0, int y0, int w0, int h0, int w, int h, bool withAlpha) {
  if (w <= 0 || h <= 0 || w0 <= 0 || h0 <= 0) return nullptr;
  auto out = std::make_unique<TIEBitmap>(w, h, s.PixelFormat());
  if (out->IsEmpty()) return nullptr;
  if (s.PixelFormat() == ie8p)
    for (int i = 0; i < 256; ++i) out->SetPaletteEntry(i, s.PaletteEntry(i));
  const int bpp = s.BitsPerPixel();
  for (int y = 0; y < h; ++y) {
    const int sy = std::clamp(y0 + int(std::int64_t(y) * h0 / h), 0, s.Height() - 1);
    for (int x = 0; x < w; ++x) {
      const int sx = std::clamp(x0 + int(std::int64_t(x) * w0 / w), 0, s.Width() - 1);
      if (bpp == 1) out->SetBitPixel(x, y, s.BitPixel(sx, sy));
      else std::copy_n(s.PixelAddress(sy, sx), bpp / 8, out->PixelAddress(y, x));
    }
  }
  const TIEBitmap* a = s.AlphaChannelIfAny();
  if (withAlpha && a) {
    auto na = Nearest(const_cast<TIEBitmap&>(*a), x0, y0, w0, h0, w, h, false);
    na->SetFull(a->Full());
    out->AdoptAlphaBitmap(std::move(na));
  }
  out->SetRenderAdjust(s.RenderAdjust());
  return out;
}
}  // namespace

std::unique_ptr<TIEBitmap> StretchedArea(TIEBitmap& source, int xSrc, int ySrc, int dxSrc, int dySrc, int dxDst,
                                         int dyDst, TResampleFilter, bool withAlpha) {
  return Nearest(source, xSrc, ySrc, dxSrc, dySrc, dxDst, dyDst, withAlpha);
}

std::unique_ptr<TIEBitmap> ResampledCopy(TIEBitmap& source, int width, int height, TResampleFilter) {
  return Nearest(source, 0, 0, source.Width(), source.Height(), width, height, true);
}

void FilteredStretch(TIEBitmap& source, const TIEDestRows& dest, TIERenderTables* tables, const TIECompositeParams& p) {
  std::unique_ptr<TIEBitmap> temp =
      StretchedArea(source, p.xSrc, p.ySrc, p.dxSrc, p.dySrc, p.dxDst, p.dyDst, p.filter, p.useAlpha);
  if (!temp) return;
  TIECompositeParams q = p;
  q.filter = rfNone;
  q.xSrc = 0, q.ySrc = 0, q.dxSrc = p.dxDst, q.dySrc = p.dyDst;
  TIERenderTables fresh;
  if (tables) fresh.rows = tables->rows;
  CompositeInto(*temp, dest, &fresh, q, true);
}
