#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/outofmemory.h"
#include "blur/blur.h"
#include "core/bandpool.h"
#include "edges/edges.h"
#include "core/exactmath.h"
#include "core/rowprogress.h"

bool QuadrantMean(const TIEBitmap& bmp, int x, int y, int r, TColorBGR& mean) {
  mean = {0, 0, 0};
  if (r < 0) r = 0;
  const int left = std::max(x - r, 0), right = std::min(x + r, bmp.Width() - 1);
  const int top = std::max(y - r, 0), bottom = std::min(y + r, bmp.Height() - 1);
  const std::int64_t count = static_cast<std::int64_t>(right - left) * (bottom - top);
  if (count == 0) return false;
  std::uint64_t sum[3] = {0, 0, 0};
  for (int j = top; j <= bottom; ++j) {
    if (j == y) continue;
    const TColorBGR* row = bmp.Row<TColorBGR>(j);
    for (int i = left; i <= right; ++i) {
      if (i == x) continue;
      sum[0] += row[i].b;
      sum[1] += row[i].g;
      sum[2] += row[i].r;
    }
  }
  mean = {static_cast<std::uint8_t>(sum[0] / count), static_cast<std::uint8_t>(sum[1] / count),
          static_cast<std::uint8_t>(sum[2] / count)};
  return true;
}

namespace {

// c + (c − mean) × amount / 10, truncated toward zero, in integers.
inline std::uint8_t Sharpened(int c, int mean, std::int64_t amount) {
  const std::int64_t v = (10 * static_cast<std::int64_t>(c) + (c - mean) * amount) / 10;
  return static_cast<std::uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// The corner-block sharpening of rows y1..y2-1, columns x1..x2-1 of src into dst. The corner
// blocks of every pixel are its square less its own row and column, so their sum is the
// square's sum less the row and column through the pixel: per row a running sum of columns
// over the square's rows, less the pixel's own row, then a prefix sum along the row.
// amountAt(x, y) gives the amount of a pixel (the tenths of its factor); rowDone(y) follows
// each row.
template <class AmountAt, class RowDone>
void CornerSharpen(const TIEBitmap& src, TIEBitmap& dst, int x1, int y1, int x2, int y2, int r, AmountAt&& amountAt,
                   RowDone&& rowDone) {
  const int W = src.Width(), H = src.Height();
  if (r < 0) r = 0;
  const int cl = std::max(x1 - r, 0), cr = std::min(x2 - 1 + r, W - 1);  // columns the squares reach
  const int n = cr - cl + 1;
  std::vector<std::uint64_t> vert(static_cast<std::size_t>(n) * 3), prefix((static_cast<std::size_t>(n) + 1) * 3);
  int top = std::max(y1 - r, 0), bottom = std::min(y1 + r, H - 1);
  auto addRow = [&](int j, int sign) {
    const std::uint8_t* p = src.RowAddress(j) + static_cast<std::ptrdiff_t>(cl) * 3;
    for (int k = 0; k < 3 * n; ++k) vert[static_cast<std::size_t>(k)] += sign > 0 ? p[k] : -std::uint64_t(p[k]);
  };
  for (int j = top; j <= bottom; ++j) addRow(j, 1);
  for (int y = y1; y < y2; ++y) {
    const int nt = std::max(y - r, 0), nb = std::min(y + r, H - 1);
    for (; top < nt; ++top) addRow(top, -1);
    for (; bottom < nb;) addRow(++bottom, 1);
    const std::uint8_t* own = src.RowAddress(y) + static_cast<std::ptrdiff_t>(cl) * 3;
    for (int k = 0; k < 3; ++k) prefix[static_cast<std::size_t>(k)] = 0;
    for (int i = 0; i < n; ++i)
      for (int k = 0; k < 3; ++k) {
        const std::size_t at = static_cast<std::size_t>(i) * 3 + static_cast<std::size_t>(k);
        prefix[at + 3] = prefix[at] + vert[at] - own[at];
      }
    const TColorBGR* in = src.Row<TColorBGR>(y);
    TColorBGR* out = dst.Row<TColorBGR>(y);
    const std::int64_t rows = nb - nt;
    for (int x = x1; x < x2; ++x) {
      const int left = std::max(x - r, 0), right = std::min(x + r, W - 1);
      const std::int64_t count = (right - left) * rows;
      const TColorBGR c = in[x];
      if (count == 0 && r > 0) {
        // A one-pixel-wide or one-pixel-high picture has no corner blocks: nothing to sharpen
        // against, so the pixel stays.
        out[x] = c;
        continue;
      }
      std::uint64_t mean[3] = {0, 0, 0};
      if (count > 0) {
        const std::size_t a = static_cast<std::size_t>(left - cl) * 3, b = static_cast<std::size_t>(right - cl + 1) * 3;
        const std::size_t self = static_cast<std::size_t>(x - cl) * 3;
        for (int k = 0; k < 3; ++k) {
          const std::uint64_t s = prefix[b + k] - prefix[a + k] - (vert[self + k] - own[self + k]);
          mean[k] = s / static_cast<std::uint64_t>(count);
        }
      }
      const std::int64_t amount = amountAt(x, y);
      out[x] = {Sharpened(c.b, static_cast<int>(mean[0]), amount), Sharpened(c.g, static_cast<int>(mean[1]), amount),
                Sharpened(c.r, static_cast<int>(mean[2]), amount)};
    }
    rowDone(y);
  }
}

// The same over rows y1..y2-1 in bands on the pool: each band keeps running sums of its own.
template <class AmountAt>
void CornerSharpenBanded(const TIEBitmap& src, TIEBitmap& dst, int x1, int y1, int x2, int y2, int r,
                         const AmountAt& amountAt, const TIERowsDoneFn& rowsDone) {
  ParallelRows(
      y2 - y1, 32,
      [&](int first, int end, TIEBandRows& rows) {
        CornerSharpen(src, dst, x1, y1 + first, x2, y1 + end, r, amountAt, [&](int) { rows.Done(); });
      },
      rowsDone);
}

// The picture's pixels as they are before the sharpening writes over them, copied in row
// bands; the pixels alone, as the sharpening reads nothing else.
void KeepSource(const TIEBitmap& bmp, TIEBitmap& source) {
  source.SetLocation(ieInMemory);
  MustHaveMemory(source.Allocate(bmp.Width(), bmp.Height(), ie24RGB));
  const std::size_t bytes = static_cast<std::size_t>(bmp.Width()) * 3;
  ParallelRows(bmp.Height(), 64, [&](int first, int end, TIEBandRows&) {
    for (int y = first; y < end; ++y) std::memcpy(source.RowAddress(y), bmp.RowAddress(y), bytes);
  });
}

bool ClipRect(const TIEBitmap& bmp, int& x1, int& y1, int& x2, int& y2) {
  x1 = std::max(x1, 0);
  y1 = std::max(y1, 0);
  x2 = std::min(x2, bmp.Width());
  y2 = std::min(y2, bmp.Height());
  return x1 < x2 && y1 < y2;
}

}  // namespace

void SharpenRect(TIEBitmap& bmp, int x1, int y1, int x2, int y2, int amount, int window, const TIEProgressRec& progress) {
  if (bmp.PixelFormat() != ie24RGB || bmp.IsEmpty() || !ClipRect(bmp, x1, y1, x2, y2)) return;
  TIEBitmap source;
  KeepSource(bmp, source);
  TIERowProgress rows(progress, TIEProgressScale::PastLastRow(y2 - y1));
  const TIERowsDoneFn rowsDone = rows.RowsDoneFn();
  CornerSharpenBanded(source, bmp, x1, y1, x2, y2, window / 2, [&](int, int) { return std::int64_t(amount); }, rowsDone);
  bmp.SetFull(false);
}

void AutoSharpBitmap(TIEBitmap& bmp, int intensity, double rate, const TIEProgressRec& progress) {
  if (bmp.PixelFormat() != ie24RGB || bmp.IsEmpty()) return;
  const int W = bmp.Width(), H = bmp.Height();
  // Where the edges are, softened: 0 on an edge, 255 far from any.
  TIEBitmap edges;
  edges.SetLocation(ieInMemory);
  ShenCastanEdges(bmp, edges, 7, 0, true, 0.9, rate, TIEProgressRec{});
  TIEBitmap near;
  near.SetLocation(ieInMemory);
  MustHaveMemory(!edges.IsEmpty() && near.Allocate(W, H, ie8g));
  ParallelRows(H, 64, [&](int first, int end, TIEBandRows&) {
    for (int y = first; y < end; ++y) {
      const std::uint8_t* bits = edges.RowAddress(y);
      std::uint8_t* out = near.RowAddress(y);
      for (int x = 0; x < W; ++x) out[x] = (bits[x >> 3] & (0x80 >> (x & 7))) != 0 ? 255 : 0;
    }
  });
  edges.FreeStorage();
  GaussianBlur(near, 4.0, TIEProgressRec{});
  // Round((255 − e) / 255 × intensity) for each softened edge value e.
  std::int64_t weight[256];
  for (int e = 0; e < 256; ++e)
    weight[e] = static_cast<std::int64_t>(pictavo::RoundDivEven128(static_cast<__int128>(255 - e) * intensity, 255));
  TIEBitmap source;
  KeepSource(bmp, source);
  TIERowProgress rows(progress, TIEProgressScale::RowIndexOverRows(H));
  const TIERowsDoneFn rowsDone = rows.RowsDoneFn();
  CornerSharpenBanded(source, bmp, 0, 0, W, H, 2, [&](int x, int y) { return weight[near.RowAddress(y)[x]]; }, rowsDone);
  bmp.SetFull(false);
}

namespace {

struct TUnsharpArgs {
  double amount, threshold;
  std::int64_t an = 0, ad = 1, tn = 0, td = 1;
  bool exactAmount, exactThreshold;
  TUnsharpArgs(double a, double t)
      : amount(a), threshold(t),
        exactAmount(pictavo::DecimalFraction(a, an, ad) && std::fabs(a) < 1e6),
        exactThreshold(pictavo::DecimalFraction(t, tn, td)) {}
};

// c against its blurred value b, on the amount and threshold as the caller wrote them.
std::uint8_t Unsharp(int c, int b, const TUnsharpArgs& u) {
  const int d = c - b;
  const int twice = 2 * std::abs(d);
  // |2d| ≥ threshold × 255
  const bool over = u.exactThreshold ? static_cast<__int128>(twice) * u.td >= static_cast<__int128>(u.tn) * 255
                                     : twice >= static_cast<long double>(u.threshold) * 255;
  if (!over) return static_cast<std::uint8_t>(c);
  if (!u.exactAmount) return ClampByte(RoundToInt(c + d * static_cast<long double>(u.amount)));
  const __int128 q = pictavo::RoundDivEven128(static_cast<__int128>(c) * u.ad + static_cast<__int128>(d) * u.an, u.ad);
  return static_cast<std::uint8_t>(q < 0 ? 0 : (q > 255 ? 255 : static_cast<int>(q)));
}

}  // namespace

void UnsharpMaskRect(TIEBitmap& bmp, int x1, int y1, int x2, int y2, double radius, double amount, double threshold,
                     const TIEProgressRec& progress) {
  if (!(radius > 0) || bmp.PixelFormat() != ie24RGB || bmp.IsEmpty() || !ClipRect(bmp, x1, y1, x2, y2)) return;
  TIEBitmap blurred;
  blurred.SetLocation(ieInMemory);
  // The picture is 24-bit and not empty here: only memory can fail the copy.
  MustHaveMemory(GaussianBlurCopy(bmp, blurred, radius, progress));
  // Every channel value against every blurred value, worked out once.
  const TUnsharpArgs args(amount, threshold);
  std::vector<std::uint8_t> table(65536);
  for (int c = 0; c < 256; ++c)
    for (int b = 0; b < 256; ++b) table[static_cast<std::size_t>(c * 256 + b)] = Unsharp(c, b, args);
  const std::uint8_t* t = table.data();
  ParallelRows(y2 - y1, 64, [&](int first, int end, TIEBandRows&) {
    for (int y = y1 + first; y < y1 + end; ++y) {
      std::uint8_t* p = bmp.RowAddress(y) + static_cast<std::ptrdiff_t>(x1) * 3;
      const std::uint8_t* b = blurred.RowAddress(y) + static_cast<std::ptrdiff_t>(x1) * 3;
      for (int k = 0; k < (x2 - x1) * 3; ++k) p[k] = t[static_cast<std::size_t>(p[k]) * 256 + b[k]];
    }
  });
  bmp.SetFull(false);
}

std::uint8_t UnsharpChannel(int c, int blurred, double amount, double threshold) {
  return Unsharp(c, blurred, TUnsharpArgs(amount, threshold));
}
