// Motion blur, corner-block sharpening, the unsharp mask, automatic sharpening and the Wallis
// filter as pixel routines.
#include <gtest/gtest.h>

#include <random>

#include "../filter/filter_fixtures.h"
#include "noise.h"
#include "blur/blur.h"

using namespace filter_test;

namespace {

std::vector<int> Progress(const std::function<void(const TIEProgressRec&)>& run) {
  std::vector<int> seen;
  TIEProgressEvent ev = [&](void*, int per) { seen.push_back(per); };
  run(TIEProgressRec{&ev, nullptr});
  return seen;
}

// ---- motion blur ----

// Angle 0, radius 1, sigma 1: three taps to the right, weights 0.6473, 0.2986 and 0.0541
// (worked out from the Gaussian sampled in thirds); the last columns repeat the edge.
TEST(MotionBlur, AlongTheRowExactValues) {
  auto b = Make8({{0, 0, 0, 255, 0, 0}});
  MotionBlurBitmap(*b, 0, 1, 1, {});
  EXPECT_EQ(Bytes(*b), (std::vector<std::vector<int>>{{0, 13, 76, 165, 0, 0}}));
  auto col = Make8({{0}, {0}, {0}, {255}, {0}});
  MotionBlurBitmap(*col, 90, 1, 1, {});  // down the column
  EXPECT_EQ(Bytes(*col), (std::vector<std::vector<int>>{{0}, {13}, {76}, {165}, {0}}));
}

// Angle 45, radius 3: a = b = 5, so the row and column steps are equal (one unit along the
// diagonal, 0.7071 each way) and the seven samples fall at 0, 1, 1, 2, 3, 4, 4 pixels.
TEST(MotionBlur, DiagonalStepsAreEqual) {
  auto b = Make8({{0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                  {0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                  {0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                  {0, 0, 0, 200, 0, 0, 0, 0, 0, 0},
                  {0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                  {0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                  {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}});
  MotionBlurBitmap(*b, 45, 3, 2, {});
  const auto got = Bytes(*b);
  // The pixels up and left of the spot on its diagonal see it, nothing else does.
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 10; ++x) {
      const bool onDiagonal = x - y == 0 && x <= 3;
      if (!onDiagonal) {
        EXPECT_EQ(got[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)], 0) << x << "," << y;
      }
    }
  // Weights 0.3658, 0.2982, 0.1901, 0.0949, 0.0370, ...: the spot is sample 0 of (3, 3),
  // samples 1 and 2 of (2, 2), sample 3 of (1, 1) and sample 4 of (0, 0).
  EXPECT_EQ(got[3][3], 73);
  EXPECT_EQ(got[2][2], 97);
  EXPECT_EQ(got[1][1], 18);
  EXPECT_EQ(got[0][0], 7);
}

// The weighted mean of a flat area is its own value; the double sum lands a hair below it,
// which truncation used to turn into one level darker.
TEST(MotionBlur, FlatStaysFlatAndSigmaBelowOneDoesNothing) {
  auto flat = Make24(12, 9, [](int, int) { return TColorBGR{10, 200, 99}; });
  MotionBlurBitmap(*flat, 30, 6, 7, {});
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 12; ++x) ASSERT_EQ(flat->RGBPixel(x, y), (TColorBGR{10, 200, 99}));
  auto n = Noise24(8, 8, 1);
  auto copy = TIEBitmap::CreateCopy(*n);
  MotionBlurBitmap(*n, 45, 3, 0, {});
  EXPECT_EQ(Reds(*n), Reds(*copy));
}

// The progress of a one-row picture used to divide by zero.
TEST(MotionBlur, ProgressPerRowAndOnOneRow) {
  auto b = Noise24(6, 5, 2);
  EXPECT_EQ(Progress([&](const TIEProgressRec& p) { MotionBlurBitmap(*b, 45, 2, 3, p); }),
            (std::vector<int>{0, 25, 50, 75, 100}));
  auto row = Noise24(6, 1, 3);
  EXPECT_EQ(Progress([&](const TIEProgressRec& p) { MotionBlurBitmap(*row, 0, 2, 3, p); }), (std::vector<int>{100}));
}

TEST(MotionBlur, AlphaIsBlurredAlike) {
  auto b = Make8({{0, 0, 0, 255, 0, 0}});
  b->SetPixelFormat(ie24RGB);
  b->AlphaBitmap()->RowAddress(0)[3] = 0;
  b->AlphaBitmap()->SetFull(false);
  MotionBlurBitmap(*b, 0, 1, 1, {});
  EXPECT_EQ(Bytes(*b->AlphaBitmap()), (std::vector<std::vector<int>>{{255, 241, 178, 89, 255, 255}}));
  EXPECT_EQ(b->RGBPixel(2, 0).g, 76);
}

// ---- sharpening ----

TEST(QuadrantMean, CornerBlocksOnly) {
  auto b = Grey24({{10, 20, 30, 40, 50}, {60, 70, 80, 90, 100}, {110, 120, 130, 140, 150}, {160, 170, 180, 190, 200}});
  TColorBGR m;
  ASSERT_TRUE(QuadrantMean(*b, 2, 1, 2, m));
  // Rows 0 and 2..3, columns 0..1 and 3..4: (10+20+40+50 + 110+120+140+150 + 160+170+190+200) / 12.
  EXPECT_EQ(m.r, 1360 / 12);
  EXPECT_FALSE(QuadrantMean(*b, 2, 1, 0, m));
  EXPECT_EQ(m.r, 0);
}

// The running sums of the routine against the direct mean of every pixel, for windows that
// reach past the edges and rectangles inside the bitmap.
TEST(Sharpen, MatchesTheDirectCornerMean) {
  for (int window : {1, 2, 4, 5, 9, 40}) {
    auto b = Noise24(17, 13, static_cast<unsigned>(window));
    auto src = TIEBitmap::CreateCopy(*b);
    const int x1 = 2, y1 = 1, x2 = 15, y2 = 12, amount = 13;
    SharpenRect(*b, x1, y1, x2, y2, amount, window, {});
    for (int y = 0; y < 13; ++y)
      for (int x = 0; x < 17; ++x) {
        TColorBGR want = src->RGBPixel(x, y);
        if (x >= x1 && x < x2 && y >= y1 && y < y2) {
          TColorBGR m;
          QuadrantMean(*src, x, y, window / 2, m);
          auto f = [&](int c, int mean) { return ClampByte((10 * c + (c - mean) * amount) / 10); };
          want = {f(want.b, m.b), f(want.g, m.g), f(want.r, m.r)};
        }
        ASSERT_EQ(b->RGBPixel(x, y), want) << window << ": " << x << "," << y;
      }
  }
}

// Window 0 or 1 has no corner blocks: each channel is multiplied by 1 + amount / 10 and
// truncated (101 × 1.5 = 151.5). Exact in tenths: 3 × 1.3 is 3.9, not 3.8999.
TEST(Sharpen, NoWindowMultiplies) {
  auto b = Grey24({{101, 3}, {200, 0}});
  SharpenRect(*b, 0, 0, 2, 2, 5, 1, {});
  EXPECT_EQ(Reds(*b), (std::vector<std::vector<int>>{{151, 4}, {255, 0}}));
  auto c = Grey24({{3, 10}, {30, 0}});
  SharpenRect(*c, 0, 0, 2, 2, 3, 0, {});
  EXPECT_EQ(Reds(*c), (std::vector<std::vector<int>>{{3, 13}, {39, 0}}));
}

// A picture one pixel wide or high has no neighbours in any corner block: it stays.
TEST(Sharpen, OnePixelWideOrHighStays) {
  for (auto dims : {std::pair{1, 7}, std::pair{7, 1}, std::pair{1, 1}}) {
    auto b = Noise24(dims.first, dims.second, 5);
    auto src = TIEBitmap::CreateCopy(*b);
    SharpenRect(*b, 0, 0, dims.first, dims.second, 30, 4, {});
    EXPECT_EQ(Reds(*b), Reds(*src));
  }
}

TEST(Sharpen, ProgressFormulaExceedsHundredOnTheLastRows) {
  auto b = Noise24(4, 10, 6);
  const auto seen = Progress([&](const TIEProgressRec& p) { SharpenRect(*b, 0, 0, 4, 10, 10, 4, p); });
  // Trunc((y + 1) × 100 / 9.5)
  EXPECT_EQ(seen, (std::vector<int>{10, 21, 31, 42, 52, 63, 73, 84, 94, 105}));
}

// ---- unsharp mask ----

struct UnsharpCase {
  int c, blurred;
  double amount, threshold;
  int want;
};

class UnsharpChannels : public ::testing::TestWithParam<UnsharpCase> {};

TEST_P(UnsharpChannels, ThresholdAndRounding) {
  const auto& u = GetParam();
  EXPECT_EQ(UnsharpChannel(u.c, u.blurred, u.amount, u.threshold), u.want);
}

INSTANTIATE_TEST_SUITE_P(
    Unsharp, UnsharpChannels,
    ::testing::Values(
        // threshold 0.05: |2d| must reach 12.75
        UnsharpCase{100, 94, 0.5, 0.05, 100}, UnsharpCase{100, 93, 0.5, 0.05, 104},  // 103.5 to even
        UnsharpCase{100, 107, 0.5, 0.05, 96},                                        // 96.5 to even
        UnsharpCase{100, 95, 0.5, 0.0, 102},                                         // 102.5 to even
        // threshold 0.4: 102 exactly; d = 51 reaches it, 50 does not
        UnsharpCase{151, 100, 1.0, 0.4, 202}, UnsharpCase{150, 100, 1.0, 0.4, 150},
        // amount 0.3 in tenths: 100 + 5 × 0.3 = 101.5 goes to 102, not 101
        UnsharpCase{100, 95, 0.3, 0.0, 102}, UnsharpCase{100, 105, 0.3, 0.0, 98},
        UnsharpCase{250, 100, 2.0, 0.05, 255}, UnsharpCase{10, 100, 2.0, 0.05, 0}));

TEST(UnsharpMask, BlursACopyAndAppliesTheChannelRule) {
  auto b = Noise24(23, 17, 8);
  auto blurred = TIEBitmap::CreateCopy(*b);
  auto src = TIEBitmap::CreateCopy(*b);
  GaussianBlur(*blurred, 2.0, {});
  UnsharpMaskRect(*b, 0, 0, 23, 17, 2.0, 0.5, 0.05, {});
  for (int y = 0; y < 17; ++y)
    for (int k = 0; k < 23 * 3; ++k)
      ASSERT_EQ(b->RowAddress(y)[k], UnsharpChannel(src->RowAddress(y)[k], blurred->RowAddress(y)[k], 0.5, 0.05));
}

TEST(UnsharpMask, NoRadiusChangesNothing) {
  auto b = Noise24(5, 5, 9);
  auto src = TIEBitmap::CreateCopy(*b);
  UnsharpMaskRect(*b, 0, 0, 5, 5, 0.0, 5.0, 0.0, {});
  EXPECT_EQ(Reds(*b), Reds(*src));
}

// ---- automatic sharpening ----

TEST(AutoSharp, FlatStaysAndProgressStaysBelowHundred) {
  auto flat = Make24(30, 20, [](int, int) { return TColorBGR{90, 91, 92}; });
  const auto seen = Progress([&](const TIEProgressRec& p) { AutoSharpBitmap(*flat, 68, 0.035, p); });
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 30; ++x) ASSERT_EQ(flat->RGBPixel(x, y), (TColorBGR{90, 91, 92}));
  ASSERT_EQ(seen.size(), 20u);
  EXPECT_EQ(seen.front(), 0);
  EXPECT_EQ(seen.back(), 95);
}

// Sharpening is strongest near edges: a soft step gets steeper next to the step and stays
// flat far from it.
TEST(AutoSharp, SteepensEdges) {
  auto b = Make24(60, 40, [](int x, int) { return Grey(x < 28 ? 60 : (x < 32 ? 60 + (x - 27) * 30 : 200)); });
  auto src = TIEBitmap::CreateCopy(*b);
  AutoSharpBitmap(*b, 68, 0.035, {});
  EXPECT_LT(b->RGBPixel(28, 20).r, src->RGBPixel(28, 20).r);
  EXPECT_GT(b->RGBPixel(31, 20).r, src->RGBPixel(31, 20).r);
  EXPECT_EQ(b->RGBPixel(10, 20), src->RGBPixel(10, 20));
}

// ---- Wallis ----

// A flat picture: the mean is the pixel's own luminance and the deviation 1, so the new
// luminance is 0.9 L + 0.1 × 0.5: 200 → 193, 128 → 128. The rightmost column is written last
// with the read pixel, as the grid's columns beyond the window are.
TEST(Wallis, FlatPictureMovesTowardTheTargetMean) {
  for (auto [in, out] : {std::pair{200, 193}, std::pair{128, 128}}) {
    auto b = Make24(20, 20, [&](int, int) { return Grey(in); });
    WallisFilterBitmap(*b, 2, 2, 50, 50, 50, 10, 50, false, {});
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 20; ++x) ASSERT_EQ(b->RGBPixel(x, y), Grey(x < 19 ? out : in)) << x << "," << y;
  }
}

TEST(Wallis, BinarizedIsBlackAndWhiteWithAWhiteRightColumn) {
  auto b = Noise24(40, 30, 10);
  WallisFilterBitmap(*b, 2, 2, 50, 50, 50, 10, 50, true, {});
  int black = 0;
  for (int y = 0; y < 30; ++y) {
    for (int x = 0; x < 40; ++x) {
      const TColorBGR c = b->RGBPixel(x, y);
      ASSERT_TRUE(c == Grey(0) || c == Grey(255));
      black += c == Grey(0);
    }
    EXPECT_EQ(b->RGBPixel(39, y), Grey(255));
  }
  EXPECT_GT(black, 0);
}

// A window more than 30 rows high leaves the grid's first and last rows unprocessed far
// enough to reach the picture: those rows take the picture's own pixels. An even window width
// (32 here) used to read one column sum past the end on its last move.
TEST(Wallis, TallWindowKeepsTheOuterRowsAndEvenWidthStaysInside) {
  auto b = Make24(300, 300, [](int, int) { return Grey(200); });
  WallisFilterBitmap(*b, 10, 20, 50, 50, 50, 10, 50, false, {});
  // wy = Trunc(0.2 × 329) = 65, hy = 33: picture rows 0..17 and 282..299 are not processed;
  // wx = 32, hx = 16: columns 0 and 298..299 take the read pixel, as unprocessed columns do.
  for (int x : {0, 1, 150, 297, 299}) {
    EXPECT_EQ(b->RGBPixel(x, 0), Grey(200));
    EXPECT_EQ(b->RGBPixel(x, 17), Grey(200));
    EXPECT_EQ(b->RGBPixel(x, 282), Grey(200));
    EXPECT_EQ(b->RGBPixel(x, 299), Grey(200));
  }
  for (int x : {1, 150, 297}) {
    EXPECT_EQ(b->RGBPixel(x, 18), Grey(193));
    EXPECT_EQ(b->RGBPixel(x, 281), Grey(193));
  }
}

TEST(Wallis, ProgressCountsTheGridRows) {
  auto b = Noise24(10, 5, 11);
  const auto seen = Progress([&](const TIEProgressRec& p) { WallisFilterBitmap(*b, 2, 2, 50, 50, 50, 10, 50, false, p); });
  ASSERT_EQ(seen.size(), 35u);  // grid rows 0..34
  EXPECT_EQ(seen.front(), 1);
  EXPECT_EQ(seen.back(), 98);  // Trunc(34 × 100 / 35) + 1
}

}  // namespace
