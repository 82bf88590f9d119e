// The Shen-Castan edge map: its kind and borders, progress, thinning and hysteresis, tiny and
// large pictures, and the operation's shape.
#include <gtest/gtest.h>

#include <random>

#include "../filter/filter_fixtures.h"
#include "core/bandpool.h"
#include "edges/edges.h"
#include "proc/imageproc.h"

using namespace filter_test;

namespace {

// Black on the left, white from column `step` on.
std::unique_ptr<TIEBitmap> Step(int w, int h, int step) {
  return Make24(w, h, [&](int x, int) { return Grey(x < step ? 0 : 255); });
}

// Pseudo-random grey blocks of 4 × 4 pixels: contours everywhere.
std::unique_ptr<TIEBitmap> Blocks(int w, int h, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<int> v(static_cast<std::size_t>((w / 4 + 1) * (h / 4 + 1)));
  for (int& x : v) x = static_cast<int>(rng() % 256);
  return Make24(w, h, [&](int x, int y) { return Grey(v[static_cast<std::size_t>((y / 4) * (w / 4 + 1) + x / 4)]); });
}

std::vector<std::string> Edges(const TIEBitmap& src, int window = 7, int thin = 0, bool hysteresis = true,
                               double smoothing = 0.9, double ratio = 0.99) {
  TIEBitmap out;
  ShenCastanEdges(src, out, window, thin, hysteresis, smoothing, ratio, {});
  EXPECT_EQ(out.PixelFormat(), ie1g);
  EXPECT_EQ(out.Width(), src.Width());
  EXPECT_EQ(out.Height(), src.Height());
  return Bits(out);
}

int BlackCount(const std::vector<std::string>& bits) {
  int n = 0;
  for (const auto& row : bits)
    for (char c : row) n += c == '.';
  return n;
}

struct SizeCase {
  int w, h;
};

class EdgeSizes : public ::testing::TestWithParam<SizeCase> {};

// Sides below the 27-pixel border repeat the picture more than once around it; every size
// gives a one-bit map whose first column and last row are white.
TEST_P(EdgeSizes, OneBitMapWithWhiteFirstColumnAndLastRow) {
  const auto [w, h] = GetParam();
  auto src = Blocks(w, h, 7);
  const auto bits = Edges(*src);
  for (int y = 0; y < h; ++y) EXPECT_EQ(bits[static_cast<std::size_t>(y)][0], '#') << y;
  EXPECT_EQ(bits.back(), std::string(static_cast<std::size_t>(w), '#'));
}

INSTANTIATE_TEST_SUITE_P(Edges, EdgeSizes,
                         ::testing::Values(SizeCase{1, 1}, SizeCase{2, 1}, SizeCase{1, 9}, SizeCase{20, 20},
                                           SizeCase{26, 5}, SizeCase{27, 27}, SizeCase{64, 40}));

// A vertical step from black to white: one straight contour at the step (the picture repeats
// around its edges, so the wrap from white back to black at column 0 is a second one, hidden
// under the white first column).
TEST(ShenCastan, StepGivesOneStraightContour) {
  auto src = Step(24, 16, 12);
  const auto bits = Edges(*src);
  for (int y = 0; y < 15; ++y) EXPECT_EQ(bits[static_cast<std::size_t>(y)], "###########.############") << y;
}

TEST(ShenCastan, ProgressInSixths) {
  auto src = Blocks(30, 20, 3);
  std::vector<int> seen;
  TIEProgressEvent ev = [&](void*, int per) { seen.push_back(per); };
  TIEBitmap out;
  ShenCastanEdges(*src, out, 7, 2, true, 0.85, 0.99, TIEProgressRec{&ev, nullptr});
  EXPECT_EQ(seen, (std::vector<int>{16, 33, 50, 66, 83, 100}));
}

// Thinning and hysteresis only take points away from the edges of the plain map: the walk
// visits the same points either way. Hysteresis lowers the bar to half the high threshold,
// which keeps more points only while that threshold is positive: with the editor's ratio 0.99
// on a small picture it falls below the smallest gradient, so the fixture asks for the top
// 5 per cent.
TEST(ShenCastan, ThinningAndNoHysteresisKeepFewerPoints) {
  auto src = Blocks(80, 60, 11);
  const auto plain = Edges(*src, 7, 0, true, 0.9, 0.05);
  const auto thinned = Edges(*src, 7, 2, true, 0.9, 0.05);
  const auto strict = Edges(*src, 7, 0, false, 0.9, 0.05);
  int removedByThin = 0;
  for (std::size_t y = 0; y < plain.size(); ++y)
    for (std::size_t x = 0; x < plain[y].size(); ++x) {
      if (thinned[y][x] == '.') {
        EXPECT_EQ(plain[y][x], '.') << x << "," << y;
      }
      if (strict[y][x] == '.') {
        EXPECT_EQ(plain[y][x], '.') << x << "," << y;
      }
      removedByThin += plain[y][x] == '.' && thinned[y][x] == '#';
    }
  EXPECT_GT(removedByThin, 0);
  EXPECT_GT(BlackCount(plain), BlackCount(strict));
}

// A window wider than the border used to read outside the embedded images.
TEST(ShenCastan, WideWindowStaysInside) {
  auto src = Blocks(20, 20, 5);
  const auto bits = Edges(*src, 301);
  EXPECT_EQ(bits.size(), 20u);
}

TEST(ShenCastan, SourceMayBeTheDestination) {
  auto src = Blocks(40, 30, 9);
  const auto expected = Edges(*src);
  ShenCastanEdges(*src, *src, 7, 0, true, 0.9, 0.99, {});
  EXPECT_EQ(Bits(*src), expected);
}

TEST(ShenCastan, OtherKindsLeaveTheDestinationAlone) {
  auto grey = Make8({{1, 2}, {3, 4}});
  TIEBitmap out;
  ShenCastanEdges(*grey, out, 7, 0, true, 0.9, 0.99, {});
  EXPECT_TRUE(out.IsEmpty());
}

// One contour snaking through the whole picture is millions of points long; following it
// by recursion would need as many stack frames.
TEST(ShenCastan, ContourAsLongAsThePicture) {
  const int w = 4000, h = 3000;
  auto src = Make24(w, h, [&](int x, int y) {
    const int band = y / 8, inBand = y % 8;
    const bool bar = inBand < 4;
    const bool link = band % 2 == 0 ? x >= w - 8 : x < 8;  // joins this bar to the next one
    return Grey(bar || link ? 255 : 0);
  });
  TIEBitmap out;
  ShenCastanEdges(*src, out, 7, 0, true, 0.9, 0.99, {});
  ASSERT_EQ(out.PixelFormat(), ie1g);
  int black = 0;
  for (int y = 100; y < 108; ++y)
    for (int x = 100; x < 108; ++x) black += !out.BitPixel(x, y);
  EXPECT_GT(black, 0);  // the bars' edges are found
}

// The gradients are written over the smoothed image while the bands still read it: a band
// must see its neighbours' rows as they were, whether the window reaches a few rows past its
// ends, past a whole band (61), or just one row (3). Thinning makes the walk's order show.
TEST(ShenCastan, AnyBandCountGivesTheSameMap) {
  struct Case {
    int w, h, window, thin;
  };
  for (const Case c : {Case{67, 211, 3, 0}, Case{67, 211, 7, 0}, Case{67, 211, 7, 3}, Case{67, 211, 15, 2},
                       Case{67, 211, 61, 0}, Case{40, 9, 7, 0}}) {
    auto pic = Blocks(c.w, c.h, 21);
    std::vector<std::vector<std::string>> maps;
    for (int bands : {1, 2, 3, 7}) {
      SetForcedBandCount(bands);
      maps.push_back(Edges(*pic, c.window, c.thin, true, 0.9, 0.2));
    }
    SetForcedBandCount(0);
    EXPECT_LT(BlackCount(maps[0]), c.w * c.h) << c.window;
    EXPECT_GT(BlackCount(maps[0]), 0) << c.window;
    for (std::size_t i = 1; i < maps.size(); ++i) EXPECT_EQ(maps[i], maps[0]) << "window " << c.window << " thin " << c.thin << " run " << i;
  }
}

TEST(EdgeDetectOp, WholePictureBecomesOneBitAndUndoKeepsTheConvertedPicture) {
  TFakeView view(Grey24({{0, 0, 255, 255}, {0, 0, 255, 255}, {0, 0, 255, 255}}));
  view.picture.SetPixelFormat(ie8g);
  TImageProc proc;
  proc.SetAttachedImageView(&view);
  view.SelectRect(0, 0, 1, 1);  // ignored
  int finished = 0;
  proc.OnFinishWork = [&](TImageProc*) { ++finished; };
  proc.EdgeDetect(7, 0, 0.99, 0.9, true);
  EXPECT_EQ(view.picture.PixelFormat(), ie1g);
  EXPECT_EQ(view.picture.Width(), 4);
  EXPECT_EQ(view.picture.Height(), 3);
  ASSERT_EQ(proc.UndoCount(), 1);
  EXPECT_EQ(proc.UndoCaptionAt(0), "EdgeDetect");
  EXPECT_EQ(proc.UndoEntryAt(0)->image->PixelFormat(), ie24RGB);
  EXPECT_EQ(finished, 1);
  EXPECT_EQ(view.refreshes, 1);
}

}  // namespace
