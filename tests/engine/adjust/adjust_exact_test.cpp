// The adjustments against exact arithmetic: each formula evaluated with its decimals as
// written, over every level and, where a routine works per colour, over every colour.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "adjust/adjust.h"
#include "adjust/hslhsv.h"
#include "engine/exact.h"
#include "fixtures.h"

namespace {

const TIEProgressRec kNoProgress{};

TColorBGR ColourAt(int k, int stride) {
  const int i = static_cast<int>((static_cast<std::int64_t>(k) * stride) % (1 << 24));
  return RGB(i >> 16, (i >> 8) & 255, i & 255);
}

// Every stride-th colour, 4096 to a row, in the order red, green, blue of the index.
std::unique_ptr<TIEBitmap> EveryColour(int stride) {
  const int n = (1 << 24) / stride;
  const int rows = (n + 4095) / 4096;
  auto bmp = std::make_unique<TIEBitmap>(4096, rows, ie24RGB);
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < 4096; ++x) bmp->SetRGBPixel(x, y, ColourAt(y * 4096 + x, stride));
  return bmp;
}

// A 256 x 1 picture of the grey levels 0..255.
std::unique_ptr<TIEBitmap> GreyRamp() {
  std::vector<TColorBGR> px;
  for (int i = 0; i < 256; ++i) px.push_back(RGB(i, i, i));
  return Make24(256, 1, px);
}

// ---- red-eye removal ----

struct Triple {
  long r, g, b;
};

// The steps in exact arithmetic: rationals while the square root of the blue-green ratio is
// rational, 512-bit floats where it is not (no value is then a tie).
const Q kP7 = Dec("0.7"), kP75 = Dec("0.75"), kP25 = Dec("0.25"), k1775 = Dec("1.775");

template <class T>
Triple RedEyeSteps(long R, long G, long B, const T& s) {
  const T redness = T(R) / T(G + B == 0 ? 1 : G + B) * s;
  if (redness <= T(kP7)) return {R, G, B};
  T t = T(k1775) - (T(kP75) * redness + T(kP25));
  if (t <= 0) return {0, RoundEven(Frac(3 * G, 4)), RoundEven(Frac(B, 2))};  // t = 0: rational again
  t = t * t;
  const T fb = 1 - (1 - t) / 2, fg = 1 - (1 - t) / 4;
  return {RoundOf(T(R * t)), RoundOf(T(G * fg)), RoundOf(T(B * fb))};
}

Triple RedEyeExact(long R, long G, long B) {
  const Q ratio = G > 1 ? Frac(B, G) : Q(B);
  if (ratio < Q(1, 4)) return RedEyeSteps<Q>(R, G, B, Q(1, 2));
  if (ratio > Q(9, 4)) return RedEyeSteps<Q>(R, G, B, Q(3, 2));
  Q root;
  if (RationalSqrt(ratio, root)) return RedEyeSteps<Q>(R, G, B, root);
  return RedEyeSteps<F>(R, G, B, F(sqrt(Float(ratio)), 512));
}

// The same in long double; close is set where an edge lies within the margin.
Triple RedEyeScreen(long R, long G, long B, bool& close) {
  const long double ratio = G > 1 ? static_cast<long double>(B) / G : B;
  const long double s = std::max(0.5L, std::min(1.5L, std::sqrt(ratio)));
  const long double redness = R / static_cast<long double>(G + B == 0 ? 1 : G + B) * s;
  close = std::fabs(redness - 0.7L) < 1e-9L;
  if (redness <= 0.7L) return {R, G, B};
  long double t = 1.775L - (0.75L * redness + 0.25L);
  if (t < 0) t = 0;
  t = t * t;
  const long double vr = R * t, vg = G * (1 - (1 - t) / 4), vb = B * (1 - (1 - t) / 2);
  close = close || NearEdge(vr, 0.5L) || NearEdge(vg, 0.5L) || NearEdge(vb, 0.5L);
  return {std::lrint(vr), std::lrint(vg), std::lrint(vb)};
}

TEST(ExactRedEyes, NamedValues) {
  // (96, 0, 120): s = 1.5, redness 1.2, t = 0.625^2 = 0.390625, red 37.5 -> 38 (even), blue 83.4375.
  auto bmp = Make24(3, 1, {RGB(96, 0, 120), RGB(200, 100, 100), RGB(255, 0, 0)});
  IERemoveRedEyes(*bmp, 0, 0, 3, 1, kNoProgress);
  EXPECT_EQ(Pixels24(*bmp), (std::vector<TColorBGR>{RGB(38, 0, 83), RGB(120, 90, 80), RGB(0, 0, 0)}));
}

TEST(ExactRedEyes, EveryColour) {
  auto bmp = EveryColour(kEveryColourStride);
  IERemoveRedEyes(*bmp, 0, 0, bmp->Width(), bmp->Height(), kNoProgress);
  int decidedExactly = 0;
  for (int k = 0; k < bmp->Width() * bmp->Height(); ++k) {
    const TColorBGR in = ColourAt(k, kEveryColourStride);
    bool close = false;
    Triple want = RedEyeScreen(in.r, in.g, in.b, close);
    if (close) {
      want = RedEyeExact(in.r, in.g, in.b);
      ++decidedExactly;
    }
    const TColorBGR got = bmp->RGBPixel(k % 4096, k / 4096);
    ASSERT_EQ(got, RGB(static_cast<int>(ClampLong(want.r, 0, 255)), static_cast<int>(ClampLong(want.g, 0, 255)),
                       static_cast<int>(ClampLong(want.b, 0, 255))))
        << "from " << in;
  }
  EXPECT_GT(decidedExactly, 0);  // the ties are among the colours
}

// ---- saturation ----

TEST(ExactSaturation, NamedValues) {
  // Y = 0.59 * 44 + 0.11 * 14 = 27.5, which rounds to even 28; 124.5 to 124.
  auto bmp = Make24(2, 1, {RGB(0, 44, 14), RGB(200, 100, 50)});
  IEAdjustSaturation(*bmp, 0, 0, 2, 1, -100, kNoProgress);
  EXPECT_EQ(Pixels24(*bmp), (std::vector<TColorBGR>{RGB(28, 28, 28), RGB(124, 124, 124)}));
}

TEST(ExactSaturation, EveryColour) {
  const int stride = kEveryColourStride * 17;  // a sample of a million colours
  auto source = EveryColour(stride);
  const Q w[3] = {Dec("0.3"), Dec("0.59"), Dec("0.11")};
  const Q rows[3][3] = {{Dec("0.7"), Dec("-0.59"), Dec("-0.11")},
                        {Dec("-0.3"), Dec("0.41"), Dec("-0.11")},
                        {Dec("-0.3"), Dec("-0.59"), Dec("0.89")}};
  for (int amount : {-100, -37, 1, 100, 2147483647}) {
    TIEBitmap bmp(*source);
    IEAdjustSaturation(bmp, 0, 0, bmp.Width(), bmp.Height(), amount, kNoProgress);
    const long double s = (static_cast<long double>(amount) + 100) / 100;
    for (int k = 0; k < bmp.Width() * bmp.Height(); ++k) {
      const TColorBGR in = ColourAt(k, stride);
      const long c[3] = {in.r, in.g, in.b};
      const long double Y = 0.3L * c[0] + 0.59L * c[1] + 0.11L * c[2];
      const TColorBGR got = bmp.RGBPixel(k % 4096, k / 4096);
      const long gotc[3] = {got.r, got.g, got.b};
      for (int ch = 0; ch < 3; ++ch) {
        const long double d = (ch == 0 ? 0.7L * c[0] - 0.59L * c[1] - 0.11L * c[2]
                                          : ch == 1 ? -0.3L * c[0] + 0.41L * c[1] - 0.11L * c[2]
                                                    : -0.3L * c[0] - 0.59L * c[1] + 0.89L * c[2]);
        const long double v = s * d + Y;
        long want;
        if (std::fabs(v) > 1000 || !NearEdge(v, 0.5L)) {
          want = std::fabs(v) > 1000 ? (v > 0 ? 1000 : -1000) : std::lrint(v);
        } else {
          const Q yq = w[0] * c[0] + w[1] * c[1] + w[2] * c[2];
          const Q dq = rows[ch][0] * c[0] + rows[ch][1] * c[1] + rows[ch][2] * c[2];
          const Q vq = Frac(static_cast<long>(amount) + 100, 100) * dq + yq;
          want = vq > 1000 ? 1000 : vq < -1000 ? -1000 : RoundEven(vq);
        }
        ASSERT_EQ(gotc[ch], ClampLong(want, 0, 255)) << amount << " " << in << " channel " << ch;
      }
    }
  }
}

// ---- Contrast3 ----

TEST(ExactContrast3, EveryLevelForEveryAmount) {
  // The named one: amount 5, midpoint 30: slope 1.1 about 130, 20 -> -121 + 130 = 9.
  auto named = Make24(1, 1, {RGB(20, 20, 20)});
  IEContrast3(*named, 0, 0, 1, 1, 5, 30, true, true, true, kNoProgress);
  EXPECT_EQ(named->RGBPixel(0, 0), RGB(9, 9, 9));

  const auto ramp = GreyRamp();
  for (int midpoint : {-100, 0, 30, 100, 250}) {
    for (int amount = -300; amount <= 300; ++amount) {
      if (amount == 0) continue;
      TIEBitmap bmp(*ramp);
      IEContrast3(bmp, 0, 0, 256, 1, amount, midpoint, true, true, true, kNoProgress);
      const long a = std::clamp(amount, -255, 255), mid = std::clamp(midpoint, -100, 100);
      const long e = a + 100, pivot = mid + 100;
      const Q k = e < 100 ? Q(1 / (5 - Q(e) / 25)) : Q(Q(e - 100) / 50 + 1);
      for (long i = 0; i < 256; ++i)
        ASSERT_EQ(bmp.RGBPixel(static_cast<int>(i), 0).r, ClampLong(Trunc(Q(Q(i - pivot) * k + pivot)), 0, 255))
            << amount << " " << midpoint << " level " << i;
    }
  }
}

// ---- white balance ----

// The selection in exact HSL: luminosity above 0.7, saturation below 0.3 and a hue outside
// 0.01..0.04, 0.35..0.5 and 0.57..0.59.
bool ServesAsWhiteExact(long r, long g, long b) {
  const Q R = Frac(r, 255), G = Frac(g, 255), B = Frac(b, 255);
  const Q mx = std::max({R, G, B}), mn = std::min({R, G, B});
  const Q l = (mx + mn) / 2;
  Q h = 0, s = 0;
  if (mx != mn) {
    const Q d = mx - mn;
    s = l < Q(1, 2) ? Q(d / (mx + mn)) : Q(d / (2 - mx - mn));
    if (R == mx) h = (G - B) / d;
    else if (G == mx) h = 2 + (B - R) / d;
    else h = 4 + (R - G) / d;
    h /= 6;
    if (h < 0) h += 1;
  }
  auto in = [&](const char* lo, const char* hi) { return h >= Dec(lo) && h <= Dec(hi); };
  const bool excluded = in("0.01", "0.04") || in("0.35", "0.5") || in("0.57", "0.59");
  return !excluded && s < Dec("0.3") && l > Dec("0.7");
}

TEST(ExactWhiteBalance, SelectionOfEveryColour) {
  int decidedExactly = 0;
  for (int i = 0; i < (1 << 24); i += kEveryColourStride) {
    const TColorBGR c = RGB(i >> 16, (i >> 8) & 255, i & 255);
    double h, s, l;
    RGBToHSL(c, h, s, l);
    auto near = [](double v, double edge) { return std::fabs(v - edge) < 1e-9; };
    bool want;
    if (near(l, 0.7) || near(s, 0.3) || near(h, 0.01) || near(h, 0.04) || near(h, 0.35) || near(h, 0.5) ||
        near(h, 0.57) || near(h, 0.59)) {
      want = ServesAsWhiteExact(c.r, c.g, c.b);
      ++decidedExactly;
    } else {
      const bool excluded = (h >= 0.01 && h <= 0.04) || (h >= 0.35 && h <= 0.5) || (h >= 0.57 && h <= 0.59);
      want = !excluded && s < 0.3 && l > 0.7;
    }
    ASSERT_EQ(IEWhiteReferencePixel(c), want) << c;
  }
  EXPECT_GT(decidedExactly, 0);
  // A hue of exactly 0.35 lies in its band: (159, 199, 163) has hue 84 / 240.
  EXPECT_FALSE(IEWhiteReferencePixel(RGB(159, 199, 163)));
}

// Reference pixels plus saturated ramps that never count: the ramps show each channel's table
// at every level.
TEST(ExactWhiteBalance, EveryLevelThroughTheTables) {
  const std::vector<std::vector<TColorBGR>> references = {
      {RGB(200, 200, 200)},
      {RGB(200, 210, 190), RGB(200, 200, 200), RGB(205, 199, 201)},
      {RGB(255, 255, 255), RGB(182, 181, 180), RGB(181, 183, 180), RGB(230, 231, 229), RGB(211, 211, 212),
       RGB(222, 220, 219), RGB(250, 249, 251)},
      {RGB(254, 254, 254)},
  };
  for (const auto& ref : references) {
    std::vector<TColorBGR> px = ref;
    for (int i = 0; i < 256; ++i) {
      px.push_back(RGB(i, 0, 0));
      px.push_back(RGB(0, i, 0));
      px.push_back(RGB(0, 0, i));
    }
    for (const TColorBGR& c : ref) ASSERT_TRUE(ServesAsWhiteExact(c.r, c.g, c.b)) << c;  // the fixture itself
    auto bmp = Make24(static_cast<int>(px.size()), 1, px);
    IEWhiteBalanceAutoWhite(*bmp, 0, 0, bmp->Width(), 1, kNoProgress);
    long sum[3] = {0, 0, 0};
    for (const TColorBGR& c : ref) sum[0] += c.r, sum[1] += c.g, sum[2] += c.b;
    const long n = static_cast<long>(ref.size());
    for (int i = 0; i < 256; ++i) {
      const int x = static_cast<int>(ref.size()) + 3 * i;
      const long got[3] = {bmp->RGBPixel(x, 0).r, bmp->RGBPixel(x + 1, 0).g, bmp->RGBPixel(x + 2, 0).b};
      for (int ch = 0; ch < 3; ++ch) {
        const Q factor = 255 / (Q(sum[ch]) / n);
        ASSERT_EQ(got[ch], ClampLong(Trunc(Q(i * factor)), 0, 255)) << "level " << i << " channel " << ch;
      }
    }
  }
  // The named one: a reference of 200 maps 200 to 255.
  auto bmp = Make24(2, 1, {RGB(200, 200, 200), RGB(100, 0, 0)});
  IEWhiteBalanceAutoWhite(*bmp, 0, 0, 2, 1, kNoProgress);
  EXPECT_EQ(Pixels24(*bmp), (std::vector<TColorBGR>{RGB(255, 255, 255), RGB(127, 0, 0)}));
}

// ---- Contrast2 ----

// Grey pictures with given counts per level; the weights are single precision, the sums and
// the scale exact.
TEST(ExactContrast2, EveryLevelAgainstExactSums) {
  std::vector<std::array<int, 256>> patterns;
  std::array<int, 256> c{};
  for (int v = 0; v < 256; ++v) c[v] = 1 + (v * 37) % 11;
  patterns.push_back(c);
  for (int v = 0; v < 256; ++v) c[v] = v % 3 == 0 ? 0 : v + 1;
  patterns.push_back(c);
  c.fill(0);
  c[3] = 7, c[90] = 13, c[91] = 1, c[200] = 1000, c[255] = 3;
  patterns.push_back(c);
  for (int n = 1; n <= 40; ++n) {
    c.fill(0);
    for (int k = 0; k < n; ++k) c[(k * 97) % 256] += 1 + k % 3;
    patterns.push_back(c);
  }
  for (double amount : {1.0, 0.5, 2.0, 3.0, 0.3, -1.0, 0.0}) {
    for (const auto& counts : patterns) {
      std::vector<TColorBGR> px;
      for (int v = 0; v < 256; ++v)
        for (int k = 0; k < counts[v]; ++k) px.push_back(RGB(v, v, v));
      auto bmp = Make24(static_cast<int>(px.size()), 1, px);
      IEContrast2(*bmp, 0, 0, bmp->Width(), 1, amount, kNoProgress);
      std::array<Q, 256> cum;
      Q total = 0;
      bool infinite = false;  // 0 to a negative power: 255 / total is 0
      for (int v = 0; v < 256; ++v) {
        const float w = std::pow(static_cast<float>(counts[v]), static_cast<float>(amount));
        infinite = infinite || std::isinf(w);
        if (!infinite) total += Exactly(w);
        cum[v] = total;
      }
      int x = 0;
      for (int v = 0; v < 256; ++v)
        for (int k = 0; k < counts[v]; ++k, ++x)
          ASSERT_EQ(bmp->RGBPixel(x, 0).r, infinite ? 0 : ClampLong(Trunc(Q(Q(255) / total * cum[v])), 0, 255))
              << "amount " << amount << " level " << v;
    }
  }
}

// ---- colorize ----

// The factor is the decimal the caller wrote: 90 * 0.7 is 63.
TEST(ExactColorize, EveryValueForDecimalFactors) {
  struct Factor { double k; const char* text; };
  const Factor factors[] = {{1.2, "1.2"}, {0.7, "0.7"}, {1.4, "1.4"}, {2.3, "2.3"}, {1.15, "1.15"},
                            {0.35, "0.35"}, {0.01, "0.01"}, {1.0, "1"}, {3.0, "3"}};
  const auto ramp = GreyRamp();
  for (const Factor& f : factors) {
    TIEBitmap bmp(*ramp);
    IEColorize(bmp, 0, 0, 256, 1, 200, 0, f.k, kNoProgress);  // saturation 0: grey at the value
    for (int g = 0; g < 256; ++g) {
      const long v = (g * 100) >> 8;
      const long value = ClampLong(Trunc(Q(v * Dec(f.text))), 0, 99);
      const long want = RoundEven(Q(Q(value) / 99 * 255));
      ASSERT_EQ(bmp.RGBPixel(g, 0).r, want) << f.text << " grey " << g;
    }
  }
}

// The last step of HSVToRGB, Round(c / 99 * 255), for every value of the 0..99 scale.
TEST(ExactColorize, ValueScaleForEveryLevel) {
  for (int c = 0; c < 100; ++c) EXPECT_EQ(HSVToRGB(0, 0, c).r, RoundEven(Q(Q(c) / 99 * 255))) << c;
}

// ---- brightness, contrast and saturation ----

TEST(ExactBrightnessContrastSaturation, GainsForEveryLevel) {
  const auto ramp = GreyRamp();
  for (int brightness = -200; brightness <= 200; ++brightness) {
    TIEBitmap bmp(*ramp);
    IEAdjustBrightnessContrastSaturation(bmp, 0, 0, 256, 1, brightness, 0, 0, kNoProgress);
    const long a = Trunc(Q((Q(brightness) / 100 + 1) * 256));
    for (long i = 0; i < 256; ++i) {
      const long j = ClampLong((256 - a + a * i) / 256, 0, 255);  // C is the identity at contrast 0
      ASSERT_EQ(bmp.RGBPixel(static_cast<int>(i), 0).r, j) << brightness << " level " << i;
    }
  }
}

// The contrast slope is a cosine, never rational away from 0; long double with a margin
// decides every level.
TEST(ExactBrightnessContrastSaturation, ContrastForEveryLevel) {
  const auto ramp = GreyRamp();
  for (int contrast = -150; contrast <= 150; ++contrast) {
    TIEBitmap bmp(*ramp);
    IEAdjustBrightnessContrastSaturation(bmp, 0, 0, 256, 1, 0, contrast, 0, kNoProgress);
    const int c = contrast == 100 ? 99 : contrast;
    const long double k = c > 0 ? 1 / std::cos(c * 0.015707963267948967L) : std::cos(c * 0.015708L);
    for (int i = 0; i < 256; ++i) {
      const long double v = (i - 170) * k + 170;
      ASSERT_TRUE(c == 0 || !NearEdge(v, 0.5L, 1e-12L)) << contrast << " " << i;
      ASSERT_EQ(bmp.RGBPixel(i, 0).r, ClampLong(std::lrint(v), 0, 255)) << contrast << " level " << i;
    }
  }
}

// ---- gamma ----

// (i / 255)^(1 / gamma) * 255 is never a half (255 has no square factor), so long double with a
// margin is exact; the ramp covers every 8-bit level and every 16-bit level.
TEST(ExactGamma, EveryLevel) {
  const auto ramp = GreyRamp();
  for (double gamma : {0.1, 0.45, 0.5, 1 / 2.2, 0.8, 1.0, 1.8, 2.2, 2.5, 3.0, 10.0}) {
    TIEBitmap bmp(*ramp);
    IEGammaCorrect(bmp, 0, 0, 256, 1, gamma, iecAllChannels, kNoProgress);
    for (int i = 0; i < 256; ++i) {
      const long double v = std::pow(i / 255.0L, 1 / static_cast<long double>(gamma)) * 255;
      ASSERT_FALSE(NearEdge(v, 0.5L, 1e-11L)) << gamma << " " << i;
      ASSERT_EQ(bmp.RGBPixel(i, 0).r, ClampLong(std::lrint(v), 0, 255)) << gamma << " level " << i;
    }
  }
  for (double gamma : {0.45, 2.2}) {
    TIEBitmap bmp(65536, 1, ieRGB48);
    for (int i = 0; i < 65536; ++i) bmp.SetRGB48Pixel(i, 0, TRGB48{std::uint16_t(i), 0, 0});
    IEGammaCorrect(bmp, 0, 0, 65536, 1, gamma, iecAllChannels, kNoProgress);
    for (int i = 0; i < 65536; ++i) {
      const long double v = std::pow(i / 65535.0L, 1 / static_cast<long double>(gamma)) * 65535;
      ASSERT_FALSE(NearEdge(v, 0.5L, 1e-9L)) << gamma << " " << i;
      ASSERT_EQ(bmp.RGB48Pixel(i, 0).r, ClampLong(std::lrint(v), 0, 65535)) << gamma << " level " << i;
    }
  }
}

// ---- tint ----

// The single-precision rotation is exact binary; every other step is a rational with a
// small denominator, decided exactly where long double puts it near a half.
TEST(ExactTint, EveryColour) {
  const int stride = kEveryColourStride * 17;  // a sample of a million colours
  auto source = EveryColour(stride);
  for (int amount : {0, 90, -45, 180, 33}) {
    TIEBitmap bmp(*source);
    IEAdjustTint(bmp, 0, 0, bmp.Width(), bmp.Height(), amount, kNoProgress);
    const float theta = static_cast<float>(amount * 3.14159 / 180);
    const float cf = static_cast<float>(std::cos(static_cast<double>(theta)) * 256);
    const float sf = static_cast<float>(std::sin(static_cast<double>(theta)) * 256);
    const Q c = Exactly(cf), s = Exactly(sf);
    for (int k = 0; k < bmp.Width() * bmp.Height(); ++k) {
      const TColorBGR in = ColourAt(k, stride);
      const long R = in.r, G = in.g, B = in.b;
      // Round of a value given in long double and as an exact rational.
      auto round = [](long double approx, auto exact) { return NearEdge(approx, 0.5L) ? RoundEven(exact()) : std::lrint(approx); };
      const long u = round((70 * R - 59 * G - 11 * B) / 100.0L, [&] { return Frac(70 * R - 59 * G - 11 * B, 100); });
      const long v = round((-30 * R - 59 * G + 89 * B) / 100.0L, [&] { return Frac(-30 * R - 59 * G + 89 * B, 100); });
      const long Y = round((30 * R + 59 * G + 11 * B) / 100.0L, [&] { return Frac(30 * R + 59 * G + 11 * B, 100); });
      const long v2 = round((v * static_cast<long double>(cf) - u * static_cast<long double>(sf)) / 256,
                            [&] { return Q((v * c - u * s) / 256); });
      const long u2 = round((v * static_cast<long double>(sf) + u * static_cast<long double>(cf)) / 256,
                            [&] { return Q((v * s + u * c) / 256); });
      const long g = round((-51 * u2 - 19 * v2) / 100.0L, [&] { return Frac(-51 * u2 - 19 * v2, 100); });
      ASSERT_EQ(bmp.RGBPixel(k % 4096, k / 4096),
                RGB(static_cast<int>(ClampLong(Y + u2, 0, 255)), static_cast<int>(ClampLong(Y + g, 0, 255)),
                    static_cast<int>(ClampLong(Y + v2, 0, 255))))
          << amount << " " << in;
    }
  }
}

}  // namespace
