// Conversion edge cases: dither pattern, one-bit modes, grey ranges, float values outside
// 0..1, the alpha channel and the quantizer path.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <set>
#include <vector>

#include "convert/convert.h"
#include "core/iebitmap.h"
#include "pixels.h"
#include "quantize/quantize.h"

namespace {

// The Bayer matrix built by its own recursion, independently of the engine's table:
// M(2n)[i][j] = M(n)[i div 2][j div 2] + n^2 D[i mod 2][j mod 2] with D = (0 2; 3 1).
std::array<std::array<int, 8>, 8> Bayer8() {
  std::array<std::array<int, 8>, 8> m{};
  const int d[2][2] = {{0, 2}, {3, 1}};
  for (int n = 1; n < 8; n *= 2) {
    std::array<std::array<int, 8>, 8> next{};
    for (int i = 0; i < 2 * n; ++i)
      for (int j = 0; j < 2 * n; ++j) next[i][j] = m[i / 2][j / 2] + n * n * d[i % 2][j % 2];
    m = next;
  }
  return m;
}

TEST(OrderedDither, MatrixIsTheStandardBayerMatrix) {
  const int written[8][8] = {
      {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26}, {12, 44, 4, 36, 14, 46, 6, 38},
      {60, 28, 52, 20, 62, 30, 54, 22}, {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
      {15, 47, 7, 39, 13, 45, 5, 37},  {63, 31, 55, 23, 61, 29, 53, 21}};
  const auto built = Bayer8();
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 8; ++j) {
      EXPECT_EQ(built[i][j], written[i][j]) << i << "," << j;  // the fixture itself
      EXPECT_EQ(kOrderedDitherMatrix[i][j], written[i][j]) << i << "," << j;
    }
}

// Grey 132 is level 33 on the matrix scale: white exactly where the matrix value is below 33.
// Every kind with a grey of 132 gives the same pattern; the matrix is indexed [x][y], so
// (0, 1) meets 32 (white) and (1, 0) meets 48 (black).
TEST(OrderedDither, PatternIsIndexedByXThenY) {
  const struct {
    TIEPixelKind kind;
    TPix value;
  } grey132[] = {{ie8g, {132}},
                 {ieGray16, {132 * 257}},
                 {ie24RGB, {132, 132, 132}},
                 {ie8p, {132, 132, 132}},
                 {ieRGB48, {132 * 257, 132 * 257, 132 * 257}},
                 {ie32f, {132.5 / 255}},
                 {ieRGB32, {132, 132, 132, 0}},
                 {ieCMYK, {255, 255, 255, 132}}};
  for (const auto& c : grey132) {
    TIEBitmap bmp(19, 17, c.kind);
    for (int y = 0; y < 17; ++y)
      for (int x = 0; x < 19; ++x) PutPix(bmp, x, y, c.value);
    bmp.SetBWConversionMode(0);
    bmp.SetPixelFormat(ie1g);
    ASSERT_EQ(bmp.PixelFormat(), ie1g);
    EXPECT_TRUE(bmp.BitPixel(0, 1)) << PixelKindName(c.kind);
    EXPECT_FALSE(bmp.BitPixel(1, 0)) << PixelKindName(c.kind);
    for (int y = 0; y < 17; ++y)
      for (int x = 0; x < 19; ++x)
        ASSERT_EQ(bmp.BitPixel(x, y), Bayer8()[x % 8][y % 8] < 33) << PixelKindName(c.kind) << " " << x << "," << y;
  }
}

// The average-grey threshold belongs to the colour-reduction code; black and white pictures
// come out black and white whatever the picture's average is, for direct and indirect kinds.
TEST(OneBitModes, AverageThresholdKeepsBlackAndWhite) {
  for (TIEPixelKind k : {ie8g, ie24RGB, ieGray16, ieRGB48, ieCMYK, ieRGB32}) {
    TIEBitmap bmp(10, 2, ie24RGB);
    for (int x = 0; x < 10; ++x) {
      bmp.SetRGBPixel(x, 0, MakeRGB(0, 0, 0));
      bmp.SetRGBPixel(x, 1, MakeRGB(255, 255, 255));
    }
    bmp.SetPixelFormat(k);
    bmp.SetBWConversionMode(1);
    bmp.SetPixelFormat(ie1g);
    ASSERT_EQ(bmp.PixelFormat(), ie1g);
    for (int x = 0; x < 10; ++x) {
      EXPECT_FALSE(bmp.BitPixel(x, 0)) << PixelKindName(k);
      EXPECT_TRUE(bmp.BitPixel(x, 1)) << PixelKindName(k);
    }
  }
}

TEST(OneBitModes, UnknownModeGivesBlackNotUndefinedPixels) {
  TIEBitmap bmp(9, 2, ie8g);
  bmp.FillAll(255);
  bmp.SetBWConversionMode(7);
  bmp.SetPixelFormat(ie1g);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 9; ++x) EXPECT_FALSE(bmp.BitPixel(x, y));
}

struct TRangeCase {
  TIEPixelKind kind;
  double low, high;
  int value;
  int expected;
};

// Values are limited to trunc(low) .. trunc(high) and stretched; results are held in 0..255.
const TRangeCase kRangeCases[] = {
    {ie8g, 100, 200, 50, 0},
    {ie8g, 100, 200, 150, 127},
    {ie8g, 100, 200, 250, 255},
    {ie8g, 100.9, 200, 200, 255},   // (200 - 100) / 99.1 x 255 = 257.3: held, not its low byte
    {ie8g, 200, 100, 250, 255},     // high below low: the range runs backwards
    {ie8g, 200, 100, 50, 0},
    {ie8g, -1000, 1000, 0, 127},
    {ie8g, 0, std::numeric_limits<double>::quiet_NaN(), 77, 77},  // no usable range: plain grey
    {ieGray16, 1000, 3000, 2000, 127},
    {ieGray16, 1000, 3000, 65535, 255},
    {ieGray16, 1000, 3000, 999, 0},
    {ieGray16, 0, 0, 30184, 117},  // no range: the high byte
};

TEST(GreyRange, StretchesToTheByteRange) {
  for (const TRangeCase& c : kRangeCases) {
    TIEBitmap bmp(1, 1, c.kind);
    PutPix(bmp, 0, 0, {double(c.value)});
    bmp.SetGreyRange(c.low, c.high);
    bmp.SetPixelFormat(ie24RGB);
    const TPix got = GetPix(bmp, 0, 0);
    EXPECT_EQ(got, (TPix{double(c.expected), double(c.expected), double(c.expected), 0}))
        << PixelKindName(c.kind) << " " << c.low << ".." << c.high << " " << c.value;
    if (!std::isnan(c.high)) {
      EXPECT_EQ(bmp.GreyRangeLow(), 0);
      EXPECT_EQ(bmp.GreyRangeHigh(), 0);
    }
  }
}

TEST(GreyRange, AppliesOnTheWayToKindsReachedThroughRGB) {
  TIEBitmap bmp(1, 1, ie8g);
  bmp.SetBytePixel(0, 0, 150);
  bmp.SetGreyRange(100, 200);
  bmp.SetPixelFormat(ieCMYK);
  EXPECT_EQ(bmp.CMYKPixel(0, 0), (TCMYK{255, 255, 255, 127}));
  EXPECT_EQ(bmp.GreyRangeLow(), 0);
  EXPECT_EQ(bmp.GreyRangeHigh(), 0);
}

// Float grey outside 0..1 is held at black or white; NaN is black.
TEST(FloatGrey, OutOfRangeValuesAreClamped) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  const struct {
    float in;
    double byte, word;
  } cases[] = {{1.5f, 255, 65535},  {-0.5f, 0, 0},       {nan, 0, 0},         {inf, 255, 65535},
               {-inf, 0, 0},        {1e30f, 255, 65535}, {1.0f, 255, 65535},  {0.99999994f, 254, 65534},
               {-1e-30f, 0, 0},     {0.5f, 127, 32767}};
  for (const auto& c : cases) {
    for (TIEPixelKind k : {ie8g, ie8p, ie24RGB, ieRGB32, ieGray16, ieRGB48, ieCMYK}) {
      TIEBitmap bmp(1, 1, ie32f);
      bmp.SetFloatPixel(0, 0, c.in);
      bmp.SetPixelFormat(k);
      const TPix got = GetPix(bmp, 0, 0);
      const double want = (k == ieGray16 || k == ieRGB48) ? c.word : c.byte;
      EXPECT_EQ(got[k == ieCMYK ? 3 : 0], want) << c.in << " -> " << PixelKindName(k);
    }
    TIEBitmap bw(1, 1, ie32f);
    bw.SetFloatPixel(0, 0, c.in);
    bw.SetBWConversionMode(0);
    bw.SetPixelFormat(ie1g);
    EXPECT_EQ(bw.BitPixel(0, 0), c.byte >= 4) << c.in;
  }
}

// White of every kind becomes exactly 1.0 (the 48-bit kind once gave 1.0039).
TEST(FloatGrey, WhiteIsExactlyOne) {
  const struct {
    TIEPixelKind kind;
    TPix white;
  } whites[] = {{ie1g, {1}},       {ie8p, {255, 255, 255}}, {ie8g, {255}},
                {ieGray16, {65535}}, {ie24RGB, {255, 255, 255}}, {ieRGB48, {65535, 65535, 65535}},
                {ieCMYK, {255, 255, 255, 255}}, {ieRGB32, {255, 255, 255, 0}}};
  for (const auto& c : whites) {
    TIEBitmap bmp(1, 1, c.kind);
    PutPix(bmp, 0, 0, c.white);
    bmp.SetPixelFormat(ie32f);
    EXPECT_EQ(bmp.FloatPixel(0, 0), 1.0f) << PixelKindName(c.kind);
  }
}

TEST(Alpha, TravelsWithTheConversion) {
  for (TIEPixelKind k : {ie8g, ie1g, ieCMYK, ieCIELab, ie8p}) {
    TIEBitmap bmp(3, 2, ie24RGB);
    bmp.FillAll(0x336699);
    bmp.SetAlphaAt(2, 1, 40);
    bmp.SetPixelFormat(k);
    ASSERT_TRUE(bmp.HasAlpha()) << PixelKindName(k);
    EXPECT_EQ(bmp.AlphaChannelIfAny()->BytePixel(2, 1), 40);
    EXPECT_EQ(bmp.AlphaChannelIfAny()->BytePixel(0, 0), 255);
    EXPECT_TRUE(bmp.AlphaChannelIfAny()->IsAlpha());
  }
}

TEST(ConvertBetweenFormats, RefusesMismatchedSizesAndLeavesTheSourceAlone) {
  TIEBitmap src(2, 2, ieCMYK), dst(3, 2, ie8g);
  src.FillAll(0xFFFFFF);
  dst.FillAll(9);
  ConvertBetweenFormats(dst, src);
  EXPECT_EQ(dst.BytePixel(0, 0), 9);

  // A pair that goes through ie24RGB converts into the destination only.
  TIEBitmap dst2(2, 2, ie8g);
  src.AlphaBitmap();
  dst2.AlphaBitmap();
  src.RemoveAlphaChannel();
  ConvertBetweenFormats(dst2, src);
  EXPECT_EQ(src.PixelFormat(), ieCMYK);
  EXPECT_EQ(src.CMYKPixel(1, 1), (TCMYK{255, 255, 255, 255}));
  EXPECT_EQ(dst2.BytePixel(1, 1), 255);
  EXPECT_FALSE(dst2.HasAlpha());  // the destination's channel follows the source: none
}

TEST(ConvertBetweenFormats, PlatformBitmapStorageConvertsToo) {
  TIEBitmap bmp(3, 2, ie24RGB);
  bmp.SetLocation(ieTBitmap);
  bmp.FillAll(0x0000FF);  // red
  bmp.SetPixelFormat(ie8g);
  EXPECT_EQ(bmp.Location(), ieTBitmap);
  EXPECT_EQ(bmp.BytePixel(2, 1), 53);  // 255 x 21 div 100
}

TEST(ConvertBetweenFormats, SameKindCopies) {
  TIEBitmap src(5, 1, ie8p), dst(5, 1, ie8p);
  src.SetPaletteEntry(3, MakeRGB(1, 2, 3));
  for (int x = 0; x < 5; ++x) src.SetBytePixel(x, 0, 3);
  ConvertBetweenFormats(dst, src);
  EXPECT_EQ(dst.PixelColor(4, 0), MakeRGB(1, 2, 3));
}

TEST(ChangePixelFormat, ConvertsForReal) {
  TIEBitmap bmp(2, 1, ie8g);
  bmp.SetBytePixel(0, 0, 10);
  bmp.SetBytePixel(1, 0, 250);
  ASSERT_TRUE(bmp.ChangePixelFormat({ie24RGB}, true));
  EXPECT_EQ(bmp.RGBPixel(0, 0), MakeRGB(10, 10, 10));
  EXPECT_EQ(bmp.RGBPixel(1, 0), MakeRGB(250, 250, 250));
  ASSERT_TRUE(bmp.ChangePixelFormat({ie1g}, true));  // no preferred target: searched downward
  EXPECT_EQ(bmp.PixelFormat(), ie1g);
  EXPECT_FALSE(bmp.BitPixel(0, 0));
  EXPECT_TRUE(bmp.BitPixel(1, 0));
}

// The palette and indices come from the quantizer asked for 256 colours, whatever its method:
// every pixel holds the index the quantizer gives its colour, so it shows its palette colour.
TEST(Quantized, PixelsHoldTheQuantizersIndex) {
  TIEBitmap rgb(23, 5, ie24RGB);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 23; ++x) rgb.SetRGBPixel(x, y, MakeRGB(std::uint8_t(x * 11), std::uint8_t(y * 50), std::uint8_t(x * y)));
  for (TIEPixelKind k : {ie24RGB, ieRGB48, ieRGB32, ieCMYK, ieCIELab}) {
    TIEBitmap src(rgb);
    src.SetPixelFormat(k);
    TIEBitmap as24(src);
    as24.SetPixelFormat(ie24RGB);
    std::vector<TColorBGR> palette;
    TIEQuantizer q(as24, palette, 256);

    src.SetPixelFormat(ie8p);
    ASSERT_EQ(src.PixelFormat(), ie8p);
    ASSERT_EQ(src.Width(), 23);
    ASSERT_EQ(src.Height(), 5);
    for (std::size_t i = 0; i < palette.size() && i < 256; ++i) EXPECT_EQ(src.PaletteEntry(int(i)), palette[i]);
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 23; ++x) {
        const int index = src.BytePixel(x, y);
        ASSERT_LT(index, int(palette.size()));
        EXPECT_EQ(index, q.ColorIndex(as24.RGBPixel(x, y))) << PixelKindName(k) << " " << x << "," << y;
        EXPECT_EQ(src.PixelColor(x, y), palette[std::size_t(index)]);
      }
  }
}

}  // namespace
