#include "render/composite.h"

#include <QImage>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "core/exactmath.h"
#include "core/bandpool.h"
#include "core/colorspace.h"
#include "core/pixelkinds.h"
#include "render/stretch.h"
#include "text/textmath.h"

using pictavo::FloorDiv;
using pictavo::RoundDivEven;
using pictavo::TruncScaled;

namespace {

constexpr int kUnitStep = 16384;

// The source's access hint is read-only for the call and put back on every way out.
class ReadOnlyAccess {
 public:
  explicit ReadOnlyAccess(TIEBitmap& b) : b_(b), saved_(b.Access()) { b_.SetAccess(iedRead); }
  ~ReadOnlyAccess() { b_.SetAccess(saved_); }

 private:
  TIEBitmap& b_;
  TIEDataAccess saved_;
};

std::uint8_t ByteOf(std::int64_t v) { return v < 0 ? 0 : (v > 255 ? 255 : static_cast<std::uint8_t>(v)); }
int IntOf(std::int64_t v) { return v < INT_MIN ? INT_MIN : (v > INT_MAX ? INT_MAX : static_cast<int>(v)); }

// The contrast factor f = 1 + c/10 (c >= 0) or 1 - sqrt(-c)/10, as a fraction when it is one.
struct Contrast {
  bool rational = true;
  std::int64_t num = 10, den = 10;
  long double f = 1;
  std::int64_t k = 65536;  // trunc(f * 65536), held where larger values change nothing
  explicit Contrast(int c) {
    if (c >= 0) {
      num = 10 + std::int64_t(c);
    } else {
      const std::int64_t n = -std::int64_t(c);
      std::int64_t r = static_cast<std::int64_t>(std::sqrt(static_cast<long double>(n)));
      while (r * r > n) --r;
      while ((r + 1) * (r + 1) <= n) ++r;
      if (r * r == n) num = 10 - r;
      else rational = false;
    }
    f = rational ? static_cast<long double>(num) / den : 1.0L - std::sqrt(static_cast<long double>(-std::int64_t(c))) / 10;
    const long double kk = rational ? static_cast<long double>(num * 65536 / den) : std::trunc(f * 65536);
    const long double lim = 1099511627776.0L;  // 2^40: beyond it every channel saturates anyway
    k = static_cast<std::int64_t>(std::clamp(kk, -lim, lim));
  }
  // The 8-bit form.
  std::uint8_t Apply8(int v, std::int64_t offset) const { return ByteOf(((v + offset - 128) * k) / 65536 + 128); }
  // The 16-bit form: floor(trunc((v + offset - 32768) f + 32768) / 256).
  std::uint8_t Apply16(std::int64_t v, std::int64_t offset) const {
    std::int64_t t;
    if (rational) {
      t = ((v + offset - 32768) * num + 32768 * den) / den;
    } else {
      t = static_cast<std::int64_t>(std::clamp(std::trunc((v + offset - 32768) * f + 32768), -1e15L, 1e15L));
    }
    return ByteOf(FloorDiv(t, 256));
  }
};

// Offsets beyond this saturate every channel; held so the sums stay small.
std::int64_t HeldOffset(int o) { return std::clamp<std::int64_t>(o, -1000000, 1000000); }

// The level range: values limited to trunc(low)..trunc(high), then stretched to 0..scale.
struct Levels {
  bool on = false;
  double low = 0, high = 0;
  std::int64_t lo = 0, hi = 0;
  Levels(double l, double h) : on(h - l != 0), low(l), high(h), lo(TruncToInt(l)), hi(TruncToInt(h)) {}
  // Integral values (grey, 16-bit, adjusted channels). The product comes before the division,
  // so a quotient that is whole in decimal stays whole.
  std::int64_t Stretch(std::int64_t v, int scale) const {
    const std::int64_t lim = std::min(std::max(v, lo), hi) - lo;
    const long double q = static_cast<long double>(lim) * scale / (static_cast<long double>(high) - low);
    if (!(q == q)) return 0;
    return static_cast<std::int64_t>(std::clamp<long double>(std::trunc(q), 0, scale));
  }
  // Float grey: limited to low..high (not truncated).
  std::uint8_t StretchFloat(float g) const {
    long double v = g;
    if (!(v == v)) return 0;
    v = std::min<long double>(std::max<long double>(v, low), high);
    const long double q = (v - low) * 255 / (static_cast<long double>(high) - low);
    return q <= 0 ? 0 : (q >= 255 ? 255 : static_cast<std::uint8_t>(q));
  }
};

struct Job {
  TIEBitmap* src = nullptr;
  const TIEDestRows* dst = nullptr;
  int x1 = 0, y1 = 0, x2 = -1, y2 = -1, n = 0;
  const int* xs = nullptr;  // n entries, or null for a 1:1 copy without tables
  const int* ys = nullptr;
  int sx0 = 0, sy0 = 0;       // first source column and row without tables
  bool xsContiguous = false;  // xs[i] == xs[0] + i
  bool repeatRows = false;
  TPixelBlendOp op = pboNormal;
  bool blend = false;       // BlendPixel in force
  bool adjusted = false;    // offsets and contrast applied to the source
  bool levels24 = false;    // level range applied to 24-bit / 48-bit opaque rows
  std::int64_t off[3] = {0, 0, 0};
  const Contrast* contrast = nullptr;
  const Levels* levels = nullptr;
  std::uint8_t lut[3][256];  // per channel (r, g, b) for the byte kinds
  bool alpha = false;
  const TIEBitmap* srcAlpha = nullptr;
  std::uint8_t constAlpha = 255;
  int weight[256];
};

int FirstColumn(const Job& j) { return j.xs ? j.xs[0] : j.sx0; }
int Column(const Job& j, int i) { return j.xs ? j.xs[i] : j.sx0 + i; }

// Applies the byte lookup of the adjustments to n pixels, from in into out.
void AdjustBGR(const Job& j, const TColorBGR* in, TColorBGR* out, int n) {
  for (int i = 0; i < n; ++i) out[i] = TColorBGR{j.lut[2][in[i].b], j.lut[1][in[i].g], j.lut[0][in[i].r]};
}

// One source row as colour triples for the destination columns x1..x2, for the source's kind.
// The result points into the source when nothing needs converting. What differs from the
// kind's own reading: the level range of the grey kinds, the adjustments of the colour kinds,
// and a palette-less source, which draws nothing (RowsFor refuses it).
template <TIEPixelKind K>
struct FetchKind {
  using T = TIEKindTraits<K>;
  static constexpr bool kBlends = K == ie24RGB || K == ieRGB32 || K == ieRGB48;
  static constexpr bool kRepeat = K == ie24RGB || K == ieRGB32 || K == ie1g;
  static constexpr bool kRepeatAlpha = K == ie24RGB;
  static const TColorBGR* Row(const Job& j, int sy, TColorBGR* buf) {
    const std::uint8_t* raw = j.src->RowAddress(sy);
    const bool direct = !j.xs || j.xsContiguous;
    if constexpr (K == ie24RGB) {
      const TColorBGR* row = KindRow<K>(raw);
      const TColorBGR* p = row + FirstColumn(j);
      if (!direct) {
        for (int i = 0; i < j.n; ++i) buf[i] = row[j.xs[i]];
        p = buf;
      }
      if (j.adjusted) {
        AdjustBGR(j, p, buf, j.n);
        p = buf;
      }
      return p;
    } else if constexpr (K == ieRGB48) {
      const TRGB48* row = KindRow<K>(raw);
      if (!j.adjusted) {
        for (int i = 0; i < j.n; ++i) buf[i] = T::Read(row[Column(j, i)]);
        return buf;
      }
      auto channel = [&](std::uint16_t v, int c) {
        std::int64_t w = v;
        if (j.levels24) w = j.levels->Stretch(w, 65535);
        return j.contrast->Apply16(w, j.off[c]);
      };
      for (int i = 0; i < j.n; ++i) {
        const TRGB48& q = row[Column(j, i)];
        buf[i] = TColorBGR{channel(q.b, 2), channel(q.g, 1), channel(q.r, 0)};
      }
      return buf;
    } else if constexpr (K == ie8g || K == ieGray16 || K == ie32f) {
      if (!j.levels->on) {
        if (direct) ReadRowBGR(*j.src, sy, FirstColumn(j), FirstColumn(j) + j.n, buf);
        else
          for (int i = 0; i < j.n; ++i) buf[i] = T::Read(KindRow<K>(raw)[j.xs[i]]);
        return buf;
      }
      for (int i = 0; i < j.n; ++i) {
        const auto g = KindRow<K>(raw)[Column(j, i)];
        std::uint8_t v;
        if constexpr (K == ie32f) v = j.levels->StretchFloat(g);
        else v = static_cast<std::uint8_t>(j.levels->Stretch(g, 255));
        buf[i] = TColorBGR{v, v, v};
      }
      return buf;
    } else {
      // One-bit, palette, CMYK, CIELab and 32-bit rows read as the kind reads.
      if (direct) {
        ReadRowBGR(*j.src, sy, FirstColumn(j), FirstColumn(j) + j.n, buf);
      } else if constexpr (T::kPacked) {
        for (int i = 0; i < j.n; ++i) {
          const int x = j.xs[i];
          buf[i] = T::Read({(raw[x >> 3] & (0x80 >> (x & 7))) != 0});
        }
      } else if constexpr (T::kPaletted) {
        const TColorBGR* pal = j.src->PaletteData();
        for (int i = 0; i < j.n; ++i) buf[i] = T::ReadPaletted(KindRow<K>(raw)[j.xs[i]], pal);
      } else {
        for (int i = 0; i < j.n; ++i) buf[i] = T::Read(KindRow<K>(raw)[j.xs[i]]);
      }
      if constexpr (K == ieRGB32)
        if (j.adjusted) AdjustBGR(j, buf, buf, j.n);
      return buf;
    }
  }
};

// A 24-bit source whose pixels come from a pixel provider.
struct FetchProvider {
  static constexpr bool kBlends = true, kRepeat = false, kRepeatAlpha = false;
  static const TColorBGR* Row(const Job& j, int sy, TColorBGR* buf) {
    TIEPixelProvider* pp = j.src->PixelProvider();
    for (int i = 0; i < j.n; ++i) buf[i] = pp->PixelAt(Column(j, i), sy);
    if (j.adjusted) AdjustBGR(j, buf, buf, j.n);
    return buf;
  }
};

// d moves toward s by the weight w/256, the floor of the signed step.
inline void MixRow(std::uint8_t* d, const std::uint8_t* s, int n3, int w) {
  for (int i = 0; i < n3; ++i) d[i] = static_cast<std::uint8_t>(d[i] + (((s[i] - d[i]) * w) >> 8));
}

template <class F>
void RenderRows(const Job& j, int ya, int yb) {
  std::vector<TColorBGR> buf(static_cast<std::size_t>(j.n)), tmp;
  if (j.alpha && j.blend) tmp.resize(static_cast<std::size_t>(j.n));
  const bool rowDependent = j.blend && (j.op == pboEvenRows || j.op == pboOddRows);
  const bool repeat = j.repeatRows && F::kRepeat && (!j.alpha || F::kRepeatAlpha) && !rowDependent;
  const std::size_t fullRow = static_cast<std::size_t>(j.dst->width) * 3;
  int prevSy = INT_MIN;
  for (int y = ya; y <= yb; ++y) {
    const int sy = j.ys ? j.ys[y - j.y1] : j.sy0 + (y - j.y1);
    std::uint8_t* drow = j.dst->rows[y];
    if (repeat && y > ya && sy == prevSy) {
      std::memcpy(drow, j.dst->rows[y - 1], fullRow);
      continue;
    }
    prevSy = sy;
    const TColorBGR* s = F::Row(j, sy, buf.data());
    TColorBGR* d = reinterpret_cast<TColorBGR*>(drow) + j.x1;
    if (!j.alpha) {
      if (j.blend && F::kBlends) BlendRow(s, d, j.n, j.op, y);
      else std::memcpy(d, s, static_cast<std::size_t>(j.n) * 3);
      continue;
    }
    if (j.blend && F::kBlends) {
      std::memcpy(tmp.data(), d, static_cast<std::size_t>(j.n) * 3);
      BlendRow(s, tmp.data(), j.n, j.op, y);
      s = tmp.data();
    }
    std::uint8_t* db = reinterpret_cast<std::uint8_t*>(d);
    const std::uint8_t* sb = reinterpret_cast<const std::uint8_t*>(s);
    if (!j.srcAlpha) {
      MixRow(db, sb, j.n * 3, j.weight[j.constAlpha]);
      continue;
    }
    const std::uint8_t* arow = j.srcAlpha->RowAddress(sy);
    if (!j.xs || j.xsContiguous) {
      const std::uint8_t* a = arow + FirstColumn(j);
      for (int i = 0; i < j.n; ++i) {
        const int w = j.weight[a[i]];
        for (int c = 0; c < 3; ++c) db[3 * i + c] = static_cast<std::uint8_t>(db[3 * i + c] + (((sb[3 * i + c] - db[3 * i + c]) * w) >> 8));
      }
    } else {
      for (int i = 0; i < j.n; ++i) {
        const int w = j.weight[arow[j.xs[i]]];
        for (int c = 0; c < 3; ++c) db[3 * i + c] = static_cast<std::uint8_t>(db[3 * i + c] + (((sb[3 * i + c] - db[3 * i + c]) * w) >> 8));
      }
    }
  }
}

using RowsFn = void (*)(const Job&, int, int);

RowsFn RowsFor(const TIEBitmap& s) {
  if (s.PixelFormat() == ie24RGB && s.PixelProvider()) return &RenderRows<FetchProvider>;
  if (s.PixelFormat() == ie8p && !s.PaletteData()) return nullptr;
  RowsFn fn = nullptr;
  DispatchKind(static_cast<TIEPixelKind>(s.PixelFormat() & 0x7F),
               [&](auto tag) { fn = &RenderRows<FetchKind<decltype(tag)::kind>>; });
  return fn;
}

bool KindBlends(TIEPixelKind k, bool provider) {
  return k == ie24RGB || k == ieRGB32 || k == ieRGB48 || provider;
}

// A caller's table read for the columns first..last: true when it covers them.
bool TableCovers(const std::vector<int>& t, int origin, int first, int last) {
  return first >= origin && static_cast<std::int64_t>(last) - origin < static_cast<std::int64_t>(t.size());
}

}  // namespace

bool ClipCompositeArea(TIEClipArea& a, int W, int H, int sW, int sH) {
  // Sizes of 0 draw nothing; negative ones are refused the same way rather than mirrored.
  if (a.dxDst <= 0 || a.dyDst <= 0 || a.dxSrc <= 0 || a.dySrc <= 0) return false;
  if (a.yDst > H - 1 || a.xDst > W - 1) return false;
  // The ratios dxSrc / dxDst and dySrc / dyDst, kept as fractions.
  const std::int64_t rxN = a.dxSrc, rxD = a.dxDst, ryN = a.dySrc, ryD = a.dyDst;
  std::int64_t xDst = a.xDst, yDst = a.yDst, dxDst = a.dxDst, dyDst = a.dyDst;
  std::int64_t xSrc = a.xSrc, ySrc = a.ySrc, dxSrc = a.dxSrc, dySrc = a.dySrc;
  if (xDst < 0) {
    const std::int64_t e = -xDst, m = RoundDivEven(e * rxN, rxD);
    xDst = 0;
    dxDst -= e;
    xSrc += m;
    dxSrc -= m;
  }
  if (yDst < 0) {
    const std::int64_t e = -yDst, m = RoundDivEven(e * ryN, ryD);
    yDst = 0;
    dyDst -= e;
    ySrc += m;
    dySrc -= m;
  }
  if (xDst + dxDst > W) {
    const std::int64_t e = xDst + dxDst - W;
    dxDst = W - xDst;
    dxSrc -= e * rxN / rxD;
  }
  if (yDst + dyDst > H) {
    const std::int64_t e = yDst + dyDst - H;
    dyDst = H - yDst;
    dySrc -= e * ryN / ryD;
  }
  yDst = std::clamp<std::int64_t>(yDst, 0, H - 1);
  xDst = std::clamp<std::int64_t>(xDst, 0, W - 1);
  dyDst = std::clamp<std::int64_t>(dyDst, 0, H);
  dxDst = std::clamp<std::int64_t>(dxDst, 0, W);
  ySrc = std::clamp<std::int64_t>(ySrc, 0, sH - 1);
  xSrc = std::clamp<std::int64_t>(xSrc, 0, sW - 1);
  dySrc = std::clamp<std::int64_t>(dySrc, 0, sH);
  dxSrc = std::clamp<std::int64_t>(dxSrc, 0, sW);
  if (dxDst == 0 || dyDst == 0 || dxSrc == 0 || dySrc == 0) return false;
  a = {xDst, yDst, dxDst, dyDst, xSrc, ySrc, dxSrc, dySrc};
  return true;
}

bool CompositeInto(TIEBitmap& S, const TIEDestRows& D, TIERenderTables* tables, const TIECompositeParams& p0,
                   bool freeTables) {
  ReadOnlyAccess readOnly(S);
  const int W = D.width, H = D.height, sW = S.Width(), sH = S.Height();
  if (S.IsEmpty() || W <= 0 || H <= 0 || !D.rows) return true;
  TIEClipArea a{p0.xDst, p0.yDst, p0.dxDst, p0.dyDst, p0.xSrc, p0.ySrc, p0.dxSrc, p0.dySrc};
  if (!ClipCompositeArea(a, W, H, sW, sH)) return true;
  // The unclipped ratios dxSrc / dxDst and dySrc / dyDst still map every column and row.
  const std::int64_t rxN = p0.dxSrc, rxD = p0.dxDst, ryN = p0.dySrc, ryD = p0.dyDst;
  const std::int64_t xDst = a.xDst, yDst = a.yDst, dxDst = a.dxDst, dyDst = a.dyDst;
  const std::int64_t xSrc = a.xSrc, ySrc = a.ySrc, dxSrc = a.dxSrc, dySrc = a.dySrc;

  TIECompositeParams p = p0;
  p.xDst = int(xDst), p.yDst = int(yDst), p.dxDst = int(dxDst), p.dyDst = int(dyDst);
  p.xSrc = int(xSrc), p.ySrc = int(ySrc), p.dxSrc = int(dxSrc), p.dySrc = int(dySrc);

  if (p.filter != rfNone && (p.dxDst != p.dxSrc || p.dyDst != p.dySrc)) {
    return FilteredStretch(S, D, tables, p);
  }

  TIERenderTables own;
  TIERenderTables& t = tables ? *tables : own;
  const bool callerRows = t.rows.size() == static_cast<std::size_t>(H);
  const bool callerXs = !t.xs.empty(), callerYs = !t.ys.empty();

  int x1 = p.xDst, x2 = p.xDst + p.dxDst - 1, y1 = p.yDst, y2 = p.yDst + p.dyDst - 1;
  x2 = std::min(x2, W - 1);
  y2 = std::min(y2, H - 1);
  if (p.update) {
    x1 = std::max(x1, p.update->x1);
    y1 = std::max(y1, p.update->y1);
    // The last updated column and row in 64 bits: an update edge may lie anywhere in the int range.
    x2 = textmath::Sat(std::min<std::int64_t>(x2, std::int64_t(p.update->x2) - 1));
    y2 = textmath::Sat(std::min<std::int64_t>(y2, std::int64_t(p.update->y2) - 1));
  }
  x1 = std::clamp(x1, 0, W - 1), x2 = std::clamp(x2, 0, W - 1);
  y1 = std::clamp(y1, 0, H - 1), y2 = std::clamp(y2, 0, H - 1);
  // A caller's table is trimmed from the end while it names a row (column) outside the source,
  // but never past the first row: a table of nothing but such entries draws nothing.
  if (callerYs) {
    while (y2 >= y1 && (!TableCovers(t.ys, t.yFirst, y1, y2) || t.ys[std::size_t(y2 - t.yFirst)] >= sH)) --y2;
  }
  if (callerXs) {
    while (x2 >= x1 && (!TableCovers(t.xs, t.xFirst, x1, x2) || t.xs[std::size_t(x2 - t.xFirst)] >= sW)) --x2;
  }
  if (x1 > x2 || y1 > y2) return true;

  const double opacity = p.opacityFactor;
  const bool constRow = p.alphaLevel < 255 || opacity < 1.0;
  const int xStep = IntOf(std::int64_t(p.dxSrc) * kUnitStep / p.dxDst);
  const int yStep = IntOf(std::int64_t(p.dySrc) * kUnitStep / p.dyDst);
  const TIEBitmap* alpha = S.AlphaChannelIfAny();
  const bool useSrcAlpha = p.useAlpha && alpha && !alpha->Full() && alpha->Width() == sW && alpha->Height() == sH;
  const TIERenderAdjust& ra = S.RenderAdjust();
  const Levels levels(S.GreyRangeLow(), S.GreyRangeHigh());
  const bool adjustNeutral = !ra.enabled && ra.contrast == 0 && !levels.on;
  const bool provider = S.PixelProvider() != nullptr && S.PixelFormat() == ie24RGB;
  const bool noTables = xStep == kUnitStep && yStep == kUnitStep && S.PixelFormat() == ie24RGB && !provider &&
                        !constRow && !useSrcAlpha && adjustNeutral && p.blendOp == pboNormal;

  Job j;
  j.src = &S;
  j.x1 = x1, j.y1 = y1;
  if (noTables) {
    // Without tables the source column is x - xDst + xSrc: keep it inside the source.
    x2 = std::min<std::int64_t>(x2, std::int64_t(p.xDst) - p.xSrc + sW - 1);
    y2 = std::min<std::int64_t>(y2, std::int64_t(p.yDst) - p.ySrc + sH - 1);
    if (x1 > x2 || y1 > y2) return true;
    j.sx0 = x1 - p.xDst + p.xSrc;
    j.sy0 = y1 - p.yDst + p.ySrc;
  } else {
    if (!callerXs) {
      t.xs.resize(std::size_t(x2 - x1 + 1));
      for (int x = x1; x <= x2; ++x)
        t.xs[std::size_t(x - x1)] =
            int(std::clamp<std::int64_t>(p.xSrc + std::int64_t(x - p.xDst) * rxN / rxD, 0, sW - 1));
      t.xFirst = x1;
    }
    if (!callerYs) {
      t.ys.resize(std::size_t(y2 - y1 + 1));
      for (int y = y1; y <= y2; ++y)
        t.ys[std::size_t(y - y1)] =
            int(std::clamp<std::int64_t>(p.ySrc + std::int64_t(y - p.yDst) * ryN / ryD, 0, sH - 1));
      t.yFirst = y1;
    }
    j.xs = t.xs.data() + (x1 - t.xFirst);
    j.ys = t.ys.data() + (y1 - t.yFirst);
    // A caller's entries inside the drawn area must name source pixels.
    for (int i = 0; i <= x2 - x1; ++i)
      if (j.xs[i] < 0 || j.xs[i] >= sW) return true;
    for (int i = 0; i <= y2 - y1; ++i)
      if (j.ys[i] < 0 || j.ys[i] >= sH) return true;
    j.xsContiguous = true;
    for (int i = 1; i <= x2 - x1 && j.xsContiguous; ++i) j.xsContiguous = j.xs[i] == j.xs[0] + i;
  }
  j.x2 = x2, j.y2 = y2, j.n = x2 - x1 + 1;

  TIEDestRows dest = D;
  if (callerRows) dest.rows = t.rows.data();
  j.dst = &dest;

  // Adjustments and blending.
  const bool kindBlends = KindBlends(S.PixelFormat(), provider);
  const bool alphaPath = constRow || useSrcAlpha;
  j.op = p.blendOp;
  j.adjusted = kindBlends && (ra.enabled || ra.contrast != 0 || p.blendOp != pboNormal ||
                              (!alphaPath && levels.on && (S.PixelFormat() == ie24RGB || S.PixelFormat() == ieRGB48)));
  j.blend = j.adjusted;
  j.levels24 = j.adjusted && !alphaPath && levels.on;
  const Contrast contrast(ra.contrast);
  j.contrast = &contrast;
  j.levels = &levels;
  for (int c = 0; c < 3; ++c) j.off[c] = HeldOffset(ra.channelOffset[c]);
  if (j.adjusted) {
    for (int c = 0; c < 3; ++c)
      for (int v = 0; v < 256; ++v) {
        std::int64_t w = contrast.Apply8(v, j.off[c]);
        if (j.levels24 && S.PixelFormat() == ie24RGB) w = levels.Stretch(w, 255);
        j.lut[c][v] = static_cast<std::uint8_t>(w);
      }
  }

  // Weights: the constant row holds trunc(AlphaLevel x OpacityFactor); a pixel of alpha a is
  // weighted trunc(min(AlphaLevel, a) x OpacityFactor).
  j.alpha = alphaPath;
  j.srcAlpha = useSrcAlpha ? alpha : nullptr;
  j.constAlpha = ByteOf(TruncScaled(p.alphaLevel, opacity));
  for (int a = 0; a < 256; ++a) j.weight[a] = std::clamp(TruncScaled(std::min(p.alphaLevel, a), opacity), 0, 256);
  j.repeatRows = p.repeatRows;

  if (provider) {
    TIERenderRequest req{dest,   p.xDst,        p.yDst,      p.dxDst,   p.dyDst,        p.xSrc, p.ySrc, p.dxSrc,
                         p.dySrc, p.update,     p.useAlpha,  p.alphaLevel, p.blendOp, opacity};
    if (S.PixelProvider()->Render(req)) return true;
  }
  const RowsFn rows = RowsFor(S);
  if (rows) {
    // Repeated rows copy the row above, which another band may still be drawing; a provider is
    // not known to be safe on other threads. Everything else is rows apart: banded. Where no
    // row's source row is the one above's (no table, or a stretch that is not enlarging),
    // no row is repeated and the rows are apart as well.
    bool repeats = false;
    if (j.repeatRows && j.ys)
      for (int i = 1; i <= y2 - y1 && !repeats; ++i) repeats = j.ys[i] == j.ys[i - 1];
    if (repeats || provider) {
      rows(j, y1, y2);
    } else {
      ParallelRows(y2 - y1 + 1, 32, [&](int first, int end, TIEBandRows& done) {
        rows(j, y1 + first, y1 + end - 1);
        done.Done(end - first);
      });
    }
  }

  if (!tables) return true;
  if (freeTables) {
    if (!callerXs) t.xs.clear();
    if (!callerYs) t.ys.clear();
  } else if (!callerRows) {
    t.rows.assign(D.rows, D.rows + H);
  }
  return true;
}

bool CompositeInto(TIEBitmap& source, TIEBitmap& dest, TIERenderTables* tables, const TIECompositeParams& p,
                   bool freeTables) {
  if (dest.PixelFormat() != ie24RGB || dest.IsEmpty()) return true;
  std::vector<std::uint8_t*> rows(static_cast<std::size_t>(dest.Height()));
  for (int y = 0; y < dest.Height(); ++y) rows[std::size_t(y)] = dest.RowAddress(y);
  if (dest.Full()) dest.SetFull(false);
  return CompositeInto(source, TIEDestRows{dest.Width(), dest.Height(), rows.data()}, tables, p, freeTables);
}

bool CompositeIntoDefaults(TIEBitmap& source, TIEBitmap& dest, int xDst, int yDst, int dxDst, int dyDst, int xSrc,
                           int ySrc, int dxSrc, int dySrc, int alphaLevel, TResampleFilter filter,
                           TPixelBlendOp blendOp, double opacityFactor) {
  TIECompositeParams p;
  p.xDst = xDst, p.yDst = yDst, p.dxDst = dxDst, p.dyDst = dyDst;
  p.xSrc = xSrc, p.ySrc = ySrc, p.dxSrc = dxSrc, p.dySrc = dySrc;
  p.alphaLevel = alphaLevel, p.filter = filter, p.blendOp = blendOp, p.opacityFactor = opacityFactor;
  return CompositeInto(source, dest, nullptr, p, true);
}

bool CompositeIntoImage(TIEBitmap& source, QImage& dest, TIERenderTables* tables, const TIECompositeParams& p,
                        bool freeTables) {
  if (dest.isNull() || dest.format() != QImage::Format_BGR888) return true;
  std::vector<std::uint8_t*> rows(static_cast<std::size_t>(dest.height()));
  for (int y = 0; y < dest.height(); ++y) rows[std::size_t(y)] = dest.scanLine(y);
  return CompositeInto(source, TIEDestRows{dest.width(), dest.height(), rows.data()}, tables, p, freeTables);
}

bool CompositeIntoImageDefaults(TIEBitmap& source, QImage& dest, int xDst, int yDst, int dxDst, int dyDst, int xSrc,
                                int ySrc, int dxSrc, int dySrc, int alphaLevel, TResampleFilter filter,
                                TPixelBlendOp blendOp, double opacityFactor) {
  TIECompositeParams p;
  p.xDst = xDst, p.yDst = yDst, p.dxDst = dxDst, p.dyDst = dyDst;
  p.xSrc = xSrc, p.ySrc = ySrc, p.dxSrc = dxSrc, p.dySrc = dySrc;
  p.alphaLevel = alphaLevel, p.filter = filter, p.blendOp = blendOp, p.opacityFactor = opacityFactor;
  return CompositeIntoImage(source, dest, nullptr, p, true);
}
