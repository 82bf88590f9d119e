#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#define PICTAVO_JPEG_AVX2 1
#include <immintrin.h>
#endif

#include <jpeglib.h>
#include <jerror.h>

#include "core/bandpool.h"
#include "core/outofmemory.h"
#include "jpegwriter.h"
#include "safesave.h"
#include "writers.h"

namespace pictavo::io {

namespace {

std::atomic<TJpegRoad> road{TJpegRoad::Coefficients};

// The library's colour conversion and 2 x 2 averaging, done here so that they can run on the
// band pool while the library itself stays serial. Every integer is the one the library
// computes on its own road: fixed point with 16 fractional bits, its constants and rounding, each
// chroma sample converted at full size and then averaged over its four pixels with the
// alternating 1, 2 bias, the right edge replicated at full size and the bottom edge
// replicated after averaging. The file is therefore the same byte for byte; the tests hold
// both roads against each other.
constexpr int kYR = 19595, kYG = 38470, kYB = 7471;        // 0.299, 0.587, 0.114
constexpr int kCbR = -11059, kCbG = -21709;                // −0.16874, −0.33126, and 0.5 B
constexpr int kCrG = -27439, kCrB = -5329;                 // 0.5 R, −0.41869, −0.08131
constexpr int kHalf = 1 << 15, kCentre = 128 << 16;

inline int Luma(const std::uint8_t* p) { return (kYR * p[2] + kYG * p[1] + kYB * p[0] + kHalf) >> 16; }
// Never negative: the smallest sum is 65535.
inline int BlueDiff(const std::uint8_t* p) {
  return (kCbR * p[2] + kCbG * p[1] + (p[0] << 15) + kCentre + kHalf - 1) >> 16;
}
inline int RedDiff(const std::uint8_t* p) {
  return ((p[2] << 15) + kCrG * p[1] + kCrB * p[0] + kCentre + kHalf - 1) >> 16;
}

// Picture rows a and b (b may be a) to luma rows ya, yb (2·cols samples each) and chroma rows
// cb, cr (cols samples); columns past the picture's width repeat its last pixel. Either pair
// of outputs may be null when it is not wanted.
void ConvertPairBaseline(const std::uint8_t* a, const std::uint8_t* b, int w, int from, int cols,
                         std::uint8_t* ya, std::uint8_t* yb, std::uint8_t* cb, std::uint8_t* cr) {
  for (int j = from; j < cols; ++j) {
    const int x0 = std::min(2 * j, w - 1) * 3, x1 = std::min(2 * j + 1, w - 1) * 3;
    const std::uint8_t *a0 = a + x0, *a1 = a + x1, *b0 = b + x0, *b1 = b + x1;
    if (ya) {
      ya[2 * j] = static_cast<std::uint8_t>(Luma(a0));
      ya[2 * j + 1] = static_cast<std::uint8_t>(Luma(a1));
      yb[2 * j] = static_cast<std::uint8_t>(Luma(b0));
      yb[2 * j + 1] = static_cast<std::uint8_t>(Luma(b1));
    }
    if (cb) {
      const int bias = 1 + (j & 1);
      cb[j] = static_cast<std::uint8_t>((BlueDiff(a0) + BlueDiff(a1) + BlueDiff(b0) + BlueDiff(b1) + bias) >> 2);
      cr[j] = static_cast<std::uint8_t>((RedDiff(a0) + RedDiff(a1) + RedDiff(b0) + RedDiff(b1) + bias) >> 2);
    }
  }
}

#ifdef PICTAVO_JPEG_AVX2
// The same integers 16 pixels at a time. The 16-bit multiply-adds need every constant below
// 2^15, so 0.587 G is taken as 0.337 G + 0.25 G and 0.5 B as 0.25 B + 0.25 B (R likewise):
// the sums are the same integers, nothing is rounded on the way.
struct TPixels16 {
  __m256i y;                        // 16 luma values as 16-bit, in pixel order
  __m256i cbLo, cbHi, crLo, crHi;   // 32-bit, pixels 0–3 and 8–11 in Lo, 4–7 and 12–15 in Hi
};
__attribute__((target("avx2"))) inline __m256i Pairs(short a, short b) {
  return _mm256_set1_epi32(static_cast<int>(static_cast<std::uint16_t>(a)) | (static_cast<int>(b) << 16));
}

// Byte masks that gather channel c of 16 BGR pixels (48 bytes in three vectors) from each
// vector; −1 takes nothing.
struct TDeinterleave {
  alignas(16) std::int8_t m[3][3][16];
};
constexpr TDeinterleave MakeDeinterleave() {
  TDeinterleave t{};
  for (int c = 0; c < 3; ++c)
    for (int k = 0; k < 16; ++k) {
      const int at = c + 3 * k;
      for (int v = 0; v < 3; ++v) t.m[c][v][k] = at / 16 == v ? static_cast<std::int8_t>(at % 16) : std::int8_t{-1};
    }
  return t;
}
constexpr TDeinterleave kDeinterleave = MakeDeinterleave();

__attribute__((target("avx2"))) inline __m128i Channel(__m128i v0, __m128i v1, __m128i v2, int c) {
  const auto* m = kDeinterleave.m[c];
  return _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(v0, _mm_load_si128(reinterpret_cast<const __m128i*>(m[0]))),
                                   _mm_shuffle_epi8(v1, _mm_load_si128(reinterpret_cast<const __m128i*>(m[1])))),
                      _mm_shuffle_epi8(v2, _mm_load_si128(reinterpret_cast<const __m128i*>(m[2]))));
}

// (x · k + y · l + add) >> 16 for the 16-bit pairs x, y and the constant pairs k, l.
__attribute__((target("avx2"))) inline __m256i Fixed(__m256i x, __m256i k, __m256i y, __m256i l, __m256i add) {
  return _mm256_srli_epi32(_mm256_add_epi32(_mm256_add_epi32(_mm256_madd_epi16(x, k), _mm256_madd_epi16(y, l)), add), 16);
}

__attribute__((target("avx2"))) inline void Convert16(const std::uint8_t* p, TPixels16& o) {
  const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
  const __m128i v2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
  const __m256i B = _mm256_cvtepu8_epi16(Channel(v0, v1, v2, 0));
  const __m256i G = _mm256_cvtepu8_epi16(Channel(v0, v1, v2, 1));
  const __m256i R = _mm256_cvtepu8_epi16(Channel(v0, v1, v2, 2));
  const __m256i half = _mm256_set1_epi32(kHalf), centre = _mm256_set1_epi32(kCentre + kHalf - 1);
  const __m256i yRG = Pairs(kYR, kYG - 16384), yBG = Pairs(kYB, 16384);
  const __m256i cbRG = Pairs(kCbR, kCbG), quarter = Pairs(16384, 16384), crGB = Pairs(kCrG, kCrB);
  const __m256i rgLo = _mm256_unpacklo_epi16(R, G), rgHi = _mm256_unpackhi_epi16(R, G);
  o.y = _mm256_packs_epi32(Fixed(rgLo, yRG, _mm256_unpacklo_epi16(B, G), yBG, half),
                           Fixed(rgHi, yRG, _mm256_unpackhi_epi16(B, G), yBG, half));
  o.cbLo = Fixed(rgLo, cbRG, _mm256_unpacklo_epi16(B, B), quarter, centre);
  o.cbHi = Fixed(rgHi, cbRG, _mm256_unpackhi_epi16(B, B), quarter, centre);
  o.crLo = Fixed(_mm256_unpacklo_epi16(G, B), crGB, _mm256_unpacklo_epi16(R, R), quarter, centre);
  o.crHi = Fixed(_mm256_unpackhi_epi16(G, B), crGB, _mm256_unpackhi_epi16(R, R), quarter, centre);
}

// Chroma columns of 16 pixels' sums: (pixels 0–3, 8–11) and (4–7, 12–15) summed in pairs,
// biased and divided by 4, in column order.
__attribute__((target("avx2"))) inline __m256i Columns8(__m256i lo, __m256i hi) {
  const __m256i bias = _mm256_setr_epi32(1, 2, 1, 2, 1, 2, 1, 2);
  return _mm256_srli_epi32(_mm256_add_epi32(_mm256_hadd_epi32(lo, hi), bias), 2);
}

// Chroma of 16 columns from two rows' 32 pixels each: the four converted samples of a column
// summed, its bias added, divided by 4.
__attribute__((target("avx2"))) inline __m128i Chroma16(__m256i lo0, __m256i hi0, __m256i lo1, __m256i hi1) {
  const __m256i w = _mm256_permute4x64_epi64(_mm256_packs_epi32(Columns8(lo0, hi0), Columns8(lo1, hi1)), 0xD8);
  return _mm_packus_epi16(_mm256_castsi256_si128(w), _mm256_extracti128_si256(w, 1));
}

// With kPastCaches the rows are the feed's, luma rows aligned to 32 bytes and chroma rows to
// 16, and the stores go past the caches to the encoder's thread (see TJpegPlaneFeed::Take).
template <bool kPastCaches>
__attribute__((target("avx2"))) void ConvertPairAvx2(const std::uint8_t* a, const std::uint8_t* b, int w, int cols,
                                                     std::uint8_t* ya, std::uint8_t* yb, std::uint8_t* cb, std::uint8_t* cr) {
  int j = 0;
  for (; 2 * j + 32 <= w && j + 16 <= cols; j += 16) {
    TPixels16 a0, a1, b0, b1;
    Convert16(a + 6 * j, a0);
    Convert16(a + 6 * j + 48, a1);
    Convert16(b + 6 * j, b0);
    Convert16(b + 6 * j + 48, b1);
    if (ya) {
      const __m256i la = _mm256_permute4x64_epi64(_mm256_packus_epi16(a0.y, a1.y), 0xD8);
      const __m256i lb = _mm256_permute4x64_epi64(_mm256_packus_epi16(b0.y, b1.y), 0xD8);
      if constexpr (kPastCaches) {
        _mm256_stream_si256(reinterpret_cast<__m256i*>(ya + 2 * j), la);
        _mm256_stream_si256(reinterpret_cast<__m256i*>(yb + 2 * j), lb);
      } else {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(ya + 2 * j), la);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(yb + 2 * j), lb);
      }
    }
    if (cb) {
      const __m128i blue = Chroma16(_mm256_add_epi32(a0.cbLo, b0.cbLo), _mm256_add_epi32(a0.cbHi, b0.cbHi),
                                    _mm256_add_epi32(a1.cbLo, b1.cbLo), _mm256_add_epi32(a1.cbHi, b1.cbHi));
      const __m128i red = Chroma16(_mm256_add_epi32(a0.crLo, b0.crLo), _mm256_add_epi32(a0.crHi, b0.crHi),
                                   _mm256_add_epi32(a1.crLo, b1.crLo), _mm256_add_epi32(a1.crHi, b1.crHi));
      if constexpr (kPastCaches) {
        _mm_stream_si128(reinterpret_cast<__m128i*>(cb + j), blue);
        _mm_stream_si128(reinterpret_cast<__m128i*>(cr + j), red);
      } else {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(cb + j), blue);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(cr + j), red);
      }
    }
  }
  ConvertPairBaseline(a, b, w, j, cols, ya, yb, cb, cr);
  if constexpr (kPastCaches) _mm_sfence();
}
#endif

void ConvertPair(bool avx2, bool pastCaches, const std::uint8_t* a, const std::uint8_t* b, int w, int cols,
                 std::uint8_t* ya, std::uint8_t* yb, std::uint8_t* cb, std::uint8_t* cr) {
#ifdef PICTAVO_JPEG_AVX2
  if (avx2 && pastCaches) return ConvertPairAvx2<true>(a, b, w, cols, ya, yb, cb, cr);
  if (avx2) return ConvertPairAvx2<false>(a, b, w, cols, ya, yb, cb, cr);
#endif
  (void)pastCaches;
  (void)avx2;
  ConvertPairBaseline(a, b, w, 0, cols, ya, yb, cb, cr);
}

// Chroma row i of the padded planes (cols samples) and the two luma rows above it (2·cols):
// rows below the picture repeat its last luma row and its last chroma row.
void ConvertChromaRow(const TIEBitmap& picture, int i, int cols, bool avx2, bool pastCaches, JSAMPLE* ya, JSAMPLE* yb,
                      JSAMPLE* cb, JSAMPLE* cr) {
  const int w = picture.Width(), h = picture.Height(), lastChroma = (h + 1) / 2 - 1;
  const int top = std::min(i, lastChroma) * 2, bottom = std::min(top + 1, h - 1);
  if (i <= lastChroma) {
    ConvertPair(avx2, pastCaches, picture.RowAddress(top), picture.RowAddress(bottom), w, cols, ya, yb, cb, cr);
  } else {
    ConvertPair(avx2, pastCaches, picture.RowAddress(h - 1), picture.RowAddress(h - 1), w, cols, ya, yb, nullptr, nullptr);
    ConvertPair(avx2, pastCaches, picture.RowAddress(top), picture.RowAddress(bottom), w, cols, nullptr, nullptr, cb, cr);
  }
}

// The library's accurate integer forward DCT (its default) and its quantisation by a
// reciprocal, integer for integer, so that the coefficients too can be made on the band pool
// and the library is left only the entropy coding. The transform keeps the library's scale
// (8 times the orthonormal one), which its divisors, the table's steps times 8, take out.
constexpr int kConstBits = 13, kPass1Bits = 2;
inline int Descale(int x, int n) { return (x + (1 << (n - 1))) >> n; }

template <bool kRows>
inline void Dct8(int* p, int s) {
  constexpr int odd = kRows ? kConstBits - kPass1Bits : kConstBits + kPass1Bits;
  const int t0 = p[0] + p[7 * s], t7 = p[0] - p[7 * s], t1 = p[s] + p[6 * s], t6 = p[s] - p[6 * s];
  const int t2 = p[2 * s] + p[5 * s], t5 = p[2 * s] - p[5 * s], t3 = p[3 * s] + p[4 * s], t4 = p[3 * s] - p[4 * s];
  const int t10 = t0 + t3, t13 = t0 - t3, t11 = t1 + t2, t12 = t1 - t2;
  if constexpr (kRows) {
    p[0] = (t10 + t11) * (1 << kPass1Bits);
    p[4 * s] = (t10 - t11) * (1 << kPass1Bits);
  } else {
    p[0] = Descale(t10 + t11, kPass1Bits);
    p[4 * s] = Descale(t10 - t11, kPass1Bits);
  }
  const int e = (t12 + t13) * 4433;               // 0.541196100
  p[2 * s] = Descale(e + t13 * 6270, odd);        // 0.765366865
  p[6 * s] = Descale(e - t12 * 15137, odd);       // 1.847759065
  const int z5 = (t4 + t6 + t5 + t7) * 9633;      // 1.175875602
  const int z1 = (t4 + t7) * -7373, z2 = (t5 + t6) * -20995;         // 0.899976223, 2.562915447
  const int z3 = (t4 + t6) * -16069 + z5, z4 = (t5 + t7) * -3196 + z5;  // 1.961570560, 0.390180644
  p[7 * s] = Descale(t4 * 2446 + z1 + z3, odd);   // 0.298631336
  p[5 * s] = Descale(t5 * 16819 + z2 + z4, odd);  // 2.053119869
  p[3 * s] = Descale(t6 * 25172 + z2 + z3, odd);  // 3.072711026
  p[s] = Descale(t7 * 12299 + z1 + z4, odd);      // 1.501321110
}

// Division by d rounded to nearest as (|x| + corr) · recip >> shift, with the library's
// choice of reciprocal and correction for each step.
struct TDivisors {
  std::int32_t recip[DCTSIZE2], corr[DCTSIZE2], shift[DCTSIZE2];

  explicit TDivisors(const JQUANT_TBL& table) {
    for (int i = 0; i < DCTSIZE2; ++i) {
      const std::uint32_t d = static_cast<std::uint32_t>(table.quantval[i]) << 3;
      int b = 0;
      while ((d >> (b + 1)) != 0) ++b;  // the highest bit set
      int r = 16 + b;
      std::uint32_t q = static_cast<std::uint32_t>((1ull << r) / d), c = d / 2;
      const std::uint32_t f = static_cast<std::uint32_t>((1ull << r) % d);
      if (f == 0) {
        q >>= 1;
        --r;
      } else if (f <= d / 2) {
        ++c;
      } else {
        ++q;
      }
      recip[i] = static_cast<std::int32_t>(q), corr[i] = static_cast<std::int32_t>(c), shift[i] = r;
    }
  }
};

// One 8 x 8 block of samples (rows stride apart) to its quantised coefficients.
void CodeBlockBaseline(const JSAMPLE* p, std::ptrdiff_t stride, const TDivisors& q, JCOEF* out) {
  int d[DCTSIZE2];
  for (int y = 0; y < DCTSIZE; ++y)
    for (int x = 0; x < DCTSIZE; ++x) d[y * DCTSIZE + x] = p[y * stride + x] - CENTERJSAMPLE;
  for (int k = 0; k < DCTSIZE; ++k) Dct8<true>(d + k * DCTSIZE, 1);
  for (int k = 0; k < DCTSIZE; ++k) Dct8<false>(d + k, DCTSIZE);
  for (int i = 0; i < DCTSIZE2; ++i) {
    const std::uint32_t a = static_cast<std::uint32_t>(d[i] < 0 ? -d[i] : d[i]);
    const int v = static_cast<int>(((a + static_cast<std::uint32_t>(q.corr[i])) * static_cast<std::uint32_t>(q.recip[i])) >> q.shift[i]);
    out[i] = static_cast<JCOEF>(d[i] < 0 ? -v : v);
  }
}

#ifdef PICTAVO_JPEG_AVX2
__attribute__((target("avx2"))) inline __m256i add(__m256i a, __m256i b) { return _mm256_add_epi32(a, b); }
__attribute__((target("avx2"))) inline __m256i sub(__m256i a, __m256i b) { return _mm256_sub_epi32(a, b); }
__attribute__((target("avx2"))) inline __m256i mul(__m256i a, int k) { return _mm256_mullo_epi32(a, _mm256_set1_epi32(k)); }
__attribute__((target("avx2"))) inline __m256i descale(__m256i a, int n) {
  return _mm256_srai_epi32(_mm256_add_epi32(a, _mm256_set1_epi32(1 << (n - 1))), n);
}

// The same transform with the eight rows (then the eight columns) of a block side by side in
// the lanes: every lane does the scalar's arithmetic on its own row.
template <bool kRows>
__attribute__((target("avx2"))) inline void Dct8x8(__m256i* p) {
  constexpr int odd = kRows ? kConstBits - kPass1Bits : kConstBits + kPass1Bits;
  const __m256i t0 = add(p[0], p[7]), t7 = sub(p[0], p[7]), t1 = add(p[1], p[6]), t6 = sub(p[1], p[6]);
  const __m256i t2 = add(p[2], p[5]), t5 = sub(p[2], p[5]), t3 = add(p[3], p[4]), t4 = sub(p[3], p[4]);
  const __m256i t10 = add(t0, t3), t13 = sub(t0, t3), t11 = add(t1, t2), t12 = sub(t1, t2);
  if constexpr (kRows) {
    p[0] = _mm256_slli_epi32(add(t10, t11), kPass1Bits);
    p[4] = _mm256_slli_epi32(sub(t10, t11), kPass1Bits);
  } else {
    p[0] = descale(add(t10, t11), kPass1Bits);
    p[4] = descale(sub(t10, t11), kPass1Bits);
  }
  const __m256i e = mul(add(t12, t13), 4433);
  p[2] = descale(add(e, mul(t13, 6270)), odd);
  p[6] = descale(sub(e, mul(t12, 15137)), odd);
  const __m256i z5 = mul(add(add(t4, t6), add(t5, t7)), 9633);
  const __m256i z1 = mul(add(t4, t7), -7373), z2 = mul(add(t5, t6), -20995);
  const __m256i z3 = add(mul(add(t4, t6), -16069), z5), z4 = add(mul(add(t5, t7), -3196), z5);
  p[7] = descale(add(add(mul(t4, 2446), z1), z3), odd);
  p[5] = descale(add(add(mul(t5, 16819), z2), z4), odd);
  p[3] = descale(add(add(mul(t6, 25172), z2), z3), odd);
  p[1] = descale(add(add(mul(t7, 12299), z1), z4), odd);
}

__attribute__((target("avx2"))) inline void Transpose8x8(__m256i* r) {
  __m256i t[8], u[8];
  for (int k = 0; k < 8; k += 2) {
    t[k] = _mm256_unpacklo_epi32(r[k], r[k + 1]);
    t[k + 1] = _mm256_unpackhi_epi32(r[k], r[k + 1]);
  }
  for (int k = 0; k < 8; k += 4) {
    u[k] = _mm256_unpacklo_epi64(t[k], t[k + 2]);
    u[k + 1] = _mm256_unpackhi_epi64(t[k], t[k + 2]);
    u[k + 2] = _mm256_unpacklo_epi64(t[k + 1], t[k + 3]);
    u[k + 3] = _mm256_unpackhi_epi64(t[k + 1], t[k + 3]);
  }
  for (int k = 0; k < 4; ++k) {
    r[k] = _mm256_permute2x128_si256(u[k], u[k + 4], 0x20);
    r[k + 4] = _mm256_permute2x128_si256(u[k], u[k + 4], 0x31);
  }
}

__attribute__((target("avx2"))) void CodeBlockAvx2(const JSAMPLE* p, std::ptrdiff_t stride, const TDivisors& q,
                                                   JCOEF* out) {
  __m256i v[8];
  const __m256i centre = _mm256_set1_epi32(CENTERJSAMPLE);
  for (int y = 0; y < 8; ++y)
    v[y] = _mm256_sub_epi32(
        _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + y * stride))), centre);
  Transpose8x8(v);  // v[x]: column x, a row in each lane
  Dct8x8<true>(v);
  Transpose8x8(v);  // v[y]: row y, a column in each lane
  Dct8x8<false>(v);
  for (int k = 0; k < 8; k += 2) {
    __m256i row[2];
    for (int j = 0; j < 2; ++j) {
      const int at = (k + j) * DCTSIZE;
      const __m256i x = v[k + j], a = _mm256_abs_epi32(x);
      const __m256i recip = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q.recip + at));
      const __m256i corr = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q.corr + at));
      const __m256i shift = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q.shift + at));
      row[j] = _mm256_sign_epi32(_mm256_srlv_epi32(_mm256_mullo_epi32(_mm256_add_epi32(a, corr), recip), shift), x);
    }
    // Past the caches, like the planes: the encoder's thread reads them (see TJpegPlaneFeed).
    _mm256_stream_si256(reinterpret_cast<__m256i*>(out + k * DCTSIZE),
                        _mm256_permute4x64_epi64(_mm256_packs_epi32(row[0], row[1]), 0xD8));
  }
}
#endif

inline void CodeBlock(bool avx2, const JSAMPLE* p, std::ptrdiff_t stride, const TDivisors& q, JCOEF* out) {
#ifdef PICTAVO_JPEG_AVX2
  if (avx2) return CodeBlockAvx2(p, stride, q, out);
#endif
  (void)avx2;
  CodeBlockBaseline(p, stride, q, out);
}

// The planes of the picture as the library takes them (per iMCU row 16 luma rows and 8 rows
// of each chroma at 2 x 2 sampling, padded to whole 16-pixel units), or their quantised
// blocks, made ahead of the encoder in a ring of a few groups of iMCU rows. A feeder thread
// makes each group on the band pool (whose calls return only when the group is done) while
// the calling thread encodes the groups before it, so this work leaves the encoder's path;
// only the calling thread ever calls the library, so its long jump never crosses a thread.
class TJpegPlaneFeed {
 public:
  static constexpr int kUnits = 8;  // iMCU rows of a group (128 picture rows)
  static constexpr int kSlots = 4;  // groups in the ring

  // With coefficients the ring holds each iMCU row's quantised blocks instead of its planes.
  TJpegPlaneFeed(const TIEBitmap& picture, bool coefficients)
      : picture_(picture),
        chromaCols_((picture.Width() + 15) / 16 * 8),
        lumaCols_(2 * chromaCols_),
        chromaStride_((chromaCols_ + 63) / 64 * 64),
        lumaStride_((lumaCols_ + 63) / 64 * 64),
        chromaRows_((picture.Height() + 15) / 16 * 8),
        groups_((chromaRows_ / DCTSIZE + kUnits - 1) / kUnits),
        slots_(std::min(kSlots, groups_)),
        // A picture whose groups all fit in the ring takes no more rows than it has (row m of
        // group g then lies at m itself).
        ringUnits_(std::min(slots_ * kUnits, chromaRows_ / DCTSIZE)),
        coefficients_(coefficients) {
    const std::int64_t rows = static_cast<std::int64_t>(ringUnits_) * DCTSIZE;
    if (!coefficients) {
      y_ = ScratchArray<JSAMPLE>(rows * 2 * lumaStride_ + 64);
      cb_ = ScratchArray<JSAMPLE>(rows * chromaStride_ + 64);
      cr_ = ScratchArray<JSAMPLE>(rows * chromaStride_ + 64);
      y0_ = Aligned(y_.get()), cb0_ = Aligned(cb_.get()), cr0_ = Aligned(cr_.get());
      return;
    }
    // Block rows of the ring: two of luma and one of each chroma an iMCU row, 2·across and
    // across blocks long (the luma row's odd last block is the library's to make up).
    const int across = chromaCols_ / DCTSIZE, units = ringUnits_;
    blockBytes_ = ScratchArray<JSAMPLE>(static_cast<std::int64_t>(units) * 6 * across * sizeof(JBLOCK) + 64);
    auto* block = reinterpret_cast<JBLOCKROW>(Aligned(blockBytes_.get()));
    blockRows_ = ScratchBuffer<JBLOCKROW>(static_cast<std::size_t>(units) * 4);
    for (int r = 0; r < 2 * units; ++r, block += 2 * across) blockRows_[r] = block;
    for (int r = 2 * units; r < 4 * units; ++r, block += across) blockRows_[r] = block;
  }
  ~TJpegPlaneFeed() { Stop(); }

  int ChromaRows() const { return chromaRows_; }
  // Starts the feeder; a thread that cannot be had throws std::system_error.
  void Start() { feeder_ = std::thread([this] { Feed(); }); }
  // Ends the feeder early (a failed write) or after the last group, and waits for it.
  void Stop() {
    {
      std::lock_guard<std::mutex> lk(m_);
      stop_ = true;
    }
    changed_.notify_all();
    if (feeder_.joinable()) feeder_.join();
  }

  // Waits until iMCU row m is converted and sets the rows of its planes; false when the
  // feeder has failed.
  bool Take(int m, JSAMPROW* luma, JSAMPROW* blue, JSAMPROW* red) {
    const int group = m / kUnits;
    {
      std::unique_lock<std::mutex> lk(m_);
      changed_.wait(lk, [&] { return made_ > group || failed_; });
      if (made_ <= group) return false;
    }
    const int r = (group % slots_ * kUnits + m % kUnits) * DCTSIZE;
    for (int k = 0; k < 2 * DCTSIZE; ++k) luma[k] = LumaRow(2 * r + k);
    for (int k = 0; k < DCTSIZE; ++k) blue[k] = BlueRow(r + k), red[k] = RedRow(r + k);
    // The feeder's stores went past the caches; asking for the whole iMCU row now, in the order
    // the library reads it, has it near by the time each block is taken.
    for (int x = 0; x < lumaCols_; x += 64) {
      for (int k = 0; k < 2 * DCTSIZE; ++k) __builtin_prefetch(luma[k] + x);
      if (x < chromaCols_)
        for (int k = 0; k < DCTSIZE; ++k) __builtin_prefetch(blue[k] + x), __builtin_prefetch(red[k] + x);
    }
    return true;
  }
  // iMCU row m has been encoded: its group's slot is free again after its last row.
  void Release(int m) {
    if (m % kUnits != kUnits - 1 && m != chromaRows_ / DCTSIZE - 1) return;
    {
      std::lock_guard<std::mutex> lk(m_);
      used_ = m / kUnits + 1;
    }
    changed_.notify_all();
  }

  bool HoldsCoefficients() const { return coefficients_; }
  // The quantisation of each component, once the library's tables are set.
  void UseTables(const jpeg_compress_struct& cinfo) {
    for (int c = 0; c < 3; ++c) divisors_[c] = std::make_unique<TDivisors>(*cinfo.quant_tbl_ptrs[cinfo.comp_info[c].quant_tbl_no]);
  }
  // The library's stand-in arrays whose every access the feed serves (see AccessFedBlocks).
  void UseArrays(const jvirt_barray_ptr* arrays) {
    for (int c = 0; c < 3; ++c) arrays_[c] = arrays[c];
  }
  int ComponentOf(jvirt_barray_ptr array) const { return array == arrays_[0] ? 0 : array == arrays_[1] ? 1 : 2; }
  // Waits until the blocks of iMCU row m are made; false when the feeder has failed.
  bool TakeBlocks(int m) {
    const int group = m / kUnits;
    {
      std::unique_lock<std::mutex> lk(m_);
      changed_.wait(lk, [&] { return made_ > group || failed_; });
      if (made_ <= group) return false;
    }
    const std::size_t across = static_cast<std::size_t>(chromaCols_ / DCTSIZE);
    for (int c = 0; c < 3; ++c) {
      const JBLOCKARRAY rows = Blocks(c, m);
      for (int k = 0; k < (c == 0 ? 2 : 1); ++k) {
        const auto* bytes = reinterpret_cast<const char*>(rows[k]);
        for (std::size_t x = 0; x < (c == 0 ? 2 : 1) * across * sizeof(JBLOCK); x += 64) __builtin_prefetch(bytes + x);
      }
    }
    return true;
  }
  // The block rows of component c in iMCU row m (two for luma, one for each chroma).
  JBLOCKARRAY Blocks(int c, int m) {
    const int r = m / kUnits % slots_ * kUnits + m % kUnits, units = ringUnits_;
    return blockRows_.data() + (c == 0 ? 2 * r : 2 * units + (c - 1) * units + r);
  }

 private:
  static JSAMPLE* Aligned(JSAMPLE* p) {
    return p + (64 - reinterpret_cast<std::uintptr_t>(p) % 64) % 64;
  }
  JSAMPLE* LumaRow(int r) const { return y0_ + static_cast<std::size_t>(r) * lumaStride_; }
  JSAMPLE* BlueRow(int r) const { return cb0_ + static_cast<std::size_t>(r) * chromaStride_; }
  JSAMPLE* RedRow(int r) const { return cr0_ + static_cast<std::size_t>(r) * chromaStride_; }

  void Feed() {
    try {
      for (int group = 0; group < groups_; ++group) {
        {
          std::unique_lock<std::mutex> lk(m_);
          changed_.wait(lk, [&] { return stop_ || group - used_ < slots_; });
          if (stop_) return;
        }
        const int first = group * kUnits * DCTSIZE, end = std::min(chromaRows_, first + kUnits * DCTSIZE);
        const int base = first - group % slots_ * kUnits * DCTSIZE;
        if (coefficients_)
          ParallelRows((end - first) / DCTSIZE, 1, [&](int a, int b, TIEBandRows&) {
            Code(first / DCTSIZE + a, first / DCTSIZE + b);
          });
        else
          ParallelRows(end - first, DCTSIZE, [&](int a, int b, TIEBandRows&) { Convert(first + a, first + b, base); });
        {
          std::lock_guard<std::mutex> lk(m_);
          made_ = group + 1;
        }
        changed_.notify_all();
      }
    } catch (...) {
      {
        std::lock_guard<std::mutex> lk(m_);
        failed_ = true;
      }
      changed_.notify_all();
    }
  }

  // Chroma rows first … end − 1 of the picture (and their luma rows) into the ring from its
  // row first − base on.
  void Convert(int first, int end, int base) const {
    const bool avx2 = Avx2LoopsEnabled();
    for (int i = first; i < end; ++i) {
      const int r = i - base;
      ConvertChromaRow(picture_, i, chromaCols_, avx2, true, LumaRow(2 * r), LumaRow(2 * r + 1), BlueRow(r), RedRow(r));
    }
  }

  // iMCU rows first … end − 1 converted into the band's own planes, then transformed and
  // quantised into the ring.
  void Code(int first, int end) {
    const bool avx2 = Avx2LoopsEnabled();
    const int w = picture_.Width(), h = picture_.Height(), across = chromaCols_ / DCTSIZE;
    const int lumaBlocks = (w + 7) / 8, lumaBlockRows = (h + 7) / 8;
    auto y = ScratchArray<JSAMPLE>(static_cast<std::int64_t>(2 * DCTSIZE) * lumaCols_);
    auto cb = ScratchArray<JSAMPLE>(static_cast<std::int64_t>(DCTSIZE) * chromaCols_);
    auto cr = ScratchArray<JSAMPLE>(static_cast<std::int64_t>(DCTSIZE) * chromaCols_);
    for (int m = first; m < end; ++m) {
      for (int r = 0; r < DCTSIZE; ++r)
        ConvertChromaRow(picture_, m * DCTSIZE + r, chromaCols_, avx2, false, y.get() + 2 * r * lumaCols_,
                         y.get() + (2 * r + 1) * lumaCols_, cb.get() + r * chromaCols_, cr.get() + r * chromaCols_);
      const JBLOCKARRAY luma = Blocks(0, m), blue = Blocks(1, m), red = Blocks(2, m);
      for (int k = 0; k < 2 && 2 * m + k < lumaBlockRows; ++k)
        for (int bx = 0; bx < lumaBlocks; ++bx)
          CodeBlock(avx2, y.get() + k * DCTSIZE * lumaCols_ + bx * DCTSIZE, lumaCols_, *divisors_[0], luma[k][bx]);
      for (int bx = 0; bx < across; ++bx) {
        CodeBlock(avx2, cb.get() + bx * DCTSIZE, chromaCols_, *divisors_[1], blue[0][bx]);
        CodeBlock(avx2, cr.get() + bx * DCTSIZE, chromaCols_, *divisors_[2], red[0][bx]);
      }
    }
#ifdef PICTAVO_JPEG_AVX2
    if (avx2) _mm_sfence();
#endif
  }

  const TIEBitmap& picture_;
  const int chromaCols_, lumaCols_, chromaStride_, lumaStride_, chromaRows_, groups_, slots_, ringUnits_;
  const bool coefficients_;
  std::unique_ptr<JSAMPLE[]> y_, cb_, cr_, blockBytes_;
  JSAMPLE *y0_ = nullptr, *cb0_ = nullptr, *cr0_ = nullptr;
  std::vector<JBLOCKROW> blockRows_;
  std::unique_ptr<TDivisors> divisors_[3];
  jvirt_barray_ptr arrays_[3] = {};
  std::thread feeder_;
  std::mutex m_;
  std::condition_variable changed_;
  int made_ = 0, used_ = 0;  // groups converted, groups encoded (under m_)
  bool stop_ = false, failed_ = false;
};

// The library reads the coefficients iMCU row by iMCU row, every component in turn, through
// its memory manager; the feed answers those reads from its ring, so that the coefficients
// never need the whole picture's room. A read of the luma of row m means that row m − 1 is
// coded. The library calls this on the calling thread; a failed feeder fails the write.
JBLOCKARRAY AccessFedBlocks(j_common_ptr cinfo, jvirt_barray_ptr array, JDIMENSION firstRow, JDIMENSION, boolean) {
  auto* feed = static_cast<TJpegPlaneFeed*>(cinfo->client_data);
  const int c = feed->ComponentOf(array), m = static_cast<int>(firstRow) / (c == 0 ? 2 : 1);
  if (c == 0 && m > 0) feed->Release(m - 1);
  if (c == 0 && !feed->TakeBlocks(m)) ERREXIT(cinfo, JERR_BAD_VIRTUAL_ACCESS);
  return feed->Blocks(c, m);
}

// Only the single pass of baseline coding with the standard tables reads each row once, in
// order; optimised tables and progressive scans read the coefficients again and take the
// planes.
bool SinglePass(const jpeg_compress_struct& cinfo) { return !cinfo.optimize_coding && cinfo.scan_info == nullptr; }

// Whether the library would convert and sample as the planes do: its default YCbCr with
// 2 x 2 luma and no smoothing. Anything else goes the library's own way.
bool PlanesFit(const jpeg_compress_struct& cinfo) {
  const jpeg_component_info* c = cinfo.comp_info;
  return cinfo.num_components == 3 && cinfo.jpeg_color_space == JCS_YCbCr && cinfo.smoothing_factor == 0 &&
         c[0].h_samp_factor == 2 && c[0].v_samp_factor == 2 && c[1].h_samp_factor == 1 && c[1].v_samp_factor == 1 &&
         c[2].h_samp_factor == 1 && c[2].v_samp_factor == 1;
}

struct TJpegError {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};

// The library's default would end the program; the write fails instead.
[[noreturn]] void JpegErrorExit(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<TJpegError*>(cinfo->err)->jump, 1);
}
void JpegSilent(j_common_ptr, int) {}

struct TJpegDest {
  jpeg_destination_mgr pub;
  int fd;
  // Instead of the descriptor, a file of at most one buffer may end here (room reserved).
  std::vector<std::uint8_t>* sink = nullptr;
  JOCTET buffer[1 << 16];
};

void InitDest(j_compress_ptr cinfo) {
  auto* d = reinterpret_cast<TJpegDest*>(cinfo->dest);
  d->pub.next_output_byte = d->buffer;
  d->pub.free_in_buffer = sizeof d->buffer;
}
boolean EmptyDest(j_compress_ptr cinfo) {
  auto* d = reinterpret_cast<TJpegDest*>(cinfo->dest);
  if (d->sink != nullptr || !WriteAllToFd(d->fd, d->buffer, sizeof d->buffer)) ERREXIT(cinfo, JERR_FILE_WRITE);
  d->pub.next_output_byte = d->buffer;
  d->pub.free_in_buffer = sizeof d->buffer;
  return TRUE;
}
void TermDest(j_compress_ptr cinfo) {
  auto* d = reinterpret_cast<TJpegDest*>(cinfo->dest);
  const std::size_t n = sizeof d->buffer - d->pub.free_in_buffer;
  if (d->sink != nullptr) d->sink->assign(d->buffer, d->buffer + n);
  else if (n > 0 && !WriteAllToFd(d->fd, d->buffer, n)) ERREXIT(cinfo, JERR_FILE_WRITE);
}

UINT16 Density(int dpi) { return static_cast<UINT16>(dpi > 65535 ? 65535 : dpi); }

// Everything that lives across the long jump is kept outside the function that sets it.
bool Compress(jpeg_compress_struct& cinfo, TJpegError& err, TJpegDest& dest, const TIEBitmap& picture,
              const TImageIO::TSaveParams& params, TJpegPlaneFeed* feed) {
  if (setjmp(err.jump)) return false;
  jpeg_create_compress(&cinfo);
  dest.pub.init_destination = InitDest;
  dest.pub.empty_output_buffer = EmptyDest;
  dest.pub.term_destination = TermDest;
  cinfo.dest = &dest.pub;
  cinfo.image_width = static_cast<JDIMENSION>(picture.Width());
  cinfo.image_height = static_cast<JDIMENSION>(picture.Height());
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_EXT_BGR;  // the picture's own byte order
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, params.JPEG_Quality < 1 ? 1 : params.JPEG_Quality > 100 ? 100 : params.JPEG_Quality, TRUE);
  cinfo.smoothing_factor = params.JPEG_Smooth < 0 ? 0 : params.JPEG_Smooth > 100 ? 100 : params.JPEG_Smooth;
  cinfo.optimize_coding = params.JPEG_OptimalHuffman ? TRUE : FALSE;
  if (params.JPEG_Progressive) jpeg_simple_progression(&cinfo);
  if (params.DpiX > 0 && params.DpiY > 0) {
    cinfo.write_JFIF_header = TRUE;
    cinfo.density_unit = 1;  // dots per inch
    cinfo.X_density = Density(params.DpiX);
    cinfo.Y_density = Density(params.DpiY);
  }
  if (feed && PlanesFit(cinfo) && (!feed->HoldsCoefficients() || SinglePass(cinfo))) {
    if (feed->HoldsCoefficients()) feed->UseTables(cinfo);
    bool started = true;
    try {
      feed->Start();
    } catch (const std::system_error&) {
      started = false;  // the library's own road then
    }
    if (started && feed->HoldsCoefficients()) {
      // Stand-ins of one sampling unit: the feed serves every read of the coefficients.
      jvirt_barray_ptr arrays[3];
      for (int c = 0; c < 3; ++c) {
        const auto rows = static_cast<JDIMENSION>(cinfo.comp_info[c].v_samp_factor);
        arrays[c] = (*cinfo.mem->request_virt_barray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE, FALSE,
                                                      static_cast<JDIMENSION>(cinfo.comp_info[c].h_samp_factor), rows, rows);
      }
      feed->UseArrays(arrays);
      jpeg_write_coefficients(&cinfo, arrays);
      if (static_cast<int>(cinfo.comp_info[1].height_in_blocks) * DCTSIZE != feed->ChromaRows()) return false;
      cinfo.client_data = feed;
      cinfo.mem->access_virt_barray = AccessFedBlocks;
      jpeg_finish_compress(&cinfo);
      return true;
    }
    if (started) {
      cinfo.raw_data_in = TRUE;
      jpeg_start_compress(&cinfo, TRUE);
      if (static_cast<int>(cinfo.comp_info[1].height_in_blocks) * DCTSIZE != feed->ChromaRows()) return false;
      JSAMPROW luma[2 * DCTSIZE], blue[DCTSIZE], red[DCTSIZE];
      JSAMPARRAY image[3] = {luma, blue, red};
      for (int m = 0; m < feed->ChromaRows() / DCTSIZE; ++m) {
        if (!feed->Take(m, luma, blue, red)) return false;
        // The destination never suspends, so the library takes the whole iMCU row or fails.
        if (jpeg_write_raw_data(&cinfo, image, 2 * DCTSIZE) != 2 * DCTSIZE) return false;
        feed->Release(m);
      }
      jpeg_finish_compress(&cinfo);
      return true;
    }
  }
  jpeg_start_compress(&cinfo, TRUE);
  // The rows as they lie in the picture, as many a call as the library takes at once (a band
  // of sampling units), so that no row is copied on the way.
  JSAMPROW rows[2 * DCTSIZE];
  while (cinfo.next_scanline < cinfo.image_height) {
    const int first = static_cast<int>(cinfo.next_scanline);
    const int count = std::min<int>(2 * DCTSIZE, static_cast<int>(cinfo.image_height) - first);
    for (int k = 0; k < count; ++k) rows[k] = const_cast<JSAMPROW>(picture.RowAddress(first + k));
    jpeg_write_scanlines(&cinfo, rows, static_cast<JDIMENSION>(count));
  }
  jpeg_finish_compress(&cinfo);
  return true;
}

// One write by the given road into dest.
bool WriteBy(TJpegDest& dest, const TIEBitmap& picture, const TImageIO::TSaveParams& params, TJpegRoad which) {
  jpeg_compress_struct cinfo{};
  TJpegError err{};
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = JpegErrorExit;
  err.pub.emit_message = JpegSilent;
  bool ok = false;
  std::unique_ptr<TJpegPlaneFeed> feed;
  try {
    // Coefficients in a ring serve only a single pass; optimised or progressive files take the planes.
    const bool blocks = which == TJpegRoad::Coefficients && !params.JPEG_OptimalHuffman && !params.JPEG_Progressive;
    if (which != TJpegRoad::Library) feed = std::make_unique<TJpegPlaneFeed>(picture, blocks);
    ok = Compress(cinfo, err, dest, picture, params, feed.get());
  } catch (const std::bad_alloc&) {
    ok = false;  // the safe replace then drops the unfinished file
  }
  // However the write ended (a long jump included), the feeder has stopped before the return.
  if (feed) feed->Stop();
  jpeg_destroy_compress(&cinfo);
  return ok;
}

// Our roads compute what the library computes, after its documented arithmetic and the order
// in which it reads the coefficients; a library of another build could differ in either and
// would then get other files from ours than from its own road. So before the first picture of
// a process takes our roads, a small picture (odd sides, partial blocks, every road and table
// kind, and the finest quality, where a sample one off shows in the coefficients) is written every way into memory, and ours are used only when each gives the
// library's bytes.
// 1 when they agree, 0 when they do not, -1 when the trial could not be made (memory short):
// then this write takes the library's road and the next one tries again.
int CheckOwnRoads() {
  try {
    TIEBitmap picture(93, 77, ie24RGB);
    for (int y = 0; y < picture.Height(); ++y) {
      std::uint8_t* row = picture.RowAddress(y);
      for (int x = 0; x < picture.Width() * 3; ++x) row[x] = static_cast<std::uint8_t>((x * 37 + y * 91 + x * y) & 255);
    }
    auto dest = std::make_unique<TJpegDest>();
    std::vector<std::uint8_t> theirs, ours;
    theirs.reserve(sizeof dest->buffer);
    ours.reserve(sizeof dest->buffer);
    const struct {
      TJpegRoad road;
      int quality;
      bool optimal, progressive;
    } cases[] = {{TJpegRoad::Coefficients, 100, false, false}, {TJpegRoad::Coefficients, 23, false, false},
                 {TJpegRoad::Planes, 100, false, false},       {TJpegRoad::Planes, 75, true, false},
                 {TJpegRoad::Planes, 60, false, true}};
    for (const auto& c : cases) {
      TImageIO::TSaveParams params;
      params.JPEG_Quality = c.quality;
      params.JPEG_Smooth = 0;
      params.JPEG_OptimalHuffman = c.optimal;
      params.JPEG_Progressive = c.progressive;
      dest->sink = &theirs;
      if (!WriteBy(*dest, picture, params, TJpegRoad::Library)) return -1;
      dest->sink = &ours;
      if (!WriteBy(*dest, picture, params, c.road)) return -1;
      if (ours != theirs) return 0;
    }
    return 1;
  } catch (const std::bad_alloc&) {
    return -1;
  }
}
std::atomic<int> ownRoadsAgree{-1};
bool OwnRoadsAgree() {
  static std::mutex trying;
  if (ownRoadsAgree.load() < 0) {
    const std::lock_guard<std::mutex> one(trying);
    if (ownRoadsAgree.load() < 0) ownRoadsAgree.store(CheckOwnRoads());
  }
  return ownRoadsAgree.load() == 1;
}

}  // namespace

bool WriteJPEG(int fd, const TIEBitmap& picture, const TImageIO::TSaveParams& params) {
  if (picture.PixelFormat() != ie24RGB || picture.Width() <= 0 || picture.Height() <= 0 ||
      picture.Width() > JPEG_MAX_DIMENSION || picture.Height() > JPEG_MAX_DIMENSION)
    return false;
  std::unique_ptr<TJpegDest> dest;
  try {
    dest = std::make_unique<TJpegDest>();
  } catch (const std::bad_alloc&) {
    return false;
  }
  dest->fd = fd;
  TJpegRoad which = params.JPEG_Smooth > 0 ? TJpegRoad::Library : road.load(std::memory_order_relaxed);
  if (which != TJpegRoad::Library && !OwnRoadsAgree()) which = TJpegRoad::Library;
  return WriteBy(*dest, picture, params, which);
}

bool JpegOwnRoadsAgree() { return OwnRoadsAgree(); }

void SetJpegRoadForTests(TJpegRoad which) { road.store(which, std::memory_order_relaxed); }

}  // namespace pictavo::io
