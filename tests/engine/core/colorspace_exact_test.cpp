// The CIELab conversions against exact arithmetic with their decimals as written, over every
// colour and every L, a, b triple, and pinned at values worked out independently.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "core/colorspace.h"
#include "core/iebitmap.h"
#include "engine/exact.h"

static std::ostream& operator<<(std::ostream& os, const TCIELab& c) {
  return os << "lab(" << int(c.l) << ", " << int(c.a) << ", " << int(c.b) << ")";
}
static std::ostream& operator<<(std::ostream& os, const TColorBGR& c) {
  return os << "rgb(" << int(c.r) << ", " << int(c.g) << ", " << int(c.b) << ")";
}

namespace {

// Every stride-th of the 2^24 three-byte values, 4096 to a row, made into pixels of kind
// `from` by make(i), converted to kind `to`; check(in, out) sees each pair.
template <class In, class Out, class Make, class Check>
void ConvertEveryValue(TIEPixelKind from, TIEPixelKind to, Make make, Check check) {
  const int stride = kEveryColourStride, rows = ((1 << 24) / stride + 4095) / 4096;
  TIEBitmap src(4096, rows, from);
  for (int k = 0; k < 4096 * rows; ++k)
    src.Row<In>(k / 4096)[k % 4096] = make(static_cast<int>((static_cast<std::int64_t>(k) * stride) % (1 << 24)));
  TIEBitmap dst(src);
  dst.SetPixelFormat(to);
  for (int k = 0; k < 4096 * rows && !::testing::Test::HasFatalFailure(); ++k)
    check(src.Row<In>(k / 4096)[k % 4096], dst.Row<Out>(k / 4096)[k % 4096]);
}

// ---- forward ----

struct Forward {
  Num w[9], xn, zn, lineSlope, lineOffset, lSlope, switchAt, lByte;
  Forward() {
    const char* ws[9] = {"0.412453", "0.357580", "0.180423", "0.212671", "0.715160",
                         "0.072169", "0.019334", "0.119193", "0.950227"};
    for (int i = 0; i < 9; ++i) w[i] = Num(Dec(ws[i]));
    xn = Num(Dec("0.950470")), zn = Num(Dec("1.088883"));
    lineSlope = Num(Dec("7.787")), lineOffset = Num(Frac(16, 116)), lSlope = Num(Dec("903.3"));
    switchAt = Num(Dec("0.008856")), lByte = Num(Dec("2.55"));
  }
  Num Linear(int c) const {
    const Q v = Frac(c, 255);
    if (v <= Dec("0.04045")) return Num(Q(v / Dec("12.92")));
    const Q base = (v + Dec("0.055")) / Dec("1.055");
    if (base == 1) return Num(Q(1));
    return Num::Inexact(Power(F(base, 512), 12, 5));  // ^2.4
  }
  Num Curve(const Num& t) const { return t > switchAt ? CbrtOf(t) : lineSlope * t + lineOffset; }
  TCIELab Lab(int r, int g, int b) const {
    const Num R = Linear(r), G = Linear(g), B = Linear(b);
    const Num X = (w[0] * R + w[1] * G + w[2] * B) / xn;
    const Num Y = w[3] * R + w[4] * G + w[5] * B;
    const Num Z = (w[6] * R + w[7] * G + w[8] * B) / zn;
    const Num L = Y > switchAt ? Num(Q(116)) * CbrtOf(Y) - Num(Q(16)) : lSlope * Y;
    const Num fx = Curve(X), fy = Curve(Y), fz = Curve(Z);
    return TCIELab{static_cast<std::uint8_t>(ClampLong(TruncOf(lByte * L), 0, 255)),
                   static_cast<std::int8_t>(ClampLong(TruncOf(Num(Q(500)) * (fx - fy)), -128, 127)),
                   static_cast<std::int8_t>(ClampLong(TruncOf(Num(Q(200)) * (fy - fz)), -128, 127))};
  }
};

// The same in long double; close where an edge lies within the margin.
TCIELab ForwardScreen(const long double* lin, int r, int g, int b, bool& close) {
  const long double R = lin[r], G = lin[g], B = lin[b];
  const long double X = (0.412453L * R + 0.357580L * G + 0.180423L * B) / 0.950470L;
  const long double Y = 0.212671L * R + 0.715160L * G + 0.072169L * B;
  const long double Z = (0.019334L * R + 0.119193L * G + 0.950227L * B) / 1.088883L;
  auto nearSwitch = [](long double t) { return std::fabs(t - 0.008856L) < 1e-12L; };
  auto f = [](long double t) { return t > 0.008856L ? std::cbrt(t) : 7.787L * t + 16.0L / 116; };
  const long double L = Y > 0.008856L ? 116 * std::cbrt(Y) - 16 : 903.3L * Y;
  const long double vl = 2.55L * L, va = 500 * (f(X) - f(Y)), vb = 200 * (f(Y) - f(Z));
  close = nearSwitch(X) || nearSwitch(Y) || nearSwitch(Z) || NearEdge(vl) || NearEdge(va) || NearEdge(vb);
  auto trunc = [](long double v, long lo, long hi) { return ClampLong(static_cast<long>(v), lo, hi); };
  return TCIELab{static_cast<std::uint8_t>(trunc(vl, 0, 255)), static_cast<std::int8_t>(trunc(va, -128, 127)),
                 static_cast<std::int8_t>(trunc(vb, -128, 127))};
}

TEST(ExactCIELab, WhiteIsWhiteBothWays) {
  EXPECT_EQ(RGBToCIELab(MakeRGB(255, 255, 255)), (TCIELab{255, 0, 0}));
  EXPECT_EQ(CIELabToRGB(RGBToCIELab(MakeRGB(255, 255, 255))), MakeRGB(255, 255, 255));
  TIEBitmap bmp(1, 1, ie24RGB);
  bmp.SetRGBPixel(0, 0, MakeRGB(255, 255, 255));
  bmp.SetPixelFormat(ieCIELab);
  EXPECT_EQ(bmp.LabPixel(0, 0), (TCIELab{255, 0, 0}));
  bmp.SetPixelFormat(ie24RGB);
  EXPECT_EQ(bmp.RGBPixel(0, 0), MakeRGB(255, 255, 255));
}

TEST(ExactCIELab, ForwardForEveryColour) {
  const Forward exact;
  long double lin[256];
  for (int c = 0; c < 256; ++c)
    lin[c] = c / 255.0L <= 0.04045L ? c / 255.0L / 12.92L : std::pow((c / 255.0L + 0.055L) / 1.055L, 2.4L);
  int decidedExactly = 0;
  ConvertEveryValue<TColorBGR, TCIELab>(
      ie24RGB, ieCIELab,
      [](int i) { return MakeRGB(std::uint8_t(i >> 16), std::uint8_t(i >> 8), std::uint8_t(i)); },
      [&](TColorBGR c, TCIELab got) {
        bool close = false;
        TCIELab want = ForwardScreen(lin, c.r, c.g, c.b, close);
        if (close) {
          want = exact.Lab(c.r, c.g, c.b);
          ++decidedExactly;
        }
        ASSERT_EQ(got, want) << c;
      });
  EXPECT_GT(decidedExactly, 0);
}

// Values worked out with 50-digit decimal arithmetic, independently of the engine: they pin
// the constants (the 1.088883 of Z, the 903.3 of the dark line, the cube-root switch).
TEST(ExactCIELab, PinnedForward) {
  struct Case { TColorBGR c; TCIELab lab; } cases[] = {
      {MakeRGB(255, 0, 0), {135, 80, 67}},     {MakeRGB(0, 255, 0), {223, -86, 83}},
      {MakeRGB(0, 0, 255), {82, 79, -107}},    {MakeRGB(255, 255, 0), {247, -21, 94}},
      {MakeRGB(0, 255, 255), {232, -48, -14}}, {MakeRGB(255, 0, 255), {153, 98, -60}},
      {MakeRGB(5, 5, 5), {3, 0, 0}},           {MakeRGB(10, 0, 0), {1, 2, 0}},  // Y below 0.008856
      {MakeRGB(0, 0, 10), {0, 1, -3}},         {MakeRGB(3, 7, 2), {4, -1, 1}},
      {MakeRGB(128, 128, 128), {136, 0, 0}},   {MakeRGB(200, 100, 50), {136, 36, 45}},
      {MakeRGB(255, 255, 255), {255, 0, 0}},
  };
  const Forward exact;
  for (const Case& c : cases) {
    EXPECT_EQ(RGBToCIELab(c.c), c.lab) << c.c;
    EXPECT_EQ(exact.Lab(c.c.r, c.c.g, c.c.b), c.lab) << c.c;
  }
}

// ---- inverse ----

struct Inverse {
  Num lFactor, k16, k116, k500, k200, switchAt, lineOffset, lineSlope, xn, zn, m[9], cSwitch, cSlope, cScale, cOffset;
  Inverse() {
    lFactor = Num(Dec("0.39215686275")), k16 = Num(Q(16)), k116 = Num(Q(116)), k500 = Num(Q(500)), k200 = Num(Q(200));
    switchAt = Num(Dec("0.008856")), lineOffset = Num(Dec("0.13793103448")), lineSlope = Num(Dec("7.787"));
    xn = Num(Dec("0.95047")), zn = Num(Dec("1.08883"));
    const char* ms[9] = {"3.2406", "-1.5372", "-0.4986", "-0.9689", "1.8758", "0.0415", "0.0557", "-0.2040", "1.0570"};
    for (int i = 0; i < 9; ++i) m[i] = Num(Dec(ms[i]));
    cSwitch = Num(Dec("0.0031308")), cSlope = Num(Dec("12.92")), cScale = Num(Dec("1.055")), cOffset = Num(Dec("0.055"));
  }
  Num T(const Num& f) const {
    const Num f3 = f * f * f;
    return f3 > switchAt ? f3 : (f - lineOffset) / lineSlope;
  }
  long Byte(const Num& c) const {
    Num v;
    if (c > cSwitch) {
      const Num root = c.exact && c.q == 1 ? Num(Q(1)) : Num::Inexact(Power(c.f, 5, 12));  // ^(1/2.4)
      v = cScale * root - cOffset;
    } else {
      v = cSlope * c;
    }
    return ClampLong(RoundOf(v * Num(Q(255))), 0, 255);
  }
  TColorBGR Rgb(TCIELab lab) const {
    const Num fy = (Num(Q(lab.l)) * lFactor + k16) / k116;
    const Num fx = Num(Q(lab.a)) / k500 + fy, fz = fy - Num(Q(lab.b)) / k200;
    const Num X = T(fx) * xn, Y = T(fy), Z = T(fz) * zn;
    const Num R = m[0] * X + m[1] * Y + m[2] * Z, G = m[3] * X + m[4] * Y + m[5] * Z, B = m[6] * X + m[7] * Y + m[8] * Z;
    return MakeRGB(std::uint8_t(Byte(R)), std::uint8_t(Byte(G)), std::uint8_t(Byte(B)));
  }
};

TColorBGR InverseScreen(TCIELab lab, bool& close) {
  close = false;
  const long double fy = (lab.l * 0.39215686275L + 16) / 116, fx = lab.a / 500.0L + fy, fz = fy - lab.b / 200.0L;
  auto t = [&](long double f) {
    const long double f3 = f * f * f;
    close = close || std::fabs(f3 - 0.008856L) < 1e-12L;
    return f3 > 0.008856L ? f3 : (f - 0.13793103448L) / 7.787L;
  };
  const long double X = t(fx) * 0.95047L, Y = t(fy), Z = t(fz) * 1.08883L;
  const long double c[3] = {3.2406L * X - 1.5372L * Y - 0.4986L * Z, -0.9689L * X + 1.8758L * Y + 0.0415L * Z,
                            0.0557L * X - 0.2040L * Y + 1.0570L * Z};
  long out[3];
  for (int i = 0; i < 3; ++i) {
    close = close || std::fabs(c[i] - 0.0031308L) < 1e-12L;
    const long double v = (c[i] > 0.0031308L ? 1.055L * std::pow(c[i], 1 / 2.4L) - 0.055L : 12.92L * c[i]) * 255;
    close = close || (v > -1 && v < 256 && NearEdge(v, 0.5L));
    out[i] = ClampLong(std::lrint(std::fmax(-1.0L, std::fmin(256.0L, v))), 0, 255);
  }
  return MakeRGB(std::uint8_t(out[0]), std::uint8_t(out[1]), std::uint8_t(out[2]));
}

TEST(ExactCIELab, InverseForEveryTriple) {
  const Inverse exact;
  int decidedExactly = 0;
  ConvertEveryValue<TCIELab, TColorBGR>(
      ieCIELab, ie24RGB, [](int i) { return TCIELab{std::uint8_t(i >> 16), std::int8_t(i >> 8), std::int8_t(i)}; },
      [&](TCIELab in, TColorBGR got) {
        bool close = false;
        TColorBGR want = InverseScreen(in, close);
        if (close) {
          want = exact.Rgb(in);
          ++decidedExactly;
        }
        ASSERT_EQ(got, want) << in;
        ASSERT_EQ(CIELabToRGB(in), want) << in;
      });
  // No triple comes within the margin of a rounding edge: long double alone decides them all.
  EXPECT_EQ(decidedExactly, 0);
}

// Worked out with 50-digit decimal arithmetic: the 0.95047 and 1.08883 of the inverse, its
// line below the switch and the companding curve.
TEST(ExactCIELab, PinnedInverse) {
  struct Case { TCIELab lab; TColorBGR c; } cases[] = {
      {{135, 80, 67}, MakeRGB(254, 0, 0)},       {{255, 0, 0}, MakeRGB(255, 255, 255)},
      {{0, 0, 0}, MakeRGB(0, 0, 0)},             {{128, 0, 0}, MakeRGB(119, 119, 119)},
      {{3, 0, 0}, MakeRGB(4, 4, 4)},             {{82, 79, -107}, MakeRGB(14, 0, 253)},
      {{200, -50, 60}, MakeRGB(129, 215, 72)},   {{60, 40, -40}, MakeRGB(81, 30, 117)},
      {{10, 5, -5}, MakeRGB(19, 11, 22)},
  };
  const Inverse exact;
  for (const Case& c : cases) {
    EXPECT_EQ(CIELabToRGB(c.lab), c.c) << c.lab;
    EXPECT_EQ(exact.Rgb(c.lab), c.c) << c.lab;  // the oracle agrees with the decimal working
  }
}

}  // namespace
