// The two-pass kernel resampling: a horizontal pass from the source into an intermediate
// raster as wide as the destination, then a vertical pass into the destination, the two run
// together over a few rows at a time so that the intermediate raster is never held whole.
// Weights are integers; each sum is divided by its list's weight sum.
//
// Layout: the horizontal pass takes blocks of source rows and lays each block out column by
// column (all rows' samples of a column side by side, mirrored columns added at both ends),
// so that one destination column is a few multiply-adds of whole columns, the same for every
// row of the block. The vertical pass adds whole weighted rows. Both give the same sums as
// the pixel-by-pixel loops, since integer sums do not depend on their order.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>

#include "core/outofmemory.h"
#include "detail/contributors.h"
#include "detail/kernelpass.h"

namespace ie_detail {

namespace {

// Samples side by side in one column of a block: 16 colour pixels or 48 grey ones.
constexpr int kLanes = 48;

// q[i] = acc[i] / d truncated toward zero, clamped to 0 .. maxValue.
template <class Acc>
void Finish(const Acc* acc, int n, int d, int maxValue, std::int32_t* q) {
  if constexpr (std::is_same_v<Acc, std::int32_t>) {
    if (d > 0 && d < kFloatDivisorLimit) {
      const Acc top = static_cast<Acc>(maxValue) * d;
      // Clamped first, so that the division runs on every lane without conditions:
      // 0 gives 0 and top gives maxValue exactly.
      if (maxValue <= 255) {
        // Below 255 x 2^14 < 2^22 a float holds the sum exactly, and a quotient below 256
        // is rounded by less than 2^-17: see kFloatDivisorLimit.
        const float fd = static_cast<float>(d);
        for (int i = 0; i < n; ++i) {
          const Acc v = std::min(std::max(acc[i], Acc(0)), top);
          q[i] = static_cast<std::int32_t>(static_cast<float>(v) / fd);
        }
      } else {
        const double dd = d;
        for (int i = 0; i < n; ++i) {
          const Acc v = std::min(std::max(acc[i], Acc(0)), top);
          q[i] = static_cast<std::int32_t>(static_cast<double>(v) / dd);
        }
      }
      return;
    }
  }
  for (int i = 0; i < n; ++i) q[i] = DivClamp(acc[i], d, maxValue);
}

// The horizontal pass over blocks of rows, for one band. C channels of type In.
template <class In, class Acc, int C>
class THorizontal {
 public:
  static constexpr int kRows = kLanes / C;
  // Eight-bit samples with weights of 16 bits (every weight is within -256 .. 256, the box
  // average's 1 included) and 32-bit sums.
  static constexpr bool kNarrow = sizeof(In) == 1 && std::is_same_v<Acc, std::int32_t>;

  THorizontal(const TContributorLists& lists, int srcW) : lists_(lists) {
    padLeft_ = lists.MinLeft() < 0 ? -lists.MinLeft() : 0;
    columns_ = padLeft_ + std::max(srcW, lists.MaxRight() + 1);
    column_ = ScratchArray<int>(columns_);
    for (int p = 0; p < columns_; ++p) column_[p] = MirrorIndex(std::int64_t(p) - padLeft_, srcW);
    block_ = ScratchArray<In>(std::int64_t(columns_) * kLanes);
    std::fill(block_.get(), block_.get() + std::int64_t(columns_) * kLanes, In(0));
  }

  // rowIn(y) gives source row y, rowOut(y) intermediate row y; rows y0 .. y0 + count - 1.
  template <class RowIn, class RowOut>
  void Block(int y0, int count, int maxValue, RowIn rowIn, RowOut rowOut) {
    for (int r = 0; r < count; ++r) {
      const In* s = rowIn(y0 + r);
      In* t = block_.get() + r * C;
      for (int p = 0; p < columns_; ++p) {
        const In* px = s + static_cast<std::ptrdiff_t>(column_[p]) * C;
        for (int c = 0; c < C; ++c) t[std::ptrdiff_t(p) * kLanes + c] = px[c];
      }
    }
    const int dstW = lists_.Size();
    Acc acc[kLanes];
    std::int32_t q[kLanes];
    for (int x = 0; x < dstW; ++x) {
      for (int i = 0; i < kLanes; ++i) acc[i] = 0;
      const std::int32_t* w = lists_.DenseBegin(x);
      const int n = lists_.DenseCount(x);
      const In* col = block_.get() + std::ptrdiff_t(lists_.DenseLeft(x) + padLeft_) * kLanes;
      for (int k = 0; k < n; ++k) {
        const In* t = col + std::ptrdiff_t(k) * kLanes;
        if constexpr (kNarrow) {
          // 16-bit factors and a 32-bit product: the multiply that vector units have.
          const std::int16_t wk = static_cast<std::int16_t>(w[k]);
          for (int i = 0; i < kLanes; ++i) acc[i] += static_cast<std::int16_t>(t[i]) * wk;
        } else {
          const Acc wk = w[k];
          for (int i = 0; i < kLanes; ++i) acc[i] += wk * static_cast<Acc>(t[i]);
        }
      }
      Finish(acc, count * C, lists_.Divisor(x), maxValue, q);
      for (int r = 0; r < count; ++r) {
        In* o = rowOut(y0 + r) + std::ptrdiff_t(x) * C;
        for (int c = 0; c < C; ++c) o[c] = static_cast<In>(q[r * C + c]);
      }
    }
  }

 private:
  const TContributorLists& lists_;
  int padLeft_ = 0, columns_ = 0;
  std::unique_ptr<int[]> column_;
  std::unique_ptr<In[]> block_;
};

// Destination row k from the intermediate rows (inter starting at source row firstRow): the
// weighted rows summed across the row.
template <class Acc, class In, class Out>
void VerticalRow(const In* inter, int firstRow, std::int64_t stride, Out* dst, int samples,
                 const TContributorLists& lists, int k, Acc* acc, std::int32_t* q, int maxValue) {
  std::fill(acc, acc + samples, Acc(0));
  const ResampleContributor* c = lists.Begin(k);
  const int n = lists.Count(k);
  for (int j = 0; j < n; ++j) {
    const In* row = inter + std::int64_t(c[j].pixel - firstRow) * stride;
    if constexpr (sizeof(In) == 1 && std::is_same_v<Acc, std::int32_t>) {
      const std::int16_t w = static_cast<std::int16_t>(c[j].weight);
      for (int i = 0; i < samples; ++i) acc[i] += static_cast<std::int16_t>(row[i]) * w;
    } else {
      const Acc w = c[j].weight;
      for (int i = 0; i < samples; ++i) acc[i] += w * static_cast<Acc>(row[i]);
    }
  }
  Finish(acc, samples, lists.Divisor(k), maxValue, q);
  for (int i = 0; i < samples; ++i) dst[i] = static_cast<Out>(q[i]);
}

// Sums fit 32 bits when no list can exceed them.
bool Fits32(const TContributorLists& l, int maxValue) { return l.MaxAbsSum() * maxValue < (std::int64_t(1) << 31); }

// Destination rows a band takes at a time: the horizontal pass runs over just the source rows
// they read, so the intermediate raster is never held whole; the rows two steps share are kept.
constexpr int kStepRows = 64;

// Both passes for C channels of type In: rowIn(y) reads source row y, and each finished
// destination row k goes to emit(k, row).
template <class In, int C, class RowIn, class Emit>
void TwoPass(int srcW, int srcH, int dstW, int dstH, const TIEResampleKernel& kernel, int maxValue,
             const TBandRunner& bands, RowIn rowIn, Emit emit) {
  if (srcW < 1 || srcH < 1 || dstW < 1 || dstH < 1) return;
  const std::int64_t stride = std::int64_t(dstW) * C;
  // factor = 100 / (srcH + dstH + 0.5); the horizontal pass counts source rows, the vertical
  // pass destination rows after them.
  const TIEProgressScale scale = HalfRowScale(std::int64_t(srcH) + dstH, 0);
  const TContributorLists h = BuildContributors(srcW, dstW, kernel);
  const bool wideH = !Fits32(h, maxValue);
  const TContributorLists v = BuildContributors(srcH, dstH, kernel);
  const bool wideV = !Fits32(v, maxValue);
  const int samples = dstW * C;
  // The source rows destination rows k0 .. k1 - 1 read.
  auto reach = [&](int k0, int k1, int& lo, int& hi) {
    lo = srcH, hi = -1;
    for (int k = k0; k < k1; ++k) {
      const ResampleContributor* c = v.Begin(k);
      for (int j = 0; j < v.Count(k); ++j) lo = std::min(lo, c[j].pixel), hi = std::max(hi, c[j].pixel);
    }
  };
  bands.Rows(srcH, dstH, [&](int k0, int k1, TIEBandRows& rows) {
    if (k1 <= k0) return;
    auto q = ScratchArray<std::int32_t>(samples);
    auto line = ScratchArray<In>(samples);
    std::unique_ptr<In[]> inter;
    std::int64_t held = 0;  // rows inter has room for
    int first = 0, last = -1;  // the source rows inter holds, from its start
    auto steps = [&](auto& pass, auto* acc) {
      for (int s0 = k0; s0 < k1; s0 += kStepRows) {
        const int s1 = std::min(k1, s0 + kStepRows);
        int lo, hi;
        reach(s0, s1, lo, hi);
        if (hi < lo) continue;
        int from = lo;  // the first row still to be resampled across
        if (lo >= first && lo <= last && hi >= last) {
          // The rows this step shares with the last one move to the front.
          std::memmove(inter.get(), inter.get() + (lo - first) * stride,
                       static_cast<std::size_t>((last - lo + 1) * stride) * sizeof(In));
          from = last + 1;
        }
        if (hi - lo + 1 > held) {
          auto bigger = ScratchArray<In>((hi - lo + 1) * stride);
          if (from > lo) std::memcpy(bigger.get(), inter.get(), static_cast<std::size_t>((from - lo) * stride) * sizeof(In));
          inter = std::move(bigger);
          held = hi - lo + 1;
        }
        first = lo, last = hi;
        auto rowOut = [&](int y) { return inter.get() + (y - first) * stride; };
        for (int y = from; y <= hi; y += pass.kRows) pass.Block(y, std::min(pass.kRows, hi + 1 - y), maxValue, rowIn, rowOut);
        for (int k = s0; k < s1; ++k) {
          VerticalRow(inter.get(), first, stride, line.get(), samples, v, k, acc, q.get(), maxValue);
          emit(k, line.get());
          rows.Done();
        }
      }
    };
    auto withAcc = [&](auto& pass) {
      if (wideV) {
        auto acc = ScratchArray<std::int64_t>(samples);
        steps(pass, acc.get());
      } else {
        auto acc = ScratchArray<std::int32_t>(samples);
        steps(pass, acc.get());
      }
    };
    if (wideH) {
      THorizontal<In, std::int64_t, C> pass(h, srcW);
      withAcc(pass);
    } else {
      THorizontal<In, std::int32_t, C> pass(h, srcW);
      withAcc(pass);
    }
  }, scale);
}

}  // namespace

void KernelResample24(const TIEBitmap& source, TIEBitmap& dest, const TIEResampleKernel& kernel,
                      const TIEProgressRec& progress, const TBandRunner& bands) {
  KernelResample24Into(source, dest, 0, 0, dest.Width(), dest.Height(), kernel, bands);
  (void)progress;
}

void KernelResample24Into(const TIEBitmap& source, TIEBitmap& dest, int x, int y, int w, int h,
                          const TIEResampleKernel& kernel, const TBandRunner& bands) {
  const std::size_t n = static_cast<std::size_t>(w) * 3;
  TwoPass<std::uint8_t, 3>(
      source.Width(), source.Height(), w, h, kernel, 255, bands, [&](int r) { return source.RowAddress(r); },
      [&](int k, const std::uint8_t* line) { std::memcpy(dest.RowAddress(y + k) + std::size_t(x) * 3, line, n); });
}

void KernelResampleGray8(const TIEBitmap& source, TIEBitmap& dest, const TIEResampleKernel& kernel) {
  const TIEProgressRec none;
  const std::size_t n = static_cast<std::size_t>(dest.Width());
  TwoPass<std::uint8_t, 1>(
      source.Width(), source.Height(), dest.Width(), dest.Height(), kernel, 255, TBandRunner(none),
      [&](int y) { return source.RowAddress(y); },
      [&](int k, const std::uint8_t* line) { std::memcpy(dest.RowAddress(k), line, n); });
}

void KernelResampleGray16(const TIEBitmap& source, TIEBitmap& dest, const TIEResampleKernel& kernel) {
  const TIEProgressRec none;
  const std::size_t n = sizeof(std::uint16_t) * static_cast<std::size_t>(dest.Width());
  TwoPass<std::uint16_t, 1>(
      source.Width(), source.Height(), dest.Width(), dest.Height(), kernel, 65535, TBandRunner(none),
      [&](int y) { return source.Row<std::uint16_t>(y); },
      [&](int k, const std::uint16_t* line) { std::memcpy(dest.RowAddress(k), line, n); });
}

void KernelResample1Bit(const TIEBitmap& source, TIEBitmap& dest, const TIEResampleKernel& kernel) {
  const TIEProgressRec none;
  const int srcW = source.Width();
  // Set bits as 255, clear bits as 0, one expanded row per source row.
  auto expanded = ScratchArray<std::uint8_t>(std::int64_t(srcW > 0 ? srcW : 1) * (source.Height() > 0 ? source.Height() : 1));
  for (int y = 0; y < source.Height(); ++y) {
    const std::uint8_t* bits = source.RowAddress(y);
    std::uint8_t* e = expanded.get() + std::int64_t(y) * srcW;
    for (int x = 0; x < srcW; ++x) e[x] = (bits[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
  }
  TwoPass<std::uint8_t, 1>(
      srcW, source.Height(), dest.Width(), dest.Height(), kernel, 255, TBandRunner(none),
      [&](int y) { return static_cast<const std::uint8_t*>(expanded.get() + std::int64_t(y) * srcW); },
      [&](int k, const std::uint8_t* line) {
        TColorBGR* out = dest.Row<TColorBGR>(k);
        for (int x = 0; x < dest.Width(); ++x) out[x] = TColorBGR{line[x], line[x], line[x]};
      });
}

}  // namespace ie_detail
