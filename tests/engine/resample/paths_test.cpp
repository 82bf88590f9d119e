// The resampling paths that do without the kernel table: the unfiltered stretch, fast linear,
// the projections and the one-bit routines.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "../convert/pixels.h"
#include "core/bandpool.h"
#include "resample/resample.h"
#include "resample_fixtures.h"

namespace {

std::unique_ptr<TIEBitmap> Bits(int width, int height, const std::vector<int>& v) {
  auto bmp = std::make_unique<TIEBitmap>(width, height, ie1g);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) bmp->SetBitPixel(x, y, v[static_cast<std::size_t>(y * width + x)] != 0);
  return bmp;
}

std::vector<int> BitsOf(const TIEBitmap& bmp) {
  std::vector<int> out;
  for (int y = 0; y < bmp.Height(); ++y)
    for (int x = 0; x < bmp.Width(); ++x) out.push_back(bmp.BitPixel(x, y) ? 1 : 0);
  return out;
}

// ---- unfiltered stretch ----

TEST(Stretch, ReducingKeepsEveryOtherPixelAndEnlargingRepeatsThem) {
  std::vector<int> v(16);
  for (int i = 0; i < 16; ++i) v[static_cast<std::size_t>(i)] = i;
  auto src = Make8(4, 4, v);
  TIEBitmap half(2, 2, ie8g);
  IEBmpStretchEx(*src, half);
  EXPECT_EQ(Bytes8(half), (std::vector<int>{0, 2, 8, 10}));
  auto row = Make8(2, 1, {5, 9});
  TIEBitmap twice(4, 1, ie8g);
  IEBmpStretchEx(*row, twice);
  EXPECT_EQ(Bytes8(twice), (std::vector<int>{5, 5, 9, 9}));
}

TEST(Stretch, ColumnsComeFromTheExactRatio) {
  // 11 x 30 / 22 is 15; in doubles 11 x (30 / 22) truncates to 14.
  std::vector<int> v(30);
  for (int i = 0; i < 30; ++i) v[static_cast<std::size_t>(i)] = i;
  auto src = Make8(30, 1, v);
  TIEBitmap d(22, 1, ie8g);
  IEBmpStretchEx(*src, d);
  EXPECT_EQ(d.BytePixel(11, 0), 15);
}

class StretchKind : public ::testing::TestWithParam<TIEPixelKind> {};

TEST_P(StretchKind, CopiesWholePixelsOfEveryKind) {
  const TIEPixelKind k = GetParam();
  auto src = Noise(3, 2, k, 17);
  if (k == ie8p)
    for (int i = 0; i < 256; ++i) src->SetPaletteEntry(i, MakeRGB(std::uint8_t(i), std::uint8_t(255 - i), 7));
  TIEBitmap d(5, 3, k);
  IEBmpStretchEx(*src, d);
  ASSERT_EQ(d.PixelFormat(), k);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(GetPix(d, x, y), GetPix(*src, x * 3 / 5, y * 2 / 3)) << x << "," << y;
  if (k == ie8p) {
    EXPECT_EQ(d.PaletteEntry(200), src->PaletteEntry(200));
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, StretchKind,
                         ::testing::Values(ie1g, ie8p, ie8g, ieGray16, ie24RGB, ie32f, ieCMYK, ieRGB48, ieCIELab, ieRGB32));

TEST(Stretch, AnEmptySourceDrawsNothing) {
  TIEBitmap empty;
  auto d = Make8(2, 2, {1, 2, 3, 4});
  IEBmpStretchEx(empty, *d);
  EXPECT_EQ(Bytes8(*d), (std::vector<int>{1, 2, 3, 4}));
  TIEBitmap none;
  IEBmpStretchEx(*d, none);  // nor into an empty destination
  EXPECT_TRUE(none.IsEmpty());
}

TEST(Stretch, ProgressIsRaisedOnlyWhenItChanges) {
  auto src = Noise(4, 4, ie24RGB, 1);
  TIEBitmap d(4, 3, ie24RGB);
  std::vector<int> seen;
  TIEProgressEvent ev = [&](void*, int per) { seen.push_back(per); };
  IEBmpStretchEx(*src, d, {&ev, nullptr});
  // Trunc(y x 100 / 3.5) for y = 0, 1, 2.
  EXPECT_EQ(seen, (std::vector<int>{0, 28, 57}));
}

// ---- fast linear ----

TEST(FastLinear, ShrinkingAveragesBoxesThatShareTheirEnds) {
  // Four to two: column 0 averages 0 .. 2, column 1 is column 2 alone (min(2, 1) / 0.5 = 2).
  auto src = Make8(4, 1, {10, 20, 31, 40});
  TIEBitmap d(2, 1, ie8g);
  FastLinearResampleGray8(*src, d);
  EXPECT_EQ(Bytes8(d), (std::vector<int>{20, 31}));
  auto c = Make24(4, 1, {RGB(10, 0, 3), RGB(20, 0, 3), RGB(31, 0, 4), RGB(40, 9, 9)});
  TIEBitmap cd(2, 1, ie24RGB);
  FastLinearResample24(*c, cd);
  EXPECT_EQ(Pixels24(cd), (std::vector<TColorBGR>{RGB(20, 0, 3), RGB(31, 0, 4)}));
}

TEST(FastLinear, EnlargingInterpolatesTowardsTheRepeatedLastPixel) {
  auto src = Make8(3, 1, {0, 100, 200});
  TIEBitmap d(6, 1, ie8g);
  FastLinearResampleGray8(*src, d);
  EXPECT_EQ(Bytes8(d), (std::vector<int>{0, 50, 100, 150, 200, 200}));
}

TEST(FastLinear, FallingValuesRoundTheFractionDown) {
  // 201 + floor(-201 x 65536 / 131072) = 201 - 101.
  auto src = Make8(2, 1, {201, 0});
  TIEBitmap d(4, 1, ie8g);
  FastLinearResampleGray8(*src, d);
  EXPECT_EQ(Bytes8(d), (std::vector<int>{201, 100, 0, 0}));
  auto w = std::make_unique<TIEBitmap>(2, 1, ieGray16);
  w->SetWordPixel(0, 0, 65535);
  w->SetWordPixel(1, 0, 0);
  TIEBitmap wd(4, 1, ieGray16);
  FastLinearResampleGray16(*w, wd);  // the product needs 64 bits
  EXPECT_EQ(wd.WordPixel(1, 0), 32767);
}

TEST(FastLinear, ChangingOnlyTheHeightStillSoftensEachRow) {
  auto src = Make8(3, 2, {0, 100, 201, 0, 100, 201});
  TIEBitmap d(3, 4, ie8g);
  FastLinearResampleGray8(*src, d);
  EXPECT_EQ(Bytes8(d), (std::vector<int>{50, 150, 201, 50, 150, 201, 50, 150, 201, 50, 150, 201}));
}

TEST(FastLinear, BoxesComeFromTheExactRatio) {
  // Thirty to twenty-two: column 11 starts at 11 x 30 / 22 = 15 exactly.
  std::vector<int> v(30);
  for (int i = 0; i < 30; ++i) v[static_cast<std::size_t>(i)] = i * 8;
  auto src = Make8(30, 1, v);
  TIEBitmap d(22, 1, ie8g);
  FastLinearResampleGray8(*src, d);
  // Box 15 .. Trunc(12 x 30 / 22) = 16: (120 + 128) / 2.
  EXPECT_EQ(d.BytePixel(11, 0), 124);
}

TEST(FastLinear, ReportsEveryRowOfBothPasses) {
  auto src = Noise(4, 2, ie8g, 3);
  TIEBitmap d(2, 3, ie8g);
  std::vector<int> seen;
  TIEProgressEvent ev = [&](void*, int per) { seen.push_back(per); };
  FastLinearResampleGray8(*src, d, {&ev, nullptr});
  // factor 100 / 5.5: Trunc(y factor) for source rows 0, 1, then Trunc((2 + y) factor).
  EXPECT_EQ(seen, (std::vector<int>{0, 18, 36, 54, 72}));
}

TEST(FastLinear, ATallBoxReadsEveryRowItSharesWithTheBandsBesideIt) {
  // Nine rows into three, one row a band: rows 0 .. 3, 3 .. 6 and 6 alone, row 3 and row 6
  // each read by two bands.
  auto src = Make8(1, 9, {0, 10, 20, 30, 40, 50, 60, 70, 80});
  for (int n : {1, 3}) {
    SetForcedBandCount(n);
    TIEBitmap d(1, 3, ie8g);
    FastLinearResampleGray8(*src, d);
    SetForcedBandCount(0);
    EXPECT_EQ(Bytes8(d), (std::vector<int>{15, 45, 60})) << n << " bands";
  }
}

// Shrinking and growing on either side, boxes many rows tall, bands of a row or two and
// pictures of fewer rows than bands.
TEST(FastLinear, AnyBandCountGivesTheSameBytesAndReports) {
  struct Case {
    int srcW, srcH, dstW, dstH;
  };
  const Case cases[] = {{53, 97, 29, 7},  {53, 37, 107, 61}, {31, 40, 77, 9}, {90, 5, 20, 33},
                        {17, 200, 17, 3}, {1, 50, 6, 2},      {40, 3, 41, 2}};
  const std::thread::id caller = std::this_thread::get_id();
  for (const Case& c : cases) {
    auto colour = Noise(c.srcW, c.srcH, ie24RGB, 17);
    auto grey = Noise(c.srcW, c.srcH, ieGray16, 18);
    TIEBitmap one(c.dstW, c.dstH, ie24RGB), oneGrey(c.dstW, c.dstH, ieGray16);
    std::vector<int> oneSeen;
    for (int n : {1, 2, 3, 7}) {
      std::vector<int> seen;
      bool elsewhere = false;
      TIEProgressEvent ev = [&](void*, int per) {
        seen.push_back(per);
        elsewhere = elsewhere || std::this_thread::get_id() != caller;
      };
      SetForcedBandCount(n);
      TIEBitmap d(c.dstW, c.dstH, ie24RGB), g(c.dstW, c.dstH, ieGray16);
      FastLinearResample24(*colour, d, {&ev, nullptr});
      FastLinearResampleGray16(*grey, g);
      SetForcedBandCount(0);
      EXPECT_FALSE(elsewhere);
      // Every row of both passes reports, as when one pass followed the other.
      ASSERT_EQ(seen.size(), std::size_t(c.srcH + c.dstH));
      EXPECT_EQ(seen.back(), static_cast<int>((c.srcH + c.dstH - 1) * 100 / (c.srcH + c.dstH + 0.5)));
      if (n == 1) {
        one.AssignFrom(d);
        oneGrey.AssignFrom(g);
        oneSeen = seen;
        continue;
      }
      const std::string where = std::to_string(c.srcW) + "x" + std::to_string(c.srcH) + " to " +
                                std::to_string(c.dstW) + "x" + std::to_string(c.dstH) + ", " + std::to_string(n) +
                                " bands";
      EXPECT_TRUE(SamePixels(one, d)) << where;
      EXPECT_TRUE(SamePixels(oneGrey, g)) << where;
      EXPECT_EQ(seen, oneSeen) << where;
    }
  }
}

// ---- projection ----

TEST(Project, ALineSurvivesInBothBlocksThatHoldIt) {
  // A white page of 100 rows with a black line in row 50, reduced to 10 rows.
  std::vector<TColorBGR> page(4 * 100, RGB(255, 255, 255));
  for (int x = 0; x < 4; ++x) page[static_cast<std::size_t>(50 * 4 + x)] = RGB(0, 0, 0);
  auto src = Make24(4, 100, page);
  TIEBitmap d(4, 10, ie24RGB);
  ProjectResample24(*src, d, false);
  ASSERT_EQ(d.PixelFormat(), ie1g);
  for (int y = 0; y < 10; ++y) EXPECT_EQ(d.BitPixel(1, y), !(y == 5 || y == 6)) << y;
  // White wins keeps a white line on black the same way, also from a one-bit source.
  std::vector<int> bits(4 * 100, 0);
  for (int x = 0; x < 4; ++x) bits[static_cast<std::size_t>(50 * 4 + x)] = 1;
  auto b = Bits(4, 100, bits);
  TIEBitmap bd(4, 10, ie1g);
  ProjectResample1Bit(*b, bd, true);
  for (int y = 0; y < 10; ++y) EXPECT_EQ(bd.BitPixel(2, y), y == 5 || y == 6) << y;
}

TEST(Project, TheLastRowsAndColumnsAreNeverExamined) {
  std::vector<TColorBGR> page(100 * 100, RGB(255, 255, 255));
  for (int x = 0; x < 100; ++x) page[static_cast<std::size_t>(95 * 100 + x)] = RGB(0, 0, 0);
  for (int y = 0; y < 100; ++y) page[static_cast<std::size_t>(y * 100 + 97)] = RGB(0, 0, 0);
  auto src = Make24(100, 100, page);
  TIEBitmap d(10, 10, ie24RGB);
  ProjectResample24(*src, d, false);
  EXPECT_EQ(BitsOf(d), std::vector<int>(100, 1));
}

TEST(Project, MidGreyIsNeitherLightNorDark) {
  auto src = Make24(4, 4, std::vector<TColorBGR>(16, RGB(128, 128, 128)));
  TIEBitmap bw(2, 2, ie24RGB), wb(2, 2, ie24RGB);
  ProjectResample24(*src, bw, false);
  ProjectResample24(*src, wb, true);
  EXPECT_EQ(BitsOf(bw), (std::vector<int>{1, 1, 1, 1}));
  EXPECT_EQ(BitsOf(wb), (std::vector<int>{0, 0, 0, 0}));
  // All three channels must agree: (200, 200, 100) is neither.
  auto mixed = Make24(2, 2, std::vector<TColorBGR>(4, RGB(200, 200, 100)));
  TIEBitmap m(1, 1, ie24RGB);
  ProjectResample24(*mixed, m, true);
  EXPECT_FALSE(m.BitPixel(0, 0));
}

// ---- one-bit sources ----

TEST(OneBit, ReducingAveragesEachWindow) {
  // Columns 0, 1 white, 2, 3 black. Column x's window runs Trunc((2x - 1)) .. Trunc(2x + 1),
  // every index kept inside the picture: x = 1 sees columns 1, 2, 3.
  auto src = Bits(4, 4, {1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0});
  TIEBitmap d(2, 2, ie24RGB);
  Resample1BitEx(*src, d, rfBilinear);
  ASSERT_EQ(d.PixelFormat(), ie24RGB);
  EXPECT_EQ(Reds(d), (std::vector<int>{255, 85, 255, 85}));
  EXPECT_EQ(d.RGBPixel(1, 0), RGB(85, 85, 85));
}

TEST(OneBit, GrayWindowsOfARectangleUseTheWholePartOfTheHeightBelow) {
  // Three rows into two: vr = 1.5, rows Trunc(y 1.5 - 0.75) .. Trunc(y 1.5 + Trunc(1.5) / 2).
  auto src = Bits(1, 3, {1, 0, 0});
  TIEBitmap d(1, 2, ie24RGB);
  Resample1BitToGray(*src, 0, 0, 0, 2, d);
  // Row 0: rows 0 .. 0 -> 255. Row 1: rows Trunc(0.75) = 0 .. Trunc(2) = 2 -> 1 of 3.
  EXPECT_EQ(Reds(d), (std::vector<int>{255, 85}));
}

TEST(OneBit, EnlargingInterpolatesBetweenBlackAndWhite) {
  auto src = Bits(2, 1, {1, 0});
  TIEBitmap d(4, 1, ie24RGB);
  Resample1BitEx(*src, d, rfFastLinear);
  // 255 + floor(-255 x 65536 / 131072) = 127.
  EXPECT_EQ(Reds(d), (std::vector<int>{255, 127, 0, 0}));
  TIEBitmap same(2, 1, ie24RGB);
  FastResample1Bit(*src, same);  // the same size: a one-bit copy
  EXPECT_EQ(same.PixelFormat(), ie1g);
  EXPECT_EQ(BitsOf(same), (std::vector<int>{1, 0}));
}

TEST(OneBit, KernelFiltersGiveGreyAndProjectionsStayOneBit) {
  auto src = Bits(3, 3, {1, 0, 1, 0, 1, 0, 1, 0, 1});
  TIEBitmap lz(7, 7, ie1g);
  ResampleBitmap(*src, lz, rfLanczos3);
  ASSERT_EQ(lz.PixelFormat(), ie24RGB);
  bool between = false;
  for (int v : Reds(lz)) between = between || (v > 0 && v < 255);
  EXPECT_TRUE(between);
  TIEBitmap pb(2, 2, ie1g);
  ResampleBitmap(*src, pb, rfProjectBW);
  EXPECT_EQ(pb.PixelFormat(), ie1g);
}

}  // namespace
