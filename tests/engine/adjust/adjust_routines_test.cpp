// Exact results of the pixel routines on tiny fixtures; every expected value is worked out from
// the formulas by hand (the working is in the comments).
#include <gtest/gtest.h>

#include <climits>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>

#include "adjust/adjust.h"
#include "fixtures.h"

namespace {

// Value-initialised progress record handed to each routine whose reports these tests do not check.
const TIEProgressRec kNoProgress{};
using Routine24 = std::function<void(TIEBitmap&)>;

// One test case: a single row of pixels, the routine to run on it and the exact row it must leave.
struct PointCase {
  std::string name;
  Routine24 run;
  std::vector<TColorBGR> input;   // one row
  std::vector<TColorBGR> expect;
};

void PrintTo(const PointCase& c, std::ostream* os) { *os << c.name; }

// Adapts a rectangle routine to the whole bitmap; the second corner is exclusive, so (0, 0, Width,
// Height) covers every pixel.
Routine24 Whole(std::function<void(TIEBitmap&, int, int, int, int)> f) {
  return [f](TIEBitmap& b) { f(b, 0, 0, b.Width(), b.Height()); };
}

class PointOps : public ::testing::TestWithParam<PointCase> {};

TEST_P(PointOps, GivesTheWorkedOutPixels) {
  const PointCase& c = GetParam();
  // The bitmap is one row high and as wide as the input, so Pixels24 lists pixels in the same
  // order as expect.
  auto bmp = Make24(static_cast<int>(c.input.size()), 1, c.input);
  c.run(*bmp);
  EXPECT_EQ(Pixels24(*bmp), c.expect);
}

// The lambda names its parameters b, x1, y1, x2 and y2, so each case writes its routine call with
// those names and Whole fills them with the full bitmap.
#define R24(call) Whole([](TIEBitmap& b, int x1, int y1, int x2, int y2) { call; })

// The last argument names each test after its case, so names must be unique and use only letters,
// digits and underscores. The expected rows follow the hand working in the comments, including
// clamping to 0 and 255 and the truncation or rounding each routine uses.
INSTANTIATE_TEST_SUITE_P(
    Adjust, PointOps,
    ::testing::Values(
        // (200*21 + 100*71 + 50*8) div 100 = 11700 div 100 = 117
        PointCase{"ConvertToGray", R24(IEConvertToGray(b, x1, y1, x2, y2, kNoProgress)),
                  {RGB(200, 100, 50), RGB(255, 255, 255)}, {RGB(117, 117, 117), RGB(255, 255, 255)}},
        PointCase{"Negative24", R24(IENegative(b, x1, y1, x2, y2, kNoProgress)),
                  {RGB(200, 100, 50), RGB(0, 255, 1)}, {RGB(55, 155, 205), RGB(255, 0, 254)}},
        PointCase{"GammaOneIsIdentity", R24(IEGammaCorrect(b, x1, y1, x2, y2, 1.0, 7, kNoProgress)),
                  {RGB(0, 64, 255), RGB(1, 128, 254)}, {RGB(0, 64, 255), RGB(1, 128, 254)}},
        // (i/255)^(1/2)*255: 64 -> 127.75 -> 128, 128 -> 180.67 -> 181, 200 -> 225.8 -> 226
        PointCase{"GammaTwo", R24(IEGammaCorrect(b, x1, y1, x2, y2, 2.0, 7, kNoProgress)),
                  {RGB(64, 128, 200), RGB(0, 255, 0)}, {RGB(128, 181, 226), RGB(0, 255, 0)}},
        // (i/255)^2*255: 64 -> 16.06 -> 16, 128 -> 64.25 -> 64, 200 -> 156.9 -> 157
        PointCase{"GammaHalf", R24(IEGammaCorrect(b, x1, y1, x2, y2, 0.5, 7, kNoProgress)),
                  {RGB(64, 128, 200)}, {RGB(16, 64, 157)}},
        // Exponent 0 (gamma infinite) gives 1 everywhere, also for 0; gamma 0 gives exponent
        // infinity: everything below 1 goes to 0.
        PointCase{"GammaInfinite", R24(IEGammaCorrect(b, x1, y1, x2, y2, HUGE_VAL, 7, kNoProgress)),
                  {RGB(0, 64, 255)}, {RGB(255, 255, 255)}},
        PointCase{"GammaZero", R24(IEGammaCorrect(b, x1, y1, x2, y2, 0.0, 7, kNoProgress)),
                  {RGB(0, 254, 255)}, {RGB(0, 0, 255)}},
        PointCase{"GammaRedOnly", R24(IEGammaCorrect(b, x1, y1, x2, y2, 2.0, iecRed, kNoProgress)),
                  {RGB(64, 64, 64)}, {RGB(128, 64, 64)}},
        PointCase{"GammaGreenBlue", R24(IEGammaCorrect(b, x1, y1, x2, y2, 2.0, iecGreen | iecBlue, kNoProgress)),
                  {RGB(64, 64, 64)}, {RGB(64, 128, 128)}},
        PointCase{"GammaNoChannel", R24(IEGammaCorrect(b, x1, y1, x2, y2, 2.0, 0, kNoProgress)),
                  {RGB(64, 64, 64)}, {RGB(64, 64, 64)}},
        // 200,100,100: redness 1, t = 0.775^2 = 0.600625, fg = 0.90015625, fb = 0.8003125.
        // Pure red: gb taken as 1, ratio 0 so s = 0.5, redness 127.5, t = 0. Grey: redness 0.5.
        PointCase{"RemoveRedEyes", R24(IERemoveRedEyes(b, x1, y1, x2, y2, kNoProgress)),
                  {RGB(200, 100, 100), RGB(255, 0, 0), RGB(100, 100, 100)},
                  {RGB(120, 90, 80), RGB(0, 0, 0), RGB(100, 100, 100)}},
        // Sepia: grey 128 -> v = 12800 shr 8 = 50, 50*1.2 = 60; HSV(40, 50, 60): p 30, t 50 ->
        // (60, 50, 30)/99*255 = 155, 129, 77. White: v 99 -> 118 clamped 99: (99, 83, 49).
        PointCase{"ColorizeSepia", R24(IEColorize(b, x1, y1, x2, y2, 40, 50, 1.2, kNoProgress)),
                  {RGB(128, 128, 128), RGB(255, 255, 255), RGB(0, 0, 0)},
                  {RGB(155, 129, 77), RGB(255, 214, 126), RGB(0, 0, 0)}},
        // Saturation 0: all three channels are the value 50, rescaled 50/99*255 = 128.8 -> 129.
        PointCase{"ColorizeNoSaturation", R24(IEColorize(b, x1, y1, x2, y2, 200, 0, 1.0, kNoProgress)),
                  {RGB(128, 128, 128)}, {RGB(129, 129, 129)}},
        PointCase{"BCSNeutral", R24(IEAdjustBrightnessContrastSaturation(b, x1, y1, x2, y2, 0, 0, 0, kNoProgress)),
                  {RGB(200, 100, 50), RGB(0, 255, 1)}, {RGB(200, 100, 50), RGB(0, 255, 1)}},
        // a = 307: j = (307i - 51) div 256: 200 -> 239, 100 -> 119, 50 -> 59, 0 -> 0
        PointCase{"BCSBrightness", R24(IEAdjustBrightnessContrastSaturation(b, x1, y1, x2, y2, 20, 0, 0, kNoProgress)),
                  {RGB(200, 100, 50), RGB(0, 0, 0)}, {RGB(239, 119, 59), RGB(0, 0, 0)}},
        // k = 1/cos(pi/4) = 1.41421: 200 -> 212.43, 100 -> 71.005, 0 -> below 0
        PointCase{"BCSContrastUp", R24(IEAdjustBrightnessContrastSaturation(b, x1, y1, x2, y2, 0, 50, 0, kNoProgress)),
                  {RGB(200, 100, 0)}, {RGB(212, 71, 0)}},
        // k = cos(-0.7854) = 0.70710: 200 -> 191.21, 100 -> 120.503, 0 -> 49.79 (pivot 170)
        PointCase{"BCSContrastDown", R24(IEAdjustBrightnessContrastSaturation(b, x1, y1, x2, y2, 0, -50, 0, kNoProgress)),
                  {RGB(200, 100, 0)}, {RGB(191, 121, 50)}},
        // S = 0: every channel becomes the mean m = (r+g+b) div 3
        PointCase{"BCSDesaturate", R24(IEAdjustBrightnessContrastSaturation(b, x1, y1, x2, y2, 0, 0, -100, kNoProgress)),
                  {RGB(200, 100, 0), RGB(10, 10, 11)}, {RGB(100, 100, 100), RGB(10, 10, 10)}},
        // S = 512: T[i] = 2i + 2, channel -> 2ch - m
        PointCase{"BCSSaturate", R24(IEAdjustBrightnessContrastSaturation(b, x1, y1, x2, y2, 0, 0, 100, kNoProgress)),
                  {RGB(200, 100, 0), RGB(150, 100, 50)}, {RGB(255, 100, 0), RGB(200, 100, 0)}},
        // S = -256: the 16-bit table wraps to 65535 - i, channel -> 2m - ch (mirrored about m)
        PointCase{"BCSSaturationBelowMinus100", R24(IEAdjustBrightnessContrastSaturation(b, x1, y1, x2, y2, 0, 0, -200, kNoProgress)),
                  {RGB(200, 100, 0)}, {RGB(0, 100, 200)}},
        // Values 50 and 200 once each: c[50] = 1, c[200] = 2, total 2 -> 127 and 255.
        // 200,100,0 is hue 30, sat 255: rebuilt at value 255 as (255, 128, 0).
        PointCase{"Contrast2Equalise", R24(IEContrast2(b, x1, y1, x2, y2, 1.0, kNoProgress)),
                  {RGB(50, 50, 50), RGB(200, 100, 0)}, {RGB(127, 127, 127), RGB(255, 128, 0)}},
        // Amount 0.5: w[50] = 4^0.5 = 2, w[200] = 1, total 3, so 255/3 * 2 = 170 and 255/3 * 3 = 255.
        PointCase{"Contrast2Half", R24(IEContrast2(b, x1, y1, x2, y2, 0.5, kNoProgress)),
                  {RGB(50, 50, 50), RGB(50, 50, 50), RGB(50, 50, 50), RGB(50, 50, 50), RGB(200, 200, 200)},
                  {RGB(170, 170, 170), RGB(170, 170, 170), RGB(170, 170, 170), RGB(170, 170, 170),
                   RGB(255, 255, 255)}},
        // Amount 0: every weight 1, value v -> Trunc(255/256 * (v+1)) = v for v < 255.
        PointCase{"Contrast2Zero", R24(IEContrast2(b, x1, y1, x2, y2, 0.0, kNoProgress)),
                  {RGB(50, 50, 50), RGB(200, 100, 0), RGB(255, 255, 255)},
                  {RGB(50, 50, 50), RGB(200, 100, 0), RGB(255, 255, 255)}},
        // e 150, slope 2, pivot 130: 100 -> 70, 130 -> 130, 200 -> 270 -> 255
        PointCase{"Contrast3Up", R24(IEContrast3(b, x1, y1, x2, y2, 50, 30, true, true, true, kNoProgress)),
                  {RGB(100, 130, 200)}, {RGB(70, 130, 255)}},
        PointCase{"Contrast3RedOnly", R24(IEContrast3(b, x1, y1, x2, y2, 50, 30, true, false, false, kNoProgress)),
                  {RGB(100, 100, 100)}, {RGB(70, 100, 100)}},
        // e 50, slope 1/3: 100 -> 120, 200 -> 153.3, 0 -> 86.7
        PointCase{"Contrast3Down", R24(IEContrast3(b, x1, y1, x2, y2, -50, 30, true, true, true, kNoProgress)),
                  {RGB(100, 200, 0)}, {RGB(120, 153, 86)}},
        PointCase{"Contrast3Zero", R24(IEContrast3(b, x1, y1, x2, y2, 0, 30, true, true, true, kNoProgress)),
                  {RGB(100, 200, 0)}, {RGB(100, 200, 0)}},
        // Y = 60 + 59 + 5.5 = 124.5, which rounds to even
        PointCase{"SaturationGrey", R24(IEAdjustSaturation(b, x1, y1, x2, y2, -100, kNoProgress)),
                  {RGB(200, 100, 50)}, {RGB(124, 124, 124)}},
        PointCase{"SaturationIdentity", R24(IEAdjustSaturation(b, x1, y1, x2, y2, 0, kNoProgress)),
                  {RGB(200, 100, 50), RGB(3, 250, 128)}, {RGB(200, 100, 50), RGB(3, 250, 128)}},
        // s = 2: 2*75.5 + 124.5 = 275.5, 2*(-24.5) + 124.5 = 75.5 -> 76, 2*(-74.5) + 124.5 < 0
        PointCase{"SaturationDouble", R24(IEAdjustSaturation(b, x1, y1, x2, y2, 100, kNoProgress)),
                  {RGB(200, 100, 50)}, {RGB(255, 76, 0)}},
        // u = 75.5 -> 76, v = -74.5 -> -74, Y = 124.5 -> 124, g = -24.7 -> -25
        PointCase{"TintZero", R24(IEAdjustTint(b, x1, y1, x2, y2, 0, kNoProgress)),
                  {RGB(200, 100, 50), RGB(128, 128, 128)}, {RGB(200, 99, 50), RGB(128, 128, 128)}},
        // c = 0.00032, s = 256: v' = -76, u' = -74, g = 52.18 -> 52
        PointCase{"TintQuarterTurn", R24(IEAdjustTint(b, x1, y1, x2, y2, 90, kNoProgress)),
                  {RGB(200, 100, 50)}, {RGB(50, 176, 48)}},
        // 6500 K row (255, 249, 253): 200 -> 200, 195.3, 198.4
        PointCase{"Temperature6500", R24(IEAdjustTemperature(b, x1, y1, x2, y2, 6500, kNoProgress)),
                  {RGB(200, 200, 200)}, {RGB(200, 195, 198)}},
        PointCase{"Temperature6550", R24(IEAdjustTemperature(b, x1, y1, x2, y2, 6550, kNoProgress)),
                  {RGB(200, 200, 200)}, {RGB(200, 195, 198)}},
        // 1000 K row (255, 56, 0): 56*200/255 = 43.9
        PointCase{"TemperatureBelowRange", R24(IEAdjustTemperature(b, x1, y1, x2, y2, 500, kNoProgress)),
                  {RGB(200, 200, 200)}, {RGB(200, 43, 0)}},
        // 40000 K row (155, 188, 255): 121.6, 147.5, 200
        PointCase{"TemperatureAboveRange", R24(IEAdjustTemperature(b, x1, y1, x2, y2, 50000, kNoProgress)),
                  {RGB(200, 200, 200)}, {RGB(121, 147, 200)}},
        PointCase{"Fill24", R24(IEFill(b, x1, y1, x2, y2, RGB(1, 2, 3), kNoProgress)),
                  {RGB(200, 100, 50), RGB(0, 0, 0)}, {RGB(1, 2, 3), RGB(1, 2, 3)}}),
    [](const ::testing::TestParamInfo<PointCase>& i) { return i.param.name; });

// ---- white balance ----

// 204,204,170: l = 0.733, s = 0.25, hue 1/6: a reference. References 204, 204, 170 give the
// exact factors 1.25, 1.25 and 1.5. The dark pixel (l = 0.235) does not count.
TEST(WhiteBalance, StretchesTheReferenceToWhite) {
  auto bmp = Make24(2, 1, {RGB(204, 204, 170), RGB(100, 60, 20)});
  // The rectangle covers both pixels, so the dark pixel is scaled by the factors found from the
  // reference.
  IEWhiteBalanceAutoWhite(*bmp, 0, 0, 2, 1, kNoProgress);
  EXPECT_EQ(Pixels24(*bmp), (std::vector<TColorBGR>{RGB(255, 255, 255), RGB(125, 75, 30)}));
}

// 210,225,218: bright and unsaturated (s = 0.2) but its hue 0.422 lies in 0.35..0.5.
TEST(WhiteBalance, WithoutAReferenceChangesNothing) {
  // The first pixel fails the reference test on hue, the second is too dark and the third is fully
  // saturated, so no factors are found and every pixel stays.
  const std::vector<TColorBGR> in{RGB(210, 225, 218), RGB(100, 60, 20), RGB(255, 0, 0)};
  auto bmp = Make24(3, 1, in);
  IEWhiteBalanceAutoWhite(*bmp, 0, 0, 3, 1, kNoProgress);
  EXPECT_EQ(Pixels24(*bmp), in);
}

// ---- rectangles ----

TEST(Rectangle, OnlyTheRectangleChangesAndItIsClippedToTheBitmap) {
  const TColorBGR o = RGB(10, 20, 30);
  auto bmp = Make24(3, 3, std::vector<TColorBGR>(9, o));
  // The rectangle runs past the 3 × 3 bitmap and is clipped: pixels with x >= 1 and y >= 1 are
  // filled, which in row order gives o, o, o, o, n, n, o, n, n.
  IEFill(*bmp, 1, 1, 99, 99, RGB(7, 8, 9), kNoProgress);
  const TColorBGR n = RGB(7, 8, 9);
  EXPECT_EQ(Pixels24(*bmp), (std::vector<TColorBGR>{o, o, o, o, n, n, o, n, n}));
  // The second corner is exclusive: (0, 0, 1, 3) is column 0 only, so (10, 20, 30) at (0, 2)
  // becomes (245, 235, 225) and column 1 keeps the fill colour.
  IENegative(*bmp, 0, 0, 1, 3, kNoProgress);
  EXPECT_EQ(bmp->RGBPixel(0, 2), RGB(245, 235, 225));
  EXPECT_EQ(bmp->RGBPixel(1, 2), n);
}

TEST(Rectangle, WholeRoutinesIgnoreIt) {
  auto bmp = Make24(2, 1, {RGB(64, 64, 64), RGB(64, 64, 64)});
  // The rectangle covers only (0, 0), yet gamma changes (1, 0) too: 64 goes to 128 as in GammaTwo.
  IEGammaCorrect(*bmp, 0, 0, 1, 1, 2.0, 7, kNoProgress);
  EXPECT_EQ(bmp->RGBPixel(1, 0), RGB(128, 128, 128));
}

// ---- other pixel kinds ----

TEST(GammaRGB48, SixteenBitTable) {
  TIEBitmap bmp(2, 1, ieRGB48);
  bmp.SetRGB48Pixel(0, 0, TRGB48{16384, 65535, 0});
  bmp.SetRGB48Pixel(1, 0, TRGB48{16384, 16384, 16384});
  // Only red and blue are corrected; green keeps 65535 and 16384, and blue 0 stays 0.
  IEGammaCorrect(bmp, 0, 0, 2, 1, 2.0, iecRed | iecBlue, kNoProgress);
  // sqrt(16384/65535) * 65535 = 32767.75 -> 32768
  EXPECT_EQ(bmp.RGB48Pixel(0, 0), (TRGB48{32768, 65535, 0}));
  EXPECT_EQ(bmp.RGB48Pixel(1, 0), (TRGB48{32768, 16384, 32768}));
}

TEST(Negative, OneBitTogglesOnlyTheColumnsOfTheRectangle) {
  // One-bit pixels are packed most significant bit first, column 0 being 0x80 of byte 0.
  TIEBitmap bmp(20, 1, ie1g);
  bmp.FillAll(0);
  IENegative(bmp, 3, 0, 13, 1, kNoProgress);  // columns 3..12
  const std::uint8_t* row = bmp.RowAddress(0);
  // Columns 3..7 are the low five bits of byte 0, 0x1F.
  EXPECT_EQ(row[0], 0x1F);
  // Columns 8..12 are the high five bits of byte 1, 0xF8; byte 2 (columns 16..19) is outside the
  // rectangle.
  EXPECT_EQ(row[1], 0xF8);
  EXPECT_EQ(row[2], 0x00);
  IENegative(bmp, 1, 0, 3, 1, kNoProgress);  // inside one byte
  // Columns 1 and 2 add 0x60 to 0x1F, giving 0x7F.
  EXPECT_EQ(row[0], 0x7F);
  IENegative(bmp, 0, 0, 16, 1, kNoProgress);  // whole bytes
  // Toggling columns 0..15 turns 0x7F into 0x80 and 0xF8 into 0x07, while byte 2 stays 0.
  EXPECT_EQ(row[0], 0x80);
  EXPECT_EQ(row[1], 0x07);
  EXPECT_EQ(row[2], 0x00);
}

TEST(Negative, EveryKindByItsOwnRule) {
  TIEBitmap g8(2, 1, ie8g);
  g8.SetBytePixel(0, 0, 0);
  g8.SetBytePixel(1, 0, 200);
  // Each kind is inverted against its own maximum: 255 for 8-bit grey, 65535 for 16-bit grey and
  // 48-bit channels, 1.0 for float.
  IENegative(g8, 0, 0, 2, 1, kNoProgress);
  EXPECT_EQ(g8.BytePixel(0, 0), 255);
  EXPECT_EQ(g8.BytePixel(1, 0), 55);

  TIEBitmap g16(1, 1, ieGray16);
  g16.SetWordPixel(0, 0, 1000);
  IENegative(g16, 0, 0, 1, 1, kNoProgress);
  EXPECT_EQ(g16.WordPixel(0, 0), 64535);

  TIEBitmap f(1, 1, ie32f);
  f.SetFloatPixel(0, 0, 0.25f);
  IENegative(f, 0, 0, 1, 1, kNoProgress);
  EXPECT_EQ(f.FloatPixel(0, 0), 0.75f);

  TIEBitmap w(1, 1, ieRGB48);
  w.SetRGB48Pixel(0, 0, TRGB48{0, 1, 65535});
  IENegative(w, 0, 0, 1, 1, kNoProgress);
  EXPECT_EQ(w.RGB48Pixel(0, 0), (TRGB48{65535, 65534, 0}));

  TIEBitmap q(1, 1, ieRGB32);
  std::uint8_t* p = q.RowAddress(0);
  p[0] = 10; p[1] = 20; p[2] = 30; p[3] = 77;
  IENegative(q, 0, 0, 1, 1, kNoProgress);
  // For ieRGB32 the first three bytes of the pixel are inverted and the fourth byte, 77, is kept.
  EXPECT_EQ(p[0], 245);
  EXPECT_EQ(p[1], 235);
  EXPECT_EQ(p[2], 225);
  EXPECT_EQ(p[3], 77);

  // Full white ink-free CMYK is white; inverted to black, whose CMYK form is (255, 255, 255, 0).
  TIEBitmap c(1, 1, ieCMYK);
  c.SetCMYKPixel(0, 0, TCMYK{255, 255, 255, 255});
  IENegative(c, 0, 0, 1, 1, kNoProgress);
  EXPECT_EQ(c.CMYKPixel(0, 0), (TCMYK{255, 255, 255, 0}));
}

TEST(Negative, TwiceRestoresTheLosslessKinds) {
  // Every kind here inverts exactly, so applying Negative twice must give back the same bytes.
  for (TIEPixelKind kind : {ie1g, ie8g, ieGray16, ie24RGB, ieRGB32, ieRGB48}) {
    TIEBitmap bmp(5, 3, kind);
    for (int y = 0; y < 3; ++y) {
      std::uint8_t* row = bmp.RowAddress(y);
      // The rows are filled with a byte pattern over their whole length, which gives different
      // values in every pixel and channel.
      for (int i = 0; i < bmp.RowLength(); ++i) row[i] = static_cast<std::uint8_t>(i * 37 + y * 11);
    }
    TIEBitmap before(bmp);
    IENegative(bmp, 0, 0, 5, 3, kNoProgress);
    IENegative(bmp, 0, 0, 5, 3, kNoProgress);
    // Only the bytes that hold the five pixels are compared, rounded up to whole bytes: 1 for
    // ie1g, 15 for ie24RGB, 30 for ieRGB48; padding after them is not checked.
    const int used = static_cast<int>((5LL * bmp.BitsPerPixel() + 7) / 8);
    for (int y = 0; y < 3; ++y)
      EXPECT_EQ(std::memcmp(bmp.RowAddress(y), before.RowAddress(y), static_cast<std::size_t>(used)), 0)
          << PixelKindName(kind) << " row " << y;
  }
}

TEST(Palette, NegativeInvertsEveryEntryAndKeepsTheIndices) {
  TIEBitmap bmp(2, 1, ie8p);
  // Entry i is (i, 255 - i, 7), so each inverted entry can be worked out from its index.
  for (int i = 0; i < 256; ++i) bmp.SetPaletteEntry(i, RGB(i, 255 - i, 7));
  bmp.SetBytePixel(0, 0, 3);
  bmp.SetBytePixel(1, 0, 200);
  IENegative(bmp, 0, 0, 1, 1, kNoProgress);  // the rectangle does not limit the palette
  // Entry 0, (0, 255, 7), becomes (255, 0, 248); entry 255 is checked the same way.
  EXPECT_EQ(bmp.PaletteEntry(0), RGB(255, 0, 248));
  EXPECT_EQ(bmp.PaletteEntry(255), RGB(0, 255, 248));
  EXPECT_EQ(bmp.BytePixel(0, 0), 3);
  // The index at (1, 0) lies outside the rectangle and is kept, as is every index.
  EXPECT_EQ(bmp.BytePixel(1, 0), 200);
}

TEST(Palette, ColorizeRecoloursEveryEntryAndKeepsTheIndices) {
  TIEBitmap bmp(1, 1, ie8p);
  for (int i = 0; i < 256; ++i) bmp.SetPaletteEntry(i, RGB(0, 0, 0));
  bmp.SetPaletteEntry(1, RGB(128, 128, 128));
  bmp.SetPaletteEntry(255, RGB(255, 255, 255));
  bmp.SetBytePixel(0, 0, 1);
  IEColorize(bmp, 0, 0, 1, 1, 40, 50, 1.2, kNoProgress);
  // Entries 1 and 255 get the same colours as grey 128 and white in ColorizeSepia; black entry 0
  // stays black.
  EXPECT_EQ(bmp.PaletteEntry(1), RGB(155, 129, 77));
  EXPECT_EQ(bmp.PaletteEntry(255), RGB(255, 214, 126));
  EXPECT_EQ(bmp.PaletteEntry(0), RGB(0, 0, 0));
  EXPECT_EQ(bmp.BytePixel(0, 0), 1);
}

TEST(Fill, OtherKinds) {
  TIEBitmap g(2, 1, ie8g);
  g.FillAll(0);
  IEFill(g, 0, 0, 2, 1, RGB(200, 100, 50), kNoProgress);
  // An 8-bit grey takes the grey of the colour: (200*21 + 100*71 + 50*8) div 100 = 117, as in
  // ConvertToGray.
  EXPECT_EQ(g.BytePixel(1, 0), 117);

  TIEBitmap bw(10, 1, ie1g);
  bw.FillAll(0);
  IEFill(bw, 2, 0, 9, 1, RGB(1, 0, 0), kNoProgress);  // red non-zero: set
  // Columns 2..8 are set: bits 2..7 of byte 0 give 0x3F and column 8 gives 0x80 in byte 1.
  EXPECT_EQ(bw.RowAddress(0)[0], 0x3F);
  EXPECT_EQ(bw.RowAddress(0)[1], 0x80);
  IEFill(bw, 0, 0, 3, 1, RGB(0, 255, 255), kNoProgress);  // red zero: cleared
  // Clearing columns 0..2 turns 0x3F into 0x1F.
  EXPECT_EQ(bw.RowAddress(0)[0], 0x1F);

  // Through the area fill with the platform colour 0x030201: an index takes its low byte,
  // a 16-bit grey its low word.
  TIEBitmap pal(2, 1, ie8p);
  pal.FillAll(0);
  IEFill(pal, 1, 0, 2, 1, RGB(1, 2, 3), kNoProgress);
  EXPECT_EQ(pal.BytePixel(0, 0), 0);
  // Index pixel (1, 0) takes the low byte 0x01; (0, 0) lies outside the rectangle.
  EXPECT_EQ(pal.BytePixel(1, 0), 1);
  TIEBitmap g16(1, 1, ieGray16);
  IEFill(g16, 0, 0, 1, 1, RGB(1, 2, 3), kNoProgress);
  EXPECT_EQ(g16.WordPixel(0, 0), 0x0201);
}

TEST(BlackBody, TableRowsAndLookup) {
  // Row 0 is the 1000 K row and row 55 the 6500 K row used by the temperature cases.
  EXPECT_EQ(BlackBodyTable[0], RGB(255, 56, 0));
  EXPECT_EQ(BlackBodyTable[55], RGB(255, 249, 253));
  EXPECT_EQ(BlackBodyTable[56], RGB(254, 249, 255));
  EXPECT_EQ(BlackBodyTable[390], RGB(155, 188, 255));
  // The checked values agree with (K - 1000) div 100 held at 0 and 390: 6599 gives 55 and 40000
  // gives 390, while 999 and -5 both give 0.
  EXPECT_EQ(BlackBodyRow(999), 0);
  EXPECT_EQ(BlackBodyRow(6599), 55);
  EXPECT_EQ(BlackBodyRow(40000), 390);
  EXPECT_EQ(BlackBodyRow(-5), 0);
}

// ---- progress ----

std::vector<int> Reports(int height, const std::function<void(TIEBitmap&, const TIEProgressRec&)>& run) {
  // Records each percentage reported for a 1-wide grey bitmap of the given height; the record
  // handed to the routine points at this handler.
  std::vector<int> got;
  TIEProgressEvent handler = [&](void*, int per) { got.push_back(per); };
  auto bmp = Make24(1, height, std::vector<TColorBGR>(static_cast<std::size_t>(height), RGB(100, 100, 100)));
  run(*bmp, TIEProgressRec{&handler, nullptr});
  return got;
}

TEST(Progress, RectangleRowsAgainstRowsPlusAHalf) {
  auto got = Reports(10, [](TIEBitmap& b, const TIEProgressRec& p) { IENegative(b, 0, 0, 1, 10, p); });
  ASSERT_EQ(got.size(), 10u);
  EXPECT_EQ(got[0], 10);   // 100 / 9.5
  EXPECT_EQ(got[9], 105);  // 1000 / 9.5
  // A single row is divided by 0.5, so it reports 200.
  EXPECT_EQ(Reports(1, [](TIEBitmap& b, const TIEProgressRec& p) { IEConvertToGray(b, 0, 0, 1, 1, p); }),
            std::vector<int>{200});
}

// A whole-bitmap routine reports y * 100 / height before each row, from 0, so four rows give 0,
// 25, 50, 75 and never 100.
TEST(Progress, WholeBitmapFromZero) {
  EXPECT_EQ(Reports(4, [](TIEBitmap& b, const TIEProgressRec& p) { IEAdjustTint(b, 0, 0, 1, 4, 0, p); }),
            (std::vector<int>{0, 25, 50, 75}));
}

// Temperature reports (y * 100) div (height - 1) and only when it differs from the last value:
// three rows give 0, 50, 100.
TEST(Progress, TemperatureReportsChangesOnly) {
  EXPECT_EQ(Reports(3, [](TIEBitmap& b, const TIEProgressRec& p) { IEAdjustTemperature(b, 0, 0, 1, 3, 5000, p); }),
            (std::vector<int>{0, 50, 100}));
  // 201 rows: (y * 100) div 200 repeats every other row.
  EXPECT_EQ(Reports(201, [](TIEBitmap& b, const TIEProgressRec& p) { IEAdjustTemperature(b, 0, 0, 1, 201, 5000, p); })
                .size(),
            101u);
}

// A one-row area has no span to divide by; it reports once, as complete.
TEST(Progress, TemperatureOnOneRow) {
  EXPECT_EQ(Reports(1, [](TIEBitmap& b, const TIEProgressRec& p) { IEAdjustTemperature(b, 0, 0, 1, 1, 5000, p); }),
            std::vector<int>{100});
}

// A handler is set, yet the palette routines work on entries, not rows, and call it never.
TEST(Progress, PalettePathsReportNothing) {
  std::vector<int> got;
  TIEProgressEvent handler = [&](void*, int per) { got.push_back(per); };
  TIEBitmap bmp(1, 3, ie8p);
  IENegative(bmp, 0, 0, 1, 3, TIEProgressRec{&handler, nullptr});
  IEColorize(bmp, 0, 0, 1, 3, 40, 50, 1.2, TIEProgressRec{&handler, nullptr});
  EXPECT_TRUE(got.empty());
}

}  // namespace

// Amounts at the ends of the int range are held, not overflowed (UBSan sees any overflow):
// the largest saturation pushes every channel to the end on its side of Y, the smallest to
// the other end.
TEST(AdjustRoutines, SaturationAtTheEndsOfTheIntRange) {
  // Pixel (200, 100, 50) has Y = 124.5: red above it goes to 255, green and blue below it to 0.
  auto bmp = Make24(2, 1, {RGB(200, 100, 50), RGB(10, 20, 30)});
  IEAdjustSaturation(*bmp, 0, 0, 2, 1, INT_MAX, TIEProgressRec{});
  EXPECT_EQ(bmp->RGBPixel(0, 0), RGB(255, 0, 0));
  EXPECT_EQ(bmp->RGBPixel(1, 0), RGB(0, 255, 255));  // green lies above Y = 18.1
  auto grey = Make24(1, 1, {RGB(200, 100, 50)});
  IEAdjustSaturation(*grey, 0, 0, 1, 1, INT_MIN, TIEProgressRec{});
  // The smallest amount sends each channel to the opposite end: red above Y goes to 0, green and
  // blue below it to 255.
  EXPECT_EQ(grey->RGBPixel(0, 0), RGB(0, 255, 255));
}
