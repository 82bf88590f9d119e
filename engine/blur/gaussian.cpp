#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "blur/blur.h"
#include "detail/lineconv.h"
#include "core/bandpool.h"
#include "core/rowprogress.h"

void MakeGaussianKernel(TGaussianKernel& kernel, double radius) {
  kernel = TGaussianKernel{};
  if (!(radius > 0)) {
    // No spread: the identity, so a stray caller leaves its pixels as they are.
    kernel.weights[100] = 1;
    kernel.iweights[100] = 65536;
    return;
  }
  double sum = 0;
  for (int i = -100; i <= 100; ++i) {
    const double t = i / radius;
    kernel.weights[i + 100] = std::exp(-(t * t) / 2);
    sum += kernel.weights[i + 100];
  }
  for (int i = 0; i < 201; ++i) kernel.iweights[i] = RoundToInt(kernel.weights[i] * 65536 / sum);
  int half = 100;
  while (half > 1 && kernel.Weight(half) == 0 && kernel.Weight(-half) == 0) --half;
  kernel.halfWidth = static_cast<std::int8_t>(half);
}

namespace {

template <int C>
void BlurLineReference(const TGaussianKernel& kernel, const std::uint8_t* source, std::uint8_t* dest, int count) {
  const int hw = kernel.halfWidth;
  for (int i = 0; i < count; ++i)
    for (int c = 0; c < C; ++c) {
      std::uint32_t acc = 32768;
      for (int j = -hw; j <= hw; ++j) {
        const int at = std::clamp(i + j, 0, count - 1);
        acc += static_cast<std::uint32_t>(kernel.Weight(j)) * source[at * C + c];
      }
      dest[i * C + c] = static_cast<std::uint8_t>(acc >> 16);
    }
}

}  // namespace

void BlurLine24(const TGaussianKernel& kernel, const TColorBGR* source, TColorBGR* dest, int count) {
  if (count > 0)
    BlurLineReference<3>(kernel, reinterpret_cast<const std::uint8_t*>(source), reinterpret_cast<std::uint8_t*>(dest), count);
}

void BlurLine8(const TGaussianKernel& kernel, const std::uint8_t* source, std::uint8_t* dest, int count) {
  if (count > 0) BlurLineReference<1>(kernel, source, dest, count);
}

namespace ie_detail {

TTaps::TTaps(const TGaussianKernel& kernel) : half(kernel.halfWidth) {
  for (int j = -half; j <= half; ++j) weights.push_back(static_cast<float>(kernel.Weight(j)));
}

// The sums are integers below 2^24 (255 × a weight total within 101 of 65536, plus the
// rounding half), so single-precision arithmetic is exact and the results equal those of
// the integer formula in any order and at any vector width. Thirty-two outputs at a time stay
// in registers across all taps.
using v8f = float __attribute__((vector_size(32)));
using v8i = std::int32_t __attribute__((vector_size(32)));

PICTAVO_VECTOR_CLONES
void ConvolveToBytes(const float* p, std::ptrdiff_t stride, const float* w, int taps, std::uint8_t* out, int count) {
  int k = 0;
  for (; k + 32 <= count; k += 32) {
    v8f a0, a1, a2, a3;
    for (int i = 0; i < 8; ++i) a0[i] = a1[i] = a2[i] = a3[i] = 32768.0f;
    const float* q = p + k;
    for (int t = 0; t < taps; ++t, q += stride) {
      v8f wt;
      for (int i = 0; i < 8; ++i) wt[i] = w[t];
      v8f x0, x1, x2, x3;
      std::memcpy(&x0, q, sizeof x0);
      std::memcpy(&x1, q + 8, sizeof x1);
      std::memcpy(&x2, q + 16, sizeof x2);
      std::memcpy(&x3, q + 24, sizeof x3);
      a0 += wt * x0;
      a1 += wt * x1;
      a2 += wt * x2;
      a3 += wt * x3;
    }
    const v8i r0 = __builtin_convertvector(a0, v8i) >> 16, r1 = __builtin_convertvector(a1, v8i) >> 16;
    const v8i r2 = __builtin_convertvector(a2, v8i) >> 16, r3 = __builtin_convertvector(a3, v8i) >> 16;
    for (int i = 0; i < 8; ++i) {
      out[k + i] = static_cast<std::uint8_t>(r0[i]);
      out[k + 8 + i] = static_cast<std::uint8_t>(r1[i]);
      out[k + 16 + i] = static_cast<std::uint8_t>(r2[i]);
      out[k + 24 + i] = static_cast<std::uint8_t>(r3[i]);
    }
  }
  for (; k < count; ++k) {
    float a = 32768.0f;
    for (int t = 0; t < taps; ++t) a += w[t] * p[k + t * stride];
    out[k] = static_cast<std::uint8_t>(static_cast<std::int32_t>(a) >> 16);
  }
}

using v8b = std::uint8_t __attribute__((vector_size(8)));

PICTAVO_VECTOR_CLONES
void BytesToFloats(const std::uint8_t* src, float* dst, int n) {
  int k = 0;
  for (; k + 8 <= n; k += 8) {
    v8b b;
    std::memcpy(&b, src + k, sizeof b);
    const v8f f = __builtin_convertvector(b, v8f);
    std::memcpy(dst + k, &f, sizeof f);
  }
  for (; k < n; ++k) dst[k] = src[k];
}

void TLineBlur::Row(std::uint8_t* row, int count) {
  const int hw = taps_.half, C = channels_;
  const std::size_t padded = static_cast<std::size_t>(count + 2 * hw) * static_cast<std::size_t>(C);
  if (line_.size() < padded) line_.resize(padded);
  float* l = line_.data();
  for (int i = 0; i < hw; ++i)
    for (int c = 0; c < C; ++c) l[i * C + c] = row[c];
  BytesToFloats(row, l + hw * C, count * C);
  const std::uint8_t* last = row + static_cast<std::ptrdiff_t>(count - 1) * C;
  for (int i = 0; i < hw; ++i)
    for (int c = 0; c < C; ++c) l[(hw + count + i) * C + c] = last[c];
  ConvolveToBytes(l, C, taps_.weights.data(), static_cast<int>(taps_.weights.size()), row, count * C);
}

void TLineBlur::Strip(TIEBitmap& bmp, std::ptrdiff_t byteX, int bytes, int y0, int rows) {
  const int hw = taps_.half;
  const std::size_t need = static_cast<std::size_t>(rows + 2 * hw) * static_cast<std::size_t>(bytes);
  if (line_.size() < need) line_.resize(need);
  float* g = line_.data();
  for (int r = 0; r < rows + 2 * hw; ++r) {
    const std::uint8_t* src = bmp.RowAddress(y0 + std::clamp(r - hw, 0, rows - 1)) + byteX;
    float* dst = g + static_cast<std::size_t>(r) * static_cast<std::size_t>(bytes);
    BytesToFloats(src, dst, bytes);
  }
  for (int y = 0; y < rows; ++y) {
    ConvolveToBytes(g + static_cast<std::size_t>(y) * static_cast<std::size_t>(bytes), bytes, taps_.weights.data(),
                    static_cast<int>(taps_.weights.size()), bmp.RowAddress(y0 + y) + byteX, bytes);
  }
}

}  // namespace ie_detail

namespace {

// Rows (and columns) handed to one band at least: below that a thread costs more than it
// saves.
constexpr int kMinBandRows = 64;

// Both passes over the pixels x0..x0+w-1, y0..y0+h-1 of an 8-bit or 24-bit bitmap, rows and
// column strips banded on the pool (every row and every column is independent, so the bands
// never change a byte). rowsDone(n) follows the n-th finished row of the horizontal pass,
// columnsDone(n) the n-th finished column of the vertical one, on the calling thread.
void BlurArea(TIEBitmap& bmp, int x0, int y0, int w, int h, double radius, const TIERowsDoneFn& rowsDone,
              const TIERowsDoneFn& columnsDone) {
  TGaussianKernel kernel;
  MakeGaussianKernel(kernel, radius);
  const ie_detail::TTaps taps(kernel);
  const int C = bmp.PixelFormat() == ie24RGB ? 3 : 1;
  ParallelRows(
      h, kMinBandRows,
      [&](int first, int end, TIEBandRows& rows) {
        ie_detail::TLineBlur line(taps, C);
        for (int y = first; y < end; ++y) {
          line.Row(bmp.RowAddress(y0 + y) + static_cast<std::ptrdiff_t>(x0) * C, w);
          rows.Done();
        }
      },
      rowsDone);
  const int stripColumns = ie_detail::kStripBytes / C;
  ParallelRows(
      w, kMinBandRows,
      [&](int first, int end, TIEBandRows& columns) {
        ie_detail::TLineBlur line(taps, C);
        for (int x = first; x < end; x += stripColumns) {
          const int n = std::min(stripColumns, end - x);
          line.Strip(bmp, static_cast<std::ptrdiff_t>(x0 + x) * C, n * C, y0, h);
          columns.Done(n);
        }
      },
      columnsDone);
}

}  // namespace

void GaussianBlur(TIEBitmap& bmp, double radius, const TIEProgressRec& progress) {
  if (!(radius > 0) || bmp.IsEmpty()) return;
  if (bmp.PixelFormat() != ie24RGB && bmp.PixelFormat() != ie8g) return;
  const std::int64_t w = bmp.Width(), h = bmp.Height(), total = w + h;
  TIERowProgress rowProgress(progress, TIEProgressScale{100, total, -1});
  TIERowProgress columnProgress(progress, TIEProgressScale{100, total, static_cast<int>(h - 1)});
  TIERowsDoneFn rowsDone, columnsDone;
  if (progress.Active()) {
    // After row y: Trunc(y × 100 / (height + width)); after column x: Trunc((height + x) × …).
    rowsDone = [&](long long n) { rowProgress.RowsDone(n); };
    columnsDone = [&](long long n) { columnProgress.RowsDone(n); };
  }
  BlurArea(bmp, 0, 0, bmp.Width(), bmp.Height(), radius, rowsDone, columnsDone);
}

void GaussianBlurRect8(TIEBitmap& bmp, int x1, int y1, int x2, int y2, double radius) {
  if (!(radius > 0) || bmp.IsEmpty() || bmp.PixelFormat() != ie8g) return;
  x1 = std::max(x1, 0);
  y1 = std::max(y1, 0);
  x2 = std::min(x2, bmp.Width() - 1);
  y2 = std::min(y2, bmp.Height() - 1);
  if (x1 > x2 || y1 > y2) return;
  BlurArea(bmp, x1, y1, x2 - x1 + 1, y2 - y1 + 1, radius, {}, {});
}
