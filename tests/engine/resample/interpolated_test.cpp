// Area-weighted bilinear and bicubic resampling: box means, interpolation positions, the
// alpha rule, clamping and the 16-bit twin.
#include <gtest/gtest.h>

#include <vector>

#include "resample/resample.h"
#include "resample_fixtures.h"

namespace {

std::vector<int> Words(const TIEBitmap& b) {
  std::vector<int> out;
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) out.push_back(b.WordPixel(x, y));
  return out;
}

TEST(Interpolated, HalvingGivesTheMeanOfEachBlockRoundedHalvesToEven) {
  // Blocks with means 2.5, 3 and 3.5.
  auto src = Make8(6, 2, {1, 2, 1, 2, 2, 3, 3, 4, 3, 6, 4, 5});
  for (bool bicubic : {false, true}) {
    TIEBitmap d(3, 1, ie8g);
    InterpolatedResample(*src, d, nullptr, bicubic);
    EXPECT_EQ(Bytes8(d), (std::vector<int>{2, 3, 4})) << bicubic;
  }
}

TEST(Interpolated, ThreeColumnsIntoTwoWeighTheMiddleColumnByHalf) {
  // (P0 + 0.5 P1) / 1.5 and (0.5 P1 + P2) / 1.5.
  auto src = Make8(3, 1, {10, 20, 31});
  TIEBitmap d(2, 1, ie8g);
  InterpolatedResample(*src, d, nullptr, false);
  EXPECT_EQ(Bytes8(d), (std::vector<int>{13, 27}));
}

TEST(Interpolated, DoublingARowInterpolatesAtEachPiecesRightEnd) {
  auto src = Make8(3, 1, {10, 21, 40});
  TIEBitmap d(6, 1, ie8g);
  InterpolatedResample(*src, d, nullptr, false);
  // (P0 + P1) / 2 = 15.5 -> 16, P1, (P1 + P2) / 2 = 30.5 -> 30, P2, then P2 repeated.
  EXPECT_EQ(Bytes8(d), (std::vector<int>{16, 21, 30, 40, 40, 40}));
}

TEST(Interpolated, PositionsStayExactWhereTheRatioIsNotABinaryFraction) {
  // Three to ten: destination column 4 covers 1.2 .. 1.5 of source column 1 and takes the
  // value at 1.5, halfway between 10 and 11. Exactly 10.5 rounds to even; positions summed
  // in doubles come out a little above it.
  auto src = Make8(3, 1, {0, 10, 11});
  TIEBitmap d(10, 1, ie8g);
  InterpolatedResample(*src, d, nullptr, false);
  EXPECT_EQ(d.BytePixel(4, 0), 10);
}

TEST(Interpolated, WideningOnlyInterpolatesAcrossAndAveragesDown) {
  auto src = Make8(2, 2, {0, 100, 50, 200});
  TIEBitmap d(4, 1, ie8g);
  InterpolatedResample(*src, d, nullptr, false);
  // Row means 25 and 150 across; across: (25 + 150) / 2 = 87.5 -> 88, 150, 150, 150.
  EXPECT_EQ(Bytes8(d), (std::vector<int>{88, 150, 150, 150}));
}

TEST(Interpolated, DifferingAlphaCopiesOneNeighbourInsteadOfBlending) {
  // (0, 0) opaque, (1, 0) transparent, the bottom row opaque: the last of the four samples
  // whose alpha exceeds another's is (1, 1).
  auto src = Make24(2, 2, {RGB(10, 10, 10), RGB(200, 200, 200), RGB(30, 30, 30), RGB(50, 60, 70)});
  auto alpha = Make8(2, 2, {255, 0, 255, 255});
  TIEBitmap with(4, 4, ie24RGB), without(4, 4, ie24RGB);
  InterpolatedResample(*src, with, alpha.get(), false);
  InterpolatedResample(*src, without, nullptr, false);
  EXPECT_EQ(with.RGBPixel(0, 0), RGB(50, 60, 70));
  EXPECT_EQ(with.RGBPixel(3, 0), RGB(50, 60, 70));
  // Blended: red (10 + 200 + 30 + 50) / 4 = 72.5 -> 72, green 75, blue 77.5 -> 78.
  EXPECT_EQ(without.RGBPixel(0, 0), RGB(72, 75, 78));
  // Where the four alpha values agree the colours blend as usual: (0, 3) mixes the bottom row.
  EXPECT_EQ(with.RGBPixel(0, 3), without.RGBPixel(0, 3));
  // Bicubic and grey pictures know no such rule.
  TIEBitmap cubicA(4, 4, ie24RGB), cubic(4, 4, ie24RGB);
  InterpolatedResample(*src, cubicA, alpha.get(), true);
  InterpolatedResample(*src, cubic, nullptr, true);
  EXPECT_TRUE(SamePixels(cubicA, cubic));
}

TEST(Interpolated, CubicConvolutionIsClampedToItsRange) {
  EXPECT_EQ(CubicInterpolate(3, 10, 20, 0, 7, 0, 255), 10);
  EXPECT_EQ(CubicInterpolate(3, 10, 20, 1, 7, 0, 255), 20);
  EXPECT_EQ(CubicInterpolate(0, 0, 255, 0.5, 255, 0, 255), 127.5);
  // Unclamped 290.86: the step overshoots.
  EXPECT_EQ(CubicInterpolate(0, 255, 255, 0.25, 255, 0, 255), 255);
  EXPECT_EQ(CubicInterpolate(255, 0, 0, 0.25, 0, 0, 255), 0);
}

TEST(Interpolated, BicubicAtASharpEdgeStaysInRange) {
  std::vector<int> v;
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) v.push_back(x < 2 ? 0 : 255);
  auto src = Make8(4, 4, v);
  TIEBitmap d(9, 9, ie8g);
  InterpolatedResample(*src, d, nullptr, true);
  // Without clamping the overshoot beside the edge would wrap around to small values.
  for (int y = 0; y < 9; ++y) {
    EXPECT_EQ(d.BytePixel(8, y), 255);
    EXPECT_EQ(d.BytePixel(0, y), 0);
    EXPECT_GE(d.BytePixel(6, y), 200);
  }
  auto w = std::make_unique<TIEBitmap>(4, 1, ieGray16);
  for (int x = 0; x < 4; ++x) w->SetWordPixel(x, 0, x < 2 ? 0 : 65535);
  TIEBitmap wd(9, 1, ieGray16);
  InterpolatedResample16(*w, wd, true);
  EXPECT_EQ(wd.WordPixel(8, 0), 65535);
  EXPECT_GE(wd.WordPixel(6, 0), 50000);
}

TEST(Interpolated, SixteenBitTwinHalvesColourAndGrey) {
  auto g = std::make_unique<TIEBitmap>(2, 2, ieGray16);
  g->SetWordPixel(0, 0, 1);
  g->SetWordPixel(1, 0, 2);
  g->SetWordPixel(0, 1, 2);
  g->SetWordPixel(1, 1, 60000);
  TIEBitmap gd(1, 1, ieGray16);
  InterpolatedResample16(*g, gd, false);
  EXPECT_EQ(Words(gd), (std::vector<int>{15001}));  // 60005 / 4 = 15001.25
  auto c = std::make_unique<TIEBitmap>(2, 1, ieRGB48);
  c->SetRGB48Pixel(0, 0, TRGB48{1, 65535, 100});
  c->SetRGB48Pixel(1, 0, TRGB48{2, 65534, 300});
  TIEBitmap cd(1, 1, ieRGB48);
  InterpolatedResample16(*c, cd, false);
  const TRGB48 p = cd.RGB48Pixel(0, 0);
  EXPECT_EQ(p.r, 2);  // 1.5 -> 2
  EXPECT_EQ(p.g, 65534);  // 65534.5 -> 65534
  EXPECT_EQ(p.b, 200);
}

TEST(Interpolated, OtherKindsAreLeftAlone) {
  auto src = Noise(4, 4, ieCMYK, 2);
  TIEBitmap d(2, 2, ieCMYK);
  d.FillAll(0);
  TIEBitmap before(d);
  InterpolatedResample(*src, d, nullptr, false);
  EXPECT_TRUE(SamePixels(d, before));
}

TEST(Interpolated, ReportsTheShareOfRowsWritten) {
  auto src = Noise(4, 4, ie24RGB, 6);
  TIEBitmap d(4, 3, ie24RGB);
  std::vector<int> seen;
  TIEProgressEvent ev = [&](void*, int per) { seen.push_back(per); };
  InterpolatedResample(*src, d, nullptr, false, {&ev, nullptr});
  EXPECT_EQ(seen, (std::vector<int>{33, 66, 100}));
}

}  // namespace
