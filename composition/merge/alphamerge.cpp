/*
 * Pixel steps that move colour and alpha between bitmaps. CompositeObject copies a source area
 * into a 24-bit destination, stretched by a resampling filter or by nearest-neighbour column and
 * row tables, and writes the weighted source alpha into the destination's alpha plane.
 * CompositeOverAlpha first runs a blend operation, then mixes a source with alpha over a
 * destination with alpha by the source-over rule, in exact integer arithmetic. FlattenAlpha lays
 * colours on a background and drops the channel, and SyncOpaqueMark recomputes an alpha plane's
 * Full mark. The compositing steps clear the Full mark of a destination alpha plane they leave
 * with a value below 255.
 */
#include "merge/alphamerge.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "core/exactmath.h"
#include "core/bandpool.h"
#include "render/stretch.h"

using pictavo::TruncScaled;

namespace {

// Fixed-point unit of the nearest-neighbour steps: a step is source pixels per destination pixel
// times 2^14, which srcCol and srcRow shift back out with >> 14.
constexpr int kUnitStep = 16384;

// Clamps to 0..255: 300 gives 255 and -4 gives 0.
std::uint8_t ByteOf(std::int64_t v) { return v < 0 ? 0 : (v > 255 ? 255 : static_cast<std::uint8_t>(v)); }


}  // namespace

bool CompositeObject(TIEBitmap& source, TIEBitmap& dest, int xDst, int yDst, int dxDst, int dyDst, int xSrc,
                     int ySrc, int dxSrc, int dySrc, TResampleFilter filter, int alphaLevel, double opacityFactor) {
  if (source.IsEmpty() || dest.IsEmpty() || dxSrc <= 0 || dySrc <= 0) return true;
  // A filter only matters when the size changes; with equal sizes, or with rfNone, the
  // nearest-neighbour path below copies pixels directly.
  if (filter != rfNone && (dxDst != dxSrc || dyDst != dySrc)) {
    if (dxDst <= 0 || dyDst <= 0) return true;
    // A source rectangle beside the source draws nothing.
    if (xSrc >= source.Width() || ySrc >= source.Height() || std::int64_t(xSrc) + dxSrc <= 0 ||
        std::int64_t(ySrc) + dySrc <= 0)
      return true;
    // The stretched temporary is written as 24-bit pixels (or one-bit ones): a source of any
    // other kind is stretched from a 24-bit copy of its area.
    TIEBitmap* from = &source;
    std::unique_ptr<TIEBitmap> colour;
    if (source.PixelFormat() != ie24RGB && source.PixelFormat() != ie1g) {
      colour = AreaCopy(source, xSrc, ySrc, dxSrc, dySrc, true, ie24RGB);
      if (!colour) return false;
      from = colour.get();
      // The copy starts at the area's corner, so the area is now the whole copy.
      xSrc = ySrc = 0;
      dxSrc = colour->Width(), dySrc = colour->Height();
    }
    std::unique_ptr<TIEBitmap> temp = StretchedArea(*from, xSrc, ySrc, dxSrc, dySrc, dxDst, dyDst, filter, true);
    if (!temp) return false;
    // The stretched area already has the destination size, so this call takes the one-to-one path:
    // rfNone, equal sizes and a step of exactly kUnitStep.
    return CompositeObject(*temp, dest, xDst, yDst, dxDst, dyDst, 0, 0, dxDst, dyDst, rfNone, alphaLevel, opacityFactor);
  }
  if (dxDst <= 0 || dyDst <= 0) return true;
  const int sW = source.Width(), sH = source.Height(), W = dest.Width(), H = dest.Height();
  // Example: 100 source columns over 200 destination columns give xStep 8192, so destination
  // column xDst + 3 reads source column xSrc + (3 * 8192 >> 14) = xSrc + 1.
  const std::int64_t xStep = std::int64_t(dxSrc) * kUnitStep / dxDst, yStep = std::int64_t(dySrc) * kUnitStep / dyDst;
  // In 128 bits: a step of up to 2^45 times an offset of up to 2^32 does not fit 64.
  auto srcCol = [&](int x) { return ((__int128(x) - xDst) * xStep >> 14) + xSrc; };
  auto srcRow = [&](int y) { return ((__int128(y) - yDst) * yStep >> 14) + ySrc; };
  // The destination rectangle limited to the destination, and to the pixels whose source pixel
  // lies inside the source: nothing is read from outside it.
  int x1 = std::max(xDst, 0), y1 = std::max(yDst, 0);
  int x2 = int(std::min<std::int64_t>(std::int64_t(xDst) + dxDst, W)) - 1;
  int y2 = int(std::min<std::int64_t>(std::int64_t(yDst) + dyDst, H)) - 1;
  while (x1 <= x2 && srcCol(x1) < 0) ++x1;
  while (x1 <= x2 && srcCol(x2) >= sW) --x2;
  while (y1 <= y2 && srcRow(y1) < 0) ++y1;
  while (y1 <= y2 && srcRow(y2) >= sH) --y2;
  // The trimming loops above may stop at the first inside pixel because srcCol and srcRow never
  // decrease. An empty run means there is nothing to draw, which counts as success.
  if (x1 > x2 || y1 > y2) return true;
  const int n = x2 - x1 + 1;
  // The source column of each destination column, worked out once and reused by every row.
  std::vector<int> xs(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) xs[std::size_t(i)] = int(srcCol(x1 + i));

  const TIEBitmap* sa = source.AlphaChannelIfAny();
  // The source alpha is read only when it is present, not marked fully opaque and the size of the
  // source; otherwise every pixel gets the constant weight.
  const bool useAlpha = sa && !sa->Full() && sa->Width() == sW && sa->Height() == sH;
  TIEBitmap* da = dest.AlphaBitmap();
  // Without a destination alpha plane nothing is written and the call returns false.
  if (!da || da->IsEmpty()) return false;
  std::uint8_t weight[256];
  // One table lookup per pixel: each source alpha, capped at alphaLevel, is scaled by
  // opacityFactor through TruncScaled and clamped to a byte.
  for (int a = 0; a < 256; ++a) weight[a] = ByteOf(TruncScaled(std::min(alphaLevel, a), opacityFactor));
  const std::uint8_t constant = ByteOf(TruncScaled(alphaLevel, opacityFactor));
  const bool pixels24 = source.PixelFormat() == ie24RGB && dest.PixelFormat() == ie24RGB;
  const bool pixels1 = source.PixelFormat() == ie1g && dest.PixelFormat() == ie24RGB;
  bool below = false;
  for (int y = y1; y <= y2; ++y) {
    const int sy = int(srcRow(y));
    std::uint8_t* arow = da->RowAddress(y) + x1;
    if (useAlpha) {
      const std::uint8_t* s = sa->RowAddress(sy);
      for (int i = 0; i < n; ++i) arow[i] = weight[s[xs[std::size_t(i)]]];
    } else {
      std::memset(arow, constant, std::size_t(n));
    }
    // Rows are scanned only until a value below 255 turns up; after that the test is skipped.
    if (!below)
      for (int i = 0; i < n; ++i) below = below || arow[i] < 255;
    // Only these two kinds of pixel get their colour copied; for any other kind only the alpha is
    // written and the destination colours stay.
    if (pixels24) {
      const TColorBGR* s = source.Row<TColorBGR>(sy);
      TColorBGR* d = dest.Row<TColorBGR>(y) + x1;
      // At a step of exactly kUnitStep, consecutive destination columns read consecutive source
      // columns, so the row is one block copy starting at xs[0].
      if (xStep == kUnitStep) std::memcpy(d, s + xs[0], std::size_t(n) * 3);
      else
        for (int i = 0; i < n; ++i) d[i] = s[xs[std::size_t(i)]];
    } else if (pixels1) {
      const std::uint8_t* s = source.RowAddress(sy);
      TColorBGR* d = dest.Row<TColorBGR>(y) + x1;
      for (int i = 0; i < n; ++i) {
        const int sx = xs[std::size_t(i)];
        // One-bit rows hold eight pixels a byte, the first pixel in the high bit: column 10 is
        // byte 1, mask 0x20. A set bit gives white and a clear one black.
        const std::uint8_t v = (s[sx >> 3] & (0x80 >> (sx & 7))) ? 255 : 0;
        d[i] = TColorBGR{v, v, v};
      }
    }
  }
  // Values below 255 were written: the channel is no longer known to be opaque.
  if (below) {
    da->SetFull(false);
    dest.SetFull(false);
  }
  // Colour was written only for the two kinds above, so only then is the destination's mark
  // cleared for it.
  if (pixels24 || pixels1) dest.SetFull(false);
  return true;
}

void CompositeOverAlpha(TIEBitmap& dest, TIEBitmap& source, int x, int y, int width, int height, int alphaLevel,
                        TResampleFilter filter, TPixelBlendOp blendOp, bool resample, int sourceX, int sourceY,
                        double opacityFactor) {
  if (dest.IsEmpty() || source.IsEmpty() || dest.PixelFormat() != ie24RGB) return;
  // -1 takes the source's own width or height; any other size of 0 or less draws nothing.
  if (width == -1) width = source.Width();
  if (height == -1) height = source.Height();
  if (width <= 0 || height <= 0) return;
  TIEBitmap* src = &source;
  std::unique_ptr<TIEBitmap> temp;
  if (resample && (source.Width() != width || source.Height() != height)) {
    temp = ResampledCopy(source, width, height, filter);
    if (!temp) return;
    src = temp.get();
  }
  // The mixing reads 24-bit rows, so a source of another kind is mixed from a converted copy; a
  // failed conversion draws nothing.
  if (src->PixelFormat() != ie24RGB) {
    auto conv = std::make_unique<TIEBitmap>(*src);
    conv->SetPixelFormat(ie24RGB);
    if (conv->PixelFormat() != ie24RGB) return;
    temp = std::move(conv);
    src = temp.get();
  }
  const std::int64_t skipX = x < 0 ? -std::int64_t(x) : 0, skipY = y < 0 ? -std::int64_t(y) : 0;
  const std::int64_t x0 = x < 0 ? 0 : x, y0 = y < 0 ? 0 : y;
  // For either sign of x this is min(destination width, x + width).
  std::int64_t endX = std::min<std::int64_t>(dest.Width(), width + x0 - skipX);
  std::int64_t endY = std::min<std::int64_t>(dest.Height(), height + y0 - skipY);
  // Source column of destination column X: X - x0 + skipX + sourceX; held inside the source.
  const std::int64_t offX = skipX + sourceX - x0, offY = skipY + sourceY - y0;
  // startX and the reduced endX keep source column X + offX inside the source. With x = -5 and
  // sourceX = 0, offX is 5, and destination column 0 reads source column 5.
  std::int64_t startX = std::max<std::int64_t>(x0, -offX), startY = std::max<std::int64_t>(y0, -offY);
  endX = std::min<std::int64_t>(endX, src->Width() - offX);
  endY = std::min<std::int64_t>(endY, src->Height() - offY);
  if (startX >= endX || startY >= endY) return;

  TIEBitmap* da = dest.AlphaBitmap();
  TIEBitmap* sa = src->AlphaBitmap();
  // Both planes are needed; if either is missing nothing is drawn.
  if (!da || !sa) return;
  // As = m f / 255 with f = p / q read as a decimal; q = 1 on the program's own roads.
  std::int64_t p = 1, q = 1;
  // A factor that cannot be read as a fraction, or a negative one, makes the source fully
  // transparent (p = 0).
  if (!pictavo::DecimalFraction(opacityFactor, p, q) || p < 0) p = 0, q = 1;
  const int level = std::clamp(alphaLevel, 0, 255);
  const int n = int(endX - startX);
  std::vector<TColorBGR> blended(static_cast<std::size_t>(n));
  bool below = false;
  for (std::int64_t Y = startY; Y < endY; ++Y) {
    const int sy = int(Y + offY);
    TColorBGR* d = dest.Row<TColorBGR>(int(Y)) + startX;
    std::uint8_t* dA = da->RowAddress(int(Y)) + startX;
    const TColorBGR* s = src->Row<TColorBGR>(sy) + (startX + offX);
    const std::uint8_t* sA = sa->RowAddress(sy) + (startX + offX);
    // blended starts as the destination's colours and BlendRow combines the source row into it.
    // The alpha mix below weighs that result against the untouched destination.
    std::memcpy(blended.data(), d, std::size_t(n) * 3);
    BlendRow(s, blended.data(), n, blendOp, int(Y));
    for (int i = 0; i < n; ++i) {
      // __int128 keeps m * p and the products below exact for large p and q.
      const __int128 m = std::min<int>(sA[i], level);
      __int128 mp = m * p;  // As = mp / (255 q), held at 1
      if (mp > 255 * __int128(q)) mp = 255 * __int128(q);
      const __int128 a = dA[i];
      // Ao = (255 mp + (255 q - mp) a) / (255^2 q)
      const __int128 ao = 255 * mp + (255 * __int128(q) - mp) * a;
      const TColorBGR b = blended[std::size_t(i)];
      // Both alphas are zero, so there is no weight to divide by and the blend result is taken as
      // it is.
      if (ao == 0) {
        d[i] = b;
      } else {
        const __int128 wt = (255 * __int128(q) - mp) * a;  // weight of the destination, over 255^2 q
        // Each channel is (blended * As + destination * (1 - As) * Ad) / Ao in scaled units.
        // Example with p = q = 1, m = 128, a = 255: mp = 128 and ao = 255 * 255, so blended and
        // destination weigh 128 and 127, and the alpha stays 255.
        auto ch = [&](int bv, int dv) { return ByteOf(std::int64_t(pictavo::RoundDivEven128(bv * 255 * mp + dv * wt, ao))); };
        d[i] = TColorBGR{ch(b.b, d[i].b), ch(b.g, d[i].g), ch(b.r, d[i].r)};
      }
      const std::uint8_t out = ByteOf(std::int64_t(pictavo::RoundDivEven128(ao, 255 * __int128(q))));
      dA[i] = out;
      below = below || out < 255;
    }
  }
  // The colour mark is always cleared; the alpha plane's mark is cleared only when a value below
  // 255 was written.
  dest.SetFull(false);
  if (below) da->SetFull(false);
}

void FlattenAlpha(TIEBitmap& bitmap, bool merge, TColor background) {
  // An alpha plane itself, or a bitmap without alpha, is left alone.
  if (bitmap.IsAlpha() || !bitmap.HasAlpha()) return;
  TIEBitmap* a = bitmap.AlphaChannelIfAny();
  // Colours are mixed only for a 24-bit bitmap whose alpha has the same size; otherwise the alpha
  // is dropped and the colours stay as they are.
  if (merge && bitmap.PixelFormat() == ie24RGB && a->Width() == bitmap.Width() && a->Height() == bitmap.Height()) {
    const TColorBGR bg = ColorToBGR(background);
    const int w = bitmap.Width();
    // ParallelRows hands out bands of rows. Each call writes only rows first .. end - 1, so no two
    // calls touch the same bytes.
    ParallelRows(bitmap.Height(), 64, [&](int first, int end, TIEBandRows& rows) {
      for (int y = first; y < end; ++y) {
        std::uint8_t* p = bitmap.RowAddress(y);
        const std::uint8_t* al = a->RowAddress(y);
        for (int x = 0; x < w; ++x) {
          const int av = al[x];
          // Each channel moves from the background towards the pixel by alpha / 256: a pixel of
          // 200 over a background of 0 at alpha 128 gives 100.
          p[3 * x] = static_cast<std::uint8_t>(bg.b + (((p[3 * x] - bg.b) * av) >> 8));
          p[3 * x + 1] = static_cast<std::uint8_t>(bg.g + (((p[3 * x + 1] - bg.g) * av) >> 8));
          p[3 * x + 2] = static_cast<std::uint8_t>(bg.r + (((p[3 * x + 2] - bg.r) * av) >> 8));
        }
        rows.Done();
      }
    });
    bitmap.SetFull(false);
  }
  bitmap.RemoveAlphaChannel();
}

void SyncOpaqueMark(TIEBitmap& alpha) {
  // Only the pixels count: the padding at the end of a row holds nothing.
  const int w = alpha.Width();
  for (int y = 0; y < alpha.Height(); ++y) {
    const std::uint8_t* r = alpha.RowAddress(y);
    for (int x = 0; x < w; ++x)
      if (r[x] < 255) {
        alpha.SetFull(false);
        return;
      }
  }
  // All values at 255 set the mark, but an empty plane is never marked full.
  alpha.SetFull(!alpha.IsEmpty());
}
