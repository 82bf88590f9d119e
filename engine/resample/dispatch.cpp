// The dispatcher: which routine resamples which pair of bitmaps, and what becomes of the
// destination's kind and alpha channel.
#include <cstdint>
#include <cstring>

#include "detail/contributors.h"
#include "detail/kernelpass.h"

namespace {
using namespace ie_detail;

// The alpha channel of dest at dest's size, created filled with 255.
TIEBitmap& DestAlpha(TIEBitmap& dest) {
  // An existing alpha channel is reused only if it matches dest's size and is ie8g; any other one
  // is removed and replaced.
  TIEBitmap* a = dest.AlphaChannelIfAny();
  if (a && (a->Width() != dest.Width() || a->Height() != dest.Height() || a->PixelFormat() != ie8g)) {
    dest.RemoveAlphaChannel();
    a = nullptr;
  }
  if (!a) a = dest.AlphaBitmap();
  // A missing or empty channel after the request means it could not be allocated, reported as
  // std::bad_alloc.
  if (!a || a->IsEmpty()) throw std::bad_alloc();
  return *a;
}
}  // namespace

void ResampleBitmap(const TIEBitmap& source, TIEBitmap& dest, TResampleFilter filter, const TIEProgressRec& progress) {
  // Nothing to read or no room to write: dest is left exactly as it was.
  if (source.IsEmpty() || dest.Width() < 1 || dest.Height() < 1) return;
  if (source.Width() == dest.Width() && source.Height() == dest.Height()) {
    // A copy that cannot be had leaves dest as it was, which may be allocated but unwritten.
    if (!dest.AssignFrom(source) || dest.IsEmpty()) throw std::bad_alloc();
    // The copy carries the source alpha's Full flag over, which AssignFrom is not relied on to do.
    if (source.HasAlpha() && dest.HasAlpha()) dest.AlphaChannelIfAny()->SetFull(source.AlphaChannelIfAny()->Full());
    return;
  }
  // Taken before resampling so the colour routine can use it and the alpha pass below can follow
  // it.
  const TIEBitmap* sourceAlpha = source.AlphaChannelIfAny();
  if (filter == rfNone) {
    IEBmpStretchEx(source, dest, progress);
  } else if (source.PixelFormat() == ie1g) {
    // A one-bit source keeps one bit only for the projection filters; every other filter gives a
    // 24-bit grey result.
    EnsureKind(dest, filter == rfProjectBW || filter == rfProjectWB ? ie1g : ie24RGB);
    Resample1BitEx(source, dest, filter);
  } else {
    ResampleEx(source, dest, sourceAlpha, filter, progress);
  }
  // Alpha is resampled as its own grey picture with the same filter, so its edges track the colour
  // pixels.
  if (sourceAlpha && !sourceAlpha->IsEmpty()) {
    TIEBitmap& a = DestAlpha(dest);
    if (filter == rfNone) IEBmpStretchEx(*sourceAlpha, a, {});
    else ResampleGray8(*sourceAlpha, a, filter);
    a.SetFull(sourceAlpha->Full());
  }
}

void ResampleInPlace(TIEBitmap& bitmap, TResampleFilter filter, int newWidth, int newHeight,
                     const TIEProgressRec& progress) {
  if (bitmap.IsEmpty() || newWidth < 1 || newHeight < 1) return;
  // The working copy is the source, since the bitmap itself is reallocated and overwritten below.
  TIEBitmap copy(bitmap);
  if (copy.IsEmpty()) throw std::bad_alloc();
  // The canvas of the new size; the resample overwrites every pixel of it.
  const TIEPixelKind kind = bitmap.PixelFormat();
  const bool hadAlpha = bitmap.HasAlpha();
  // If the new size cannot be allocated, the copy is moved back, so the caller keeps the old
  // picture and gets std::bad_alloc.
  if (!bitmap.Allocate(newWidth, newHeight, kind)) {
    copy.MoveTo(bitmap);  // keep the picture rather than leave it empty
    throw std::bad_alloc();
  }
  // Asking for the alpha channel again after Allocate gives the resized bitmap one for
  // ResampleBitmap to fill.
  if (hadAlpha) bitmap.AlphaBitmap();
  ResampleBitmap(copy, bitmap, filter, progress);
}

bool ResampleIntoArea(const TIEBitmap& source, TIEBitmap& dest, int x, int y, int w, int h, TResampleFilter filter,
                      const TIEProgressRec& progress) {
  // ResampleBitmap's kernel road: no copy of the same size, no alpha, no single pixel.
  if (!IsKernelFilter(filter) || source.IsEmpty() || source.PixelFormat() != ie24RGB || source.AlphaChannelIfAny() ||
      (source.Width() == 1 && source.Height() == 1) || (source.Width() == w && source.Height() == h))
    return false;
  // The sums are done in 64 bits: with x near INT_MAX, x + w would overflow int and slip past the
  // bounds check.
  if (dest.IsEmpty() || dest.PixelFormat() != ie24RGB || w < 1 || h < 1 || x < 0 || y < 0 ||
      std::int64_t(x) + w > dest.Width() || std::int64_t(y) + h > dest.Height())
    return false;
  // The kernel table is indexed by filter minus one; progress goes only to the band runner.
  KernelResample24Into(source, dest, x, y, w, h, ResampleKernelTable[filter - 1], TBandRunner(progress));
  return true;
}

void FillFromSinglePixel(const TIEBitmap& source, TIEBitmap& dest) {
  if (source.IsEmpty() || dest.IsEmpty()) return;
  const TIEPixelKind kind = dest.PixelFormat();
  // ie1g is excluded because BitsPerPixel / 8 is 0 there and no bytes would be copied.
  if (kind == source.PixelFormat() && kind != ie1g) {
    // Same layout: the pixel's own bytes, so no kind loses precision on the way (and a
    // palette picture keeps its palette).
    const int bytes = source.BitsPerPixel() / 8;
    const std::uint8_t* px = source.RowAddress(0);
    for (int y = 0; y < dest.Height(); ++y) {
      std::uint8_t* d = dest.RowAddress(y);
      for (int x = 0; x < dest.Width(); ++x) std::memcpy(d + std::ptrdiff_t(x) * bytes, px, static_cast<std::size_t>(bytes));
    }
    // An ie8p index means nothing without its colours, so all 256 palette entries go along with
    // the pixel bytes.
    if (kind == ie8p) std::memcpy(dest.PaletteData(), source.PaletteData(), sizeof(TColorBGR) * 256);
    return;
  }
  // Layouts differ: the pixel is read as a colour and written in dest's form, grey for ie8g and
  // BGR for 24-bit.
  const TColorBGR c = source.PixelColor(0, 0);
  if (kind == ie8g) dest.FillAll(GrayValue(c));
  else if (kind == ie24RGB) {
    for (int y = 0; y < dest.Height(); ++y) {
      TColorBGR* d = dest.Row<TColorBGR>(y);
      for (int x = 0; x < dest.Width(); ++x) d[x] = c;
    }
  } else dest.FillAll(BGRToColor(c));
}

void ResampleEx(const TIEBitmap& source, TIEBitmap& dest, const TIEBitmap* sourceAlpha, TResampleFilter filter,
                const TIEProgressRec& progress) {
  if (source.IsEmpty() || dest.Width() < 1 || dest.Height() < 1) return;
  if (filter == rfNone) {
    IEBmpStretchEx(source, dest, progress);
    return;
  }
  const TIEPixelKind sk = source.PixelFormat(), dk = dest.PixelFormat();
  // Kernels, interpolation and box averages of a single pixel all give that pixel everywhere, so
  // it is filled instead.
  if (source.Width() == 1 && source.Height() == 1) {
    // The destination takes the kind this call would have given it.
    const bool keeps = (sk == dk && (sk == ie8g || sk == ieGray16 || sk == ie24RGB)) ||
                       (sk == ieRGB48 && dk == ieRGB48 && (filter == rfBilinear || filter == rfBicubic));
    const bool project = filter == rfProjectBW || filter == rfProjectWB;
    if (!keeps && project) {
      // A one-bit result takes the projection's rule for its one source pixel; filled with
      // the pixel's colour value, any colour but black would come out white.
      TIEBitmap one(1, 1, ie24RGB);
      if (one.IsEmpty()) throw std::bad_alloc();
      one.Row<TColorBGR>(0)[0] = source.PixelColor(0, 0);
      ProjectResample24(one, dest, filter == rfProjectWB, progress);
      return;
    }
    // For example, a 1 × 1 ie8p source into an ie8p dest with a kernel filter is not kept, so dest
    // becomes ie24RGB holding the pixel's colour.
    if (!keeps) EnsureKind(dest, ie24RGB);
    FillFromSinglePixel(source, dest);
    return;
  }
  // Interpolation runs only when source and dest share one of these four kinds; for any other pair
  // the filter is replaced below.
  if (filter == rfBilinear || filter == rfBicubic) {
    const bool bicubic = filter == rfBicubic;
    if ((sk == ie24RGB || sk == ie8g) && dk == sk) {
      InterpolatedResample(source, dest, sourceAlpha, bicubic, progress);
      return;
    }
    if ((sk == ieRGB48 || sk == ieGray16) && dk == sk) {
      InterpolatedResample16(source, dest, bicubic, progress);
      return;
    }
    filter = GlobalSettings().DefaultResampleFilter;
    // The substitute can never be bilinear, bicubic or none again, so ResampleGray cannot route
    // the call back here.
    if (filter == rfBilinear || filter == rfBicubic || filter == rfNone) filter = rfFastLinear;
  }
  if (sk == ie8g && dk == ie8g) {
    ResampleGray8(source, dest, filter);
    return;
  }
  if (sk == ieGray16 && dk == ieGray16) {
    ResampleGray16(source, dest, filter);
    return;
  }
  const TIEBitmap* work = &source;
  TIEBitmap copy;
  // Every kind other than the two greys is resampled from a 24-bit copy, which leaves the source
  // untouched.
  if (sk != ie24RGB) {
    if (!copy.Allocate(source.Width(), source.Height(), ie24RGB)) throw std::bad_alloc();
    ConvertBetweenFormats(copy, const_cast<TIEBitmap&>(source));  // reads the source only
    work = &copy;
  }
  // Projection writes dest in its own kind and is not forced to 24 bits like the filters below.
  if (filter == rfProjectBW || filter == rfProjectWB) {
    ProjectResample24(*work, dest, filter == rfProjectWB, progress);
    return;
  }
  // Fast linear and the kernels write 24-bit rows only.
  EnsureKind(dest, ie24RGB);
  if (filter == rfFastLinear) {
    FastLinearResample24(*work, dest, progress);
    return;
  }
  KernelResample24(*work, dest, ResampleKernelTable[filter - 1], progress, TBandRunner(progress));
}

namespace {
template <class Fast, class Kernel>
void ResampleGray(const TIEBitmap& source, TIEBitmap& dest, TResampleFilter filter, Fast fast, Kernel kernel) {
  // These tests come before the size check because the routines they call make their own checks on
  // empty input.
  if (filter == rfBilinear || filter == rfBicubic) {
    ResampleEx(source, dest, source.AlphaChannelIfAny(), filter, {});
    return;
  }
  // Grey pictures have no projection, so both projection filters take the fast linear box average,
  // without progress.
  if (filter == rfFastLinear || filter == rfProjectBW || filter == rfProjectWB) {
    fast(source, dest, TIEProgressRec{});
    return;
  }
  if (source.IsEmpty() || dest.Width() < 1 || dest.Height() < 1) return;
  if (filter == rfNone) {
    IEBmpStretchEx(source, dest, {});
    return;
  }
  if (source.Width() == 1 && source.Height() == 1) {
    FillFromSinglePixel(source, dest);
    return;
  }
  kernel(source, dest, ResampleKernelTable[filter - 1]);
}
}  // namespace

void ResampleGray8(const TIEBitmap& source, TIEBitmap& dest, TResampleFilter filter) {
  // A source of another kind leaves dest untouched; otherwise dest is made ie8g before resampling,
  // as the alpha pass needs.
  if (source.PixelFormat() != ie8g) return;
  EnsureKind(dest, ie8g);
  ResampleGray(source, dest, filter, FastLinearResampleGray8, KernelResampleGray8);
}

void ResampleGray16(const TIEBitmap& source, TIEBitmap& dest, TResampleFilter filter) {
  if (source.PixelFormat() != ieGray16) return;
  EnsureKind(dest, ieGray16);
  ResampleGray(source, dest, filter, FastLinearResampleGray16, KernelResampleGray16);
}
