#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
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
// in registers across all taps. Each loop has a baseline copy, the reference, and an AVX2
// copy chosen at run time where the processor has it; both give the same bytes.
namespace {

// Where the taps of an output run lie: evenly spaced in one buffer (along a row), or one row
// of a window each (down the columns).
struct TStridedTaps {
  const float* p;
  std::ptrdiff_t stride;
  const float* Tap(int t) const { return p + t * stride; }
};
struct TRowTaps {
  const float* const* rows;
  const float* Tap(int t) const { return rows[t]; }
};

using v8f = float __attribute__((vector_size(32)));
using v8i = std::int32_t __attribute__((vector_size(32)));

template <class Taps>
void ConvolveTail(const Taps& taps, const float* w, int n, std::uint8_t* out, int k, int count) {
  for (; k < count; ++k) {
    float a = 32768.0f;
    for (int t = 0; t < n; ++t) a += w[t] * taps.Tap(t)[k];
    out[k] = static_cast<std::uint8_t>(static_cast<std::int32_t>(a) >> 16);
  }
}

template <class Taps>
void ConvolveBaseline(const Taps& taps, const float* w, int n, std::uint8_t* out, int count) {
  int k = 0;
  for (; k + 32 <= count; k += 32) {
    v8f a0, a1, a2, a3;
    for (int i = 0; i < 8; ++i) a0[i] = a1[i] = a2[i] = a3[i] = 32768.0f;
    for (int t = 0; t < n; ++t) {
      const float* q = taps.Tap(t) + k;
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
  ConvolveTail(taps, w, n, out, k, count);
}

void BytesToFloatsBaseline(const std::uint8_t* src, float* dst, int n) {
  for (int k = 0; k < n; ++k) dst[k] = src[k];
}

#if PICTAVO_X86
// The products and sums of each output in the baseline's order (multiply, then add; no fused
// step), eight outputs a register; the levels packed to bytes in register.
template <class Taps>
__attribute__((target("avx2"))) void ConvolveAvx2(const Taps& taps, const float* w, int n, std::uint8_t* out,
                                                  int count) {
  int k = 0;
  for (; k + 32 <= count; k += 32) {
    __m256 a0 = _mm256_set1_ps(32768.0f), a1 = a0, a2 = a0, a3 = a0;
    for (int t = 0; t < n; ++t) {
      const float* q = taps.Tap(t) + k;
      const __m256 wt = _mm256_set1_ps(w[t]);
      a0 = _mm256_add_ps(a0, _mm256_mul_ps(wt, _mm256_loadu_ps(q)));
      a1 = _mm256_add_ps(a1, _mm256_mul_ps(wt, _mm256_loadu_ps(q + 8)));
      a2 = _mm256_add_ps(a2, _mm256_mul_ps(wt, _mm256_loadu_ps(q + 16)));
      a3 = _mm256_add_ps(a3, _mm256_mul_ps(wt, _mm256_loadu_ps(q + 24)));
    }
    const __m256i r0 = _mm256_srli_epi32(_mm256_cvttps_epi32(a0), 16);
    const __m256i r1 = _mm256_srli_epi32(_mm256_cvttps_epi32(a1), 16);
    const __m256i r2 = _mm256_srli_epi32(_mm256_cvttps_epi32(a2), 16);
    const __m256i r3 = _mm256_srli_epi32(_mm256_cvttps_epi32(a3), 16);
    // The packs work within each 128-bit half: the result's dwords hold r0..r3's first four
    // levels, then their last four; the permutation puts them back in order.
    const __m256i b = _mm256_packus_epi16(_mm256_packus_epi32(r0, r1), _mm256_packus_epi32(r2, r3));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k),
                        _mm256_permutevar8x32_epi32(b, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7)));
  }
  for (; k + 8 <= count; k += 8) {
    __m256 a = _mm256_set1_ps(32768.0f);
    for (int t = 0; t < n; ++t)
      a = _mm256_add_ps(a, _mm256_mul_ps(_mm256_set1_ps(w[t]), _mm256_loadu_ps(taps.Tap(t) + k)));
    const __m256i r = _mm256_srli_epi32(_mm256_cvttps_epi32(a), 16);
    const __m128i h = _mm_packus_epi32(_mm256_castsi256_si128(r), _mm256_extracti128_si256(r, 1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + k), _mm_packus_epi16(h, h));
  }
  ConvolveTail(taps, w, n, out, k, count);
}

// Eight bytes widened to eight 32-bit integers and converted in one step each (the compiler
// lowers the generic conversion of eight bytes to floats lane by lane).
__attribute__((target("avx2"))) void BytesToFloatsAvx2(const std::uint8_t* src, float* dst, int n) {
  int k = 0;
  for (; k + 32 <= n; k += 32) {
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + k));
    const __m128i lo = _mm256_castsi256_si128(b), hi = _mm256_extracti128_si256(b, 1);
    _mm256_storeu_ps(dst + k, _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(lo)));
    _mm256_storeu_ps(dst + k + 8, _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_srli_si128(lo, 8))));
    _mm256_storeu_ps(dst + k + 16, _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(hi)));
    _mm256_storeu_ps(dst + k + 24, _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_srli_si128(hi, 8))));
  }
  for (; k + 8 <= n; k += 8)
    _mm256_storeu_ps(dst + k, _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(
                                  _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + k)))));
  for (; k < n; ++k) dst[k] = src[k];
}
#endif

template <class Taps>
void Convolve(const Taps& taps, const float* w, int n, std::uint8_t* out, int count) {
#if PICTAVO_X86
  if (Avx2LoopsEnabled()) return ConvolveAvx2(taps, w, n, out, count);
#endif
  ConvolveBaseline(taps, w, n, out, count);
}

}  // namespace

void BytesToFloats(const std::uint8_t* src, float* dst, int n) {
#if PICTAVO_X86
  if (Avx2LoopsEnabled()) return BytesToFloatsAvx2(src, dst, n);
#endif
  BytesToFloatsBaseline(src, dst, n);
}

void TLineBlur::Row(const std::uint8_t* src, std::uint8_t* dst, int count) {
  const int hw = taps_.half, C = channels_;
  const std::size_t padded = static_cast<std::size_t>(count + 2 * hw) * static_cast<std::size_t>(C);
  if (line_.size() < padded) line_.resize(padded);
  float* l = line_.data();
  for (int i = 0; i < hw; ++i)
    for (int c = 0; c < C; ++c) l[i * C + c] = src[c];
  BytesToFloats(src, l + hw * C, count * C);
  const std::uint8_t* last = src + static_cast<std::ptrdiff_t>(count - 1) * C;
  for (int i = 0; i < hw; ++i)
    for (int c = 0; c < C; ++c) l[(hw + count + i) * C + c] = last[c];
  Convolve(TStridedTaps{l, C}, taps_.weights.data(), static_cast<int>(taps_.weights.size()), dst, count * C);
}

int TLineBlur::ColumnRunBytes() const {
  const long taps = static_cast<long>(taps_.weights.size());
  const long bytes = kWindowBytes / (taps * static_cast<long>(sizeof(float)));
  return static_cast<int>(std::max<long>(kMinRunBytes, bytes));
}

// A window of the taps' rows slides down the run: each row enters it once, as floats, and
// every output row reads its taps from the window. The rows are blurred in place: the window
// row that enters for output y is row y + half (or the last row), which no earlier output has
// written, and the rows above y that its taps need are in the window already.
void TLineBlur::Columns(const TColumnRows& rows, std::ptrdiff_t byteX, int bytes, int first, int end) {
  const int hw = taps_.half, taps = 2 * hw + 1;
  const std::size_t need = static_cast<std::size_t>(taps) * static_cast<std::size_t>(bytes);
  if (line_.size() < need) line_.resize(need);
  if (tapRows_.size() < static_cast<std::size_t>(taps)) tapRows_.resize(static_cast<std::size_t>(taps));
  float* window = line_.data();
  // Row q of the edge-padded column (q from first − half) lives in window slot
  // (q − first + half) mod taps.
  auto enter = [&](int q) {
    const std::uint8_t* src = rows.Row(std::clamp(q, 0, rows.h - 1)) + byteX;
    BytesToFloats(src, window + static_cast<std::size_t>((q - first + hw) % taps) * static_cast<std::size_t>(bytes),
                  bytes);
  };
  for (int q = first - hw; q < first + hw; ++q) enter(q);
  for (int y = first; y < end; ++y) {
    enter(y + hw);
    for (int t = 0; t < taps; ++t)
      tapRows_[static_cast<std::size_t>(t)] =
          window + static_cast<std::size_t>((y - first + t) % taps) * static_cast<std::size_t>(bytes);
    Convolve(TRowTaps{tapRows_.data()}, taps_.weights.data(), taps, rows.Out(y) + byteX, bytes);
  }
}

}  // namespace ie_detail

namespace {

// Rows (and columns) handed to one band at least: below that a thread costs more than it
// saves.
constexpr int kMinBandRows = 64;

// Rows per stripe at least: both passes run over one stripe of the picture before the next,
// so that the vertical pass finds the rows that the horizontal one has just written in cache.
constexpr int kStripeRows = 256;
// Rows of a stripe's horizontal pass handed to one band at least: fewer than kMinBandRows, so
// that a stripe keeps every core of the machine busy (with 64, 256 rows fed only four).
constexpr int kMinStripeBandRows = 16;

// Both passes over the pixels x0..x0+w-1, y0..y0+h-1 of an 8-bit or 24-bit bitmap, stripe by
// stripe from the top, rows and column runs of each stripe banded on the pool (every row and
// every column is independent, so the bands never change a byte). The horizontal pass reads
// src and writes bmp (the same bitmap, or one of its size and kind), the vertical one works in
// bmp. A stripe's vertical pass reaches half a kernel into the rows below it, which the
// horizontal pass has made ready along with the stripe, and into the rows above it, which
// the stripe above has overwritten: copies of those are taken before. reach(n, of) follows
// the work done, n parts of `of`, on the calling thread.
void BlurArea(const TIEBitmap& src, TIEBitmap& bmp, int x0, int y0, int w, int h, double radius,
              const std::function<void(long long n, long long of)>& reach) {
  TGaussianKernel kernel;
  MakeGaussianKernel(kernel, radius);
  const ie_detail::TTaps taps(kernel);
  const int C = bmp.PixelFormat() == ie24RGB ? 3 : 1;
  const int hw = taps.half, stripe = std::max(kStripeRows, hw);
  const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(x0) * C;
  const std::size_t bytes = static_cast<std::size_t>(w) * static_cast<std::size_t>(C);
  // Work in parts of 2 · h · w: a row of the horizontal pass is w parts, a column of a
  // stripe's vertical pass its height in parts.
  const long long of = 2LL * h * w;
  std::vector<std::uint8_t> above, next;
  int aboveFirst = 0, made = 0;
  for (int top = 0; top < h;) {
    const int bottom = std::min(h, top + stripe), ready = std::min(h, bottom + hw);
    if (ready > made) {
      const int from = made;
      ParallelRows(
          ready - from, kMinStripeBandRows,
          [&](int first, int end, TIEBandRows& rows) {
            ie_detail::TLineBlur line(taps, C);
            for (int y = from + first; y < from + end; ++y) {
              line.Row(src.RowAddress(y0 + y) + at, bmp.RowAddress(y0 + y) + at, w);
              rows.Done();
            }
          },
          reach ? TIERowsDoneFn([&](long long n) { reach((from + n) * w + static_cast<long long>(top) * w, of); })
                : TIERowsDoneFn{});
      made = ready;
    }
    const int nextFirst = std::max(top, bottom - hw);
    if (bottom < h) {
      next.resize(static_cast<std::size_t>(bottom - nextFirst) * bytes);
      for (int r = nextFirst; r < bottom; ++r)
        std::memcpy(next.data() + static_cast<std::size_t>(r - nextFirst) * bytes, bmp.RowAddress(y0 + r) + at, bytes);
    }
    const ie_detail::TColumnRows rows{bmp, y0, h, at, top, above.data(), aboveFirst, bytes};
    ParallelRows(
        w, kMinBandRows,
        [&](int first, int end, TIEBandRows& columns) {
          ie_detail::TLineBlur line(taps, C);
          const int runColumns = std::max(1, line.ColumnRunBytes() / C);
          for (int x = first; x < end; x += runColumns) {
            const int n = std::min(runColumns, end - x);
            line.Columns(rows, static_cast<std::ptrdiff_t>(x) * C, n * C, top, bottom);
            columns.Done(n);
          }
        },
        reach ? TIERowsDoneFn([&](long long n) {
          reach(static_cast<long long>(made) * w + static_cast<long long>(top) * w + n * (bottom - top), of);
        })
              : TIERowsDoneFn{});
    above.swap(next);
    aboveFirst = nextFirst;
    top = bottom;
  }
}

}  // namespace

namespace {

// The whole of src blurred into dst, which is src itself or a bitmap of its size and kind.
void BlurWhole(const TIEBitmap& src, TIEBitmap& dst, double radius, const TIEProgressRec& progress) {
  const std::int64_t w = src.Width(), h = src.Height(), total = w + h;
  TIERowProgress rowProgress(progress, TIEProgressScale{100, total, -1});
  TIERowProgress columnProgress(progress, TIEProgressScale{100, total, static_cast<int>(h - 1)});
  std::function<void(long long, long long)> reach;
  long long reported = 0;
  if (progress.Active()) {
    // After row y of the horizontal pass: Trunc(y × 100 / (height + width)); after column x
    // of the vertical one: Trunc((height + x) × 100 / (height + width)). The passes take turns
    // stripe by stripe, so the share of the work done stands for that share of the
    // height + width reports, which are raised in their order.
    reach = [&](long long n, long long of) {
      const long long upTo = static_cast<long long>(static_cast<__int128>(n) * total / of);
      while (reported < upTo) {
        ++reported;
        if (reported <= h) rowProgress.RowsDone(reported);
        else columnProgress.RowsDone(reported - h);
      }
    };
  }
  BlurArea(src, dst, 0, 0, src.Width(), src.Height(), radius, reach);
}

}  // namespace

void GaussianBlur(TIEBitmap& bmp, double radius, const TIEProgressRec& progress) {
  if (!(radius > 0) || bmp.IsEmpty()) return;
  if (bmp.PixelFormat() != ie24RGB && bmp.PixelFormat() != ie8g) return;
  BlurWhole(bmp, bmp, radius, progress);
}

bool GaussianBlurCopy(const TIEBitmap& source, TIEBitmap& dest, double radius, const TIEProgressRec& progress) {
  const TIEPixelKind kind = source.PixelFormat();
  if (source.IsEmpty() || (kind != ie24RGB && kind != ie8g)) return false;
  if (!dest.Allocate(source.Width(), source.Height(), kind)) return false;
  if (radius > 0) {
    BlurWhole(source, dest, radius, progress);
  } else {
    for (int y = 0; y < source.Height(); ++y)
      std::memcpy(dest.RowAddress(y), source.RowAddress(y), static_cast<std::size_t>(source.RowLength()));
  }
  return true;
}

void GaussianBlurRect8(TIEBitmap& bmp, int x1, int y1, int x2, int y2, double radius) {
  if (!(radius > 0) || bmp.IsEmpty() || bmp.PixelFormat() != ie8g) return;
  x1 = std::max(x1, 0);
  y1 = std::max(y1, 0);
  x2 = std::min(x2, bmp.Width() - 1);
  y2 = std::min(y2, bmp.Height() - 1);
  if (x1 > x2 || y1 > y2) return;
  BlurArea(bmp, bmp, x1, y1, x2 - x1 + 1, y2 - y1 + 1, radius, {});
}
