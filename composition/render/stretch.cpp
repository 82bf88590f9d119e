/*
 * Draws a source area through a resample filter by first building a new bitmap of the destination
 * size and then compositing that bitmap 1:1. StretchedArea either resamples the whole source where
 * it is or resamples a copy of the area cut out by AreaCopy. It also brings along the matching
 * area of the alpha channel when asked. Allocation failures inside resampling surface as
 * std::bad_alloc and are turned into nullptr, which FilteredStretch reports as false.
 * ResampledCopy is a separate whole-bitmap resize that shares only the resampling routines.
 */
#include "render/stretch.h"

#include <algorithm>
#include <cstdint>
#include <new>

#include "resample/resample.h"
#include "text/textmath.h"

std::unique_ptr<TIEBitmap> AreaCopy(const TIEBitmap& source, int x, int y, int w, int h, bool withAlpha,
                                    TIEPixelKind kind) {
  // ieNoFormat stands for the source's own kind, so a caller can ask for a plain copy without
  // naming it.
  if (kind == ieNoFormat) kind = source.PixelFormat();
  // The last column and row, held in the int range for a rectangle reaching past it.
  const int x2 = textmath::Sat(std::int64_t(x) + w - 1), y2 = textmath::Sat(std::int64_t(y) + h - 1);
  // CreateFromArea takes inclusive corners, hence x2 and y2 are computed as the last column and
  // row rather than as x + w.
  auto area = TIEBitmap::CreateFromArea(source, x, y, x2, y2, kind);
  if (!area || area->IsEmpty()) return nullptr;
  const TIEBitmap* a = source.AlphaChannelIfAny();
  // The alpha channel is cut with the same source coordinates, so it is copied only when it covers
  // exactly the source's size.
  if (withAlpha && a && a->Width() == source.Width() && a->Height() == source.Height()) {
    auto aa = TIEBitmap::CreateFromArea(*a, x, y, x2, y2, ie8g);
    // A failed alpha copy fails the whole copy, so a caller never gets the colour area without the
    // alpha it asked for.
    if (!aa || aa->IsEmpty()) return nullptr;
    aa->SetFull(a->Full());
    area->AdoptAlphaBitmap(std::move(aa));
  }
  // The render adjustments and grey range go with the copy so that it draws like the area it came
  // from.
  area->SetRenderAdjust(source.RenderAdjust());
  area->SetGreyRange(source.GreyRangeLow(), source.GreyRangeHigh());
  return area;
}

namespace {

std::unique_ptr<TIEBitmap> StretchedAreaOrThrow(TIEBitmap& source, int xSrc, int ySrc, int dxSrc, int dySrc, int dxDst,
                                                int dyDst, TResampleFilter filter, bool withAlpha) {
  // Any non-positive side on either rectangle yields nullptr; there is nothing to scale.
  if (dxDst <= 0 || dyDst <= 0 || dxSrc <= 0 || dySrc <= 0) return nullptr;
  const TIEBitmap* alpha = source.AlphaChannelIfAny();
  const bool alphaUsed = withAlpha && alpha;
  const bool project = filter == rfProjectBW || filter == rfProjectWB;
  auto out = std::make_unique<TIEBitmap>();
  // This path is taken only for a 1-bit source made narrower or kept the same width, without alpha
  // and without a projection filter; its output is always 24-bit.
  if (source.PixelFormat() == ie1g && dxDst <= dxSrc && !alphaUsed && !project) {
    // A one-bit picture made smaller goes to grey levels by area.
    if (!out->Allocate(dxDst, dyDst, ie24RGB)) return nullptr;
    Resample1BitToGray(source, xSrc, ySrc, xSrc + dxSrc - 1, ySrc + dySrc - 1, *out);
    out->SetRenderAdjust(source.RenderAdjust());
    return out;
  }
  // The whole source is resampled where it is; a part of it is copied out first.
  const bool whole = xSrc == 0 && ySrc == 0 && dxSrc == source.Width() && dySrc == source.Height();
  std::unique_ptr<TIEBitmap> copy;
  if (!whole) {
    copy = AreaCopy(source, xSrc, ySrc, dxSrc, dySrc, alphaUsed, ieNoFormat);
    if (!copy) return nullptr;
  }
  const TIEBitmap* area = whole ? &source : copy.get();
  // A 1-bit source stays 1-bit only under the two projection filters and goes to 24-bit otherwise;
  // every other kind is kept.
  const TIEPixelKind kind = source.PixelFormat() == ie1g ? (project ? ie1g : ie24RGB) : source.PixelFormat();
  if (!out->Allocate(dxDst, dyDst, kind)) return nullptr;
  if (kind == ie8p) std::copy_n(area->PaletteData(), 256, out->PaletteData());
  if (source.PixelFormat() == ie1g) Resample1BitEx(*area, *out, filter);
  else ResampleEx(*area, *out, nullptr, filter);
  // The alpha is read from area, which is the cut copy when only part of the source is drawn, so
  // it lines up with the colour pixels being resampled.
  const TIEBitmap* aa = alphaUsed ? area->AlphaChannelIfAny() : nullptr;
  if (aa && aa->Width() == area->Width() && aa->Height() == area->Height()) {
    auto oa = std::make_unique<TIEBitmap>(dxDst, dyDst, ie8g);
    // An empty result here means the alpha bitmap could not be allocated, and the stretch fails as
    // a whole.
    if (oa->IsEmpty()) return nullptr;
    ResampleGray8(*aa, *oa, filter);
    oa->SetFull(aa->Full());
    out->AdoptAlphaBitmap(std::move(oa));
  }
  out->SetRenderAdjust(source.RenderAdjust());
  out->SetGreyRange(source.GreyRangeLow(), source.GreyRangeHigh());
  return out;
}

}  // namespace

// The engine's resampling routines throw when their working memory cannot be had; a stretch
// that fails so is a failed stretch like any other, and its callers hear it as nullptr.
std::unique_ptr<TIEBitmap> StretchedArea(TIEBitmap& source, int xSrc, int ySrc, int dxSrc, int dySrc, int dxDst,
                                         int dyDst, TResampleFilter filter, bool withAlpha) {
  try {
    return StretchedAreaOrThrow(source, xSrc, ySrc, dxSrc, dySrc, dxDst, dyDst, filter, withAlpha);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

std::unique_ptr<TIEBitmap> ResampledCopy(TIEBitmap& source, int width, int height, TResampleFilter filter) {
  // Returns nullptr for a non-positive target size or an empty source; an empty out after
  // construction means allocation failed.
  if (width <= 0 || height <= 0 || source.IsEmpty()) return nullptr;
  auto out = std::make_unique<TIEBitmap>(width, height, source.PixelFormat());
  if (out->IsEmpty()) return nullptr;
  // An ie8p copy gets the source's 256-entry palette before resampling fills it.
  if (source.PixelFormat() == ie8p) std::copy_n(source.PaletteData(), 256, out->PaletteData());
  ResampleBitmap(source, *out, filter);
  return out;
}

bool FilteredStretch(TIEBitmap& source, const TIEDestRows& dest, TIERenderTables* tables, const TIECompositeParams& p) {
  std::unique_ptr<TIEBitmap> temp =
      StretchedArea(source, p.xSrc, p.ySrc, p.dxSrc, p.dySrc, p.dxDst, p.dyDst, p.filter, p.useAlpha);
  // Without the stretched area nothing is drawn, so a false result always means nothing changed.
  if (!temp) return false;
  // The second draw takes all of temp at the origin, at the destination size and with the filter
  // off, so it is a plain 1:1 draw onto the same destination rectangle.
  TIECompositeParams q = p;
  q.filter = rfNone;
  q.xSrc = 0, q.ySrc = 0, q.dxSrc = p.dxDst, q.dySrc = p.dyDst;
  // Row addresses depend only on the destination and can be reused; the caller's column and row
  // maps belong to the original source mapping and would misplace temp's pixels, so they start
  // empty and are freed here.
  TIERenderTables fresh;  // the same row table, new column and row tables
  if (tables) fresh.rows = tables->rows;
  return CompositeInto(*temp, dest, &fresh, q, true);
}
