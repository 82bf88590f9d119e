// Resampling of one-bit sources: set bits count as 255, clear bits as 0.
#include <cstdint>
#include <memory>
#include <vector>

#include "core/outofmemory.h"
#include "detail/contributors.h"
#include "detail/kernelpass.h"

namespace {
using namespace ie_detail;
// Reads bit x of a one-bit row, most significant bit first: byte x >> 3, mask 0x80 >> (x & 7). For
// x = 10 that is byte 1, mask 0x20.
inline int Bit255(const std::uint8_t* row, int x) { return (row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0; }
}  // namespace

void Resample1BitEx(const TIEBitmap& source, TIEBitmap& dest, TResampleFilter filter) {
  // The projections and rfNone are dispatched before the empty check and never converted to
  // ie24RGB here: dest keeps or takes the one-bit kind, and progress is an inactive record.
  if (filter == rfProjectBW || filter == rfProjectWB) {
    ProjectResample1Bit(source, dest, filter == rfProjectWB, {});
    return;
  }
  if (filter == rfNone) {
    IEBmpStretchEx(source, dest, {});
    return;
  }
  if (source.IsEmpty() || dest.Width() < 1 || dest.Height() < 1) return;
  EnsureKind(dest, ie24RGB);
  // Non-kernel filters take the fixed-point path below.
  if (!IsKernelFilter(filter)) {  // fast linear, bilinear, bicubic
    FastResample1Bit(source, dest, {});
    return;
  }
  // A kernel needs more than one source pixel to weigh, so a 1 × 1 source simply fills dest.
  if (source.Width() == 1 && source.Height() == 1) {
    FillFromSinglePixel(source, dest);
    return;
  }
  // Row filter − 1 of the table, valid because IsKernelFilter held above.
  KernelResample1Bit(source, dest, ResampleKernelTable[filter - 1]);
}

void FastResample1Bit(const TIEBitmap& source, TIEBitmap& dest, const TIEProgressRec& progress) {
  const int srcW = source.Width(), srcH = source.Height();
  const int dstW = dest.Width(), dstH = dest.Height();
  if (srcW < 1 || srcH < 1 || dstW < 1 || dstH < 1) return;
  // Equal size copies the pixels and leaves dest's kind alone, so dest may stay one-bit here.
  if (srcW == dstW && srcH == dstH) {
    CopyPixels(source, dest);  // and with it a one-bit picture
    return;
  }
  EnsureKind(dest, ie24RGB);
  // Shrinking on both sides averages the whole source area instead of interpolating.
  if (dstW < srcW && dstH < srcH) {
    Resample1BitToGray(source, 0, 0, srcW - 1, srcH - 1, dest);
    return;
  }
  // Linear interpolation both ways, also along a side that shrinks.
  std::vector<int> L(static_cast<std::size_t>(dstW)), F(static_cast<std::size_t>(dstW));
  // L is the left source column and F its 17-bit fraction. For srcW = 3, dstW = 4, x = 3: p = 9, L
  // = 2, F = 1 × 131072 / 4 = 32768, a quarter.
  for (int x = 0; x < dstW; ++x) {
    const std::int64_t p = std::int64_t(x) * srcW;
    L[x] = static_cast<int>(p / dstW);
    F[x] = static_cast<int>((p % dstW) * 131072 / dstW);
  }
  // All three channels of the intermediate raster are equal; one is kept.
  std::unique_ptr<std::uint8_t[]> inter = ScratchArray<std::uint8_t>(std::int64_t(dstW) * srcH);
  // Both passes share one scale: pass one reports y + 1, pass two srcH + y + 1.
  TIERowProgress rows(progress, HalfRowScale(std::int64_t(srcH) + dstH, -1));  // as the fast linear family
  for (int y = 0; y < srcH; ++y) {
    const std::uint8_t* s = source.RowAddress(y);
    std::uint8_t* d = inter.get() + std::int64_t(y) * dstW;
    for (int x = 0; x < dstW; ++x) {
      // The right neighbour is clamped to the last column, so the edge column is repeated.
      const int l = L[x], l2 = l + 1 < srcW ? l + 1 : srcW - 1;
      const int a = Bit255(s, l), b = Bit255(s, l2);
      d[x] = static_cast<std::uint8_t>(a + (((b - a) * F[x]) >> 17));
    }
    rows.RowsDone(y + 1);
  }
  for (int y = 0; y < dstH; ++y) {
    const std::int64_t p = std::int64_t(y) * srcH;
    const int top = static_cast<int>(p / dstH);
    const int f = static_cast<int>((p % dstH) * 131072 / dstH);
    const std::uint8_t* a = inter.get() + std::int64_t(top) * dstW;
    // On the last source row the lower row is the top row itself.
    const std::uint8_t* b = inter.get() + std::int64_t(top + 1 < srcH ? top + 1 : top) * dstW;
    TColorBGR* d = dest.Row<TColorBGR>(y);
    for (int x = 0; x < dstW; ++x) {
      const auto v = static_cast<std::uint8_t>(a[x] + (((b[x] - a[x]) * f) >> 17));
      d[x] = TColorBGR{v, v, v};
    }
    rows.RowsDone(std::int64_t(srcH) + y + 1);
  }
}

void Resample1BitToGray(const TIEBitmap& source, int x1, int y1, int x2, int y2, TIEBitmap& dest) {
  const int srcW = source.Width(), srcH = source.Height();
  const int dstW = dest.Width(), dstH = dest.Height();
  if (srcW < 1 || srcH < 1 || dstW < 1 || dstH < 1) return;
  EnsureKind(dest, ie24RGB);
  // hr = W / dstW and vr = H / dstH, kept as ratios: the window edges are
  // Trunc((2x - 1) W / (2 dstW)) .. Trunc((2x + 1) W / (2 dstW)) across, and
  // Trunc((2y - 1) H / (2 dstH)) .. Trunc(y H / dstH + Trunc(H / dstH) / 2) down, where
  // the lower half-height uses the whole part of vr only.
  const std::int64_t W = std::int64_t(x2) - x1 + 1, H = std::int64_t(y2) - y1 + 1;
  if (W < 1 || H < 1) return;
  auto clampTo = [](std::int64_t v, int n) { return static_cast<int>(v < 0 ? 0 : (v >= n ? n - 1 : v)); };
  // Only the whole part of the vertical ratio widens the window downward.
  const std::int64_t wholeVr = H / dstH;
  std::vector<int> c0(static_cast<std::size_t>(dstW)), c1(static_cast<std::size_t>(dstW));
  for (int x = 0; x < dstW; ++x) {
    // For W = 10, dstW = 4, x = 1: columns 10 / 8 = 1 through 30 / 8 = 3. At x = 0 the start is
    // −1, clamped below.
    c0[x] = static_cast<int>((2 * std::int64_t(x) - 1) * W / (2 * std::int64_t(dstW)));
    c1[x] = static_cast<int>((2 * std::int64_t(x) + 1) * W / (2 * std::int64_t(dstW)));
  }
  for (int y = 0; y < dstH; ++y) {
    const std::int64_t r0 = (2 * std::int64_t(y) - 1) * H / (2 * std::int64_t(dstH));
    // y H / dstH + wholeVr / 2 in one division: H = 10, dstH = 4, y = 1 gives (20 + 8) / 8 = 3,
    // with r0 = 10 / 8 = 1.
    const std::int64_t r1 = (2 * std::int64_t(y) * H + wholeVr * dstH) / (2 * std::int64_t(dstH));
    TColorBGR* d = dest.Row<TColorBGR>(y);
    for (int x = 0; x < dstW; ++x) {
      std::int64_t set = 0, count = 0;
      for (std::int64_t r = r0; r <= r1; ++r) {
        // Rows and columns outside the source are clamped to the edge, so edge pixels can be
        // counted more than once.
        const std::uint8_t* s = source.RowAddress(clampTo(y1 + r, srcH));
        for (std::int64_t c = c0[x]; c <= c1[x]; ++c) {
          set += Bit255(s, clampTo(x1 + c, srcW)) ? 1 : 0;
          ++count;
        }
      }
      // The grey is the share of set bits scaled to 255 and truncated. An empty window gives
      // black.
      const auto v = static_cast<std::uint8_t>(count ? 255 * set / count : 0);
      d[x] = TColorBGR{v, v, v};
    }
  }
}
