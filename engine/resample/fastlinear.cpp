// The fast linear family: box averages along a side that shrinks (or keeps its length),
// 17-bit fixed-point linear interpolation along a side that grows. Column and row positions
// come from the exact ratio of the sizes; neighbouring boxes share their boundary pixel.
#include <cstdint>
#include <memory>
#include <vector>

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
  const std::int64_t stride = std::int64_t(dstW) * C;
  std::unique_ptr<T[]> inter = ScratchArray<T>(stride * srcH);
  // Trunc(y x factor) after source row y, then Trunc((srcH + y) x factor) after destination
  // row y, factor = 100 / (srcH + dstH + 0.5): the rows of both passes counted on.
  TIERowProgress p(progress, HalfRowScale(std::int64_t(srcH) + dstH, -1));
  for (int y = 0; y < srcH; ++y) {
    const T* s = source.Row<T>(y);
    T* d = inter.get() + y * stride;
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
    p.RowsDone(y + 1);
  }
  for (int y = 0; y < dstH; ++y) {
    T* d = dest.Row<T>(y);
    if (shrinkY) {
      const int top = static_cast<int>(std::int64_t(y) * srcH / dstH);
      const int bottom = static_cast<int>(std::int64_t(y + 1 < dstH - 1 ? y + 1 : dstH - 1) * srcH / dstH);
      const std::int64_t count = bottom - top + 1;
      for (std::int64_t i = 0; i < stride; ++i) {
        std::int64_t sum = 0;
        for (int r = top; r <= bottom; ++r) sum += inter[r * stride + i];
        d[i] = static_cast<T>(sum / count);
      }
    } else {
      const std::int64_t p = std::int64_t(y) * srcH;
      const int top = static_cast<int>(p / dstH);
      const Prod f = static_cast<Prod>((p % dstH) * kOne / dstH);
      const T* a = inter.get() + top * stride;
      const T* b = inter.get() + (top + 1 < srcH ? top + 1 : top) * stride;
      for (std::int64_t i = 0; i < stride; ++i) {
        const Prod av = a[i];
        d[i] = static_cast<T>(av + (((static_cast<Prod>(b[i]) - av) * f) >> 17));
      }
    }
    p.RowsDone(std::int64_t(srcH) + y + 1);
  }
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
