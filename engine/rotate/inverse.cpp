// Rotations that map every destination pixel back into the source: sampled (bilinear and
// bicubic), nearest, and the nearest rotations with four-decimal sine and cosine.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#define PICTAVO_X86 1
#include <immintrin.h>
#else
#define PICTAVO_X86 0
#endif

#include "core/bandpool.h"
#include "core/bits.h"
#include "core/colorspace.h"
#include "core/greyweights.h"
#include "core/pixelkinds.h"
#include "core/rowprogress.h"
#include "geometry/pixelmove.h"
#include "rotate/rotate.h"
#include "detail/rotatemath.h"

using ie_detail::TPixelBytes;

namespace {

struct TMapping {
  long double c = 1, s = 0;
  int newW = 0, newH = 0;
  long double cxS = 0, cyS = 0, cxD = 0, cyD = 0;
};

// Centres of source and destination for the sampled and the plain nearest rotation; the
// size is measured on (W - shrink) × (H - shrink). Never smaller than one pixel, so that no
// picture turns into nothing.
TMapping MapFor(int W, int H, double angle, int shrink) {
  TMapping m;
  ie_detail::SinCosDegrees(angle, m.s, m.c);
  const long double w = W - shrink, h = H - shrink;
  m.newW = std::max(1, RoundToInt(std::fabs(m.c * w) + std::fabs(m.s * h)));
  m.newH = std::max(1, RoundToInt(std::fabs(m.s * w) + std::fabs(m.c * h)));
  m.cxS = (W - 1) / 2.0L;
  m.cyS = (H - 1) / 2.0L;
  m.cxD = (m.newW - 1) / 2.0L;
  m.cyD = (m.newH - 1) / 2.0L;
  return m;
}

// ---- sampled rotation ----

// floor and round-half-even without a library call (the baseline instruction set has no
// rounding instruction); exact for the positions and levels met here.
inline int FloorToInt(double v) {
  const int i = static_cast<int>(v);
  return i > v ? i - 1 : i;
}
inline std::uint8_t RoundLevel(double v) {
  if (!(v > 0)) return 0;
  if (v >= 255) return 255;
  // Adding and taking away 1.5 × 2^52 leaves v rounded to an integer, halves to even.
  const double shifted = v + 6755399441055744.0;
  return static_cast<std::uint8_t>(static_cast<int>(shifted - 6755399441055744.0));
}

// Four single-precision lanes, lowered to whatever vector instructions the machine has.
typedef float TLanes __attribute__((vector_size(16)));

struct TLevelTable {
  float v[256];
  constexpr TLevelTable() : v() {
    for (int i = 0; i < 256; ++i) v[i] = static_cast<float>(i);
  }
};
constexpr TLevelTable kLevelAsFloat;

// Reads of the sampled routines. The 24-bit reads repeat the edge for one pixel outside the
// picture; the 8-bit reads give the background everywhere outside.
template <int N, bool EdgeBand>
struct TSampler {
  const TIEBitmap& src;
  int W, H;
  TPixelBytes<N> bg;

  const std::uint8_t* Fetch(int x, int y) const {
    if (EdgeBand) {
      if (x < -1 || x > W || y < -1 || y > H) return bg.v;
      x = std::clamp(x, 0, W - 1);
      y = std::clamp(y, 0, H - 1);
    } else if (x < 0 || x >= W || y < 0 || y >= H) {
      return bg.v;
    }
    return src.RowAddress(y) + static_cast<std::ptrdiff_t>(x) * N;
  }

  void Bilinear(double sx, double sy, std::uint8_t* out) const {
    const int x0 = FloorToInt(sx), y0 = FloorToInt(sy);
    const double fx = sx - x0, fy = sy - y0;
    const std::uint8_t *tl, *tr, *bl, *br;
    if (x0 >= 0 && x0 + 1 < W && y0 >= 0 && y0 + 1 < H) {
      tl = src.RowAddress(y0) + static_cast<std::ptrdiff_t>(x0) * N;
      tr = tl + N;
      bl = src.RowAddress(y0 + 1) + static_cast<std::ptrdiff_t>(x0) * N;
      br = bl + N;
    } else {
      tl = Fetch(x0, y0);
      tr = Fetch(x0 + 1, y0);
      bl = Fetch(x0, y0 + 1);
      br = Fetch(x0 + 1, y0 + 1);
    }
    for (int k = 0; k < N; ++k) {
      const double top = tl[k] + (tr[k] - tl[k]) * fx;
      const double bottom = bl[k] + (br[k] - bl[k]) * fx;
      const double v = top + (bottom - top) * fy;
      out[k] = static_cast<std::uint8_t>(v <= 0 ? 0 : (v >= 255 ? 255 : static_cast<int>(v)));
    }
  }

  // Cubic weights of the taps at distances 1 + t, t, 1 − t and 2 − t, t in 0 .. 1.
  static void Weights(float t, float k[4]) {
    const float t2 = t * t, t3 = t2 * t;
    k[0] = -t * ((1 - t) * (1 - t));
    k[1] = 1 - 2 * t2 + t3;
    k[2] = t + t2 - t3;
    k[3] = t3 - t2;
  }

  // One tap as four lanes (the channels, then zeros), its levels read from a table.
  static TLanes Tap(const std::uint8_t* p) {
    const float* f = kLevelAsFloat.v;
    if constexpr (N == 3) return TLanes{f[p[0]], f[p[1]], f[p[2]], 0.0f};
    else return TLanes{f[p[0]], 0.0f, 0.0f, 0.0f};
  }

  // The four taps start one column (row) before the one at or left of (above) the position,
  // so the weights see the distance t in 0 .. 1 they are made for. (From the nearest column
  // instead, a position left of it would give t below 0, where these polynomials no longer
  // weigh the taps by their distances and a ramp comes out shifted by up to half a pixel.)
  // The sums run in single precision, the channels side by side, each row of taps left to
  // right and then the rows top to bottom, on both paths.
  void Bicubic(double sx, double sy, std::uint8_t* out) const {
    const int x0 = FloorToInt(sx), y0 = FloorToInt(sy);
    float kx[4], ky[4];
    Weights(static_cast<float>(sx - x0), kx);
    Weights(static_cast<float>(sy - y0), ky);
    TLanes acc = {0, 0, 0, 0};
    const bool inside = x0 >= 1 && x0 + 2 < W && y0 >= 1 && y0 + 2 < H;
    for (int j = 0; j < 4; ++j) {
      const std::uint8_t *p0, *p1, *p2, *p3;
      if (inside) {
        p0 = src.RowAddress(y0 - 1 + j) + static_cast<std::ptrdiff_t>(x0 - 1) * N;
        p1 = p0 + N;
        p2 = p1 + N;
        p3 = p2 + N;
      } else {
        p0 = Fetch(x0 - 1, y0 - 1 + j);
        p1 = Fetch(x0, y0 - 1 + j);
        p2 = Fetch(x0 + 1, y0 - 1 + j);
        p3 = Fetch(x0 + 2, y0 - 1 + j);
      }
      const TLanes r = kx[0] * Tap(p0) + kx[1] * Tap(p1) + kx[2] * Tap(p2) + kx[3] * Tap(p3);
      acc += ky[j] * r;
    }
    for (int k = 0; k < N; ++k) out[k] = RoundLevel(acc[k]);
  }
};

#if PICTAVO_X86
// The bicubic rotation of 24-bit pictures eight destination pixels at a time, one pixel a
// lane, every lane going through the steps of TSampler::Bicubic in the same order (positions
// and their fractions in double precision, weights and sums in single precision, multiply and
// add apart), so each pixel comes out as the scalar routine makes it. Blocks whose taps all
// lie inside the picture read each pixel's four rows of taps as 16 bytes and transpose them
// to one channel a register; blocks whose taps all lie beyond the edge band take the
// background for every tap; blocks across an edge go pixel by pixel.
struct TBicubicRows {
  const TSampler<3, true>& sampler;
  const std::uint8_t* base;  // row 0 of a contiguous source
  int stride;                // bytes from one row to the next
};

__attribute__((target("avx2"))) inline void CubicWeights(__m256 t, __m256 k[4]) {
  const __m256 one = _mm256_set1_ps(1.0f);
  const __m256 t2 = _mm256_mul_ps(t, t), t3 = _mm256_mul_ps(t2, t);
  const __m256 u = _mm256_sub_ps(one, t);
  k[0] = _mm256_mul_ps(_mm256_xor_ps(t, _mm256_set1_ps(-0.0f)), _mm256_mul_ps(u, u));
  k[1] = _mm256_add_ps(_mm256_sub_ps(one, _mm256_mul_ps(_mm256_set1_ps(2.0f), t2)), t3);
  k[2] = _mm256_sub_ps(_mm256_add_ps(t, t2), t3);
  k[3] = _mm256_sub_ps(t3, t2);
}

// Floor of eight positions (two halves of four doubles) as integers, and the fractions
// position − floor, each computed in double and then narrowed to single precision.
__attribute__((target("avx2"))) inline void FloorAndFraction(__m256d lo, __m256d hi, __m256i& whole, __m256& frac) {
  const __m256d flo = _mm256_floor_pd(lo), fhi = _mm256_floor_pd(hi);
  whole = _mm256_set_m128i(_mm256_cvttpd_epi32(fhi), _mm256_cvttpd_epi32(flo));
  frac = _mm256_set_m128(_mm256_cvtpd_ps(_mm256_sub_pd(hi, fhi)), _mm256_cvtpd_ps(_mm256_sub_pd(lo, flo)));
}

// One row of taps: ((k0·p0 + k1·p1) + k2·p2) + k3·p3.
__attribute__((target("avx2"))) inline __m256 TapRow(const __m256 k[4], const __m256 p[4]) {
  return _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(k[0], p[0]), _mm256_mul_ps(k[1], p[1])),
                                     _mm256_mul_ps(k[2], p[2])),
                       _mm256_mul_ps(k[3], p[3]));
}

// The same for four taps' levels packed in the bytes of each lane, lowest first.
__attribute__((target("avx2"))) inline __m256 PackedTapRow(const __m256 k[4], __m256i levels) {
  const __m256i mask = _mm256_set1_epi32(0xFF);
  const __m256 p[4] = {_mm256_cvtepi32_ps(_mm256_and_si256(levels, mask)),
                       _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(levels, 8), mask)),
                       _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(levels, 16), mask)),
                       _mm256_cvtepi32_ps(_mm256_srli_epi32(levels, 24))};
  return TapRow(k, p);
}

// Rounded to the nearest level (halves to even), held to 0..255.
__attribute__((target("avx2"))) inline __m256i Levels(__m256 v) {
  const __m256 r = _mm256_round_ps(v, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
  return _mm256_cvtps_epi32(_mm256_min_ps(_mm256_max_ps(r, _mm256_setzero_ps()), _mm256_set1_ps(255.0f)));
}

// Destination columns from .. to − 1 of one row.
__attribute__((target("avx2"))) void BicubicRow24Avx2(const TBicubicRows& rows, const double* ax, const double* ay,
                                                      double ds, double dc, int from, int to, std::uint8_t* out) {
  const TSampler<3, true>& smp = rows.sampler;
  const int W = smp.W, H = smp.H;
  const __m256d vds = _mm256_set1_pd(ds), vdc = _mm256_set1_pd(dc);
  const __m256i one = _mm256_set1_epi32(1);
  const __m256i vW = _mm256_set1_epi32(W), vH = _mm256_set1_epi32(H), vStride = _mm256_set1_epi32(rows.stride);
  const __m256i minus3 = _mm256_set1_epi32(-3);
  int x = from;
  for (; x + 8 <= to; x += 8) {
    __m256i x0, y0;
    __m256 tx, ty;
    FloorAndFraction(_mm256_sub_pd(_mm256_loadu_pd(ax + x), vds), _mm256_sub_pd(_mm256_loadu_pd(ax + x + 4), vds), x0,
                     tx);
    FloorAndFraction(_mm256_add_pd(_mm256_loadu_pd(ay + x), vdc), _mm256_add_pd(_mm256_loadu_pd(ay + x + 4), vdc), y0,
                     ty);
    // Inside: every tap within the picture, and the sixteen bytes read from the first tap
    // too (x0 + 4 < W rather than x0 + 2 < W).
    const __m256i inside = _mm256_and_si256(
        _mm256_and_si256(_mm256_cmpgt_epi32(x0, _mm256_setzero_si256()), _mm256_cmpgt_epi32(vW, _mm256_add_epi32(x0, _mm256_set1_epi32(4)))),
        _mm256_and_si256(_mm256_cmpgt_epi32(y0, _mm256_setzero_si256()), _mm256_cmpgt_epi32(vH, _mm256_add_epi32(y0, _mm256_set1_epi32(2)))));
    // Beyond the edge band: all four columns left of −1 or right of W, or all four rows so.
    const __m256i beyond = _mm256_or_si256(
        _mm256_or_si256(_mm256_cmpgt_epi32(minus3, x0),
                        _mm256_cmpgt_epi32(_mm256_sub_epi32(x0, one), vW)),
        _mm256_or_si256(_mm256_cmpgt_epi32(minus3, y0),
                        _mm256_cmpgt_epi32(_mm256_sub_epi32(y0, one), vH)));
    const bool allInside = _mm256_movemask_epi8(inside) == -1, allBeyond = _mm256_movemask_epi8(beyond) == -1;
    if (!allInside && !allBeyond) {
      for (int i = 0; i < 8; ++i) smp.Bicubic(ax[x + i] - ds, ay[x + i] + dc, out + (x + i) * 3);
      continue;
    }
    __m256 kx[4], ky[4];
    CubicWeights(tx, kx);
    CubicWeights(ty, ky);
    __m256 b = _mm256_setzero_ps(), g = b, r = b;
    if (allInside) {
      // Byte offset of each pixel's top-left tap, (y0 − 1) · stride + (x0 − 1) · 3.
      alignas(32) std::int32_t at[8];
      _mm256_store_si256(reinterpret_cast<__m256i*>(at),
                         _mm256_add_epi32(_mm256_mullo_epi32(_mm256_sub_epi32(y0, one), vStride),
                                          _mm256_mullo_epi32(_mm256_sub_epi32(x0, one), _mm256_set1_epi32(3))));
      // Within each pixel's 16 bytes, the four taps' levels of each channel side by side.
      const __m256i byChannel = _mm256_setr_epi8(0, 3, 6, 9, 1, 4, 7, 10, 2, 5, 8, 11, -1, -1, -1, -1,  //
                                                 0, 3, 6, 9, 1, 4, 7, 10, 2, 5, 8, 11, -1, -1, -1, -1);
      const std::uint8_t* line = rows.base;
      for (int j = 0; j < 4; ++j, line += rows.stride) {
        // Pixels i and i + 4 share a register: its halves, after the transposition below,
        // give lanes 0..3 and 4..7 in order.
        __m256i q[4];
        for (int i = 0; i < 4; ++i)
          q[i] = _mm256_shuffle_epi8(
              _mm256_inserti128_si256(
                  _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(line + at[i]))),
                  _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + at[i + 4])), 1),
              byChannel);
        const __m256i t0 = _mm256_unpacklo_epi32(q[0], q[1]), t1 = _mm256_unpackhi_epi32(q[0], q[1]);
        const __m256i t2 = _mm256_unpacklo_epi32(q[2], q[3]), t3 = _mm256_unpackhi_epi32(q[2], q[3]);
        // One channel a register, each lane the four taps' levels of its pixel, lowest first.
        b = _mm256_add_ps(b, _mm256_mul_ps(ky[j], PackedTapRow(kx, _mm256_unpacklo_epi64(t0, t2))));
        g = _mm256_add_ps(g, _mm256_mul_ps(ky[j], PackedTapRow(kx, _mm256_unpackhi_epi64(t0, t2))));
        r = _mm256_add_ps(r, _mm256_mul_ps(ky[j], PackedTapRow(kx, _mm256_unpacklo_epi64(t1, t3))));
      }
    } else {
      __m256* acc[3] = {&b, &g, &r};
      for (int c = 0; c < 3; ++c) {
        const __m256 level = _mm256_set1_ps(static_cast<float>(smp.bg.v[c]));
        const __m256 p[4] = {level, level, level, level};
        const __m256 row = TapRow(kx, p);
        for (int j = 0; j < 4; ++j) *acc[c] = _mm256_add_ps(*acc[c], _mm256_mul_ps(ky[j], row));
      }
    }
    // Bytes b0..b3 g0..g3 r0..r3 (twice) in the low half, the same of pixels 4..7 in the high
    // one, interleaved to pixels; each half stores 16 bytes of which the last 4 are spare.
    // The spare bytes of the high half fall on the next block's first pixels, so they are
    // stored only where the next block will write them again.
    const __m256i levels =
        _mm256_packus_epi16(_mm256_packus_epi32(Levels(b), Levels(g)), _mm256_packus_epi32(Levels(r), Levels(r)));
    const __m256i pixels = _mm256_shuffle_epi8(levels, _mm256_setr_epi8(0, 4, 8, 1, 5, 9, 2, 6, 10, 3, 7, 11, -1, -1, -1, -1,  //
                                                                        0, 4, 8, 1, 5, 9, 2, 6, 10, 3, 7, 11, -1, -1, -1, -1));
    std::uint8_t* o = out + x * 3;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm256_castsi256_si128(pixels));
    if (x + 8 + 2 <= to) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 12), _mm256_extracti128_si256(pixels, 1));
    } else {
      alignas(16) std::uint8_t high[16];
      _mm_store_si128(reinterpret_cast<__m128i*>(high), _mm256_extracti128_si256(pixels, 1));
      std::memcpy(o + 12, high, 12);
    }
  }
  for (; x < to; ++x) smp.Bicubic(ax[x] - ds, ay[x] + dc, out + x * 3);
}
#endif

// A destination row crosses the source on a slant, so the source lines that its taps read are
// read again only by the next rows: walked a whole row at a time, they have left the nearer
// caches by then. The vector rotation walks tiles of this many rows and columns instead.
constexpr int kTileRows = 64, kTileColumns = 256;

template <int N, bool EdgeBand>
bool RotateSampled(const TIEBitmap& S, TIEBitmap& D, TIEPixelKind destKind, const std::uint8_t* bgBytes, double angle,
                   TRotateQuality quality, const TIEProgressRec& progress) {
  if (quality != rqBilinear && quality != rqBicubic) return false;
  if (S.IsEmpty() || !std::isfinite(angle)) return false;
  const TMapping m = MapFor(S.Width(), S.Height(), angle, 1);
  TIEBitmap out;
  out.SetLocation(D.Location());
  if (!out.Allocate(m.newW, m.newH, destKind)) return false;
  if (destKind == ie8p) std::copy_n(S.PaletteData(), 256, out.PaletteData());
  TSampler<N, EdgeBand> sampler{S, S.Width(), S.Height(), {}};
  std::memcpy(sampler.bg.v, bgBytes, N);
  const double c = static_cast<double>(m.c), s = static_cast<double>(m.s);
  const double cxD = static_cast<double>(m.cxD), cyD = static_cast<double>(m.cyD);
  std::vector<double> ax(static_cast<std::size_t>(m.newW)), ay(static_cast<std::size_t>(m.newW));
  for (int x = 0; x < m.newW; ++x) {
    ax[static_cast<std::size_t>(x)] = (x - cxD) * c + static_cast<double>(m.cxS);
    ay[static_cast<std::size_t>(x)] = (x - cxD) * s + static_cast<double>(m.cyS);
  }
  TIERowProgress report(progress, TIEProgressScale::RowIndexOverRows(m.newH), false);
#if PICTAVO_X86
  if constexpr (N == 3 && EdgeBand) {
    // The vector rows address the source by 32-bit byte offsets from its first row.
    if (quality == rqBicubic && Avx2LoopsEnabled() && S.IsContiguous() &&
        static_cast<std::int64_t>(S.RowLength()) * S.Height() < (std::int64_t{1} << 31) - 16) {
      const TBicubicRows rows{sampler, S.RowAddress(0), S.RowLength()};
      ParallelRows(
          m.newH, ie_detail::kMinBandRows,
          [&](int first, int end, TIEBandRows& done) {
            for (int top = first; top < end; top += kTileRows) {
              const int bottom = std::min(end, top + kTileRows);
              for (int left = 0; left < m.newW; left += kTileColumns)
                for (int y = top; y < bottom; ++y) {
                  const double dy = y - cyD;
                  BicubicRow24Avx2(rows, ax.data(), ay.data(), dy * s, dy * c, left, std::min(m.newW, left + kTileColumns),
                                   out.RowAddress(y));
                }
              done.Done(bottom - top);
            }
          },
          report.RowsDoneFn());
      out.MoveTo(D);
      return true;
    }
  }
#endif
  ie_detail::BandedRows(
      m.newH,
      [&](int y) {
        std::uint8_t* row = out.RowAddress(y);
        const double dy = y - cyD;
        const double ds = dy * s, dc = dy * c;
        if (quality == rqBilinear) {
          for (int x = 0; x < m.newW; ++x)
            sampler.Bilinear(ax[static_cast<std::size_t>(x)] - ds, ay[static_cast<std::size_t>(x)] + dc, row + x * N);
        } else {
          for (int x = 0; x < m.newW; ++x)
            sampler.Bicubic(ax[static_cast<std::size_t>(x)] - ds, ay[static_cast<std::size_t>(x)] + dc, row + x * N);
        }
      },
      [&](int y) { report.RowsDone(y + 1); }, report.Active());
  out.MoveTo(D);
  return true;
}

// ---- the background in the picture's own kind ----

int NearestPaletteIndex(const TIEBitmap& b, TColorBGR c) {
  int best = 0;
  long best2 = -1;
  for (int i = 0; i < b.PaletteLength(); ++i) {
    const TColorBGR p = b.PaletteEntry(i);
    const long d = long(p.r - c.r) * (p.r - c.r) + long(p.g - c.g) * (p.g - c.g) + long(p.b - c.b) * (p.b - c.b);
    if (best2 < 0 || d < best2) {
      best2 = d;
      best = i;
    }
  }
  return best;
}

// One pixel of b's kind showing the platform colour (one-bit pictures: black): colour kinds
// encode the triple, grey kinds take its grey on their own scale, palette pictures the
// nearest entry.
void EncodeColor(const TIEBitmap& b, TColor colour, std::uint8_t out[8]) {
  std::memset(out, 0, 8);
  const TColorBGR t = ColorToBGR(colour);
  DispatchKind(b.PixelFormat(), [&](auto tag) {
    using T = typename decltype(tag)::Traits;
    if constexpr (!T::kPacked) {
      typename T::Pixel p{};
      if constexpr (T::kPaletted) {
        p = static_cast<typename T::Pixel>(NearestPaletteIndex(b, t));
      } else if constexpr (T::kChannels == 1) {
        const int grey = TIEGreyWeights().Byte(t);
        if constexpr (T::kFloat) p = static_cast<float>(grey) / 255.0f;
        else p = static_cast<typename T::Pixel>(grey * (T::kMax / 255));
      } else if constexpr (requires { T::Encode(t); }) {
        p = T::Encode(t);
      } else {
        T::EncodeInto(t, p);
      }
      std::memcpy(out, &p, sizeof p);
    }
  });
}

// ---- nearest rotations ----

// Destination row tables of the plain nearest rotation: integer source positions.
bool RotateNearestAny(const TIEBitmap& S, TIEBitmap& D, TColor background, double angle, const TIEProgressRec& progress) {
  const int W = S.Width(), H = S.Height();
  const TMapping m = MapFor(W, H, angle, 0);
  const TIEPixelKind kind = S.PixelFormat();
  TIEBitmap out;
  out.SetLocation(D.Location());
  if (!out.Allocate(m.newW, m.newH, kind)) return false;
  if (kind == ie8p) std::copy_n(S.PaletteData(), 256, out.PaletteData());
  std::vector<int> ax(static_cast<std::size_t>(m.newW)), ay(static_cast<std::size_t>(m.newW));
  for (int x = 0; x < m.newW; ++x) {
    ax[static_cast<std::size_t>(x)] = RoundToInt((x - m.cxD) * m.c + m.cxS);
    ay[static_cast<std::size_t>(x)] = RoundToInt((x - m.cxD) * m.s + m.cyS);
  }
  TIERowProgress report(progress, TIEProgressScale::RowIndexOverRows(m.newH), true);
  if (kind == ie1g) {
    ie_detail::BandedRows(
        m.newH,
        [&](int y) {
          std::uint8_t* row = out.RowAddress(y);
          std::memset(row, 0, static_cast<std::size_t>(out.RowLength()));
          const int ry = RoundToInt((y - m.cyD) * m.s), rx = RoundToInt((y - m.cyD) * m.c);
          for (int x = 0; x < m.newW; ++x) {
            const int sx = ax[static_cast<std::size_t>(x)] - ry, sy = ay[static_cast<std::size_t>(x)] + rx;
            if (sx >= 0 && sx < W && sy >= 0 && sy < H && RowBitIsSet(S.RowAddress(sy), sx)) SetRowBit(row, x, true);
          }
        },
        [&](int y) { report.RowsDone(y + 1); }, report.Active());
  } else {
    std::uint8_t bgBytes[8];
    EncodeColor(S, background, bgBytes);
    ie_detail::WithPixelBytes(kind, [&](auto n) {
      constexpr int N = decltype(n)::value;
      using P = TPixelBytes<N>;
      P bg;
      std::memcpy(bg.v, bgBytes, N);
      ie_detail::BandedRows(
          m.newH,
          [&](int y) {
            P* row = out.Row<P>(y);
            const int ry = RoundToInt((y - m.cyD) * m.s), rx = RoundToInt((y - m.cyD) * m.c);
            for (int x = 0; x < m.newW; ++x) {
              const int sx = ax[static_cast<std::size_t>(x)] - ry, sy = ay[static_cast<std::size_t>(x)] + rx;
              row[x] = (sx >= 0 && sx < W && sy >= 0 && sy < H) ? S.Row<P>(sy)[sx] : bg;
            }
          },
          [&](int y) { report.RowsDone(y + 1); }, report.Active());
    });
  }
  out.MoveTo(D);
  return true;
}

// The four-decimal mapping of the nearest rotations of one- and eight-bit bitmaps.
struct TNearestMap {
  long double c = 1, s = 0;
  int newW = 0, newH = 0;
  long double cxD = 0, cyD = 0, cxS = 0, cyS = 0;
};

TNearestMap NearestMapFor(int W, int H, double angle) {
  TNearestMap m;
  long double s, c;
  ie_detail::SinCosDegrees(-static_cast<long double>(angle), s, c);
  m.c = TruncToInt64(c * 10000) / 10000.0L;
  m.s = TruncToInt64(s * 10000) / 10000.0L;
  m.newW = std::max(1, TruncToInt(std::fabs(H * m.s) + std::fabs(W * m.c)));
  m.newH = std::max(1, TruncToInt(std::fabs(H * m.c) + std::fabs(W * m.s)));
  m.cxD = m.newW / 2.0L - 0.5L;
  m.cyD = m.newH / 2.0L - 0.5L;
  m.cxS = W / 2.0L - 0.5L;
  m.cyS = H / 2.0L - 0.5L;
  return m;
}

// Calls put(x, y, sx, sy, inside) for every destination pixel of the four-decimal mapping.
// Rows run in bands: put writes only row y of the destination.
template <class Put, class Row>
void WalkNearest(const TNearestMap& m, int W, int H, Put&& put, Row&& rowDone, bool reportRows) {
  std::vector<int> ax(static_cast<std::size_t>(m.newW)), ay(static_cast<std::size_t>(m.newW));
  for (int x = 0; x < m.newW; ++x) {
    ax[static_cast<std::size_t>(x)] = TruncToInt((x - m.cxD) * m.c);
    ay[static_cast<std::size_t>(x)] = TruncToInt(-(x - m.cxD) * m.s);
  }
  ie_detail::BandedRows(
      m.newH,
      [&](int y) {
        const int bx = TruncToInt((y - m.cyD) * m.s + m.cxS);
        const int by = TruncToInt((y - m.cyD) * m.c + m.cyS);
        for (int x = 0; x < m.newW; ++x) {
          const int sx = ax[static_cast<std::size_t>(x)] + bx, sy = ay[static_cast<std::size_t>(x)] + by;
          put(x, y, sx, sy, sx >= 0 && sx < W && sy >= 0 && sy < H);
        }
      },
      rowDone, reportRows);
}

}  // namespace

bool RotateAntialias24(const TIEBitmap& source, TIEBitmap& dest, TColor background, double angle,
                       TRotateQuality quality, const TIEProgressRec& progress) {
  if (source.PixelFormat() != ie24RGB) return false;
  const TColorBGR bg = ColorToBGR(background);
  const std::uint8_t b[3] = {bg.b, bg.g, bg.r};
  return RotateSampled<3, true>(source, dest, ie24RGB, b, angle, quality, progress);
}

bool RotateAntialias8(const TIEBitmap& source, TIEBitmap& dest, std::uint8_t background, double angle,
                      TRotateQuality quality) {
  if (kBitsPerPixel[source.PixelFormat()] != 8) return false;
  return RotateSampled<1, false>(source, dest, source.PixelFormat(), &background, angle, quality, TIEProgressRec{});
}

bool RotateNoAntialias(const TIEBitmap& source, TIEBitmap& dest, TColor background, double angle,
                       const TIEProgressRec& progress) {
  if (source.IsEmpty() || !std::isfinite(angle)) return false;
  int turns = 0;
  if (ie_detail::WholeQuarterTurns(angle, turns)) {
    TIEBitmap out;
    out.SetLocation(dest.Location());
    if (!ie_detail::TurnExact(source, out, turns)) return false;
    out.MoveTo(dest);
    return true;
  }
  return RotateNearestAny(source, dest, background, angle, progress);
}

bool RotateNearest1(TIEBitmap& bitmap, bool backgroundBit, double angle, const TIEProgressRec& progress) {
  if (bitmap.PixelFormat() != ie1g || bitmap.IsEmpty() || !std::isfinite(angle)) return false;
  TIEBitmap out;
  out.SetLocation(ieInMemory);
  int turns = 0;
  if (ie_detail::WholeQuarterTurns(angle, turns)) {
    if (turns == 0) return true;
    if (!ie_detail::TurnExact(bitmap, out, turns)) return false;
  } else {
    const int W = bitmap.Width(), H = bitmap.Height();
    const TNearestMap m = NearestMapFor(W, H, angle);
    if (!out.Allocate(m.newW, m.newH, ie1g)) return false;
    for (int y = 0; y < m.newH; ++y) std::memset(out.RowAddress(y), 0, static_cast<std::size_t>(out.RowLength()));
    TIERowProgress report(progress, TIEProgressScale::RowIndexOverRows(m.newH), true);
    const TIEBitmap& S = bitmap;
    WalkNearest(
        m, W, H,
        [&](int x, int y, int sx, int sy, bool inside) {
          if (inside ? RowBitIsSet(S.RowAddress(sy), sx) : backgroundBit) SetRowBit(out.RowAddress(y), x, true);
        },
        [&](int y) { report.RowsDone(y + 1); }, report.Active());
  }
  bitmap.TakePixelsFrom(out);
  return true;
}

bool RotateNearest8(TIEBitmap& bitmap, std::uint8_t background, double angle) {
  const TIEPixelKind kind = bitmap.PixelFormat();
  if ((kind != ie8g && kind != ie8p) || bitmap.IsEmpty() || !std::isfinite(angle)) return false;
  TIEBitmap out;
  out.SetLocation(ieInMemory);
  int turns = 0;
  if (ie_detail::WholeQuarterTurns(angle, turns)) {
    if (turns == 0) return true;
    if (!ie_detail::TurnExact(bitmap, out, turns)) return false;
  } else {
    const int W = bitmap.Width(), H = bitmap.Height();
    const TNearestMap m = NearestMapFor(W, H, angle);
    if (!out.Allocate(m.newW, m.newH, kind)) return false;
    if (kind == ie8p) std::copy_n(bitmap.PaletteData(), 256, out.PaletteData());
    const TIEBitmap& S = bitmap;
    WalkNearest(
        m, W, H,
        [&](int x, int y, int sx, int sy, bool inside) {
          out.RowAddress(y)[x] = inside ? S.RowAddress(sy)[sx] : background;
        },
        [](int) {}, false);
  }
  bitmap.TakePixelsFrom(out);
  return true;
}

TRotatedSize AntialiasRotatedSize(int width, int height, double angle) {
  const TMapping m = MapFor(width, height, angle, 1);
  return {m.newW, m.newH};
}

TRotatedSize NoAntialiasRotatedSize(int width, int height, double angle) {
  int turns = 0;
  if (ie_detail::WholeQuarterTurns(angle, turns)) return (turns & 1) ? TRotatedSize{height, width} : TRotatedSize{width, height};
  const TMapping m = MapFor(width, height, angle, 0);
  return {m.newW, m.newH};
}

TRotatedSize NearestRotatedSize(int width, int height, double angle) {
  int turns = 0;
  if (ie_detail::WholeQuarterTurns(angle, turns)) return (turns & 1) ? TRotatedSize{height, width} : TRotatedSize{width, height};
  const TNearestMap m = NearestMapFor(width, height, angle);
  return {m.newW, m.newH};
}

bool RotateBitmap(TIEBitmap& bitmap, TRotateQuality quality, TColor background, double angle,
                  const TIEProgressRec& progress) {
  if (bitmap.IsEmpty() || !std::isfinite(angle) || quality > rqBicubic) return false;
  const TIEPixelKind kind = bitmap.PixelFormat();
  // The alpha channel is rotated aside first and the picture last, by a routine that changes
  // nothing unless it finishes, so a failure leaves picture and alpha channel as they were.
  const TIEBitmap* oldAlpha = bitmap.AlphaChannelIfAny();
  const bool hasAlpha = oldAlpha != nullptr;
  TIEBitmap alpha, picture;
  alpha.SetLocation(ieInMemory);
  bool ok = true, inPlace = false;
  if (quality != rqNone && (kind == ie24RGB || kind == ie1g)) {
    int turns = 0;
    const bool rightAngle = ie_detail::WholeQuarterTurns(angle, turns);
    if (quality == rqFast || rightAngle || kind != ie24RGB) {
      if (oldAlpha) {
        alpha.AssignFrom(*oldAlpha);
        ok = !alpha.IsEmpty() &&
             (kind == ie1g ? RotateNearest8(alpha, 0, angle) : ShearRotate8(alpha, true, 0, angle, progress));
      }
      ok = ok && ShearRotate24(bitmap, true, angle, ColorToBGR(background), progress);
      inPlace = true;
    } else {
      if (oldAlpha) ok = RotateAntialias8(*oldAlpha, alpha, 0, angle, quality);
      ok = ok && RotateAntialias24(bitmap, picture, background, angle, quality, progress);
    }
  } else {
    if (oldAlpha) ok = RotateNoAntialias(*oldAlpha, alpha, 0, angle, TIEProgressRec{});
    ok = ok && RotateNoAntialias(bitmap, picture, background, angle, progress);
  }
  if (!ok) return false;
  if (!inPlace) {
    picture.RemoveAlphaChannel();
    bitmap.TakePixelsFrom(picture);  // drops the old alpha channel too
  }
  bitmap.RemoveAlphaChannel();
  if (hasAlpha && alpha.Width() == bitmap.Width() && alpha.Height() == bitmap.Height()) {
    auto a = std::make_unique<TIEBitmap>();
    alpha.MoveTo(*a);
    a->SetFull(false);
    bitmap.AdoptAlphaBitmap(std::move(a));
  }
  bitmap.SetFull(false);
  return true;
}
