/*
 * Tests CompositeInto, which draws a source rectangle of a bitmap into a destination rectangle of
 * a 24-bit bitmap, and its default-argument wrappers. It covers 1:1 copies for each pixel kind,
 * nearest and filtered stretching, clipping at every edge and the update rectangle, alpha weights
 * with alpha level and opacity, and blend operations. It also covers repeated rows, caller tables,
 * render adjustments, grey level ranges, pixel providers and drawing into a QImage. Band tests
 * force a band count with SetForcedBandCount and reset it to 0 afterwards.
 */
#include "render/composite.h"

#include <gtest/gtest.h>

#include <QImage>
#include <cmath>
#include <limits>

#include "composition/fixtures.h"
#include "core/bandpool.h"
#include "resample/resample.h"

namespace {

// Packs the destination rectangle, then the source rectangle, each as x, y, width, height.
TIECompositeParams Rect(int xDst, int yDst, int dxDst, int dyDst, int xSrc, int ySrc, int dxSrc, int dySrc) {
  TIECompositeParams p;
  p.xDst = xDst, p.yDst = yDst, p.dxDst = dxDst, p.dyDst = dyDst;
  p.xSrc = xSrc, p.ySrc = ySrc, p.dxSrc = dxSrc, p.dySrc = dySrc;
  return p;
}

TIECompositeParams OneToOne(const TIEBitmap& s) { return Rect(0, 0, s.Width(), s.Height(), 0, 0, s.Width(), s.Height()); }

TEST(Composite, OneToOneCopyReproducesThePixels) {
  auto src = Painted24(7, 5, Coord);
  auto dst = Solid24(7, 5, RGB(0, 0, 0));
  // The destination is marked Full before drawing; the test expects the draw to clear that mark.
  dst->SetFull(true);
  CompositeInto(*src, *dst, nullptr, OneToOne(*src));
  EXPECT_EQ(Pixels24(*dst), Pixels24(*src));
  EXPECT_FALSE(dst->Full());
}

// Each pixel kind is drawn 1:1 as the bitmap's own colour reader sees it.
TEST(Composite, EveryPixelKindDrawsItsColours) {
  // Each kind is filled with a byte pattern and compared with its own PixelColor.
  const TIEPixelKind kinds[] = {ie1g, ie8p, ie8g, ieGray16, ie24RGB, ie32f, ieCMYK, ieRGB48, ieCIELab, ieRGB32};
  for (TIEPixelKind k : kinds) {
    TIEBitmap src(9, 4, k);
    for (int y = 0; y < 4; ++y) {
      std::uint8_t* row = src.RowAddress(y);
      for (int i = 0; i < src.RowLength(); ++i) row[i] = static_cast<std::uint8_t>(i * 37 + y * 91 + 11);
    }
    // Float values run from -0.1 up to about 1.05, so both limits and the values between them are
    // hit.
    if (k == ie32f)
      for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 9; ++x) src.SetFloatPixel(x, y, float(x * 0.14 - 0.1 + y * 0.01));
    if (k == ie8p)
      for (int i = 0; i < 256; ++i) src.SetPaletteEntry(i, RGB(i, 255 - i, (i * 5) & 255));
    auto dst = Solid24(9, 4, RGB(1, 2, 3));
    CompositeInto(src, *dst, nullptr, OneToOne(src));
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 9; ++x) EXPECT_EQ(dst->RGBPixel(x, y), src.PixelColor(x, y)) << PixelKindName(k) << " " << x << "," << y;
  }
}

// One draw combines an overlay blend, a clip at x = -3, a source offset and a stretch of 50 by 200
// into 47 by 290. Splitting it into 2, 3 or 8 bands must give the bytes of one band.
TEST(Composite, AnyBandCountGivesTheSameBytes) {
  auto src = Painted24(53, 211, Coord);
  PaintAlpha(*src, [](int x, int y) { return (x * 5 + y * 3) & 255; });
  auto render = [&](int bands) {
    SetForcedBandCount(bands);
    auto dst = Painted24(40, 300, [](int x, int y) { return RGB(y & 255, x, 90); });
    TIECompositeParams p = Rect(-3, 5, 47, 290, 2, 1, 50, 200);
    p.blendOp = pboOverlay;
    CompositeInto(*src, *dst, nullptr, p);
    SetForcedBandCount(0);
    return Pixels24(*dst);
  };
  const auto one = render(1);
  for (int bands : {2, 3, 8}) EXPECT_EQ(render(bands), one) << bands;
}

TEST(Composite, FloatGreyIsLimitedInsteadOfWrapping) {
  TIEBitmap src(5, 1, ie32f);
  const float values[] = {1.01f, -0.5f, std::numeric_limits<float>::quiet_NaN(), 0.5f, 1e30f};
  for (int x = 0; x < 5; ++x) src.SetFloatPixel(x, 0, values[x]);
  auto dst = Solid24(5, 1, RGB(9, 9, 9));
  CompositeInto(src, *dst, nullptr, OneToOne(src));
  // 1.01 and 1e30 limit to 255, -0.5 and NaN to 0, and 0.5 gives 127 (0.5 * 255 = 127.5, cut
  // down).
  const int want[] = {255, 0, 0, 127, 255};
  for (int x = 0; x < 5; ++x) EXPECT_EQ(dst->RGBPixel(x, 0), RGB(want[x], want[x], want[x])) << x;
}

struct WeightCase {
  const char* name;
  int alphaLevel;
  double opacity;
  int alpha;  // -1: no alpha channel; 256: an all-255 channel marked Full
  int expected;  // white over black
};

// The weights of the alpha rows, white drawn over black.
TEST(Composite, AlphaWeights) {
  // With s = 255 and d = 0, each result is floor(255 * w / 256). Alpha 128 gives 127, an unmarked
  // 255 channel gives 254, a Full one is not weighed and gives 255, level 100 gives 99, and weight
  // 153 gives 152.
  const WeightCase cases[] = {
      {"opaque, no alpha", 255, 1.0, -1, 255},
      {"alpha 255, mark clear", 255, 1.0, 255, 254},
      {"alpha 255, mark set", 255, 1.0, 256, 255},
      {"alpha 0", 255, 1.0, 0, 0},
      {"alpha 128", 255, 1.0, 128, 127},
      {"opacity 0.5, no alpha: counted twice", 255, 0.5, -1, 62},
      {"opacity 0.5, alpha 255", 255, 0.5, 255, 126},
      {"level 100, alpha 255", 100, 1.0, 255, 99},
      {"level 100, no alpha", 100, 1.0, -1, 99},
      {"opacity 0.6 read as decimal", 255, 0.6, 255, 152},  // weight 153, not 152
      {"opacity 0", 255, 0.0, 255, 0},
      {"opacity above 1", 255, 2.0, 200, 255},
  };
  for (const WeightCase& c : cases) {
    auto src = Solid24(4, 3, RGB(255, 255, 255));
    // AlphaBitmap on a bitmap without alpha creates an all-255 channel already marked Full.
    if (c.alpha == 256) src->AlphaBitmap();  // created Full
    else if (c.alpha >= 0) PaintAlpha(*src, [&](int, int) { return c.alpha; });
    auto dst = Solid24(4, 3, RGB(0, 0, 0));
    TIECompositeParams p = OneToOne(*src);
    p.alphaLevel = c.alphaLevel;
    p.opacityFactor = c.opacity;
    CompositeInto(*src, *dst, nullptr, p);
    EXPECT_EQ(dst->RGBPixel(2, 1), RGB(c.expected, c.expected, c.expected)) << c.name;
  }
}

TEST(Composite, AlphaMovesTowardTheSourceByTheFloor) {
  // d + floor((s - d) a / 256): downward steps round away from the source.
  auto src = Solid24(2, 1, RGB(0, 100, 255));
  PaintAlpha(*src, [](int x, int) { return x == 0 ? 128 : 1; });
  auto dst = Solid24(2, 1, RGB(201, 100, 0));
  CompositeInto(*src, *dst, nullptr, OneToOne(*src));
  EXPECT_EQ(dst->RGBPixel(0, 0), RGB(100, 100, 127));  // 201 - 100.5 -> 100; 0 + 127.5 -> 127
  EXPECT_EQ(dst->RGBPixel(1, 0), RGB(200, 100, 0));    // 201 - 0.78 -> 200; 0 + 0.99 -> 0
  // Drawing with a partial alpha does not mark the source's alpha as Full.
  EXPECT_FALSE(src->AlphaBitmap()->Full());
}

TEST(Composite, NegativeOffsetsClipAndSkipTheSourceColumns) {
  // 20 x 10 source drawn at twice its size from (-10, -4): column round(10 * 0.5) = 5 lands at
  // 0, row round(4 * 0.5) = 2 at row 0.
  auto src = Painted24(20, 10, Coord);
  auto dst = Solid24(16, 8, RGB(0, 0, 0));
  // A 20 by 10 source stretched to 40 by 20 at (-10, -4), so each source pixel covers 2 by 2
  // destination pixels.
  CompositeInto(*src, *dst, nullptr, Rect(-10, -4, 40, 20, 0, 0, 20, 10));
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 16; ++x) EXPECT_EQ(dst->RGBPixel(x, y), Coord(5 + x / 2, 2 + y / 2)) << x << "," << y;
}

TEST(Composite, ClippedSourceOffsetRoundsHalvesToEven) {
  // e * rx = 5 * 0.5 = 2.5 rounds to 2; at -7 it is 3.5, which rounds to 4.
  auto src = Painted24(20, 1, Coord);
  auto dst = Solid24(6, 1, RGB(0, 0, 0));
  CompositeInto(*src, *dst, nullptr, Rect(-5, 0, 40, 1, 0, 0, 20, 1));
  EXPECT_EQ(dst->RGBPixel(0, 0), Coord(2, 0));
  EXPECT_EQ(dst->RGBPixel(1, 0), Coord(2, 0));
  EXPECT_EQ(dst->RGBPixel(2, 0), Coord(3, 0));
  CompositeInto(*src, *dst, nullptr, Rect(-7, 0, 40, 1, 0, 0, 20, 1));
  EXPECT_EQ(dst->RGBPixel(0, 0), Coord(4, 0));
}

// The source, placed at (3, 2) and 10 by 10, runs past the 8 by 6 destination. The update
// rectangle {4, 3, 7, 5} limits drawing to columns 4 to 6 and rows 3 to 4, as the inside test
// shows.
TEST(Composite, RightAndBottomClipAndTheUpdateRectangle) {
  auto src = Painted24(10, 10, Coord);
  auto dst = Solid24(8, 6, RGB(0, 0, 0));
  TIECompositeParams p = Rect(3, 2, 10, 10, 0, 0, 10, 10);
  TIERect upd{4, 3, 7, 5};
  p.update = &upd;
  CompositeInto(*src, *dst, nullptr, p);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 8; ++x) {
      const bool inside = x >= 4 && x < 7 && y >= 3 && y < 5;
      EXPECT_EQ(dst->RGBPixel(x, y), inside ? Coord(x - 3, y - 2) : RGB(0, 0, 0)) << x << "," << y;
    }
}

// Nearest pixel is floor(x * srcWidth / dstWidth): at x = 5, 5 * 3 / 7 = 2.
TEST(Composite, StretchingPicksTheNearestSourcePixel) {
  auto src = Painted24(3, 2, Coord);
  auto dst = Solid24(7, 5, RGB(0, 0, 0));
  CompositeInto(*src, *dst, nullptr, Rect(0, 0, 7, 5, 0, 0, 3, 2));
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 7; ++x) EXPECT_EQ(dst->RGBPixel(x, y), Coord(x * 3 / 7, y * 2 / 5)) << x << "," << y;
  // Reduced: 9 columns into 4 takes 0, 2, 4, 6.
  auto wide = Painted24(9, 1, Coord);
  auto small = Solid24(4, 1, RGB(0, 0, 0));
  CompositeInto(*wide, *small, nullptr, Rect(0, 0, 4, 1, 0, 0, 9, 1));
  for (int x = 0; x < 4; ++x) EXPECT_EQ(small->RGBPixel(x, 0), Coord(x * 9 / 4, 0));
}

// The filtered stretch brings the source area to the destination size through the resampler,
// then draws it 1:1; the resampler's own result is the reference.
TEST(CompositeStretch, FilteredAreaIsTheResampledArea) {
  auto src = Painted24(30, 20, Coord);
  TIEBitmap area(12, 10, ie24RGB);
  src->CopyArea(area, 5, 4, 0, 0, 12, 10);
  TIEBitmap want(17, 23, ie24RGB);
  ResampleEx(area, want, nullptr, rfTriangle);
  auto dst = Solid24(25, 30, RGB(0, 0, 0));
  CompositeIntoDefaults(*src, *dst, 3, 2, 17, 23, 5, 4, 12, 10, 255, rfTriangle);
  for (int y = 0; y < 23; ++y)
    for (int x = 0; x < 17; ++x) ASSERT_EQ(dst->RGBPixel(3 + x, 2 + y), want.RGBPixel(x, y)) << x << "," << y;
  EXPECT_EQ(dst->RGBPixel(2, 2), RGB(0, 0, 0));
  EXPECT_EQ(dst->RGBPixel(20, 25), RGB(0, 0, 0));
}

// The alpha is resampled with the same filter and then weighs white over black: v = (255 * a) >>
// 8.
TEST(CompositeStretch, AlphaIsResampledWithThePixels) {
  auto src = Solid24(4, 4, RGB(255, 255, 255));
  PaintAlpha(*src, [](int x, int) { return x < 2 ? 0 : 255; });
  TIEBitmap wantAlpha(8, 8, ie8g);
  ResampleGray8(*src->AlphaBitmap(), wantAlpha, rfTriangle);
  auto dst = Solid24(8, 8, RGB(0, 0, 0));
  CompositeIntoDefaults(*src, *dst, 0, 0, 8, 8, 0, 0, 4, 4, 255, rfTriangle);
  for (int x = 0; x < 8; ++x) {
    const int a = wantAlpha.BytePixel(x, 3), v = (255 * a) >> 8;
    EXPECT_EQ(dst->RGBPixel(x, 3), RGB(v, v, v)) << x;
  }
}

// With useAlpha off, an all-zero alpha channel is ignored and the colour is drawn as is.
TEST(CompositeStretch, AlphaNotAskedForIsNotCarried) {
  auto src = Solid24(4, 4, RGB(200, 100, 50));
  PaintAlpha(*src, [](int, int) { return 0; });
  auto dst = Solid24(8, 8, RGB(0, 0, 0));
  TIECompositeParams p = Rect(0, 0, 8, 8, 0, 0, 4, 4);
  p.filter = rfTriangle;
  p.useAlpha = false;
  CompositeInto(*src, *dst, nullptr, p);
  EXPECT_EQ(dst->RGBPixel(5, 5), RGB(200, 100, 50));
  p.useAlpha = true;  // and asked for, it is
  auto dst2 = Solid24(8, 8, RGB(0, 0, 0));
  CompositeInto(*src, *dst2, nullptr, p);
  EXPECT_EQ(dst2->RGBPixel(5, 5), RGB(0, 0, 0));
}

// Reduction with a kernel must equal Resample1BitToGray of the whole bitmap. Enlargement with
// rfProjectBW must equal a one-bit Resample1BitEx result.
TEST(CompositeStretch, OneBitSources) {
  TIEBitmap bits(16, 8, ie1g);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 16; ++x) bits.SetBitPixel(x, y, (x + y) % 3 == 0);
  // Reduced with a kernel: to grey by area first.
  TIEBitmap grey(8, 4, ie24RGB);
  Resample1BitToGray(bits, 0, 0, 15, 7, grey);
  auto dst = Solid24(8, 4, RGB(1, 2, 3));
  CompositeIntoDefaults(bits, *dst, 0, 0, 8, 4, 0, 0, 16, 8, 255, rfLanczos3);
  EXPECT_EQ(Pixels24(*dst), Pixels24(grey));
  // Enlarged by projection: a one-bit temporary, so only black and white come out.
  TIEBitmap big(32, 16, ie1g);
  Resample1BitEx(bits, big, rfProjectBW);
  auto dst2 = Solid24(32, 16, RGB(1, 2, 3));
  CompositeIntoDefaults(bits, *dst2, 0, 0, 32, 16, 0, 0, 16, 8, 255, rfProjectBW);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 32; ++x) ASSERT_EQ(dst2->RGBPixel(x, y), big.PixelColor(x, y)) << x << "," << y;
}

// The destination starts as RGB(y * 10, x, 0). Outside columns expected as RGB(0, x, 0) on every
// row prove that rows 1 and 2 are whole copies of row 0.
TEST(Composite, RepeatedRowsAreCopiedWhole) {
  // One source row stretched to 3 rows: rows 2 and 3 are copies of row 1, outside columns too.
  auto src = Solid24(2, 1, RGB(50, 60, 70));
  auto dst = Painted24(6, 3, [](int x, int y) { return RGB(y * 10, x, 0); });
  TIECompositeParams p = Rect(1, 0, 2, 3, 0, 0, 2, 1);
  p.repeatRows = true;
  CompositeInto(*src, *dst, nullptr, p);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 6; ++x)
      EXPECT_EQ(dst->RGBPixel(x, y), (x == 1 || x == 2) ? RGB(50, 60, 70) : RGB(0, x, 0)) << x << "," << y;
  // Without the flag only the drawn columns change.
  auto dst2 = Painted24(6, 3, [](int x, int y) { return RGB(y * 10, x, 0); });
  p.repeatRows = false;
  CompositeInto(*src, *dst2, nullptr, p);
  EXPECT_EQ(dst2->RGBPixel(0, 2), RGB(20, 0, 0));
}

// With repeated rows asked for, a draw that repeats none may run in bands, one that does must
// not: a row begun in a band of its own would keep its outside columns instead of the copy's.
TEST(Composite, RepeatedRowsGiveTheSameBytesForAnyBandCount) {
  // The cases are 1:1, reduced, enlarged (each source row repeated) and clipped at negative
  // offsets with a source offset.
  auto src = Painted24(30, 40, Coord);
  const TIECompositeParams cases[] = {Rect(3, 2, 30, 40, 0, 0, 30, 40), Rect(3, 2, 20, 25, 0, 0, 30, 40),
                                      Rect(3, 2, 45, 97, 0, 0, 30, 40), Rect(-4, -9, 30, 60, 2, 3, 28, 37)};
  for (const TIECompositeParams& c : cases) {
    TIECompositeParams p = c;
    p.repeatRows = true;
    auto render = [&](int bands) {
      SetForcedBandCount(bands);
      auto dst = Painted24(52, 110, [](int x, int y) { return RGB(y & 255, x, 200); });
      CompositeInto(*src, *dst, nullptr, p);
      SetForcedBandCount(0);
      return Pixels24(*dst);
    };
    const auto one = render(1);
    for (int bands : {2, 3, 7}) EXPECT_EQ(render(bands), one) << bands << " bands, " << c.dxDst << "x" << c.dyDst;
  }
}

// The expectations replay BlendPixel with the row number y. The alpha case moves each channel by
// floor(d + (b - d) * a / 256), where a = x * 40 + y.
TEST(Composite, BlendOperationsInBothPaths) {
  auto src = Painted24(6, 4, Coord);
  auto base = Painted24(6, 4, [](int x, int y) { return RGB(200 - x * 9, 40 + y * 30, 128); });
  // Opaque: the destination becomes BlendPixel of the source into it.
  auto dst = Painted24(6, 4, [&](int x, int y) { return base->RGBPixel(x, y); });
  TIECompositeParams p = OneToOne(*src);
  p.blendOp = pboMultiply;
  CompositeInto(*src, *dst, nullptr, p);
  // With alpha: the destination moves toward that result with the pixel weight.
  auto dst2 = Painted24(6, 4, [&](int x, int y) { return base->RGBPixel(x, y); });
  PaintAlpha(*src, [](int x, int y) { return x * 40 + y; });
  p.blendOp = pboScreen;
  CompositeInto(*src, *dst2, nullptr, p);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) {
      TColorBGR s = src->RGBPixel(x, y), m = base->RGBPixel(x, y);
      BlendPixel(&s, &m, pboMultiply, y);
      EXPECT_EQ(dst->RGBPixel(x, y), m);
      TColorBGR b = base->RGBPixel(x, y);
      BlendPixel(&s, &b, pboScreen, y);
      const TColorBGR d = base->RGBPixel(x, y);
      const int a = x * 40 + y;
      auto mix = [&](int dv, int bv) { return int(std::floor(dv + (bv - dv) * a / 256.0)); };
      EXPECT_EQ(dst2->RGBPixel(x, y), RGB(mix(d.r, b.r), mix(d.g, b.g), mix(d.b, b.b))) << x << "," << y;
    }
}

// A grey source draws as a plain copy: pixel 200 over white stays 200 instead of being multiplied.
TEST(Composite, BlendOperationIsIgnoredForKindsWithoutIt) {
  TIEBitmap src(3, 1, ie8g);
  for (int x = 0; x < 3; ++x) src.SetBytePixel(x, 0, std::uint8_t(x * 100));
  auto dst = Solid24(3, 1, RGB(255, 255, 255));
  TIECompositeParams p = OneToOne(src);
  p.blendOp = pboMultiply;
  CompositeInto(src, *dst, nullptr, p);
  EXPECT_EQ(dst->RGBPixel(2, 0), RGB(200, 200, 200));
}

// pboEvenRows depends on the row, so every row is blended on its own: even rows get the colour and
// odd rows stay black.
TEST(Composite, RowDependentBlendsAreNotRepeated) {
  auto src = Solid24(2, 1, RGB(9, 9, 9));
  auto dst = Solid24(2, 4, RGB(0, 0, 0));
  TIECompositeParams p = Rect(0, 0, 2, 4, 0, 0, 2, 1);
  p.repeatRows = true;
  p.blendOp = pboEvenRows;
  CompositeInto(*src, *dst, nullptr, p);
  for (int y = 0; y < 4; ++y) EXPECT_EQ(dst->RGBPixel(0, y), y % 2 ? RGB(0, 0, 0) : RGB(9, 9, 9)) << y;
}

// Reversed x table and a y table whose last entry, 7, is below the 2-row source. (0, 0) reads
// source (3, 2), (3, 1) reads (0, 1), and row 2 is dropped.
TEST(Composite, CallersTablesAreTrimmedAndNeverReadOutside) {
  auto src = Painted24(4, 3, Coord);
  auto dst = Solid24(4, 3, RGB(0, 0, 0));
  TIERenderTables t;
  t.xs = {3, 2, 1, 0};
  t.ys = {2, 1, 7};  // the last row names a row below the source
  // (a stretch: at 1:1 with nothing to weigh no tables are read at all)
  CompositeInto(*src, *dst, &t, Rect(0, 0, 4, 3, 0, 0, 4, 2), false);
  EXPECT_EQ(dst->RGBPixel(0, 0), Coord(3, 2));
  EXPECT_EQ(dst->RGBPixel(3, 1), Coord(0, 1));
  EXPECT_EQ(dst->RGBPixel(0, 2), RGB(0, 0, 0));
  // Nothing but rows outside the source: the trimming stops at the first row, nothing is drawn.
  TIERenderTables bad;
  bad.ys = {5, 6, 9};
  auto dst2 = Solid24(4, 3, RGB(0, 0, 0));
  CompositeInto(*src, *dst2, &bad, Rect(0, 0, 4, 3, 0, 0, 4, 2));
  EXPECT_EQ(Pixels24(*dst2), Pixels24(*Solid24(4, 3, RGB(0, 0, 0))));
  // A table too short for the area is trimmed to what it covers.
  TIERenderTables shortT;
  shortT.xs = {0};
  auto dst3 = Solid24(4, 3, RGB(0, 0, 0));
  CompositeInto(*src, *dst3, &shortT, Rect(0, 0, 4, 3, 0, 0, 2, 3));
  // Only column 0 is covered by the one-entry table, so column 1 stays black.
  EXPECT_EQ(dst3->RGBPixel(0, 0), Coord(0, 0));
  EXPECT_EQ(dst3->RGBPixel(1, 0), RGB(0, 0, 0));
}

// An 8 by 8 source area shrunk to 4 by 4 at (2, 3). The built x table starts at the clipped start,
// column 2, and holds 0, 2, 4, 6.
TEST(Composite, TablesBuiltHereAreHandedBackFromTheClippedStart) {
  auto src = Painted24(10, 10, Coord);
  auto dst = Solid24(10, 10, RGB(0, 0, 0));
  TIERenderTables t;
  TIECompositeParams p = Rect(2, 3, 4, 4, 0, 0, 8, 8);
  CompositeInto(*src, *dst, &t, p, false);
  ASSERT_EQ(t.xs.size(), 4u);
  EXPECT_EQ(t.xFirst, 2);
  EXPECT_EQ(t.xs, (std::vector<int>{0, 2, 4, 6}));
  EXPECT_EQ(t.rows.size(), 10u);
  // Handed in again they draw the same.
  auto dst2 = Solid24(10, 10, RGB(0, 0, 0));
  TIERenderTables again = t;
  // Only the x and y tables are handed back in; rows is cleared first.
  again.rows.clear();
  CompositeInto(*src, *dst2, &again, p, true);
  EXPECT_EQ(Pixels24(*dst2), Pixels24(*dst));
  TIERenderTables freed;
  CompositeInto(*src, *dst2, &freed, p, true);
  // Empty tables handed in with the last argument true come back still empty.
  EXPECT_TRUE(freed.xs.empty());
  EXPECT_TRUE(freed.ys.empty());
}

TEST(Composite, OneToOneCopyStaysInsideTheSource) {
  // A source area that runs past the source's right edge is drawn only where there is source.
  auto src = Painted24(100, 2, Coord);
  auto dst = Solid24(100, 2, RGB(0, 0, 0));
  // The source area starts at column 50 of a 100-wide source, so only destination columns 0 to 49
  // get pixels.
  CompositeInto(*src, *dst, nullptr, Rect(0, 0, 100, 2, 50, 0, 100, 2));
  EXPECT_EQ(dst->RGBPixel(49, 1), Coord(99, 1));
  EXPECT_EQ(dst->RGBPixel(50, 1), RGB(0, 0, 0));
}

TEST(Composite, DegenerateInputDrawsNothing) {
  auto src = Painted24(4, 4, Coord);
  // Zero and negative sizes, destinations starting at or past an edge, a source origin beyond the
  // source, and INT32_MIN as x.
  const TIECompositeParams cases[] = {
      Rect(0, 0, 0, 4, 0, 0, 4, 4),  Rect(0, 0, 4, 4, 0, 0, 4, 0),    Rect(4, 0, 4, 4, 0, 0, 4, 4),
      Rect(0, 4, 4, 4, 0, 0, 4, 4),  Rect(-4, 0, 4, 4, 0, 0, 4, 4),   Rect(0, 0, -4, 4, 0, 0, 4, 4),
      Rect(0, 0, 4, 4, 9, 9, 4, 4),  Rect(INT32_MIN, 0, 4, 4, 0, 0, 4, 4),
  };
  for (const auto& p : cases) {
    auto dst = Solid24(4, 4, RGB(1, 1, 1));
    CompositeInto(*src, *dst, nullptr, p);
    if (p.xSrc == 9) {  // limited to the last source pixel, not refused
      EXPECT_EQ(dst->RGBPixel(0, 0), Coord(3, 3));
      continue;
    }
    EXPECT_EQ(Pixels24(*dst), Pixels24(*Solid24(4, 4, RGB(1, 1, 1))));
  }
  TIEBitmap grey(4, 4, ie8g);  // a destination of another kind is left alone
  grey.FillAll(7);
  CompositeInto(*src, grey, nullptr, OneToOne(*src));
  EXPECT_EQ(grey.BytePixel(1, 1), 7);
}

// Contrast 10 gives factor 2: 100 goes to (100 - 128) * 2 + 128 = 72, 150 to 172, and 200 to 272,
// limited to 255.
TEST(Composite, RenderAdjustments) {
  auto src = Solid24(2, 1, RGB(100, 150, 200));
  TIERenderAdjust adj;
  adj.contrast = 10;  // f = 2: (v - 128) * 2 + 128
  src->SetRenderAdjust(adj);
  auto dst = Solid24(2, 1, RGB(0, 0, 0));
  CompositeInto(*src, *dst, nullptr, OneToOne(*src));
  EXPECT_EQ(dst->RGBPixel(0, 0), RGB(72, 172, 255));
  TIEBitmap copy;  // the adjustments travel with the bitmap
  copy.AssignFrom(*src);
  EXPECT_EQ(copy.RenderAdjust(), adj);
  // The offset is added before contrast: red (100 + 28 - 128) * 0.5 + 128 = 128, green (150 - 128)
  // * 0.5 + 128 = 139, blue 164.
  adj.contrast = -25;  // f = 1 - 5/10 exactly
  adj.channelOffset[0] = 28;  // red
  src->SetRenderAdjust(adj);
  CompositeInto(*src, *dst, nullptr, OneToOne(*src));
  EXPECT_EQ(dst->RGBPixel(0, 0), RGB(128, 139, 164));
  // Only the switch: offsets apply, contrast neutral.
  adj = TIERenderAdjust{};
  adj.enabled = true;
  // Blue 200 - 250 is limited to 0.
  adj.channelOffset[2] = -250;  // blue
  src->SetRenderAdjust(adj);
  CompositeInto(*src, *dst, nullptr, OneToOne(*src));
  EXPECT_EQ(dst->RGBPixel(0, 0), RGB(100, 150, 0));
  // The level range stretches 24-bit opaque rows.
  src->SetRenderAdjust(TIERenderAdjust{});
  // The range 100 to 200 maps to 0 to 255: 150 gives (150 - 100) * 255 / 100 = 127.5, cut down to
  // 127.
  src->SetGreyRange(100, 200);
  CompositeInto(*src, *dst, nullptr, OneToOne(*src));
  EXPECT_EQ(dst->RGBPixel(0, 0), RGB(0, 127, 255));
}

// The same mapping for 8-bit, 16-bit and float grey: 1500 in 1000 to 2000 and 0.75 in 0.5 to 1
// both give 127. Values above the range give 255 and values below give 0.
TEST(Composite, LevelRangeOnGreyKinds) {
  TIEBitmap g8(3, 1, ie8g);
  g8.SetBytePixel(0, 0, 50), g8.SetBytePixel(1, 0, 150), g8.SetBytePixel(2, 0, 250);
  g8.SetGreyRange(100, 200);
  auto dst = Solid24(3, 1, RGB(0, 0, 0));
  CompositeInto(g8, *dst, nullptr, OneToOne(g8));
  EXPECT_EQ(dst->RGBPixel(0, 0), RGB(0, 0, 0));
  EXPECT_EQ(dst->RGBPixel(1, 0), RGB(127, 127, 127));
  EXPECT_EQ(dst->RGBPixel(2, 0), RGB(255, 255, 255));
  TIEBitmap g16(2, 1, ieGray16);
  g16.SetWordPixel(0, 0, 1000), g16.SetWordPixel(1, 0, 1500);
  g16.SetGreyRange(1000, 2000);
  CompositeInto(g16, *dst, nullptr, Rect(0, 0, 2, 1, 0, 0, 2, 1));
  EXPECT_EQ(dst->RGBPixel(1, 0), RGB(127, 127, 127));
  TIEBitmap f(2, 1, ie32f);
  f.SetFloatPixel(0, 0, 0.75f), f.SetFloatPixel(1, 0, 2.0f);
  f.SetGreyRange(0.5, 1.0);
  CompositeInto(f, *dst, nullptr, Rect(0, 0, 2, 1, 0, 0, 2, 1));
  EXPECT_EQ(dst->RGBPixel(0, 0), RGB(127, 127, 127));
  EXPECT_EQ(dst->RGBPixel(1, 0), RGB(255, 255, 255));
}

// Counts Render calls and returns takeOver from them; PixelAt supplies Coord(x, y) for each pixel.
class GradientProvider : public TIEPixelProvider {
 public:
  bool takeOver = false;
  int renders = 0;
  bool Render(const TIERenderRequest&) override {
    ++renders;
    return takeOver;
  }
  TColorBGR PixelAt(int x, int y) override { return Coord(x, y); }
};

TEST(Composite, PixelProviderFeedsTheRows) {
  TIEBitmap src(5, 3, ie24RGB);
  src.FillAll(0);
  GradientProvider provider;
  src.SetPixelProvider(&provider);
  auto dst = Solid24(5, 3, RGB(0, 0, 0));
  CompositeInto(src, *dst, nullptr, OneToOne(src));
  EXPECT_EQ(provider.renders, 1);
  EXPECT_EQ(dst->RGBPixel(4, 2), Coord(4, 2));
  // When Render returns true the provider takes the draw over, so the destination stays black.
  provider.takeOver = true;
  auto dst2 = Solid24(5, 3, RGB(0, 0, 0));
  CompositeInto(src, *dst2, nullptr, OneToOne(src));
  EXPECT_EQ(dst2->RGBPixel(4, 2), RGB(0, 0, 0));
}

// Draws straight into a BGR888 QImage at (1, 1). An ARGB32 image, not three bytes a pixel, is left
// unchanged.
TEST(Composite, IntoAPlatformImageInPlace) {
  auto src = Painted24(4, 3, Coord);
  QImage img(6, 5, QImage::Format_BGR888);
  img.fill(Qt::black);
  CompositeIntoImageDefaults(*src, img, 1, 1, 4, 3, 0, 0, 4, 3);
  const uchar* p = img.constScanLine(2) + 3 * 3;  // pixel (3, 2) = source (2, 1), bytes b, g, r
  EXPECT_EQ(TColorBGR({p[0], p[1], p[2]}), Coord(2, 1));
  QImage argb(4, 3, QImage::Format_ARGB32);
  argb.fill(Qt::black);
  CompositeIntoImageDefaults(*src, argb, 0, 0, 4, 3, 0, 0, 4, 3);  // not three bytes a pixel
  EXPECT_EQ(argb.pixel(1, 1), QColor(Qt::black).rgba());
}

}  // namespace
