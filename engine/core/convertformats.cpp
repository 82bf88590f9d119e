// Conversion between every pair of pixel kinds. Most pairs convert row by row through one
// row function; pairs without a direct rule go through a one-row ie24RGB buffer, and only
// the two reductions that look at the whole picture (the quantizer's palette and the
// average-grey threshold) need a whole ie24RGB intermediate.
#include <cmath>
#include <cstring>
#include <new>
#include <functional>
#include <memory>
#include <vector>

#include "detail/colortables.h"
#include "bandpool.h"
#include "bits.h"
#include "colorspace.h"
#include "globalsettings.h"
#include "iebitmap.h"
#include "onebit.h"
#include "pixelkinds.h"
#include "quantizer.h"

namespace {

using namespace ie_detail;
using u8 = std::uint8_t;
using u16 = std::uint16_t;
using std::size_t;

// Converts one row: source pixels to destination pixels, y for the dither pattern.
using TRowFn = std::function<void(const u8* src, u8* dst, int y)>;

constexpr TColorBGR kBlack{0, 0, 0}, kWhite{255, 255, 255};

// Grey with the settings' percent weights. Weights summing above 100 (or below 0) would
// leave the byte range; the result is held at its ends.
class TPercentGrey {
 public:
  TPercentGrey() {
    const TIEGlobalSettings& s = GlobalSettings();
    for (int v = 0; v < 256; ++v) {
      r_[v] = std::int64_t(v) * s.RedWeight;
      g_[v] = std::int64_t(v) * s.GreenWeight;
      b_[v] = std::int64_t(v) * s.BlueWeight;
    }
  }
  u8 operator()(u8 r, u8 g, u8 b) const {
    const std::int64_t v = (r_[r] + g_[g] + b_[b]) / 100;
    return v < 0 ? 0 : (v > 255 ? 255 : static_cast<u8>(v));
  }
  u8 operator()(TColorBGR c) const { return (*this)(c.r, c.g, c.b); }

 private:
  std::int64_t r_[256], g_[256], b_[256];
};

// Float grey to the byte or word range: held at black and white, NaN black. The products are
// exact in double (24 + 16 bits), so the truncation is that of the exact value.
inline u8 UnitToByte(float s) { return TIEKindTraits<ie32f>::ToByte(s); }
inline u16 UnitToWord(float s) {
  const double v = static_cast<double>(s) * 65535.0;
  return v > 0.0 ? (v < 65535.0 ? static_cast<u16>(static_cast<int>(v)) : u16(65535)) : u16(0);
}

inline u16 Grey16Of(TColorBGR c) { return static_cast<u16>((c.r * 54484 + c.g * 183241 + c.b * 19275) / 1000); }
inline float GreyFloatOf(TColorBGR c) {
  return static_cast<float>((0.0722 * c.b + 0.7152 * c.g + 0.2126 * c.r) / 255.0);
}
inline TRGB48 Widen(TColorBGR c) { return TRGB48{u16(c.r * 257), u16(c.g * 257), u16(c.b * 257)}; }
inline TColorBGRA Opaque(TColorBGR c) { return TColorBGRA{c.b, c.g, c.r, 255}; }
inline TColorBGR GreyTriple(u8 v) { return TColorBGR{v, v, v}; }

// Applies f(source pixel, destination pixel) to the w pixels of a row.
template <class S, class D, class F>
TRowFn PixelRow(int w, F f) {
  return [w, f](const u8* src, u8* dst, int) {
    const S* s = reinterpret_cast<const S*>(src);
    D* d = reinterpret_cast<D*>(dst);
    for (int x = 0; x < w; ++x) f(s[x], d[x]);
  };
}

// A row of kind k to 24-bit colour, read the one way every kind is read as colour.
TRowFn ReadRow(TIEPixelKind k, int w) {
  return [k, w](const u8* src, u8* dst, int) { ReadRowBGR(k, src, nullptr, 0, w, reinterpret_cast<TColorBGR*>(dst)); };
}
// The same into 32-bit pixels, opaque. Rows run in bands on several threads, so the colour
// buffer is each thread's own.
TRowFn ReadRowOpaque(TIEPixelKind k, int w) {
  return [k, w](const u8* src, u8* dst, int) {
    thread_local std::vector<TColorBGR> buffer;
    buffer.resize(static_cast<size_t>(w));
    ReadRowBGR(k, src, nullptr, 0, w, buffer.data());
    TColorBGRA* d = reinterpret_cast<TColorBGRA*>(dst);
    for (int x = 0; x < w; ++x) d[x] = Opaque(buffer[static_cast<size_t>(x)]);
  };
}

// Expands the bits of a one-bit row into one value of T per pixel.
template <class T>
TRowFn BitRow(int w, T black, T white) {
  return [w, black, white](const u8* src, u8* dst, int) {
    T* d = reinterpret_cast<T*>(dst);
    for (int x = 0; x < w; ++x) d[x] = RowBitIsSet(src, x) ? white : black;
  };
}

// Packs a row of grey bytes into bits: white where the matrix value is below grey div 4.
void PackOrderedRow(const u8* grey, u8* dst, int w, int y) {
  u8 threshold[8];
  for (int i = 0; i < 8; ++i) threshold[i] = kOrderedDitherMatrix[i][y & 7];
  const size_t bytes = (static_cast<size_t>(w) + 7) >> 3;
  for (size_t bx = 0; bx < bytes; ++bx) {
    const size_t x0 = bx * 8;
    const int n = static_cast<int>(IntMin(8, static_cast<int>(static_cast<size_t>(w) - x0)));
    u8 v = 0;
    for (int i = 0; i < n; ++i)
      if (threshold[i] < (grey[x0 + static_cast<size_t>(i)] >> 2)) v = static_cast<u8>(v | (0x80 >> i));
    dst[bx] = v;
  }
}

// Ordered dither of any kind whose pixels have a grey byte: greyOf(row, buffer) fills it.
// Rows run in bands on several threads, so the grey buffer is each thread's own.
template <class GreyRow>
TRowFn OrderedRow(int w, GreyRow greyOf) {
  return [w, greyOf](const u8* src, u8* dst, int y) {
    thread_local std::vector<u8> buffer;
    buffer.resize(static_cast<size_t>(w));
    greyOf(src, buffer.data());
    PackOrderedRow(buffer.data(), dst, w, y);
  };
}

template <class S, class F>
TRowFn OrderedPixels(int w, F greyOfPixel) {
  return OrderedRow(w, [w, greyOfPixel](const u8* src, u8* grey) {
    const S* s = reinterpret_cast<const S*>(src);
    for (int x = 0; x < w; ++x) grey[x] = greyOfPixel(s[x]);
  });
}

void SetGreyRamp(TIEBitmap& d) {
  for (int i = 0; i < 256; ++i) d.SetPaletteEntry(i, GreyTriple(static_cast<u8>(i)));
}

// The grey display range stretched to 0..255, as a table over every grey value; empty when
// the bitmap has no range. Values are limited to the truncated range first; results beyond
// 0..255 (a range with a fractional end, or high below low) are held at the ends. A range
// that is not a finite width counts as none.
std::vector<u8> GreyRangeTable(const TIEBitmap& s, int values) {
  const long double low = s.GreyRangeLow(), high = s.GreyRangeHigh();
  const long double width = high - low;
  if (width == 0 || !std::isfinite(width)) return {};
  const int lo = TruncToInt(low), hi = TruncToInt(high);
  std::vector<u8> table(static_cast<size_t>(values));
  for (int v = 0; v < values; ++v) {
    const long double c = ClampInt(v, lo, hi);
    table[static_cast<size_t>(v)] = ClampByte(TruncToInt((c - lo) / width * 255));
  }
  return table;
}

// The quantizer's palette and the average-grey threshold look at the whole picture. The
// threshold reads most kinds itself; these kinds reach it as ie24RGB.
bool IsWholePicturePair(TIEPixelKind sk, TIEPixelKind dk, std::uint8_t mode) {
  if (dk == ie8p) return sk == ie24RGB;
  return dk == ie1g && mode == 1 && sk != ieCMYK && sk != ieCIELab && sk != ieRGB32 && sk != ieRGB48;
}

// The row function of a pair with a rule of its own; empty for the pairs that go through
// ie24RGB and for the whole-picture reductions. s supplies the palette and the grey range,
// d receives a palette and gives the one-bit mode. rangeUsed is set when the grey range was
// applied.
TRowFn DirectRow(const TIEBitmap& s, TIEPixelKind sk, TIEBitmap& d, TIEPixelKind dk, int w, bool& rangeUsed) {
  if (dk == ie1g && d.BWConversionMode() != 0) return {};
  switch (sk) {
    case ie1g:
      switch (dk) {
        case ie8p:
          d.SetPaletteEntry(0, kBlack);
          d.SetPaletteEntry(1, kWhite);
          return BitRow<u8>(w, 0, 1);
        case ie8g: return BitRow<u8>(w, 0, 255);
        case ieGray16: return BitRow<u16>(w, 0, 65535);
        case ie24RGB: return [w](const u8* src, u8* dst, int) { ExpandOneBitRow(src, dst, w); };
        case ie32f: return BitRow<float>(w, 0.0f, 1.0f);
        case ieRGB48: return BitRow<TRGB48>(w, TRGB48{0, 0, 0}, TRGB48{65535, 65535, 65535});
        case ieRGB32: return BitRow<TColorBGRA>(w, TColorBGRA{0, 0, 0, 255}, TColorBGRA{255, 255, 255, 255});
        default: return {};
      }
    case ie8p: {
      // Every rule looks at the palette entry only: tabulate it per index.
      const TColorBGR* pal = s.PaletteData();
      if (!pal) return {};
      struct Entry {
        TColorBGR rgb;
        u8 grey;
        u16 grey16;
        float greyF;
      };
      std::vector<Entry> e(256);
      const TPercentGrey pct;
      for (int i = 0; i < 256; ++i) e[size_t(i)] = {pal[i], pct(pal[i]), Grey16Of(pal[i]), GreyFloatOf(pal[i])};
      switch (dk) {
        case ie1g: return OrderedPixels<u8>(w, [e](u8 v) { return e[v].grey; });
        case ie8g: return PixelRow<u8, u8>(w, [e](u8 v, u8& o) { o = e[v].grey; });
        case ieGray16: return PixelRow<u8, u16>(w, [e](u8 v, u16& o) { o = e[v].grey16; });
        case ie24RGB: return PixelRow<u8, TColorBGR>(w, [e](u8 v, TColorBGR& o) { o = e[v].rgb; });
        case ie32f: return PixelRow<u8, float>(w, [e](u8 v, float& o) { o = e[v].greyF; });
        case ieRGB48: return PixelRow<u8, TRGB48>(w, [e](u8 v, TRGB48& o) { o = Widen(e[v].rgb); });
        case ieRGB32: return PixelRow<u8, TColorBGRA>(w, [e](u8 v, TColorBGRA& o) { o = Opaque(e[v].rgb); });
        default: return {};
      }
    }
    case ie8g:
      switch (dk) {
        case ie1g: return OrderedRow(w, [w](const u8* src, u8* grey) { std::memcpy(grey, src, size_t(w)); });
        case ie8p:
          SetGreyRamp(d);
          return [w](const u8* src, u8* dst, int) { std::memcpy(dst, src, size_t(w)); };
        case ieGray16: return PixelRow<u8, u16>(w, [](u8 v, u16& o) { o = u16(v * 257); });
        case ie24RGB: {
          std::vector<u8> t = GreyRangeTable(s, 256);
          rangeUsed = !t.empty();
          if (t.empty()) return PixelRow<u8, TColorBGR>(w, [](u8 v, TColorBGR& o) { o = GreyTriple(v); });
          return PixelRow<u8, TColorBGR>(w, [t](u8 v, TColorBGR& o) { o = GreyTriple(t[v]); });
        }
        case ie32f: return PixelRow<u8, float>(w, [](u8 v, float& o) { o = static_cast<float>(v / 255.0); });
        case ieRGB48: return PixelRow<u8, TRGB48>(w, [](u8 v, TRGB48& o) { o = Widen(GreyTriple(v)); });
        case ieRGB32: return PixelRow<u8, TColorBGRA>(w, [](u8 v, TColorBGRA& o) { o = Opaque(GreyTriple(v)); });
        default: return {};
      }
    case ieGray16:
      switch (dk) {
        // s shr 10 against the matrix is (s shr 8) div 4: the 8-bit path.
        case ie1g: return OrderedPixels<u16>(w, [](u16 v) { return u8(v >> 8); });
        case ie8p:
          SetGreyRamp(d);
          return PixelRow<u16, u8>(w, [](u16 v, u8& o) { o = u8(v >> 8); });
        case ie8g: return PixelRow<u16, u8>(w, [](u16 v, u8& o) { o = u8(v >> 8); });
        case ie24RGB: {
          std::vector<u8> t = GreyRangeTable(s, 65536);
          rangeUsed = !t.empty();
          if (t.empty()) return ReadRow(ieGray16, w);
          return PixelRow<u16, TColorBGR>(w, [t](u16 v, TColorBGR& o) { o = GreyTriple(t[v]); });
        }
        case ie32f: return PixelRow<u16, float>(w, [](u16 v, float& o) { o = static_cast<float>(v / 65535.0); });
        case ieRGB48: return PixelRow<u16, TRGB48>(w, [](u16 v, TRGB48& o) { o = TRGB48{v, v, v}; });
        case ieRGB32: return PixelRow<u16, TColorBGRA>(w, [](u16 v, TColorBGRA& o) { o = Opaque(GreyTriple(u8(v >> 8))); });
        default: return {};
      }
    case ie24RGB:
      switch (dk) {
        case ie1g: {
          const auto pct = std::make_shared<TPercentGrey>();
          return OrderedPixels<TColorBGR>(w, [pct](TColorBGR c) { return (*pct)(c); });
        }
        case ie8g: {
          const auto pct = std::make_shared<TPercentGrey>();
          return PixelRow<TColorBGR, u8>(w, [pct](TColorBGR c, u8& o) { o = (*pct)(c); });
        }
        case ieGray16: return PixelRow<TColorBGR, u16>(w, [](TColorBGR c, u16& o) { o = Grey16Of(c); });
        case ie32f: return PixelRow<TColorBGR, float>(w, [](TColorBGR c, float& o) { o = GreyFloatOf(c); });
        case ieCMYK: {
          const TCMYKTables* t = &CMYKTables();
          return PixelRow<TColorBGR, TCMYK>(w, [t](TColorBGR c, TCMYK& o) { o = RGBToCMYKFast(*t, c); });
        }
        case ieRGB48: return PixelRow<TColorBGR, TRGB48>(w, [](TColorBGR c, TRGB48& o) { o = Widen(c); });
        case ieCIELab: {
          const TLabTables* t = &LabTables();
          return [w, t](const u8* src, u8* dst, int) {
            RGBRowToCIELab(*t, reinterpret_cast<const TColorBGR*>(src), reinterpret_cast<TCIELab*>(dst), w);
          };
        }
        case ieRGB32: return PixelRow<TColorBGR, TColorBGRA>(w, [](TColorBGR c, TColorBGRA& o) { o = Opaque(c); });
        default: return {};
      }
    case ie32f:
      switch (dk) {
        case ie1g: return OrderedPixels<float>(w, [](float v) { return UnitToByte(v); });
        case ie8p:
          SetGreyRamp(d);
          return PixelRow<float, u8>(w, [](float v, u8& o) { o = UnitToByte(v); });
        case ie8g: return PixelRow<float, u8>(w, [](float v, u8& o) { o = UnitToByte(v); });
        case ieGray16: return PixelRow<float, u16>(w, [](float v, u16& o) { o = UnitToWord(v); });
        case ie24RGB: return ReadRow(ie32f, w);
        case ieRGB48:
          return PixelRow<float, TRGB48>(w, [](float v, TRGB48& o) {
            const u16 g = UnitToWord(v);
            o = TRGB48{g, g, g};
          });
        case ieRGB32: return PixelRow<float, TColorBGRA>(w, [](float v, TColorBGRA& o) { o = Opaque(GreyTriple(UnitToByte(v))); });
        default: return {};
      }
    case ieCMYK:
    case ieCIELab:
      if (dk == ie24RGB) return ReadRow(sk, w);
      if (dk == ieRGB32) return ReadRowOpaque(sk, w);
      return {};
    case ieRGB48: {
      auto high = [](TRGB48 p) { return TIEKindTraits<ieRGB48>::Read(p); };
      switch (dk) {
        case ie1g: {
          const auto pct = std::make_shared<TPercentGrey>();
          return OrderedPixels<TRGB48>(w, [pct, high](TRGB48 p) { return (*pct)(high(p)); });
        }
        case ie8g: {
          const auto pct = std::make_shared<TPercentGrey>();
          return PixelRow<TRGB48, u8>(w, [pct, high](TRGB48 p, u8& o) { o = (*pct)(high(p)); });
        }
        case ieGray16:
          return PixelRow<TRGB48, u16>(w, [](TRGB48 p, u16& o) { o = u16((p.r * 212 + p.g * 713 + p.b * 75) / 1000); });
        case ie24RGB: return ReadRow(ieRGB48, w);
        case ie32f:
          // Scaled by the word range itself, so that white is exactly 1.0.
          return PixelRow<TRGB48, float>(w, [](TRGB48 p, float& o) {
            o = static_cast<float>((0.0722 * p.b + 0.7152 * p.g + 0.2126 * p.r) / 65535.0);
          });
        case ieRGB32: return PixelRow<TRGB48, TColorBGRA>(w, [high](TRGB48 p, TColorBGRA& o) { o = Opaque(high(p)); });
        default: return {};
      }
    }
    case ieRGB32:
      if (dk == ie24RGB) return ReadRow(ieRGB32, w);
      return {};
    default: return {};
  }
}

// Every row converts on its own (a row function keeps no state from row to row), so the rows
// run in bands on the pool; any band count gives the same bytes.
constexpr int kRowsPerBand = 16;

void RunRows(TIEBitmap& d, const TIEBitmap& s, const TRowFn& fn) {
  ParallelRows(d.Height(), kRowsPerBand, [&](int first, int end, TIEBandRows&) {
    for (int y = first; y < end; ++y) fn(s.RowAddress(y), d.RowAddress(y), y);
  });
}

void QuantizeTo8p(TIEBitmap& d, const TIEBitmap& s) {
  std::vector<TColorBGR> palette;
  TIEQuantizer q(s, palette, 256);
  const int n = IntMin(256, static_cast<int>(palette.size()));
  for (int i = 0; i < n; ++i) d.SetPaletteEntry(i, palette[size_t(i)]);
  const int w = d.Width();
  for (int y = 0; y < d.Height(); ++y) {
    const TColorBGR* src = s.Row<TColorBGR>(y);
    u8* dst = d.RowAddress(y);
    TColorBGR last = src[0];
    int index = q.ColorIndex(last);
    for (int x = 0; x < w; ++x) {
      if (!(src[x] == last)) {
        last = src[x];
        index = q.ColorIndex(last);
      }
      dst[x] = index >= 0 && index < n ? static_cast<u8>(index) : u8(0);
    }
  }
}

// The rules that look at the whole picture; the source is ie24RGB for the quantizer, any
// kind for the threshold.
void WholePicture(TIEBitmap& d, const TIEBitmap& s) {
  if (d.PixelFormat() == ie8p) QuantizeTo8p(d, s);
  else ThresholdToBlackWhite(s, d, -1);
}

void ClearRows(TIEBitmap& d) {
  for (int y = 0; y < d.Height(); ++y) std::memset(d.RowAddress(y), 0, static_cast<size_t>(d.RowLength()));
}

void CopyRows(TIEBitmap& d, const TIEBitmap& s) {
  for (int y = 0; y < d.Height(); ++y) std::memcpy(d.RowAddress(y), s.RowAddress(y), static_cast<size_t>(d.RowLength()));
  if (s.PaletteData() && d.PaletteData()) std::memcpy(d.PaletteData(), s.PaletteData(), sizeof(TColorBGR) * 256);
}

void ConvertPixels(TIEBitmap& d, const TIEBitmap& s) {
  const TIEPixelKind sk = s.PixelFormat(), dk = d.PixelFormat();
  const int w = d.Width();
  if (sk == dk) return CopyRows(d, s);
  const std::uint8_t mode = d.BWConversionMode();
  if (dk == ie1g && mode > 1) return ClearRows(d);  // no reduction of that name: black
  bool rangeUsed = false;
  if (IsWholePicturePair(sk, dk, mode)) return WholePicture(d, s);
  if (TRowFn direct = DirectRow(s, sk, d, dk, w, rangeUsed)) {
    RunRows(d, s, direct);
    if (rangeUsed) d.SetGreyRange(0, 0);
    return;
  }
  // Through ie24RGB. The intermediate keeps the source's palette and grey range.
  TIEBitmap dummy;
  TRowFn first = DirectRow(s, sk, dummy, ie24RGB, w, rangeUsed);
  if (!first) return;
  if (IsWholePicturePair(ie24RGB, dk, mode)) {
    TIEBitmap mid;
    // Without the intermediate there is no result: the caller keeps the picture as it was.
    if (!mid.Allocate(w, d.Height(), ie24RGB)) throw std::bad_alloc();
    RunRows(mid, s, first);
    WholePicture(d, mid);
  } else {
    TRowFn second = DirectRow(s, ie24RGB, d, dk, w, rangeUsed);
    if (!second) return;
    ParallelRows(d.Height(), kRowsPerBand, [&](int firstRow, int end, TIEBandRows&) {
      std::vector<u8> row(static_cast<size_t>(TIEBitmap::RowLengthFor(w, ie24RGB)));
      for (int y = firstRow; y < end; ++y) {
        first(s.RowAddress(y), row.data(), y);
        second(row.data(), d.RowAddress(y), y);
      }
    });
  }
  if (rangeUsed) d.SetGreyRange(0, 0);
}

}  // namespace

// Platform-bitmap storage is plain memory in one block here, so it converts like any other:
// refusing it would leave a picture that changes kind with undefined pixels.
void ConvertBetweenFormats(TIEBitmap& dest, TIEBitmap& source) {
  if (&dest == &source || dest.IsEmpty() || source.IsEmpty()) return;
  if (dest.Width() != source.Width() || dest.Height() != source.Height()) return;
  ConvertPixels(dest, source);
  if (dest.IsAlpha()) return;
  if (const TIEBitmap* alpha = source.AlphaChannelIfAny()) {
    // A copy that could not be had leaves no alpha channel rather than an opaque one, so
    // that the caller sees the transparency missing and keeps the picture it had.
    TIEBitmap* a = dest.AlphaBitmap();
    if (!a || !a->AssignFrom(*alpha)) dest.RemoveAlphaChannel();
  } else {
    dest.RemoveAlphaChannel();
  }
}
