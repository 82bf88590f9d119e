#include "strip/stripsteps.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <numeric>
#include <vector>

#include "core/bandpool.h"
#include "core/outofmemory.h"
#include "proc/undocaptions.h"
#include "resample/resample.h"

const TStripFamilyInfo kEffectFamilies[kEffectFamilyCount] = {
    {1, "LoadBlackWitheThumbsAction1", 8},       {2, "LoadSaturationThumbsAction1", 9},
    {3, "LoadAdjustTemperatureThumbsAction1", 10}, {4, "LoadSharpenThumbsAction1", 6},
    {5, "LoadEdgeDetectThumbsAction1", 6},       {6, "LoadBlurThumbsAction1", 7},
    {7, "LoadEmbossThumbsAction1", 7},           {8, "LoadInnerShadowThumbsAction1", 6},
    {9, "LoadAdjustTintThumbsAction1", 6},       {10, "LoadContrastThumbsAction1", 8},
    {11, "LoadMotionBlurThumbsAction1", 6},      {12, "LoadWaveThumbsAction1", 7},
    {13, "LoadGammaThumbsAction1", 10},          {14, "LoadTileThumbsAction1", 9},
};

const TStripFamilyInfo* EffectFamily(int id) {
  return id >= 1 && id <= kEffectFamilyCount ? &kEffectFamilies[id - 1] : nullptr;
}

bool IsDecorationFamily(int id) { return (id >= 15 && id <= 23) || id == 99; }
bool IsStripFamily(int id) { return EffectFamily(id) || IsDecorationFamily(id); }

const TIEFilterKernel EmbossKernels[7] = {
    {{1, 1, 1, 0, 1, 0, -1, -1, -1}, 1},   {{1, 1, -1, 1, 1, -1, 1, -1, -1}, 1}, {{-2, -1, 0, -1, 1, 1, 0, 1, 2}, 1},
    {{0, -1, -2, 1, 0, -1, 2, 1, 0}, 1},   {{-1, -2, -1, 0, 0, 0, 1, 2, 1}, 1},  {{-1, -1, 0, -1, 0, 1, 0, 1, 1}, 1},
    {{-1, 0, 0, 0, 0, 0, 0, 0, 1}, 1},
};

int StripThumbWidth(int width, int height, int thumbHeight) {
  if (width < 1 || height < 1) return 1;
  const long double w = static_cast<long double>(width) / static_cast<long double>(height) * thumbHeight;
  const long double r = std::nearbyint(w) - 1;
  if (!(r >= 1)) return 1;
  return r > kMaxThumbWidth ? kMaxThumbWidth : static_cast<int>(r);
}

namespace {

// One row a family: for cell k, the thumbnail (apply false) or the picture's step (apply
// true). The values of both sit side by side, so a preview and its click are read together.
using FamilySteps = bool (*)(TImageProc& p, int k, bool apply);

template <class T, std::size_t N>
bool Pick(const T (&values)[N], int k, T& out) {
  if (k < 1 || k > static_cast<int>(N)) return false;
  out = values[k - 1];
  return true;
}

// Grey first, then `then`; on the picture both are one undo step of its own.
template <class Then>
bool GreyThen(TImageProc& p, bool oneStep, Then&& then) {
  if (!oneStep) return p.ConvertToGray() && then();
  TIEBitmap* image = p.Image();
  if (!image || image->IsEmpty()) return false;
  // Below 2 × 2 no undo copy is kept; a copy of our own puts a refused second step right.
  const bool small = image->Width() < 2 || image->Height() < 2;
  std::unique_ptr<TIEBitmap> before;
  if (small) before = std::make_unique<TIEBitmap>(*image);
  const bool autoUndo = p.AutoUndo;
  p.AutoUndo = false;
  const bool saved = autoUndo && p.SaveUndo(ieuImage);
  if (autoUndo && !small && !saved) {  // no memory for the undo copy: nothing is changed
    p.AutoUndo = autoUndo;
    return false;
  }
  const bool ok = p.ConvertToGray() && then();
  if (!ok) {
    // The second step was refused after the first had run: the picture goes back as it was.
    if (saved) {
      p.UndoEntry(0, false);
      p.DropNewestUndo();
    } else if (before && !before->IsEmpty()) {
      before->MoveTo(*image);
      p.UpdateAttached();
    }
  }
  p.AutoUndo = autoUndo;
  return ok;
}

bool BlackWhite(TImageProc& p, int k, bool apply) {
  static const int b[] = {-30, -20, -10, 0, 10, 20, 30, 40};
  int v;
  if (!Pick(b, k, v)) return false;
  return GreyThen(p, apply, [&] { return k == 4 || p.AdjustBrightnessContrastSaturation(v, 0, 0); });
}

bool Saturation(TImageProc& p, int k, bool) {
  static const int v[] = {-100, -80, -60, -40, -20, 20, 40, 60, 80};
  int a;
  return Pick(v, k, a) && p.AdjustSaturation(a);
}

bool Temperature(TImageProc& p, int k, bool) {
  static const int v[] = {3000, 4000, 5000, 6000, 7000, 8000, 10000, 15000, 25000, 40000};
  int a;
  return Pick(v, k, a) && p.AdjustTemperature(a);
}

bool Sharpen(TImageProc& p, int k, bool) {
  static const int v[] = {5, 10, 15, 20, 25, 30};
  int a;
  return Pick(v, k, a) && p.Sharpen(a, 4);
}

bool EdgeDetect(TImageProc& p, int k, bool apply) {
  struct Ed {
    int thin;
    double smoothing;
  };
  static const Ed ed[] = {{0, 0.9}, {0, 0.85}, {2, 0.9}, {2, 0.85}};
  if (k == 1) return (apply || p.ConvertToGray()) && p.ApplyPresetFilter(2);
  if (k == 2) return (apply || p.ConvertToGray()) && p.EdgeDetect_Sobel();
  if (k < 3 || k > 6) return false;
  return p.EdgeDetect(7, ed[k - 3].thin, 0.99, ed[k - 3].smoothing, true);
}

bool Blur(TImageProc& p, int k, bool) {
  static const double v[] = {0.5, 0.75, 1.0, 1.25, 1.5, 1.75, 2.0};
  double a;
  return Pick(v, k, a) && p.Blur(a);
}

bool Emboss(TImageProc& p, int k, bool apply) {
  if (k < 1 || k > 7) return false;
  return GreyThen(p, apply, [&] { return p.ApplyFilter(EmbossKernels[k - 1]); });
}

bool InnerShadow(TImageProc& p, int k, bool apply) {
  static const double preview[] = {4, 8, 12, 14, 17, 22}, applied[] = {8, 16, 24, 30, 40, 50};
  double r;
  if (!Pick(apply ? applied : preview, k, r)) return false;
  return p.AddInnerShadow(0, 0, apply ? std::nearbyint(r) : r, 0);
}

bool Tint(TImageProc& p, int k, bool) {
  static const int v[] = {50, 100, 150, -150, -100, -50};
  int a;
  return Pick(v, k, a) && p.AdjustTint(a);
}

bool Contrast(TImageProc& p, int k, bool) {
  static const double c2[] = {0.3, 0.2, 0.1};
  if (k >= 1 && k <= 3) return p.Contrast2(c2[k - 1]);
  if (k >= 4 && k <= 8) return p.Contrast3(5 * (k - 3), 30, true, true, true);
  return false;
}

bool MotionBlur(TImageProc& p, int k, bool apply) {
  static const int preview[] = {1, 2, 3, 4, 5, 6}, applied[] = {1, 2, 3, 4, 5, 10};
  int r;
  return Pick(apply ? applied : preview, k, r) && p.MotionBlur(45.0, r, 7);
}

bool Wave(TImageProc& p, int k, bool apply) {
  struct Aw {
    int amplitude, wavelength;
  };
  static const Aw preview[] = {{1, 1}, {2, 2}, {3, 3}, {3, 2}, {4, 3}, {2, 5}, {4, 5}};
  static const Aw applied[] = {{3, 3}, {6, 6}, {9, 9}, {9, 3}, {9, 6}, {3, 9}, {6, 9}};
  Aw w;
  return Pick(apply ? applied : preview, k, w) && p.Wave(w.amplitude, w.wavelength, 10, false);
}

bool Gamma(TImageProc& p, int k, bool) {
  static const double v[] = {0.7, 0.75, 0.8, 0.85, 0.9, 0.95, 1.05, 1.1, 1.15, 1.2};
  double g;
  return Pick(v, k, g) && p.GammaCorrect(g, 7);
}

bool Tile(TImageProc& p, int k, bool apply) {
  // The tile thumbnails are made by StripTileThumb at the cell's own size.
  if (!apply || k < 1 || k > 9) return false;
  return StripApplyTile(p, k + 1);
}

const FamilySteps kSteps[kEffectFamilyCount] = {BlackWhite, Saturation, Temperature, Sharpen, EdgeDetect,
                                                Blur,       Emboss,     InnerShadow, Tint,    Contrast,
                                                MotionBlur, Wave,       Gamma,       Tile};

}  // namespace

bool StripPreviewStep(TImageProc& cell, int family, int k) {
  if (family < 1 || family > 13) return false;
  return kSteps[family - 1](cell, k, false);
}

bool StripApplyStep(TImageProc& picture, int family, int k) {
  if (family < 1 || family > kEffectFamilyCount) return false;
  return kSteps[family - 1](picture, k, true);
}

bool StripTileThumb(const TIEBitmap& base, int n, TResampleFilter filter, TIEBitmap& out) {
  if (base.IsEmpty() || n < 1) return false;
  if (!out.AssignFrom(base)) return false;
  std::unique_ptr<TImageProc> proc = TImageProc::CreateForBitmap(&out);
  if (!proc->MakeTile(n, n)) return false;
  if (n > 1 && !proc->Resample(base.Width(), base.Height(), filter)) return false;
  return true;
}

bool StripApplyTileLiteral(TImageProc& picture, int n) {
  TIEBitmap* image = picture.Image();
  if (!image || image->IsEmpty()) return false;
  const int w = image->Width(), h = image->Height();
  if (!picture.MakeTile(n, n)) return false;
  const bool autoUndo = picture.AutoUndo;
  picture.AutoUndo = false;
  const bool ok = picture.Resample(w, h, rfBicubic);
  picture.AutoUndo = autoUndo;
  return ok;
}

namespace {

// a⁻¹ modulo m, for a and m without a common factor.
std::int64_t InverseModulo(std::int64_t a, std::int64_t m) {
  std::int64_t r0 = m, r1 = a % m, x0 = 0, x1 = 1;
  while (r1 != 0) {
    const std::int64_t q = r0 / r1;
    r0 -= q * r1;
    std::swap(r0, r1);
    x0 -= q * x1;
    std::swap(x0, x1);
  }
  return ((x0 % m) + m) % m;
}

// The boxes of an n-fold tiling of a cyclic sequence of `length` items brought back to
// `length` items: item i of the result covers the n items from i·n mod length on. Those starts
// are the multiples of `step` = gcd(n, length), each the start of `step` items
// i0 + t·boxes (t < step, boxes = length / step), which therefore come out alike. Taken in the
// order of their starts, each box is the one before it moved on by `step` items.
struct TBoxOrder {
  int step, boxes;
  std::int64_t next;  // i0 of the box after: i0·n ≡ k·step (mod length), so i0 ≡ k·(n/step)⁻¹ (mod boxes)

  TBoxOrder(int n, int length)
      : step(std::gcd(n, length)), boxes(length / step), next(InverseModulo(n / step, boxes)) {}
  std::int64_t First(int k) const { return k * next % boxes; }
  void Advance(std::int64_t& i0) const {
    i0 += next;
    if (i0 >= boxes) i0 -= boxes;
  }
};

// What every destination row of the reduction shares: the picture, the walk along the tiled
// row and the rounding of the box sums.
struct TTiledRows {
  const TIEBitmap& picture;
  TIEBitmap& out;
  int n, w, h, channels;
  std::size_t rowEnd;           // the values of a row, w · channels
  std::int64_t laps;            // how often a column box takes the whole row: n / w
  int rest;                     // and the columns after those laps: n % w
  TBoxOrder across;             // the column boxes in the order of their starts
  double area;                  // n², the weight of a box
  const std::uint8_t* rounded;  // the byte of every box sum 0 … 255 · n², when that table is small

  const std::uint8_t* Row(std::int64_t y) const { return picture.RowAddress(static_cast<int>(y % h)); }
};

// The area-weighted reduction of an exact n-fold shrink: every destination pixel is the box of
// n × n source pixels, each weighed w·h units, over an area of n·w × n·h units. Those sums are
// whole numbers held exactly, so the division by n² here is the same division of the same
// value, rounded the same way.
struct TDividedByte {
  double area;
  std::uint8_t operator()(std::int64_t sum) const { return RoundToByte(static_cast<double>(sum) / area); }
};
// The same bytes from a table that holds TDividedByte of every sum a box can reach, 0 … 255·n²,
// sparing a division a sample.
struct TTableByte {
  const std::uint8_t* bytes;
  std::uint8_t operator()(std::int64_t sum) const { return bytes[sum]; }
};

// A destination row from its column sums (the n source rows of its box added column by
// column, so that one walk along the tiled row serves them all; the box of a sum of rows is
// the sum of their boxes, in whole numbers exactly). The box of column x covers, from column
// x·n mod w of the sums row on, the whole row `laps` times and then `rest` columns, wrapping
// at the row's end. The boxes are walked in the order of their starts, so the sums are read
// in order, and each box is the one before it with the columns that enter added and those
// that leave taken away (added up anew when they do not overlap). Everything is copied to
// locals first: the byte stores could otherwise be any of t's fields.
template <int C, class T, class Byte>
void BoxesAlongRow(const TTiledRows& t, const T* __restrict sums, std::uint8_t* __restrict dst, Byte byte) {
  const int w = t.w, rest = t.rest, step = t.across.step, boxes = t.across.boxes;
  const std::int64_t laps = t.laps, next = t.across.next;
  std::int64_t lapped[C] = {}, box[C] = {};
  if (laps > 0) {
    for (int x = 0; x < w; ++x)
#pragma GCC unroll 3
      for (int c = 0; c < C; ++c) lapped[c] += sums[static_cast<std::size_t>(x) * C + c];
#pragma GCC unroll 3
    for (int c = 0; c < C; ++c) lapped[c] *= laps;
  }
  const std::size_t stride = static_cast<std::size_t>(boxes) * C;
  std::int64_t x0 = 0;
  for (int k = 0; k < boxes; ++k) {
    const int s = k * step;
    if (k == 0 || step >= rest) {
#pragma GCC unroll 3
      for (int c = 0; c < C; ++c) box[c] = 0;
      for (int j = 0; j < rest; ++j) {
        const T* in = sums + static_cast<std::size_t>(s + j < w ? s + j : s + j - w) * C;
#pragma GCC unroll 3
        for (int c = 0; c < C; ++c) box[c] += in[c];
      }
    } else {
      for (int j = 0; j < step; ++j) {
        const int enters = s - step + rest + j;
        const T* in = sums + static_cast<std::size_t>(enters < w ? enters : enters - w) * C;
        const T* out = sums + static_cast<std::size_t>(s - step + j) * C;
#pragma GCC unroll 3
        for (int c = 0; c < C; ++c) box[c] += static_cast<std::int64_t>(in[c]) - out[c];
      }
    }
    std::uint8_t* d = dst + static_cast<std::size_t>(x0) * C;
#pragma GCC unroll 3
    for (int c = 0; c < C; ++c) d[c] = byte(lapped[c] + box[c]);
    for (int i = 1; i < step; ++i)
#pragma GCC unroll 3
      for (int c = 0; c < C; ++c) d[i * stride + c] = d[c];
    x0 += next;
    if (x0 >= boxes) x0 -= boxes;
  }
}

// The same walk in the usual case, n < w without a common factor: every start is taken once,
// each box one column on from the one before, and no whole laps of the row.
template <int C, class T, class Byte>
void OneColumnSlides(const TTiledRows& t, const T* __restrict sums, std::uint8_t* __restrict dst, Byte byte) {
  const int w = t.w;
  const std::int64_t next = t.across.next;
  std::int64_t box[C] = {};
  for (int j = 0; j < t.rest; ++j)
#pragma GCC unroll 3
    for (int c = 0; c < C; ++c) box[c] += sums[static_cast<std::size_t>(j) * C + c];
  const T* leaves = sums;
  const T* enters = sums + static_cast<std::size_t>(t.rest) * C;
  const T* const end = sums + static_cast<std::size_t>(w) * C;
  std::int64_t x0 = 0;
  for (int k = 1;; ++k) {
    std::uint8_t* d = dst + static_cast<std::size_t>(x0) * C;
#pragma GCC unroll 3
    for (int c = 0; c < C; ++c) d[c] = byte(box[c]);
    if (k == w) break;
#pragma GCC unroll 3
    for (int c = 0; c < C; ++c) box[c] += static_cast<std::int64_t>(enters[c]) - leaves[c];
    leaves += C;
    enters += C;
    if (enters == end) enters = sums;
    x0 += next;
    if (x0 >= w) x0 -= w;
  }
}

template <int C, class T, class Byte>
void TiledRowOut(const TTiledRows& t, const T* sums, std::uint8_t* dst, Byte byte) {
  if (t.across.step == 1 && t.laps == 0 && t.rest > 1) OneColumnSlides<C>(t, sums, dst, byte);
  else BoxesAlongRow<C>(t, sums, dst, byte);
}

template <class T>
void TiledRowOut(const TTiledRows& t, const T* sums, std::uint8_t* dst) {
  if (t.rounded) {
    if (t.channels == 3) TiledRowOut<3>(t, sums, dst, TTableByte{t.rounded});
    else TiledRowOut<1>(t, sums, dst, TTableByte{t.rounded});
  } else {
    if (t.channels == 3) TiledRowOut<3>(t, sums, dst, TDividedByte{t.area});
    else TiledRowOut<1>(t, sums, dst, TDividedByte{t.area});
  }
}

// Every destination row y from its own n source rows (y·n + j) mod h. The road for n ≥ h,
// where a box runs round the whole picture, and for n = 1.
void EveryBoxWhole(const TTiledRows& t) {
  ParallelRows(t.h, 8, [&](int first, int end, TIEBandRows& rows) {
    std::vector<std::int64_t> columns = ScratchBuffer<std::int64_t>(t.rowEnd);
    for (int y = first; y < end; ++y) {
      std::fill(columns.begin(), columns.end(), 0);
      for (int j = 0; j < t.n; ++j) {
        const std::uint8_t* src = t.Row(static_cast<std::int64_t>(y) * t.n + j);
        for (std::size_t i = 0; i < t.rowEnd; ++i) columns[i] += src[i];
      }
      TiledRowOut(t, columns.data(), t.out.RowAddress(y));
      rows.Done();
    }
  });
}

// The column sums of the sliding road, in blocks of a fixed count that the vectoriser takes
// whole even at -O2 (whole numbers: the same sums either way). Kept out of line, where the
// compiler trusts that the rows do not overlap. A sum is 255 · n at most, so for the usual n
// it is held in 16 bits, which halves the row the walks go over.
constexpr std::size_t kSumBlock = 32;

template <class S>
[[gnu::noinline]] void SetSums(S* __restrict sums, const std::uint8_t* __restrict row, std::size_t count) {
  std::size_t i = 0;
  for (; i + kSumBlock <= count; i += kSumBlock)
    for (std::size_t k = 0; k < kSumBlock; ++k) sums[i + k] = row[i + k];
  for (; i < count; ++i) sums[i] = row[i];
}

template <class S>
[[gnu::noinline]] void AddSums(S* __restrict sums, const std::uint8_t* __restrict row, std::size_t count) {
  std::size_t i = 0;
  for (; i + kSumBlock <= count; i += kSumBlock)
    for (std::size_t k = 0; k < kSumBlock; ++k) sums[i + k] = static_cast<S>(sums[i + k] + row[i + k]);
  for (; i < count; ++i) sums[i] = static_cast<S>(sums[i] + row[i]);
}

// The difference may dip below 0 before the sum takes it; the sum itself never leaves 0 … 255·n,
// so wrapping arithmetic in S gives it exactly.
template <class S>
[[gnu::noinline]] void SlideSums(S* __restrict sums, const std::uint8_t* __restrict enters,
                                 const std::uint8_t* __restrict leaves, std::size_t count) {
  std::size_t i = 0;
  for (; i + kSumBlock <= count; i += kSumBlock)
    for (std::size_t k = 0; k < kSumBlock; ++k)
      sums[i + k] = static_cast<S>(sums[i + k] + static_cast<S>(enters[i + k] - leaves[i + k]));
  for (; i < count; ++i) sums[i] = static_cast<S>(sums[i] + static_cast<S>(enters[i] - leaves[i]));
}

// The road for 1 < n < h, the same walk as along a row (TBoxOrder) down the picture's rows:
// a box of n source rows is the one before it with the rows that enter added and those that
// leave taken away, instead of all n added up again, and the rows whose boxes start alike are
// one row copied. A band adds up its first box whole, so every band count gives the same
// sums; when the boxes do not overlap every one is added up whole.
template <class S>
void SlidingBoxes(const TTiledRows& t) {
  const TBoxOrder down(t.n, t.h);
  const int g = down.step;
  const bool slide = g < t.n;
  ParallelRows(down.boxes, 16, [&](int first, int end, TIEBandRows& rows) {
    std::vector<S> columns = ScratchBuffer<S>(t.rowEnd);
    S* sums = columns.data();
    const std::size_t rowEnd = t.rowEnd;
    std::int64_t y0 = down.First(first);
    for (int k = first; k < end; ++k) {
      const std::int64_t s = static_cast<std::int64_t>(k) * g;
      if (k == first || !slide) {
        SetSums(sums, t.Row(s), rowEnd);
        for (int j = 1; j < t.n; ++j) AddSums(sums, t.Row(s + j), rowEnd);
      } else {
        for (int j = 0; j < g; ++j) SlideSums(sums, t.Row(s + t.n - g + j), t.Row(s - g + j), rowEnd);
      }
      std::uint8_t* dst = t.out.RowAddress(static_cast<int>(y0));
      TiledRowOut(t, static_cast<const S*>(sums), dst);
      for (int c = 1; c < g; ++c)
        std::memcpy(t.out.RowAddress(static_cast<int>(y0 + static_cast<std::int64_t>(c) * down.boxes)), dst, rowEnd);
      rows.Done();
      down.Advance(y0);
    }
  });
}

}  // namespace

bool TiledReduction(const TIEBitmap& picture, int n, TIEBitmap& out) {
  const TIEPixelKind kind = picture.PixelFormat();
  if (picture.IsEmpty() || n < 1 || (kind != ie24RGB && kind != ie8g)) return false;
  const int w = picture.Width(), h = picture.Height(), channels = kind == ie24RGB ? 3 : 1;
  if (!out.Allocate(w, h, kind)) return false;
  try {
    const double area = static_cast<double>(n) * n;
    std::vector<std::uint8_t> rounded;
    if (n <= 16) {
      const TDividedByte divided{area};
      rounded = ScratchBuffer<std::uint8_t>(static_cast<std::size_t>(255 * n * n + 1));
      for (std::size_t v = 0; v < rounded.size(); ++v) rounded[v] = divided(static_cast<std::int64_t>(v));
    }
    const TTiledRows rows{picture,         out,   n, w, h, channels, static_cast<std::size_t>(w) * channels,
                          n / w,           n % w, TBoxOrder(n, w),   area,
                          rounded.empty() ? nullptr : rounded.data()};
    if (n > 1 && n < h && n <= 65535 / 255) SlidingBoxes<std::uint16_t>(rows);
    else if (n > 1 && n < h && n <= 2147483647 / 255) SlidingBoxes<std::uint32_t>(rows);
    else EveryBoxWhole(rows);
  } catch (const std::bad_alloc&) {
    out.FreeStorage(true);
    return false;
  }
  return true;
}

bool StripApplyTile(TImageProc& picture, int n) {
  TIEBitmap* image = picture.Image();
  if (!image || image->IsEmpty() || n < 1) return false;
  const TIEPixelKind kind = image->PixelFormat();
  const TIEBitmap* alpha = image->AlphaChannelIfAny();
  const bool plainAlpha = !alpha || (alpha->PixelFormat() == ie8g && alpha->Width() == image->Width() &&
                                     alpha->Height() == image->Height());
  if ((kind != ie24RGB && kind != ie8g) || !plainAlpha || n == 1) return StripApplyTileLiteral(picture, n);
  // The sizes MakeTile itself refuses.
  if (static_cast<std::int64_t>(n) * image->Width() > 2147483647 ||
      static_cast<std::int64_t>(n) * image->Height() > 2147483647)
    return false;
  return picture.RunDirect({}, ::UndoCaption(IECAP_MakeTile, n, n), [&](TIEBitmap& b, const TIEProgressRec&) {
    TIEBitmap reduced;
    if (!TiledReduction(b, n, reduced)) throw std::bad_alloc();
    // The bicubic resample takes the alpha channel as a grey picture of its own (the colour
    // never looks at it), so its tiles shrink by the same exact box.
    std::unique_ptr<TIEBitmap> reducedAlpha;
    if (const TIEBitmap* a = b.AlphaChannelIfAny()) {
      reducedAlpha = std::make_unique<TIEBitmap>();
      if (!TiledReduction(*a, n, *reducedAlpha)) throw std::bad_alloc();
    }
    reduced.MoveTo(b);
    if (reducedAlpha) b.AdoptAlphaBitmap(std::move(reducedAlpha));
  });
}
