#include <algorithm>
#include <cstring>
#include <limits>

#include "core/bandpool.h"
#include "filter/filters.h"
#include "core/ierect.h"
#include "core/greyweights.h"
#include "core/rowprogress.h"

namespace {

// Rows a band takes at the least: fewer would spend more on copying the band's edges and
// waking a worker than on the rows.
constexpr int kRowsPerBand = 16;


struct TPreset {
  int nameId;
  const char* name;
  TIEFilterKernel kernel;
};

// The names live in the program's string table under these ids.
constexpr TPreset kPresets[kFilterPresetCount] = {
    {65161, "None", {{0, 0, 0, 0, 1, 0, 0, 0, 0}, 0}},
    {65162, "Blur", {{1, 1, 1, 1, 1, 1, 1, 1, 1}, 9}},
    {65163, "Edges", {{1, 1, 1, 1, -8, 1, 1, 1, 1}, 1}},
    {65164, "Emboss", {{-1, 0, 1, -1, 1, 1, -1, 0, 1}, 1}},
    {65165, "High Pass 1", {{0, -1, 0, -1, 5, -1, 0, -1, 0}, 1}},
    {65166, "High Pass 2", {{-1, -1, -1, -1, 9, -1, -1, -1, -1}, 1}},
    {65167, "High Pass 3", {{1, -2, 1, -2, 5, -2, 1, -2, 1}, 1}},
    {65136, "Low Pass 1", {{1, 1, 1, 1, 1, 1, 1, 1, 1}, 10}},
    {65137, "Low Pass 2", {{1, 2, 1, 2, 4, 2, 1, 2, 1}, 16}},
};

// ---- the convolution ----
//
// Coefficient × value is computed directly instead of through nine product tables: the
// products are the same integers, and multiplications run many lanes at a time where table
// reads cannot. A kernel whose partial sums all fit 16 bits (every preset and every small
// kernel) runs sixteen bytes at a time in explicit vectors; larger kernels accumulate in 32 or
// 64 bits, one byte at a time.
//
// The quotient |s| div d is taken through a floating-point division where d is not a power
// of two. That is exact: |s| and d are exact in the floating type, a quotient below 256 lies
// at least 1/d below the next integer, which is far more than the rounding error there, and
// a quotient of 256 or more cannot round below 256. float suffices while |s| < 2^15.

// The largest magnitude any partial sum can reach.
std::int64_t SumBound(const TIEFilterKernel& k) {
  std::int64_t pos = 0, neg = 0;
  for (std::int32_t c : k.coefficients) {
    if (c > 0) pos += c;
    else neg -= static_cast<std::int64_t>(c);
  }
  return 255 * std::max(pos, neg);
}

enum class TQuotient { Zero, Undivided, Shifted, Divided };

struct TDivision {
  TQuotient kind = TQuotient::Undivided;
  int shift = 0;
  std::int32_t divisor = 1;
};

TDivision ChooseDivision(std::int32_t divisor, std::int64_t bound) {
  TDivision d;
  d.divisor = divisor == 0 ? 1 : divisor;
  // A negative divisor makes every quotient zero or negative, and a divisor above every sum
  // makes it zero: either way each channel becomes 0 (bytes never take negative values).
  if (d.divisor < 0 || d.divisor > bound) d.kind = TQuotient::Zero;
  else if (d.divisor == 1) d.kind = TQuotient::Undivided;
  else if ((d.divisor & (d.divisor - 1)) == 0) {
    d.kind = TQuotient::Shifted;
    while ((std::int32_t(1) << d.shift) != d.divisor) ++d.shift;
  } else d.kind = TQuotient::Divided;
  return d;
}

using v16b = std::uint8_t __attribute__((vector_size(16)));
using v8s = std::int16_t __attribute__((vector_size(16)));
using v4i = std::int32_t __attribute__((vector_size(16)));
using v4f = float __attribute__((vector_size(16)));
using v8b = std::uint8_t __attribute__((vector_size(8)));

inline v16b Load16(const std::uint8_t* p) {
  v16b b;
  std::memcpy(&b, p, sizeof b);
  return b;
}

// Zero-extends the low (high) half of the lanes to twice their width. Interleaving with zeros
// is the widening itself on a little-endian machine; elsewhere the lanes are converted.
template <class Wide, class Narrow>
inline Wide WidenLow(Narrow v) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  const Narrow z = {};
  if constexpr (sizeof(v[0]) == 1)
    return reinterpret_cast<Wide>(__builtin_shufflevector(v, z, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23));
  else
    return reinterpret_cast<Wide>(__builtin_shufflevector(v, z, 0, 8, 1, 9, 2, 10, 3, 11));
#else
  Wide w;
  for (int j = 0; j < int(sizeof(Wide) / sizeof(w[0])); ++j) w[j] = v[j];
  return w;
#endif
}
template <class Wide, class Narrow>
inline Wide WidenHigh(Narrow v) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  const Narrow z = {};
  if constexpr (sizeof(v[0]) == 1)
    return reinterpret_cast<Wide>(
        __builtin_shufflevector(v, z, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31));
  else
    return reinterpret_cast<Wide>(__builtin_shufflevector(v, z, 4, 12, 5, 13, 6, 14, 7, 15));
#else
  Wide w;
  constexpr int half = int(sizeof(Wide) / sizeof(w[0]));
  for (int j = 0; j < half; ++j) w[j] = v[j + half];
  return w;
#endif
}

template <class Acc>
inline Acc Magnitude(Acc s) {
  return s < 0 ? static_cast<Acc>(-s) : s;
}

// Min(255, |s| div d) of one sum.
template <class Acc>
inline std::uint8_t Quotient(Acc s, const TDivision& d) {
  const Acc a = Magnitude(s);
  std::int64_t q;
  switch (d.kind) {
    case TQuotient::Zero: return 0;
    case TQuotient::Undivided: q = a; break;
    case TQuotient::Shifted: q = static_cast<std::int64_t>(a) >> d.shift; break;
    default: q = static_cast<std::int64_t>(static_cast<double>(a) / static_cast<double>(d.divisor)); break;
  }
  return static_cast<std::uint8_t>(q < 255 ? q : 255);
}

template <class Acc>
inline Acc WeightedSum(const std::uint8_t* p0, const std::uint8_t* p1, const std::uint8_t* p2, const Acc (&k)[9],
                       int i) {
  return static_cast<Acc>(k[0] * p0[i] + k[1] * p0[i + 3] + k[2] * p0[i + 6] + k[3] * p1[i] + k[4] * p1[i + 3] +
                          k[5] * p1[i + 6] + k[6] * p2[i] + k[7] * p2[i + 3] + k[8] * p2[i + 6]);
}

// Min(255, |s| div d) of eight sums, the magnitudes already taken.
template <TQuotient Kind>
inline v8s Quotients(v8s a, int shift, v4f divisor) {
  if constexpr (Kind == TQuotient::Shifted) {
    a = a >> shift;
  } else if constexpr (Kind == TQuotient::Divided) {
    const v4i qlo = __builtin_convertvector(__builtin_convertvector(WidenLow<v4i>(a), v4f) / divisor, v4i);
    const v4i qhi = __builtin_convertvector(__builtin_convertvector(WidenHigh<v4i>(a), v4f) / divisor, v4i);
    a = __builtin_convertvector(__builtin_shufflevector(qlo, qhi, 0, 1, 2, 3, 4, 5, 6, 7), v8s);
  }
  return a < 255 ? a : 255;
}

// Accumulates k × the 16 bytes at p into the low and high eight sums.
inline void Accumulate(v8s& lo, v8s& hi, std::int16_t k, const std::uint8_t* p) {
  const v16b b = Load16(p);
  lo += k * WidenLow<v8s>(b);
  hi += k * WidenHigh<v8s>(b);
}

// One row of n output bytes; p0..p2 are the padded rows above, at and below, each beginning
// one pixel left of the first output pixel. 16-bit sums, sixteen bytes a step.
template <TQuotient Kind>
void FilterRow16(const std::uint8_t* p0, const std::uint8_t* p1, const std::uint8_t* p2,
                 const TIEFilterKernel& kernel, const TDivision& d, int n, std::uint8_t* dst) {
  std::int16_t k[9];
  for (int j = 0; j < 9; ++j) k[j] = static_cast<std::int16_t>(kernel.coefficients[j]);
  const float fd = static_cast<float>(d.divisor);
  const v4f divisor = {fd, fd, fd, fd};
  int i = 0;
  for (; i + 16 <= n; i += 16) {
    v8s lo = {}, hi = {};
    Accumulate(lo, hi, k[0], p0 + i);
    Accumulate(lo, hi, k[1], p0 + i + 3);
    Accumulate(lo, hi, k[2], p0 + i + 6);
    Accumulate(lo, hi, k[3], p1 + i);
    Accumulate(lo, hi, k[4], p1 + i + 3);
    Accumulate(lo, hi, k[5], p1 + i + 6);
    Accumulate(lo, hi, k[6], p2 + i);
    Accumulate(lo, hi, k[7], p2 + i + 3);
    Accumulate(lo, hi, k[8], p2 + i + 6);
    lo = Quotients<Kind>(lo < 0 ? -lo : lo, d.shift, divisor);
    hi = Quotients<Kind>(hi < 0 ? -hi : hi, d.shift, divisor);
    const v16b out = __builtin_shufflevector(__builtin_convertvector(lo, v8b), __builtin_convertvector(hi, v8b), 0, 1,
                                             2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    std::memcpy(dst + i, &out, sizeof out);
  }
  for (; i < n; ++i) dst[i] = Quotient<std::int16_t>(WeightedSum<std::int16_t>(p0, p1, p2, k, i), d);
}

using TFilterRow = void (*)(const std::uint8_t*, const std::uint8_t*, const std::uint8_t*, const TIEFilterKernel&,
                            const TDivision&, int, std::uint8_t*);

void ZeroRow(const std::uint8_t*, const std::uint8_t*, const std::uint8_t*, const TIEFilterKernel&,
             const TDivision&, int n, std::uint8_t* dst) {
  std::memset(dst, 0, static_cast<std::size_t>(n));
}

// The same with wider sums, one byte a step.
template <class Acc>
void FilterRowWide(const std::uint8_t* p0, const std::uint8_t* p1, const std::uint8_t* p2,
                   const TIEFilterKernel& kernel, const TDivision& d, int n, std::uint8_t* dst) {
  Acc k[9];
  for (int j = 0; j < 9; ++j) k[j] = static_cast<Acc>(kernel.coefficients[j]);
  for (int i = 0; i < n; ++i) dst[i] = Quotient<Acc>(WeightedSum<Acc>(p0, p1, p2, k, i), d);
}

// Copies row y into buf with one replicated pixel on either side.
void LoadPadded(const TIEBitmap& bmp, int y, std::uint8_t* buf) {
  const int w = bmp.Width();
  const std::uint8_t* row = bmp.RowAddress(y);
  std::memcpy(buf + 3, row, static_cast<std::size_t>(w) * 3);
  std::memcpy(buf, row, 3);
  std::memcpy(buf + static_cast<std::size_t>(w + 1) * 3, row + static_cast<std::size_t>(w - 1) * 3, 3);
}

void Convolve24(TIEBitmap& bmp, int x1, int y1, int x2, int y2, const TIEFilterKernel& kernel,
                const TIEProgressRec& progress) {
  const int w = bmp.Width(), h = bmp.Height();
  const std::int64_t bound = SumBound(kernel);
  const TDivision division = ChooseDivision(kernel.divisor, bound);
  TFilterRow filterRow = FilterRowWide<std::int64_t>;
  if (division.kind == TQuotient::Zero) filterRow = ZeroRow;
  else if (bound > std::numeric_limits<std::int16_t>::max())
    filterRow = bound <= std::numeric_limits<std::int32_t>::max() ? FilterRowWide<std::int32_t> : filterRow;
  else if (division.kind == TQuotient::Undivided) filterRow = FilterRow16<TQuotient::Undivided>;
  else if (division.kind == TQuotient::Shifted) filterRow = FilterRow16<TQuotient::Shifted>;
  else filterRow = FilterRow16<TQuotient::Divided>;
  const std::size_t padded = static_cast<std::size_t>(w + 2) * 3;
  const int n = (x2 - x1 + 1) * 3;
  const std::size_t off = static_cast<std::size_t>(x1) * 3;
  const int rows = y2 - y1 + 1;

  // The rows run in bands on the pool. A band reads one row beyond each of its ends, and those
  // rows belong to the neighbouring bands, which may already have written them: the original
  // rows at every boundary are copied before any band starts. Inside a band, rows are copied
  // before they are overwritten: the rows at and below the one being written are read from
  // the bitmap before it changes, and the row above from the copy made one step earlier.
  const int bands = RowBandCount(rows, kRowsPerBand);
  std::vector<std::uint8_t> edges(padded * 2 * static_cast<std::size_t>(bands));
  auto edgeAbove = [&](int t) { return edges.data() + padded * (2 * static_cast<std::size_t>(t)); };
  auto edgeBelow = [&](int t) { return edges.data() + padded * (2 * static_cast<std::size_t>(t) + 1); };
  for (int t = 0; t < bands; ++t) {
    const int first = y1 + BandFirstRow(rows, bands, t), end = y1 + BandFirstRow(rows, bands, t + 1);
    LoadPadded(bmp, first > 0 ? first - 1 : 0, edgeAbove(t));
    LoadPadded(bmp, end < h ? end : h - 1, edgeBelow(t));
  }

  TIERowProgress report(progress, TIEProgressScale::PastLastRow(y2 - y1 + 1), true);
  ParallelBands(
      rows, bands,
      [&](int firstRow, int endRow, TIEBandRows& done) {
        if (firstRow >= endRow) return;
        int t = 0;
        while (BandFirstRow(rows, bands, t) != firstRow || BandFirstRow(rows, bands, t + 1) != endRow) ++t;
        std::vector<std::uint8_t> store(padded * 3);
        std::uint8_t* above = store.data();
        std::uint8_t* at = above + padded;
        std::uint8_t* below = at + padded;
        std::memcpy(above, edgeAbove(t), padded);
        LoadPadded(bmp, y1 + firstRow, at);
        for (int y = y1 + firstRow; y < y1 + endRow; ++y) {
          if (y + 1 < y1 + endRow) LoadPadded(bmp, y + 1, below);
          else std::memcpy(below, edgeBelow(t), padded);
          filterRow(above + off, at + off, below + off, kernel, division, n, bmp.RowAddress(y) + off);
          std::uint8_t* tmp = above;
          above = at;
          at = below;
          below = tmp;
          done.Done();
        }
      },
      [&](long long rowsDone) { report.RowsDone(rowsDone); });
}

}  // namespace

const std::vector<TIEFilterKernel>& FilterPresets() {
  static const std::vector<TIEFilterKernel> presets = [] {
    std::vector<TIEFilterKernel> v;
    for (const TPreset& p : kPresets) v.push_back(p.kernel);
    return v;
  }();
  return presets;
}

const std::vector<std::string>& FilterPresetNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> v;
    for (const TPreset& p : kPresets) v.emplace_back(FilterPresetNameText(p.nameId));
    return v;
  }();
  return names;
}

int FilterPresetNameId(int index) { return index >= 0 && index < kFilterPresetCount ? kPresets[index].nameId : 0; }

const char* FilterPresetNameText(int id) {
  for (const TPreset& p : kPresets)
    if (p.nameId == id) return p.name;
  return "";
}

void ApplyFilterRect(TIEBitmap& bmp, int x1, int y1, int x2, int y2, const TIEFilterKernel& kernel,
                     const TIEProgressRec& progress) {
  if (bmp.PixelFormat() != ie24RGB || bmp.IsEmpty()) return;
  const TIERect r = TIERect{x1, y1, x2, y2}.ClippedTo(bmp);
  if (r.IsEmpty()) return;
  Convolve24(bmp, r.x1, r.y1, r.LastX(), r.LastY(), kernel, progress);
  bmp.SetFull(false);
}
