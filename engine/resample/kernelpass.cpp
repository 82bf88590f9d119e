// The two-pass kernel resampling: a horizontal pass from the source into an intermediate
// raster as wide as the destination and as high as the source, then a vertical pass into the
// destination. Weights are integers; each sum is divided by its list's weight sum.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

#include "contributors.h"
#include "kernelpass.h"

namespace ie_resample {

namespace {

template <class T>
std::unique_ptr<T[]> Raster(std::int64_t count) {
  if (count <= 0) throw std::bad_alloc();
  return std::unique_ptr<T[]>(new T[static_cast<std::size_t>(count)]);
}

// One row through the horizontal lists: C interleaved channels of type In into Out.
template <int C, class Acc, class In, class Out>
void HorizontalRow(const In* src, Out* dst, const TContributorLists& lists, int maxValue) {
  const int dstW = lists.Size();
  for (int x = 0; x < dstW; ++x) {
    Acc s[C] = {};
    const ResampleContributor* c = lists.Begin(x);
    const int n = lists.Count(x);
    for (int k = 0; k < n; ++k) {
      const In* p = src + static_cast<std::ptrdiff_t>(c[k].pixel) * C;
      const Acc w = c[k].weight;
      for (int ch = 0; ch < C; ++ch) s[ch] += w * static_cast<Acc>(p[ch]);
    }
    const int d = lists.Divisor(x);
    for (int ch = 0; ch < C; ++ch) dst[x * C + ch] = static_cast<Out>(DivClamp(s[ch], d, maxValue));
  }
}

// One destination row through the vertical list k: the weighted rows of the intermediate
// raster summed across the whole row at once (the same sums as pixel by pixel).
template <class Acc, class In, class Out>
void VerticalRow(const In* inter, std::int64_t interStride, Out* dst, int samples, const TContributorLists& lists,
                 int k, Acc* acc, int maxValue) {
  std::fill(acc, acc + samples, Acc(0));
  const ResampleContributor* c = lists.Begin(k);
  const int n = lists.Count(k);
  for (int j = 0; j < n; ++j) {
    const In* row = inter + c[j].pixel * interStride;
    const Acc w = c[j].weight;
    for (int i = 0; i < samples; ++i) acc[i] += w * static_cast<Acc>(row[i]);
  }
  const int d = lists.Divisor(k);
  if (d > 0) {
    const Acc top = static_cast<Acc>(maxValue) * d;
    for (int i = 0; i < samples; ++i) {
      const Acc v = acc[i];
      dst[i] = static_cast<Out>(v <= 0 ? 0 : (v >= top ? maxValue : static_cast<int>(v / d)));
    }
  } else {
    for (int i = 0; i < samples; ++i) dst[i] = static_cast<Out>(DivClamp(acc[i], d, maxValue));
  }
}

// Sums fit 32 bits when no list can exceed them.
bool Fits32(const TContributorLists& a, const TContributorLists& b, int maxValue) {
  const std::int64_t m = std::max(a.MaxAbsSum(), b.MaxAbsSum());
  return m * maxValue < (std::int64_t(1) << 31);
}

}  // namespace

void KernelResample24(const TIEBitmap& source, TIEBitmap& dest, const TIEResampleKernel& kernel,
                      const TIEProgressRec& progress, const TBandRunner& bands) {
  const int srcW = source.Width(), srcH = source.Height();
  const int dstW = dest.Width(), dstH = dest.Height();
  if (srcW < 1 || srcH < 1 || dstW < 1 || dstH < 1) return;
  const std::int64_t stride = std::int64_t(dstW) * 3;
  auto inter = Raster<std::uint8_t>(stride * srcH);
  const std::int64_t progressDen = 2 * (std::int64_t(srcH) + dstH) + 1;  // factor = 200 / progressDen
  {
    const TContributorLists h = BuildContributors(srcW, dstW, kernel);
    const bool wide = !Fits32(h, h, 255);
    bands.Horizontal(srcH, [&](int y0, int y1, TIEBandRows& rows) {
      for (int y = y0; y < y1; ++y) {
        std::uint8_t* out = inter.get() + y * stride;
        if (wide) HorizontalRow<3, std::int64_t>(source.RowAddress(y), out, h, 255);
        else HorizontalRow<3, std::int32_t>(source.RowAddress(y), out, h, 255);
        rows.Done();
      }
    }, progressDen);
  }
  const TContributorLists v = BuildContributors(srcH, dstH, kernel);
  const bool wide = !Fits32(v, v, 255);
  const int samples = dstW * 3;
  bands.Vertical(dstH, [&](int k0, int k1, TIEBandRows& rows) {
    if (k1 <= k0) return;
    if (wide) {
      std::unique_ptr<std::int64_t[]> acc(new std::int64_t[static_cast<std::size_t>(samples)]);
      for (int k = k0; k < k1; ++k) {
        VerticalRow(inter.get(), stride, dest.RowAddress(k), samples, v, k, acc.get(), 255);
        rows.Done();
      }
    } else {
      std::unique_ptr<std::int32_t[]> acc(new std::int32_t[static_cast<std::size_t>(samples)]);
      for (int k = k0; k < k1; ++k) {
        VerticalRow(inter.get(), stride, dest.RowAddress(k), samples, v, k, acc.get(), 255);
        rows.Done();
      }
    }
  }, [&](int k) { return static_cast<int>(200 * (std::int64_t(srcH) + k + 1) / progressDen); });
}

namespace {

// The single-channel passes on the calling thread. Row(y) gives source row y as samples of
// In (a one-bit source is expanded first); Emit writes destination row k.
template <class In, class Out, class RowFn, class EmitFn>
void KernelResampleOne(int srcW, int srcH, int dstW, int dstH, const TIEResampleKernel& kernel, int maxValue,
                       RowFn row, EmitFn emit) {
  if (srcW < 1 || srcH < 1 || dstW < 1 || dstH < 1) return;
  auto inter = Raster<In>(std::int64_t(dstW) * srcH);
  const TContributorLists h = BuildContributors(srcW, dstW, kernel);
  const TContributorLists v = BuildContributors(srcH, dstH, kernel);
  const bool wide = !Fits32(h, v, maxValue);
  for (int y = 0; y < srcH; ++y) {
    In* out = inter.get() + std::int64_t(y) * dstW;
    if (wide) HorizontalRow<1, std::int64_t>(row(y), out, h, maxValue);
    else HorizontalRow<1, std::int32_t>(row(y), out, h, maxValue);
  }
  std::unique_ptr<Out[]> line(new Out[static_cast<std::size_t>(dstW)]);
  std::unique_ptr<std::int64_t[]> acc(new std::int64_t[static_cast<std::size_t>(dstW)]);
  for (int k = 0; k < dstH; ++k) {
    VerticalRow(inter.get(), dstW, line.get(), dstW, v, k, acc.get(), maxValue);
    emit(k, line.get());
  }
}

}  // namespace

void KernelResampleGray8(const TIEBitmap& source, TIEBitmap& dest, const TIEResampleKernel& kernel) {
  KernelResampleOne<std::uint8_t, std::uint8_t>(
      source.Width(), source.Height(), dest.Width(), dest.Height(), kernel, 255,
      [&](int y) { return source.RowAddress(y); },
      [&](int k, const std::uint8_t* line) { std::memcpy(dest.RowAddress(k), line, static_cast<std::size_t>(dest.Width())); });
}

void KernelResampleGray16(const TIEBitmap& source, TIEBitmap& dest, const TIEResampleKernel& kernel) {
  KernelResampleOne<std::uint16_t, std::uint16_t>(
      source.Width(), source.Height(), dest.Width(), dest.Height(), kernel, 65535,
      [&](int y) { return source.Row<std::uint16_t>(y); },
      [&](int k, const std::uint16_t* line) {
        std::memcpy(dest.RowAddress(k), line, sizeof(std::uint16_t) * static_cast<std::size_t>(dest.Width()));
      });
}

void KernelResample1Bit(const TIEBitmap& source, TIEBitmap& dest, const TIEResampleKernel& kernel) {
  const int srcW = source.Width();
  std::unique_ptr<std::uint8_t[]> expanded(new std::uint8_t[static_cast<std::size_t>(srcW > 0 ? srcW : 1)]);
  KernelResampleOne<std::uint8_t, std::uint8_t>(
      srcW, source.Height(), dest.Width(), dest.Height(), kernel, 255,
      [&](int y) {
        const std::uint8_t* bits = source.RowAddress(y);
        for (int x = 0; x < srcW; ++x) expanded[x] = (bits[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
        return static_cast<const std::uint8_t*>(expanded.get());
      },
      [&](int k, const std::uint8_t* line) {
        TColorBGR* out = dest.Row<TColorBGR>(k);
        for (int x = 0; x < dest.Width(); ++x) out[x] = TColorBGR{line[x], line[x], line[x]};
      });
}

}  // namespace ie_resample
