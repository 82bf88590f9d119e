/*
 * Checks the turning of 24-bit pictures into one-bit ones: ordered dithering against an 8 × 8
 * matrix, thresholds given, taken from the average colour or picked by maximum entropy, and the
 * average colour and grey histogram those choices rest on. Pictures are built by the fixtures as
 * solid colours or from a per-pixel function, and white bits are counted to check each result. A
 * threshold of -1 asks for the average grey and -2 for the maximum-entropy level. Kinds other than
 * 24-bit are either left alone or read directly, as each test shows.
 */
#include <gtest/gtest.h>

#include "quantfixtures.h"
#include "quantize/quantize.h"

namespace {

// A pixel turns white where its matrix entry is below grey shr 2, so 128 gives 32 whites per tile,
// 4 gives 1 and 3 gives 0; the 16 × 8 picture holds two tiles, hence the doubled count.
TEST(OrderedToBlackWhiteTest, WhiteCountPerTileFollowsTheGrey) {
  struct Case { TColorBGR colour; int white; };
  const Case cases[] = {
      {Grey(255), 64}, {Grey(251), 64},  // every channel above 250 counts as 64
      {Grey(250), 62}, {Grey(128), 32}, {Grey(4), 1}, {Grey(3), 0}, {Grey(0), 0},
      {MakeRGB(255, 255, 250), 63},  // grey 254, but one channel at 250
  };
  for (const Case& c : cases) {
    auto bmp = MakeSolid(16, 8, c.colour);
    OrderedToBlackWhite(*bmp);
    ASSERT_EQ(bmp->PixelFormat(), ie1g);
    EXPECT_EQ(WhiteCount(*bmp), 2 * c.white) << int(c.colour.r) << "," << int(c.colour.b);
  }
}

// Pixel (0, 1) reads matrix[0][1] = 32 < 40 and turns white, while (1, 0) reads 48 and stays
// black.
TEST(OrderedToBlackWhiteTest, MatrixIsIndexedByColumnThenRow) {
  auto bmp = MakeSolid(8, 8, Grey(160));  // 160 shr 2 = 40
  OrderedToBlackWhite(*bmp);
  EXPECT_TRUE(bmp->BitPixel(0, 1));   // matrix[0][1] = 32
  EXPECT_FALSE(bmp->BitPixel(1, 0));  // matrix[1][0] = 48
  EXPECT_TRUE(bmp->BitPixel(0, 0));
}

// Both conversions leave an 8-bit grey source untouched, kind and values alike.
TEST(OrderedToBlackWhiteTest, OtherKindsAreLeftAlone) {
  TIEBitmap grey(4, 4, ie8g);
  grey.FillAll(128);
  OrderedToBlackWhite(grey);
  ToBlackWhiteByAverage(grey, -1);
  EXPECT_EQ(grey.PixelFormat(), ie8g);
  EXPECT_EQ(grey.BytePixel(2, 2), 128);
}

// A pixel at or above the threshold turns white: grey 99 is black, 100 and 101 are white.
TEST(ThresholdTest, GivenThresholdIsReachedByWhite) {
  auto bmp = Make24(3, 1, [](int x, int) { return Grey(99 + x); });
  TIEBitmap bw;
  ThresholdToBlackWhite(*bmp, bw, 100);  // a destination of the wrong kind is made to fit
  ASSERT_EQ(bw.PixelFormat(), ie1g);
  EXPECT_FALSE(bw.BitPixel(0, 0));
  EXPECT_TRUE(bw.BitPixel(1, 0));
  EXPECT_TRUE(bw.BitPixel(2, 0));
}

TEST(ThresholdTest, AverageGreySplitsTwoHalves) {
  // Grey of the average colour (100, 100, 100) is 100.
  auto bmp = Make24(4, 2, [](int x, int) { return x < 2 ? Grey(0) : Grey(200); });
  ToBlackWhiteByAverage(*bmp, -1);
  ASSERT_EQ(bmp->PixelFormat(), ie1g);
  EXPECT_EQ(WhiteCount(*bmp), 4);
  EXPECT_TRUE(bmp->BitPixel(3, 1));
  EXPECT_FALSE(bmp->BitPixel(0, 1));
}

TEST(ThresholdTest, AverageColourAveragesTheRowAverages) {
  // Red rows 1,0 and 2,1: row averages 0 and 1 give 0, though the pixel mean is 1.
  const std::uint8_t reds[2][2] = {{1, 0}, {2, 1}};
  auto bmp = Make24(2, 2, [&](int x, int y) { return MakeRGB(reds[y][x], 10, 255); });
  int r, g, b;
  AverageColor(*bmp, r, g, b);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(g, 10);
  EXPECT_EQ(b, 255);
  // With a one-bit source, one white pixel out of three gives 255 div 3 = 85.
  TIEBitmap one(3, 1, ie1g);
  one.FillAll(0);
  one.SetBitPixel(0, 0, true);
  AverageColor(one, r, g, b);
  EXPECT_EQ(r, 85);
}

// An empty histogram gives 0; the threshold chosen from 0, 100 and 200 is 101, the first level of
// the best-scoring range.
TEST(ThresholdTest, MaxEntropyThreshold) {
  std::array<std::int64_t, 256> hist{};
  EXPECT_EQ(MaxEntropyThreshold(hist), 0);
  hist[0] = 1;
  hist[100] = 1;
  hist[200] = 2;
  // Scores ln 2 for t in 101..200 beat 0.64 for t in 1..100; the first best wins.
  EXPECT_EQ(MaxEntropyThreshold(hist), 101);
  hist = {};
  hist[50] = 5;
  hist[200] = 5;
  EXPECT_EQ(MaxEntropyThreshold(hist), 0);  // two equal levels score exactly 0: no threshold
  hist = {};
  hist[77] = 9;
  EXPECT_EQ(MaxEntropyThreshold(hist), 0);
}

// Levels 0, 100, 200, 200 give threshold 101, so grey 100 turns black and 200 white.
TEST(ThresholdTest, MaxEntropyOnPictures) {
  const int levels[4] = {0, 100, 200, 200};
  auto three = Make24(4, 1, [&](int x, int) { return Grey(levels[x]); });
  TIEBitmap bw(4, 1, ie1g);
  ThresholdToBlackWhite(*three, bw, -2);
  EXPECT_FALSE(bw.BitPixel(1, 0));
  EXPECT_TRUE(bw.BitPixel(2, 0));
  // No threshold qualifies: every pixel becomes white.
  auto two = Make24(4, 1, [](int x, int) { return Grey(x < 2 ? 50 : 200); });
  ThresholdToBlackWhite(*two, bw, -2);
  EXPECT_EQ(WhiteCount(bw), 4);
}

// An 8-bit grey source is compared directly, with 60 itself counting as white.
TEST(ThresholdTest, SourcesOfOtherKinds) {
  TIEBitmap one(10, 2, ie1g);
  one.FillAll(0);
  one.SetBitPixel(9, 1, true);
  TIEBitmap bw;
  ThresholdToBlackWhite(one, bw, 255);  // copied as it is, whatever the threshold
  EXPECT_EQ(WhiteCount(bw), 1);
  EXPECT_TRUE(bw.BitPixel(9, 1));

  TIEBitmap grey(3, 1, ie8g);
  grey.RowAddress(0)[0] = 10;
  grey.RowAddress(0)[1] = 60;
  grey.RowAddress(0)[2] = 200;
  ThresholdToBlackWhite(grey, bw, 60);
  EXPECT_EQ(bw.Width(), 3);
  EXPECT_FALSE(bw.BitPixel(0, 0));
  EXPECT_TRUE(bw.BitPixel(1, 0));
  EXPECT_TRUE(bw.BitPixel(2, 0));
}

TEST(ThresholdTest, ProgressAfterEachRow) {
  auto bmp = MakeSolid(3, 2, Grey(9));
  std::vector<int> reports;
  TIEProgressEvent handler = [&](void*, int per) { reports.push_back(per); };
  TIEBitmap bw;
  ThresholdToBlackWhite(*bmp, bw, 5, TIEProgressRec{&handler, nullptr});
  // Each of the two rows reports once, and the values stop short of 100.
  EXPECT_EQ(reports, (std::vector<int>{40, 80}));  // trunc(100 / 2.5), trunc(200 / 2.5)
}

// Grey is the weighted sum div 100, so pure red 255 lands in bin 53; one-bit pixels fall into bins
// 0 and 1, not 255.
TEST(GreyHistogramTest, CountsByKind) {
  auto bmp = Make24(3, 1, [](int x, int) { return x == 0 ? MakeRGB(255, 0, 0) : Grey(7); });
  std::array<int, 256> counts;
  GreyHistogram(*bmp, counts);
  EXPECT_EQ(counts[53], 1);  // 255 x 21 div 100
  EXPECT_EQ(counts[7], 2);
  TIEBitmap one(5, 1, ie1g);
  one.FillAll(1);
  one.SetBitPixel(2, 0, false);
  GreyHistogram(one, counts);
  EXPECT_EQ(counts[0], 1);
  EXPECT_EQ(counts[1], 4);
  EXPECT_EQ(counts[255], 0);
}

}  // namespace
