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
#include "core/exactmath.h"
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
  return IntMin(k / 100 - 10, kBlackBodyRows - 1);
}

namespace {

using ByteTable = std::array<std::uint8_t, 256>;

ByteTable IdentityTable() {
  ByteTable t;
  for (int i = 0; i < 256; ++i) t[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
  return t;
}

// Every walked routine writes only its own row from that row's pixels and tables made
// beforehand, so the rows run in bands on the pool; any band count gives the same bytes.
constexpr int kRowsPerBand = 16;

// The rectangle of a routine (x2 and y2 exclusive), clipped to the bitmap.
TIERect Clip(const TIEBitmap& bmp, int x1, int y1, int x2, int y2) { return TIERect{x1, y1, x2, y2}.ClippedTo(bmp); }

// Runs rowFn(row address, first column, end column) over every row of the rectangle, with
// the progress of the routines that walk a rectangle: rows done against the rows of the
// area less a half, so the last row of a tall area reports a little over 100.
template <class RowFn>
void WalkRect(TIEBitmap& bmp, const TIERect& r, const TIEProgressRec& progress, RowFn&& rowFn) {
  TIERowProgress report(progress, TIEProgressScale::PastLastRow(r.Height()));
  WalkRowsInBands(r, report, kRowsPerBand, [&](int y) { rowFn(bmp.RowAddress(y), r.x1, r.x2); });
}

// Runs rowFn(row address, width) over every row of the bitmap; the first row reports 0.
template <class RowFn>
void WalkWhole(TIEBitmap& bmp, const TIEProgressRec& progress, RowFn&& rowFn) {
  const int w = bmp.Width();
  TIERowProgress report(progress, TIEProgressScale::RowIndexOverRows(bmp.Height()));
  WalkRowsInBands(TIERect::Sized(w, bmp.Height()), report, kRowsPerBand, [&](int y) { rowFn(bmp.RowAddress(y), w); });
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

namespace {

using Int128 = __int128;


// Round((x - y * sqrt(m)) / z), halves to even, exactly: z > 0, y >= 0, m >= 0. When sqrt(m)
// is irrational the value never lies on a half, and the floor of value + 1/2 is settled by
// comparing squares of integers.
std::int64_t RoundSurd(Int128 x, Int128 y, std::int64_t m, Int128 z) {
  const auto root = static_cast<std::int64_t>(std::sqrt(static_cast<double>(m)));
  for (std::int64_t k = root > 0 ? root - 1 : 0; k <= root + 1; ++k)
    if (k * k == m) return static_cast<std::int64_t>(pictavo::RoundDivEven128(x - y * k, z));
  if (y == 0) return static_cast<std::int64_t>(pictavo::RoundDivEven128(x, z));
  // below(n): value + 1/2 < n, that is 2x + z - 2nz < 2y sqrt(m).
  auto below = [&](std::int64_t n) {
    const Int128 l = 2 * x + z - 2 * static_cast<Int128>(n) * z;
    const Int128 r = 2 * y;
    return l < 0 || l * l < r * r * m;
  };
  const long double guess = (static_cast<long double>(x) - static_cast<long double>(y) * std::sqrt(static_cast<long double>(m))) /
                            static_cast<long double>(z);
  auto n = static_cast<std::int64_t>(std::floor(guess + 0.5L));
  while (below(n)) --n;
  while (!below(n + 1)) ++n;
  return n;
}

// One pixel of the red-eye removal in exact arithmetic. With s = sqrt(M) / m (the square root
// of the blue-green ratio held to 0.5..1.5), redness = R s / gb and
// t0 = 1.775 - (0.75 redness + 0.25) = (A - C sqrt(M)) / D; every decimal step stays exact,
// so 37.5 rounds to even as it should.
void RedEyePixel(std::uint8_t* p) {
  const std::int64_t B = p[0], G = p[1], R = p[2];
  const std::int64_t gb = G + B == 0 ? 1 : G + B;
  const std::int64_t qn = B, qd = G > 1 ? G : 1;  // the ratio B / G, or B
  std::int64_t M, m;
  if (4 * qn < qd) {
    M = 1, m = 2;
  } else if (4 * qn > 9 * qd) {
    M = 9, m = 2;
  } else {
    M = qn * qd, m = qd;
  }
  // redness > 0.7: 10 R sqrt(M) > 7 m gb
  if (!(100 * R * R * M > 49 * m * m * gb * gb)) return;
  const std::int64_t A = 61 * m * gb, C = 30 * R, D = 40 * m * gb;
  // t = t0 squared = (U - V sqrt(M)) / W, or 0 where t0 is not above 0.
  Int128 U = 0, V = 0, W = 1;
  if (C * C * M < A * A) {
    U = static_cast<Int128>(A) * A + static_cast<Int128>(C) * C * M;
    V = 2 * static_cast<Int128>(A) * C;
    W = static_cast<Int128>(D) * D;
  }
  // R t, G (1 - (1 - t) / 4) = G (3 + t) / 4 and B (1 - (1 - t) / 2) = B (1 + t) / 2
  p[2] = ClampByte(static_cast<int>(RoundSurd(R * U, R * V, M, W)));
  p[1] = ClampByte(static_cast<int>(RoundSurd(G * (3 * W + U), G * V, M, 4 * W)));
  p[0] = ClampByte(static_cast<int>(RoundSurd(B * (W + U), B * V, M, 2 * W)));
}

}  // namespace

void IERemoveRedEyes(TIEBitmap& bmp, int x1, int y1, int x2, int y2, const TIEProgressRec& progress) {
  if (bmp.PixelFormat() != ie24RGB) return;
  const TIERect r = Clip(bmp, x1, y1, x2, y2);
  if (r.IsEmpty()) return;
  WalkRect(bmp, r, progress, [&](std::uint8_t* row, int xa, int xe) {
    std::uint8_t* p = row + static_cast<std::ptrdiff_t>(xa) * 3;
    for (int x = xa; x < xe; ++x, p += 3) RedEyePixel(p);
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
  WalkRowsInBands(r, report, kRowsPerBand, [&](int y) { MapRow24(bmp.RowAddress(y), r.x1, r.x2, tb, tg, tr); });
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

// Whether a pixel serves as the white reference: luminosity above 0.7, saturation below 0.3
// and a hue outside the bands that skin, foliage and sky tend to have (0.01..0.04, 0.35..0.5,
// 0.57..0.59, bounds included). The HSL values are ratios of small integers, so the tests
// are made on those: a hue of exactly 0.35 is in its band.
bool IEWhiteReferencePixel(TColorBGR c) {
  const int r = c.r, g = c.g, b = c.b;
  const int mx = IntMax(r, IntMax(g, b)), mn = IntMin(r, IntMin(g, b));
  if (!(mx + mn > 357)) return false;  // luminosity (mx + mn) / 510
  if (mx == mn) return true;           // hue and saturation 0
  const int d = mx - mn;
  const int satDen = mx + mn < 255 ? mx + mn : 510 - mx - mn;
  if (!(10 * d < 3 * satDen)) return false;
  int h;  // hue = h / (6 d)
  if (r == mx) h = g - b;
  else if (g == mx) h = 2 * d + b - r;
  else h = 4 * d + r - g;
  if (h < 0) h += 6 * d;
  const int sixD = 6 * d;
  auto inBand = [&](int lo, int hi) { return 100 * h >= lo * sixD && 100 * h <= hi * sixD; };  // hundredths
  return !(inBand(1, 4) || inBand(35, 50) || inBand(57, 59));
}

void IEWhiteBalanceAutoWhite(TIEBitmap& bmp, int, int, int, int, const TIEProgressRec& progress) {
  if (bmp.PixelFormat() != ie24RGB || bmp.IsEmpty()) return;
  const int w = bmp.Width(), h = bmp.Height();
  std::int64_t sum[3] = {0, 0, 0};
  std::int64_t count = 0;
  for (int y = 0; y < h; ++y) {
    const TColorBGR* p = bmp.Row<TColorBGR>(y);
    for (int x = 0; x < w; ++x) {
      if (!IEWhiteReferencePixel(p[x])) continue;
      sum[0] += p[x].b;
      sum[1] += p[x].g;
      sum[2] += p[x].r;
      ++count;
    }
  }
  // factor = 255 / reference with reference = sum / count: t[i] = Trunc(i * 255 * count / sum),
  // so a reference of 200 maps 200 to 255 exactly. No reference: reference 255, the identity.
  ByteTable t[3];
  for (int c = 0; c < 3; ++c) {
    for (int i = 0; i < 256; ++i) {
      std::int64_t v = i;
      if (count > 0) v = sum[c] > 0 ? static_cast<std::int64_t>(static_cast<__int128>(i) * 255 * count / sum[c]) : (i > 0 ? 255 : 0);
      t[c][static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v > 255 ? 255 : v);
    }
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
  // The factor as the decimal it was written as: 50 x 1.2 is 60, not 59.
  auto colourOf = [&](int v) { return HSVToRGB(hue, saturation, pictavo::TruncScaled(v, luminosity)); };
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
  // Trunc((x / 100 + 1) * 256) = Trunc((x + 100) * 64 / 25), held to the int range.
  auto gain = [](int x) {
    const std::int64_t g = (static_cast<std::int64_t>(x) + 100) * 64 / 25;
    return static_cast<int>(g > INT32_MAX ? INT32_MAX : g < INT32_MIN ? INT32_MIN : g);
  };
  const int a = gain(brightness);
  const int S = gain(saturation);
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

namespace {

// Trunc(255 / total * c[i]) for the single-precision weights w, total = the sum of all
// weights and c[i] = w[0] + ... + w[i], the sums taken exactly: every finite weight is an
// integer times a power of two, so the sums are integers at the smallest weight's scale.
// Weights that span more than that scale holds, or are not finite, are summed in long double.
std::array<std::uint16_t, 256> EqualisedValues(const std::array<float, 256>& w) {
  std::array<std::uint16_t, 256> out{};
  bool finite = true;
  int emin = INT32_MAX, emax = INT32_MIN;
  std::array<std::int64_t, 256> mant{};
  std::array<int, 256> expo{};
  for (std::size_t i = 0; i < 256; ++i) {
    if (!std::isfinite(w[i]) || w[i] < 0) {
      finite = false;
      break;
    }
    if (w[i] == 0) continue;
    int e;
    const float f = std::frexp(w[i], &e);  // w = f 2^e, 0.5 <= f < 1
    mant[i] = static_cast<std::int64_t>(std::ldexp(f, 24));
    expo[i] = e - 24;
    emin = IntMin(emin, expo[i]);
    emax = IntMax(emax, expo[i]);
  }
  // 24 bits of weight, 8 of the sum and 8 of the factor 255 leave 86 bits of span.
  if (finite && emin <= emax && emax - emin <= 86) {
    std::array<__int128, 256> cum;
    __int128 total = 0;
    for (std::size_t i = 0; i < 256; ++i) {
      if (mant[i] != 0) total += static_cast<__int128>(mant[i]) << (expo[i] - emin);
      cum[i] = total;
    }
    for (std::size_t i = 0; i < 256; ++i) out[i] = static_cast<std::uint16_t>(255 * cum[i] / total);
    return out;
  }
  long double total = 0;
  std::array<long double, 256> cum;
  for (std::size_t i = 0; i < 256; ++i) cum[i] = total += w[i];
  for (std::size_t i = 0; i < 256; ++i)
    out[i] = static_cast<std::uint16_t>(ClampInt(TruncToInt(255 * cum[i] / total), 0, 255));
  return out;
}

}  // namespace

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
  std::array<float, 256> weight;
  for (int i = 0; i < 256; ++i)
    weight[static_cast<std::size_t>(i)] = std::pow(static_cast<float>(count[static_cast<std::size_t>(i)]), am);
  const std::array<std::uint16_t, 256> newValue = EqualisedValues(weight);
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
  // The slope as a ratio: 1 / (5 - e / 25) = 25 / (125 - e), (e - 100) / 50 + 1 = (e - 50) / 50,
  // so that Trunc((i - pivot) k + pivot) is exact (20 with slope 1.1 about 130 gives 9).
  const int num = e < 100 ? 25 : e - 50;
  const int den = e < 100 ? 125 - e : 50;
  const int pivot = midpoint + 100;
  ByteTable t;
  for (int i = 0; i < 256; ++i) t[static_cast<std::size_t>(i)] = ClampByte(((i - pivot) * num + pivot * den) / den);
  const ByteTable id = IdentityTable();
  WalkWhole(bmp, progress, [&](std::uint8_t* row, int w) {
    MapRow24(row, 0, w, blue ? t : id, green ? t : id, red ? t : id);
  });
  bmp.SetFull(false);
}

void IEAdjustSaturation(TIEBitmap& bmp, int, int, int, int, int amount, const TIEProgressRec& progress) {
  if (bmp.PixelFormat() != ie24RGB) return;
  // In hundredths: s = (amount + 100) / 100 and the weights 30, 59, 11, so
  // s (ch - Y) + Y = ((amount + 100) (100 ch - 100 Y) + 100 (100 Y)) / 10000, rounded exactly.
  const std::int64_t s100 = static_cast<std::int64_t>(amount) + 100;
  auto channel = [&](std::int64_t d100, std::int64_t y100) {
    const std::int64_t v = pictavo::RoundDivEven(s100 * d100 + 100 * y100, 10000);
    return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
  };
  WalkWhole(bmp, progress, [&](std::uint8_t* row, int w) {
    std::uint8_t* p = row;
    for (int x = 0; x < w; ++x, p += 3) {
      const int R = p[2], G = p[1], B = p[0];
      const int y100 = 30 * R + 59 * G + 11 * B;
      p[2] = channel(100 * R - y100, y100);
      p[1] = channel(100 * G - y100, y100);
      p[0] = channel(100 * B - y100, y100);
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
