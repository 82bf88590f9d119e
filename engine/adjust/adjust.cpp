#include "adjust/adjust.h"

#include <array>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <vector>

#include "adjust/hslhsv.h"
#include "core/bits.h"
#include "core/colorspace.h"
#include "core/globalsettings.h"
#include "core/greyweights.h"
#include "core/ierect.h"
#include "core/pixelkinds.h"
#include "core/rowprogress.h"

const TColorBGR BlackBodyTable[kBlackBodyRows] = {
#include "adjust/blackbody.inc"
};

int BlackBodyRow(int kelvin) {
  const int k = ClampInt(kelvin, 1000, 40000);
  return IntMin(TruncToInt(k / 100.0 - 10), kBlackBodyRows - 1);
}

namespace {

using ByteTable = std::array<std::uint8_t, 256>;

ByteTable IdentityTable() {
  ByteTable t;
  for (int i = 0; i < 256; ++i) t[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
  return t;
}

// The rectangle of a routine (x2 and y2 exclusive), clipped to the bitmap.
TIERect Clip(const TIEBitmap& bmp, int x1, int y1, int x2, int y2) { return TIERect{x1, y1, x2, y2}.ClippedTo(bmp); }

// Runs rowFn(row address, first column, end column) over every row of the rectangle, with
// the progress of the routines that walk a rectangle: rows done against the rows of the
// area less a half, so the last row of a tall area reports a little over 100.
template <class RowFn>
void WalkRect(TIEBitmap& bmp, const TIERect& r, const TIEProgressRec& progress, RowFn&& rowFn) {
  TIERowProgress report(progress, TIEProgressScale::PastLastRow(r.Height()));
  WalkRows(r, report, [&](int y) { rowFn(bmp.RowAddress(y), r.x1, r.x2); });
}

// Runs rowFn(row address, width) over every row of the bitmap; the first row reports 0.
template <class RowFn>
void WalkWhole(TIEBitmap& bmp, const TIEProgressRec& progress, RowFn&& rowFn) {
  const int w = bmp.Width();
  TIERowProgress report(progress, TIEProgressScale::RowIndexOverRows(bmp.Height()));
  WalkRows(TIERect::Sized(w, bmp.Height()), report, [&](int y) { rowFn(bmp.RowAddress(y), w); });
}

// Sends the three bytes of ie24RGB pixels x1..xEnd-1 through one table each.
void MapRow24(std::uint8_t* row, int x1, int xEnd, const ByteTable& tb, const ByteTable& tg, const ByteTable& tr) {
  std::uint8_t* p = row + static_cast<std::ptrdiff_t>(x1) * 3;
  for (int x = x1; x < xEnd; ++x, p += 3) {
    p[0] = tb[p[0]];
    p[1] = tg[p[1]];
    p[2] = tr[p[2]];
  }
}

void InvertBytes(std::uint8_t* p, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) p[i] = static_cast<std::uint8_t>(~p[i]);
}

// Toggles the bits of columns x1..xEnd-1 (the most significant bit is column 0 of a byte).
void InvertBits(std::uint8_t* row, int x1, int xEnd) {
  if (xEnd <= x1) return;
  const int firstByte = x1 >> 3, lastByte = (xEnd - 1) >> 3;
  const auto headMask = static_cast<std::uint8_t>(0xFFu >> (x1 & 7));
  const auto tailMask = static_cast<std::uint8_t>(0xFFu << (7 - ((xEnd - 1) & 7)));
  if (firstByte == lastByte) {
    row[firstByte] ^= static_cast<std::uint8_t>(headMask & tailMask);
    return;
  }
  row[firstByte] ^= headMask;
  InvertBytes(row + firstByte + 1, static_cast<std::size_t>(lastByte - firstByte - 1));
  row[lastByte] ^= tailMask;
}

// Per-pixel rounding, halves to even like RoundToInt but without its generality: the
// processor's conversion in the default rounding mode. Only for values far inside the int range.
inline int RoundSmall(double x) { return static_cast<int>(std::lrint(x)); }


TColorBGR Inverted(TColorBGR c) {
  return TColorBGR{static_cast<std::uint8_t>(255 - c.b), static_cast<std::uint8_t>(255 - c.g),
                   static_cast<std::uint8_t>(255 - c.r)};
}

}  // namespace

void IEConvertToGray(TIEBitmap& bmp, int x1, int y1, int x2, int y2, const TIEProgressRec& progress) {
  if (bmp.PixelFormat() != ie24RGB) return;
  const TIERect r = Clip(bmp, x1, y1, x2, y2);
  if (r.IsEmpty()) return;
  const TIEGreyWeights weights;
  WalkRect(bmp, r, progress, [&](std::uint8_t* row, int xa, int xe) {
    std::uint8_t* p = row + static_cast<std::ptrdiff_t>(xa) * 3;
    for (int x = xa; x < xe; ++x, p += 3) {
      const std::uint8_t grey = weights.Byte(p[2], p[1], p[0]);
      p[0] = p[1] = p[2] = grey;
    }
  });
  bmp.SetFull(false);
}

void IENegative(TIEBitmap& bmp, int x1, int y1, int x2, int y2, const TIEProgressRec& progress) {
  if (bmp.IsEmpty()) return;
  if (bmp.PixelFormat() == ie8p) {
    TColorBGR* pal = bmp.PaletteData();
    for (int i = 0; pal && i < bmp.PaletteLength(); ++i) pal[i] = Inverted(pal[i]);
    return;
  }
  const TIERect r = Clip(bmp, x1, y1, x2, y2);
  if (r.IsEmpty()) return;
  const bool known = DispatchKind(bmp.PixelFormat(), [&]<TIEPixelKind K>(KindTag<K>) {
    using T = TIEKindTraits<K>;
    if constexpr (T::kPacked) {
      WalkRect(bmp, r, progress, [&](std::uint8_t* row, int xa, int xe) { InvertBits(row, xa, xe); });
    } else if constexpr (T::kFloat) {
      WalkRect(bmp, r, progress, [&](std::uint8_t* row, int xa, int xe) {
        float* p = KindRow<K>(row);
        for (int x = xa; x < xe; ++x) p[x] = 1.0f - p[x];
      });
    } else if constexpr (K == ieRGB32) {
      // The fourth byte is no colour: it stays.
      WalkRect(bmp, r, progress, [&](std::uint8_t* row, int xa, int xe) {
        TColorBGRA* p = KindRow<K>(row);
        for (int x = xa; x < xe; ++x) T::EncodeInto(Inverted(T::Read(p[x])), p[x]);
      });
    } else if constexpr (K == ieCMYK || K == ieCIELab) {
      // Inverted as colours, not as stored values.
      WalkRect(bmp, r, progress, [&](std::uint8_t* row, int xa, int xe) {
        auto* p = KindRow<K>(row);
        for (int x = xa; x < xe; ++x) p[x] = T::Encode(Inverted(T::Read(p[x])));
      });
    } else if constexpr (!T::kPaletted) {
      // Every channel complemented in place: grey, 24-bit and 48-bit colour.
      using C = typename T::Channel;
      WalkRect(bmp, r, progress, [&](std::uint8_t* row, int xa, int xe) {
        C* p = reinterpret_cast<C*>(row) + static_cast<std::ptrdiff_t>(xa) * T::kChannels;
        const std::size_t n = static_cast<std::size_t>(xe - xa) * T::kChannels;
        for (std::size_t i = 0; i < n; ++i) p[i] = static_cast<C>(~p[i]);
      });
    }
  });
  if (known) bmp.SetFull(false);
}

void IERemoveRedEyes(TIEBitmap& bmp, int x1, int y1, int x2, int y2, const TIEProgressRec& progress) {
  if (bmp.PixelFormat() != ie24RGB) return;
  const TIERect r = Clip(bmp, x1, y1, x2, y2);
  if (r.IsEmpty()) return;
  WalkRect(bmp, r, progress, [&](std::uint8_t* row, int xa, int xe) {
    std::uint8_t* p = row + static_cast<std::ptrdiff_t>(xa) * 3;
    for (int x = xa; x < xe; ++x, p += 3) {
      const int B = p[0], G = p[1], R = p[2];
      const int gb = G + B == 0 ? 1 : G + B;
      const double ratio = G > 1 ? static_cast<double>(B) / G : B;
      const double s = DoubleMax(0.5, DoubleMin(1.5, std::sqrt(ratio)));
      const double redness = static_cast<double>(R) / gb * s;
      if (redness <= 0.7) continue;
      double t = 1.775 - (0.75 * redness + 0.25);
      if (t < 0) t = 0;
      t = t * t;
      const double fb = 1 - (1 - t) / 2;
      const double fg = 1 - (1 - t) / 4;
      p[2] = RoundToByte(R * t);
      p[1] = RoundToByte(G * fg);
      p[0] = RoundToByte(B * fb);
    }
  });
  bmp.SetFull(false);
}

void IEAdjustTemperature(TIEBitmap& bmp, int x1, int y1, int x2, int y2, int kelvin, const TIEProgressRec& progress) {
  if (bmp.PixelFormat() != ie24RGB) return;
  const TIERect r = Clip(bmp, x1, y1, x2, y2);
  if (r.IsEmpty()) return;
  const TColorBGR tone = BlackBodyTable[BlackBodyRow(kelvin)];
  ByteTable tr, tg, tb;
  for (int i = 0; i < 256; ++i) {
    const auto k = static_cast<std::size_t>(i);
    tr[k] = static_cast<std::uint8_t>(tone.r * i / 255);
    tg[k] = static_cast<std::uint8_t>(tone.g * i / 255);
    tb[k] = static_cast<std::uint8_t>(tone.b * i / 255);
  }
  // Measured from the first row to the last, reported only when it changes.
  TIERowProgress report(progress, TIEProgressScale::RowIndexOverSpan(r.Height()), true);
  WalkRows(r, report, [&](int y) { MapRow24(bmp.RowAddress(y), r.x1, r.x2, tb, tg, tr); });
  bmp.SetFull(false);
}

void IEFill(TIEBitmap& bmp, int x1, int y1, int x2, int y2, TColorBGR colour, const TIEProgressRec& progress) {
  if (bmp.IsEmpty()) return;
  const TIERect r = Clip(bmp, x1, y1, x2, y2);
  if (r.IsEmpty()) return;
  DispatchKind(bmp.PixelFormat(), [&]<TIEPixelKind K>(KindTag<K>) {
    using T = TIEKindTraits<K>;
    if constexpr (T::kPacked) {
      const bool set = T::Encode(colour).set;
      WalkRect(bmp, r, progress, [&](std::uint8_t* row, int xa, int xe) {
        for (int x = xa; x < xe; ++x) SetRowBit(row, x, set);
      });
    } else if constexpr (K == ie8g) {
      const auto grey = ClampByte(GrayValue(colour));
      WalkRect(bmp, r, progress, [&](std::uint8_t* row, int xa, int xe) {
        std::memset(row + xa, grey, static_cast<std::size_t>(xe - xa));
      });
    } else if constexpr (K == ie24RGB) {
      WalkRect(bmp, r, progress, [&](std::uint8_t* row, int xa, int xe) {
        TColorBGR* p = KindRow<K>(row);
        for (int x = xa; x < xe; ++x) p[x] = colour;
      });
    } else {
      // The other kinds take the colour the way the bitmap's own area fill reads it.
      const double value = BGRToColor(colour);
      TIERowProgress report(progress, TIEProgressScale::PastLastRow(r.Height()));
      WalkRows(r, report, [&](int y) { bmp.FillArea(r.x1, y, r.LastX(), y, value); });
    }
  });
  bmp.SetFull(false);
}

void IEGammaCorrect(TIEBitmap& bmp, int, int, int, int, double gamma, TRGBChannels channels,
                    const TIEProgressRec& progress) {
  const double e = 1 / gamma;
  if (bmp.PixelFormat() == ie24RGB) {
    ByteTable t;
    for (int i = 0; i < 256; ++i)
      t[static_cast<std::size_t>(i)] = ClampByte(RoundToInt(std::pow(i / 255.0, e) * 255));
    const ByteTable id = IdentityTable();
    const ByteTable& tr = (channels & iecRed) ? t : id;
    const ByteTable& tg = (channels & iecGreen) ? t : id;
    const ByteTable& tb = (channels & iecBlue) ? t : id;
    WalkWhole(bmp, progress, [&](std::uint8_t* row, int w) { MapRow24(row, 0, w, tb, tg, tr); });
  } else if (bmp.PixelFormat() == ieRGB48) {
    std::vector<std::uint16_t> t(65536);
    for (int i = 0; i < 65536; ++i)
      t[static_cast<std::size_t>(i)] = ClampWord(RoundToInt(std::pow(i / 65535.0, e) * 65535));
    const bool doR = channels & iecRed, doG = channels & iecGreen, doB = channels & iecBlue;
    WalkWhole(bmp, progress, [&](std::uint8_t* row, int w) {
      TRGB48* p = reinterpret_cast<TRGB48*>(row);
      for (int x = 0; x < w; ++x) {
        if (doR) p[x].r = t[p[x].r];
        if (doG) p[x].g = t[p[x].g];
        if (doB) p[x].b = t[p[x].b];
      }
    });
  } else {
    return;
  }
  bmp.SetFull(false);
}

namespace {
// Hues that skin, foliage and sky tend to have; such pixels never serve as the white reference.
bool InExcludedHue(double hue) {
  return (hue >= 0.01 && hue <= 0.04) || (hue >= 0.35 && hue <= 0.5) || (hue >= 0.57 && hue <= 0.59);
}
}  // namespace

void IEWhiteBalanceAutoWhite(TIEBitmap& bmp, int, int, int, int, const TIEProgressRec& progress) {
  if (bmp.PixelFormat() != ie24RGB || bmp.IsEmpty()) return;
  const int w = bmp.Width(), h = bmp.Height();
  std::int64_t sum[3] = {0, 0, 0};
  std::int64_t count = 0;
  for (int y = 0; y < h; ++y) {
    const TColorBGR* p = bmp.Row<TColorBGR>(y);
    for (int x = 0; x < w; ++x) {
      double hue, sat, lum;
      RGBToHSL(p[x], hue, sat, lum);
      if (InExcludedHue(hue) || !(sat < 0.3) || !(lum > 0.7)) continue;
      sum[0] += p[x].b;
      sum[1] += p[x].g;
      sum[2] += p[x].r;
      ++count;
    }
  }
  ByteTable t[3];
  for (int c = 0; c < 3; ++c) {
    const double reference = count > 0 ? static_cast<double>(sum[c]) / static_cast<double>(count) : 255.0;
    const double factor = 255 / reference;
    for (int i = 0; i < 256; ++i)
      t[c][static_cast<std::size_t>(i)] = ClampByte(TruncToInt(i * factor));
  }
  WalkWhole(bmp, progress, [&](std::uint8_t* row, int width) { MapRow24(row, 0, width, t[0], t[1], t[2]); });
  bmp.SetFull(false);
}

void IEColorize(TIEBitmap& bmp, int, int, int, int, int hue, int saturation, double luminosity,
                const TIEProgressRec& progress) {
  const TIEGreyWeights w;
  const int wr = w.r, wg = w.g, wb = w.b;
  // The weighted sum shifted by 8 lands on the 0..99 value scale of HSVToRGB.
  auto value = [&](TColorBGR c) {
    return static_cast<int>(static_cast<std::uint32_t>(c.r * wr + c.g * wg + c.b * wb) >> 8);
  };
  auto colourOf = [&](int v) { return HSVToRGB(hue, saturation, TruncToInt(v * luminosity)); };
  if (bmp.PixelFormat() == ie8p) {
    TColorBGR* pal = bmp.PaletteData();
    for (int i = 0; pal && i < bmp.PaletteLength(); ++i) pal[i] = colourOf(value(pal[i]));
    return;
  }
  if (bmp.PixelFormat() != ie24RGB) return;
  std::array<TColorBGR, 256> byValue;
  for (int v = 0; v < 256; ++v) byValue[static_cast<std::size_t>(v)] = colourOf(v);
  WalkWhole(bmp, progress, [&](std::uint8_t* row, int w) {
    TColorBGR* p = reinterpret_cast<TColorBGR*>(row);
    for (int x = 0; x < w; ++x) {
      const int v = value(p[x]);
      p[x] = v < 256 ? byValue[static_cast<std::size_t>(v)] : colourOf(v);
    }
  });
  bmp.SetFull(false);
}

void IEAdjustBrightnessContrastSaturation(TIEBitmap& bmp, int, int, int, int, int brightness, int contrast,
                                          int saturation, const TIEProgressRec& progress) {
  if (bmp.PixelFormat() != ie24RGB) return;
  const int a = TruncToInt((brightness / 100.0 + 1) * 256);
  const int S = TruncToInt((saturation / 100.0 + 1) * 256);
  if (contrast == 100) contrast = 99;  // the slope would be infinite
  const double k = contrast > 0 ? 1 / std::cos(contrast * 0.015707963267948967) : std::cos(contrast * 0.015708);
  ByteTable C, P;
  for (int i = 0; i < 256; ++i) C[static_cast<std::size_t>(i)] = ClampByte(RoundToInt((i - 170) * k + 170));
  // Brightness is a gain that keeps level 1 fixed.
  for (int i = 0; i < 256; ++i) {
    const std::int64_t j = (256 - static_cast<std::int64_t>(a) + static_cast<std::int64_t>(a) * i) / 256;
    P[static_cast<std::size_t>(i)] = C[static_cast<std::size_t>(j < 0 ? 0 : j > 255 ? 255 : j)];
  }
  // 16-bit entries of an unsigned shift, as the table has always been kept: a saturation
  // below -100 wraps rather than going negative.
  std::array<std::uint16_t, 256> T;
  for (int i = 0; i < 256; ++i)
    T[static_cast<std::size_t>(i)] =
        static_cast<std::uint16_t>(static_cast<std::uint32_t>((i + 1) * static_cast<std::int64_t>(S)) >> 8);
  WalkWhole(bmp, progress, [&](std::uint8_t* row, int w) {
    std::uint8_t* p = row;
    for (int x = 0; x < w; ++x, p += 3) {
      const int m = (p[0] + p[1] + p[2]) / 3;
      const int base = m - T[static_cast<std::size_t>(m)];
      p[0] = P[ClampByte(base + T[p[0]])];
      p[1] = P[ClampByte(base + T[p[1]])];
      p[2] = P[ClampByte(base + T[p[2]])];
    }
  });
  bmp.SetFull(false);
}

static_assert(std::is_same_v<decltype(std::pow(1.0f, 1.0f)), float>, "the weights are single precision");

void IEContrast2(TIEBitmap& bmp, int, int, int, int, double amount, const TIEProgressRec& progress) {
  if (bmp.PixelFormat() != ie24RGB || bmp.IsEmpty()) return;
  // Beyond the single range the weight exponent is infinite rather than undefined.
  const float am = std::isnan(amount) || std::fabs(amount) <= FLT_MAX ? static_cast<float>(amount)
                   : amount > 0                                      ? HUGE_VALF
                                                                     : -HUGE_VALF;
  const int w = bmp.Width(), h = bmp.Height();
  std::array<std::int64_t, 256> count{};
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* p = bmp.RowAddress(y);
    for (int x = 0; x < w; ++x, p += 3) {
      const std::uint8_t v = p[0] > p[1] ? (p[0] > p[2] ? p[0] : p[2]) : (p[1] > p[2] ? p[1] : p[2]);
      ++count[v];
    }
  }
  std::array<float, 256> cum;
  float total = 0;
  for (int i = 0; i < 256; ++i) {
    total += std::pow(static_cast<float>(count[static_cast<std::size_t>(i)]), am);
    cum[static_cast<std::size_t>(i)] = total;
  }
  const float scale = 255.0f / total;
  std::array<std::uint16_t, 256> newValue;
  for (int i = 0; i < 256; ++i)
    newValue[static_cast<std::size_t>(i)] =
        static_cast<std::uint16_t>(ClampInt(TruncToInt(scale * cum[static_cast<std::size_t>(i)]), 0, 255));
  WalkWhole(bmp, progress, [&](std::uint8_t* row, int width) {
    std::uint8_t* p = row;
    for (int x = 0; x < width; ++x, p += 3) {
      std::uint16_t hue, sat, val;
      RGBToHSV255(p[2], p[1], p[0], hue, sat, val);
      HSV255ToRGB(hue, sat, newValue[val], p[2], p[1], p[0]);
    }
  });
  bmp.SetFull(false);
}

void IEContrast3(TIEBitmap& bmp, int, int, int, int, int amount, int midpoint, bool red, bool green, bool blue,
                 const TIEProgressRec& progress) {
  if (bmp.PixelFormat() != ie24RGB || amount == 0) return;
  amount = ClampInt(amount, -255, 255);
  midpoint = ClampInt(midpoint, -100, 100);
  const int e = amount + 100;
  const double k = e < 100 ? 1 / (5 - e / 25.0) : (e - 100) / 50.0 + 1;
  const int pivot = midpoint + 100;
  ByteTable t;
  for (int i = 0; i < 256; ++i) t[static_cast<std::size_t>(i)] = ClampByte(TruncToInt((i - pivot) * k + pivot));
  const ByteTable id = IdentityTable();
  WalkWhole(bmp, progress, [&](std::uint8_t* row, int w) {
    MapRow24(row, 0, w, blue ? t : id, green ? t : id, red ? t : id);
  });
  bmp.SetFull(false);
}

void IEAdjustSaturation(TIEBitmap& bmp, int, int, int, int, int amount, const TIEProgressRec& progress) {
  if (bmp.PixelFormat() != ie24RGB) return;
  const double s = (amount + 100) / 100.0;
  WalkWhole(bmp, progress, [&](std::uint8_t* row, int w) {
    std::uint8_t* p = row;
    for (int x = 0; x < w; ++x, p += 3) {
      const double R = p[2], G = p[1], B = p[0];
      const double Y = 0.3 * R + 0.59 * G + 0.11 * B;
      const double dr = 0.7 * R - 0.59 * G - 0.11 * B;
      const double dg = -0.3 * R + 0.41 * G - 0.11 * B;
      const double db = -0.3 * R - 0.59 * G + 0.89 * B;
      p[2] = RoundToByte(s * dr + Y);
      p[1] = RoundToByte(s * dg + Y);
      p[0] = RoundToByte(s * db + Y);
    }
  });
  bmp.SetFull(false);
}

void IEAdjustTint(TIEBitmap& bmp, int, int, int, int, int amount, const TIEProgressRec& progress) {
  if (bmp.PixelFormat() != ie24RGB) return;
  const float theta = static_cast<float>(amount * 3.14159 / 180);
  const float c = static_cast<float>(std::cos(static_cast<double>(theta)) * 256);
  const float s = static_cast<float>(std::sin(static_cast<double>(theta)) * 256);
  WalkWhole(bmp, progress, [&](std::uint8_t* row, int w) {
    std::uint8_t* p = row;
    for (int x = 0; x < w; ++x, p += 3) {
      const int R = p[2], G = p[1], B = p[0];
      const int u = RoundSmall((70 * R - 59 * G - 11 * B) / 100.0);
      const int v = RoundSmall((-30 * R - 59 * G + 89 * B) / 100.0);
      const int Y = RoundSmall((30 * R + 59 * G + 11 * B) / 100.0);
      // |c| and |s| are at most 256, so the products stay small and exact in doubles.
      const int v2 = RoundSmall((v * static_cast<double>(c) - u * static_cast<double>(s)) / 256);
      const int u2 = RoundSmall((v * static_cast<double>(s) + u * static_cast<double>(c)) / 256);
      const int g = RoundSmall((-51 * u2 - 19 * v2) / 100.0);
      p[2] = ClampByte(Y + u2);
      p[1] = ClampByte(Y + g);
      p[0] = ClampByte(Y + v2);
    }
  });
  bmp.SetFull(false);
}
