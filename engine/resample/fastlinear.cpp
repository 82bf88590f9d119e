// The fast linear family: box averages along a side that shrinks (or keeps its length),
// 17-bit fixed-point linear interpolation along a side that grows. Column and row positions
// come from the exact ratio of the sizes; neighbouring boxes share their boundary pixel.
//
// Both passes run together in bands of destination rows: a band keeps only the few
// horizontally resampled source rows its next destination row reads, in a ring, instead of a
// whole intermediate picture. Each row is worked out alone, so any band count gives the same
// bytes, and a band at a border only works out again the rows its neighbour shares with it.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/bandpool.h"
#include "core/outofmemory.h"
#include "detail/contributors.h"

namespace {

using namespace ie_detail;

constexpr std::int64_t kOne = 131072;  // 17-bit fractions

template <class T, int C, class Prod>
void FastLinear(const TIEBitmap& source, TIEBitmap& dest, const TIEProgressRec& progress) {
  const int srcW = source.Width(), srcH = source.Height();
  const int dstW = dest.Width(), dstH = dest.Height();
  if (srcW < 1 || srcH < 1 || dstW < 1 || dstH < 1) return;
  if (srcW == dstW && srcH == dstH) {
    CopyPixels(source, dest);
    return;
  }
  const bool shrinkX = dstW <= srcW, shrinkY = dstH <= srcH;  // xs <= 1, ys <= 1
  // L(x) = Trunc(x / xs), F(x) its 17-bit fraction, R(x) = Trunc(min(x + 1, dstW - 1) / xs).
  std::vector<int> L(static_cast<std::size_t>(dstW)), R(static_cast<std::size_t>(dstW));
  std::vector<std::int32_t> F(static_cast<std::size_t>(dstW));
  for (int x = 0; x < dstW; ++x) {
    const std::int64_t p = std::int64_t(x) * srcW;
    L[x] = static_cast<int>(p / dstW);
    F[x] = static_cast<std::int32_t>((p % dstW) * kOne / dstW);
    R[x] = static_cast<int>(std::int64_t(x + 1 < dstW - 1 ? x + 1 : dstW - 1) * srcW / dstW);
  }
  // The source rows destination row y reads, Top[y] .. Bottom[y] (both rise with y), and its
  // fraction where the height grows.
  std::vector<int> Top(static_cast<std::size_t>(dstH)), Bottom(static_cast<std::size_t>(dstH));
  std::vector<std::int32_t> FY(static_cast<std::size_t>(dstH));
  int span = 1;
  for (int y = 0; y < dstH; ++y) {
    const std::int64_t p = std::int64_t(y) * srcH;
    Top[y] = static_cast<int>(p / dstH);
    if (shrinkY) {
      Bottom[y] = static_cast<int>(std::int64_t(y + 1 < dstH - 1 ? y + 1 : dstH - 1) * srcH / dstH);
    } else {
      Bottom[y] = Top[y] + 1 < srcH ? Top[y] + 1 : Top[y];
      FY[y] = static_cast<std::int32_t>((p % dstH) * kOne / dstH);
    }
    span = std::max(span, Bottom[y] - Top[y] + 1);
  }
  const std::int64_t stride = std::int64_t(dstW) * C;

  auto across = [&](int y, T* d) {
    const T* s = source.Row<T>(y);
    if (shrinkX) {
      for (int x = 0; x < dstW; ++x) {
        const int l = L[x], r = R[x];
        for (int c = 0; c < C; ++c) {
          std::int64_t sum = 0;
          for (int i = l; i <= r; ++i) sum += s[i * C + c];
          d[x * C + c] = static_cast<T>(sum / (r - l + 1));
        }
      }
    } else {
      for (int x = 0; x < dstW; ++x) {
        const int l = L[x], l2 = l + 1 < srcW ? l + 1 : srcW - 1;
        const Prod f = F[x];
        for (int c = 0; c < C; ++c) {
          const Prod a = s[l * C + c], b = s[l2 * C + c];
          d[x * C + c] = static_cast<T>(a + (((b - a) * f) >> 17));
        }
      }
    }
  };

  const TIEBandFn band = [&](int first, int end, TIEBandRows& rows) {
    if (end <= first) return;
    std::unique_ptr<T[]> ring = ScratchArray<T>(stride * span);
    auto slot = [&](int j) { return ring.get() + std::int64_t(j % span) * stride; };
    int next = Top[first];  // the next source row to resample across
    for (int y = first; y < end; ++y) {
      const int top = Top[y], bottom = Bottom[y];
      if (next < top) next = top;
      for (; next <= bottom; ++next) across(next, slot(next));
      T* d = dest.Row<T>(y);
      if (shrinkY) {
        const std::int64_t count = bottom - top + 1;
        for (std::int64_t i = 0; i < stride; ++i) {
          std::int64_t sum = 0;
          for (int r = top; r <= bottom; ++r) sum += slot(r)[i];
          d[i] = static_cast<T>(sum / count);
        }
      } else {
        const Prod f = FY[y];
        const T* a = slot(top);
        const T* b = slot(bottom);
        for (std::int64_t i = 0; i < stride; ++i) {
          const Prod av = a[i];
          d[i] = static_cast<T>(av + (((static_cast<Prod>(b[i]) - av) * f) >> 17));
        }
      }
      rows.Done();
    }
  };
  // The reports of the two passes one after the other: Trunc(r x factor) for r = 0 ..
  // srcH + dstH - 1, factor = 100 / (srcH + dstH + 0.5), spread evenly over the destination
  // rows as they are finished.
  const std::int64_t total = std::int64_t(srcH) + dstH;
  TIERowProgress p(progress, HalfRowScale(total, -1));
  std::int64_t reported = 0;
  TIERowsDoneFn done;
  if (p.Active())
    done = [&](long long rowsDone) {
      for (const std::int64_t upTo = rowsDone * total / dstH; reported < upTo;) p.RowsDone(++reported);
    };
  ParallelRows(dstH, 8, band, done);
}

}  // namespace

void FastLinearResample24(const TIEBitmap& source, TIEBitmap& dest, const TIEProgressRec& progress) {
  FastLinear<std::uint8_t, 3, std::int32_t>(source, dest, progress);
}

void FastLinearResampleGray8(const TIEBitmap& source, TIEBitmap& dest, const TIEProgressRec& progress) {
  FastLinear<std::uint8_t, 1, std::int32_t>(source, dest, progress);
}

void FastLinearResampleGray16(const TIEBitmap& source, TIEBitmap& dest, const TIEProgressRec& progress) {
  FastLinear<std::uint16_t, 1, std::int64_t>(source, dest, progress);
}
