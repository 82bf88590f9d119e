#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <cstdio>
#include <new>
#include <random>

#include "../addresslimit.h"
#include "core/bandpool.h"
#include "filter/filters.h"
#include "filter_fixtures.h"
#include "proc/imageproc.h"

using namespace filter_test;

namespace {

using Rows = std::vector<std::vector<int>>;
constexpr TColorBGR kWhite{255, 255, 255};

TEST(Minimum, SpreadsADarkPixelToItsNeighboursInItsOwnColour) {
  const TColorBGR dark = MakeRGB(10, 20, 30);
  auto b = Make24(5, 5, [&](int x, int y) { return x == 2 && y == 2 ? dark : kWhite; });
  auto proc = TImageProc::CreateForBitmap(b.get());
  proc->Minimum(1);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 5; ++x) {
      const bool near = std::abs(x - 2) <= 1 && std::abs(y - 2) <= 1;
      EXPECT_EQ(b->RGBPixel(x, y), near ? dark : kWhite) << x << "," << y;
    }
}

TEST(Minimum, TiesGoToThePixelMetFirst) {
  // Both have grey 71: (0 x 21 + 100 x 71) div 100 and (100 x 21 + 71 x 71) div 100.
  const TColorBGR a = MakeRGB(0, 100, 0), c = MakeRGB(100, 71, 0);
  ASSERT_EQ(GrayValue(a), GrayValue(c));
  auto b = Make24(5, 3, [&](int x, int y) { return y == 1 && x == 1 ? a : y == 1 && x == 3 ? c : kWhite; });
  MorphologyFilter(*b, 0, 0, 5, 3, 1, 1, {});
  // Columns 0..2 see a (column 2 sees both, a to the left); columns 3 and 4 see only c.
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(b->RGBPixel(x, y), x <= 2 ? a : c) << x << "," << y;
}

TEST(Minimum, TiesAcrossRowsGoToTheUpperRow) {
  const TColorBGR a = MakeRGB(0, 100, 0), c = MakeRGB(100, 71, 0);
  // c is left of a but one row lower: the upper row is scanned first.
  auto b = Make24(3, 3, [&](int x, int y) { return y == 0 && x == 2 ? a : y == 1 && x == 0 ? c : kWhite; });
  MorphologyFilter(*b, 0, 0, 3, 3, 1, 1, {});
  EXPECT_EQ(b->RGBPixel(1, 1), a);  // sees both
  EXPECT_EQ(b->RGBPixel(0, 2), c);  // sees only c
  EXPECT_EQ(b->RGBPixel(2, 2), kWhite);
}

TEST(MorphologyFilter, MaximumKeepsThePixelItselfWhenNothingBeatsZero) {
  // Blue 12 has grey 0: no pixel of the window is strictly above the initial best of 0.
  const TColorBGR blue = {12, 0, 0};
  ASSERT_EQ(GrayValue(blue), 0);
  auto b = Make24(3, 3, [&](int x, int y) { return x == 1 && y == 1 ? blue : TColorBGR{0, 0, 0}; });
  TIEBitmap before(*b);
  MorphologyFilter(*b, 0, 0, 3, 3, 1, 0, {});
  for (int y = 0; y < 3; ++y) EXPECT_EQ(0, std::memcmp(b->RowAddress(y), before.RowAddress(y), 9));
}

// The search as written: every window pixel in scan order, first strictly better one kept.
TColorBGR NaiveSearch(const TIEBitmap& src, int x, int y, int x1, int y1, int x2, int y2, int r, bool maximum) {
  int best = maximum ? 0 : 255;
  TColorBGR kept = src.RGBPixel(x, y);
  for (int yy = std::max(y1, y - r); yy <= std::min(y2, y + r); ++yy)
    for (int xx = std::max(x1, x - r); xx <= std::min(x2, x + r); ++xx) {
      const int g = GrayValue(src.RGBPixel(xx, yy));
      if (maximum ? g > best : g < best) {
        best = g;
        kept = src.RGBPixel(xx, yy);
      }
    }
  return kept;
}

void NaivePass(TIEBitmap& b, int x1, int y1, int x2, int y2, int r, bool maximum) {
  TIEBitmap src(b);
  for (int y = y1; y <= y2; ++y)
    for (int x = x1; x <= x2; ++x) b.Row<TColorBGR>(y)[x] = NaiveSearch(src, x, y, x1, y1, x2, y2, r, maximum);
}

TEST(MorphologyFilter, MatchesTheWindowScanForEveryOperationAndRadius) {
  std::mt19937 rng(11);
  for (int op = 0; op < 4; ++op)
    for (int r : {0, 1, 2, 3, 40})
      for (int trial = 0; trial < 4; ++trial) {
        const int w = 1 + static_cast<int>(rng() % 9), h = 1 + static_cast<int>(rng() % 9);
        // Few distinct values, so that ties are common.
        auto b = Make24(w, h, [&](int, int) {
          const std::uint8_t v = static_cast<std::uint8_t>(60 * (rng() % 5));
          return TColorBGR{static_cast<std::uint8_t>(v / 2 + rng() % 3), v, static_cast<std::uint8_t>(255 - v)};
        });
        const int x1 = static_cast<int>(rng() % w), y1 = static_cast<int>(rng() % h);
        const int x2 = x1 + static_cast<int>(rng() % (w - x1)), y2 = y1 + static_cast<int>(rng() % (h - y1));
        TIEBitmap expected(*b);
        const std::vector<bool> passes = op == 0 ? std::vector<bool>{true}
                                         : op == 1 ? std::vector<bool>{false}
                                         : op == 2 ? std::vector<bool>{false, true}
                                                   : std::vector<bool>{true, false};
        for (bool maximum : passes) NaivePass(expected, x1, y1, x2, y2, r, maximum);
        MorphologyFilter(*b, x1, y1, x2 + 1, y2 + 1, r, op, {});
        for (int y = 0; y < h; ++y)
          ASSERT_EQ(0, std::memcmp(b->RowAddress(y), expected.RowAddress(y), static_cast<std::size_t>(w) * 3))
              << "op " << op << " radius " << r << " size " << w << "x" << h << " row " << y;
      }
}

TEST(MorphologyFilter, LeavesThePictureAloneWhenThereIsNothingToDo) {
  struct Case {
    const char* what;
    int radius, operation;
  };
  for (const Case& c : {Case{"radius 0: the window is the pixel", 0, 1}, Case{"negative radius", -3, 3},
                        Case{"unknown operation", 1, 4}, Case{"negative operation", 1, -1}}) {
    SCOPED_TRACE(c.what);
    auto b = Grey24({{0, 200, 90}, {255, 30, 60}});
    TIEBitmap before(*b);
    MorphologyFilter(*b, 0, 0, 3, 2, c.radius, c.operation, {});
    EXPECT_EQ(Reds(*b), Reds(before));
  }
  auto g = Make8({{0, 255}});
  MorphologyFilter(*g, 0, 0, 2, 1, 1, 1, {});
  EXPECT_EQ(Bytes(*g), (Rows{{0, 255}}));
}

TEST(MorphologyFilter, WindowIsClampedToTheRectangle) {
  // The 0 left of the rectangle is not seen.
  auto b = Grey24({{0, 90, 120, 200}});
  MorphologyFilter(*b, 1, 0, 4, 1, 1, 1, {});
  EXPECT_EQ(Reds(*b), (Rows{{0, 90, 90, 120}}));
}

struct BitCase {
  const char* what;
  int operation;
  std::vector<const char*> in, out;
};

class OneBitCases : public ::testing::TestWithParam<BitCase> {};

TEST_P(OneBitCases, SquareOfSideThree) {
  const BitCase& c = GetParam();
  auto b = Make1(c.in);
  MorphologyFilter(*b, 0, 0, b->Width(), b->Height(), 1, c.operation, {});
  std::vector<std::string> want(c.out.begin(), c.out.end());
  EXPECT_EQ(Bits(*b), want);
}

INSTANTIATE_TEST_SUITE_P(
    Morphology, OneBitCases,
    ::testing::Values(
        BitCase{"closing fills an isolated hole", 3, {"#####", "#####", "##.##", "#####"}, {"#####", "#####", "#####", "#####"}},
        BitCase{"closing keeps an isolated dot", 3, {".....", ".....", "..#..", ".....", "....."},
                {".....", ".....", "..#..", ".....", "....."}},
        // Windows are clamped to the area: next to the edge the dilated square survives.
        BitCase{"closing next to the edge", 3, {".....", ".....", "..#..", "....."}, {".....", ".....", "..#..", "..#.."}},
        BitCase{"maximum dilates", 0, {".....", "..#..", ".....", "....."}, {".###.", ".###.", ".###.", "....."}},
        BitCase{"minimum does not erode from outside the area", 1, {"#########", "#########", "#########"}, {"#########", "#########", "#########"}},
        BitCase{"minimum erodes from a hole", 1, {"######", "#.####", "######"}, {"...###", "...###", "...###"}},
        BitCase{"opening removes a dot", 2, {"......", "..#...", "......"}, {"......", "......", "......"}}),
    [](const ::testing::TestParamInfo<BitCase>& info) { return "case" + std::to_string(info.index); });

TEST(Closing, OneBitPictureThroughTheComponentKeepsItsKind) {
  auto b = Make1({"#####", "##.##", "#####"});
  TImageProc proc;
  proc.AttachBitmap(b.get());
  proc.Closing(1);
  EXPECT_EQ(b->PixelFormat(), ie1g);
  EXPECT_EQ(Bits(*b), (std::vector<std::string>{"#####", "#####", "#####"}));
  ASSERT_EQ(proc.UndoCount(), 1);
  EXPECT_EQ(proc.UndoCaptionAt(0), "Closing 1");
  proc.Minimum(2);
  EXPECT_EQ(proc.UndoCaptionAt(0), "Minimum 2");
}

TEST(Minimum, SelectionOnlyChangesSelectedPixels) {
  // The dark pixel sits inside the box; the box edge stops its spread.
  TFakeView view(Make24(5, 5, [](int x, int y) { return x == 2 && y == 2 ? Grey(0) : Grey(200); }));
  view.SelectRect(2, 2, 3, 3);
  TImageProc proc;
  proc.SetAttachedImageView(&view);
  proc.Minimum(1);
  EXPECT_EQ(Reds(*view.PictureBitmap()), (Rows{{200, 200, 200, 200, 200},
                                               {200, 200, 200, 200, 200},
                                               {200, 200, 0, 0, 200},
                                               {200, 200, 0, 0, 200},
                                               {200, 200, 200, 200, 200}}));
}

std::vector<int> MorphProgress(int operation) {
  auto b = Grey24({{1, 2}, {3, 4}, {5, 6}});
  std::vector<int> seen;
  TIEProgressEvent ev = [&](void*, int per) { seen.push_back(per); };
  MorphologyFilter(*b, 0, 0, 2, 3, 1, operation, TIEProgressRec{&ev, nullptr});
  return seen;
}

TEST(MorphologyFilter, ProgressCountsBothPasses) {
  // Three rows: 100 / 2.5 = 40 a row, half of that over two passes.
  EXPECT_EQ(MorphProgress(1), (std::vector<int>{40, 80, 120}));
  EXPECT_EQ(MorphProgress(3), (std::vector<int>{20, 40, 60, 80, 100, 120}));
}

#ifndef PICTAVO_ADDRESS_LIMIT_UNAVAILABLE
// The child's side: exits 0 when Minimum was refused cleanly.
[[noreturn]] void MinimumWithoutMemory() {
  alarm(120);  // a window that did get its memory would run for hours
  BandPoolThreads();  // the pool's threads and stacks come before the limit
  TIEBitmap picture(6000, 6000, ie24RGB);
  std::uint64_t before = address_limit::kHashStart;
  for (int y = 0; y < picture.Height(); ++y) {
    std::uint8_t* row = picture.RowAddress(y);
    for (int i = 0; i < picture.RowLength(); ++i) row[i] = static_cast<std::uint8_t>(i * 7 + y * 13);
    before = address_limit::Hash(before, row, static_cast<std::size_t>(picture.RowLength()));
  }
  // Room for the undo copy (108 MB) and little more.
  if (!address_limit::LimitTo(std::uint64_t(200) << 20)) {
    std::fputs("the address-space limit could not be set\n", stderr);
    std::_Exit(3);
  }
  TImageProc proc;
  proc.AttachBitmap(&picture);
  bool changed = true;
  try {
    changed = proc.Minimum(3000);
  } catch (const std::bad_alloc&) {
    std::fputs("std::bad_alloc left Minimum\n", stderr);
    std::_Exit(2);
  }
  std::uint64_t after = address_limit::kHashStart;
  for (int y = 0; y < picture.Height(); ++y)
    after = address_limit::Hash(after, picture.RowAddress(y), static_cast<std::size_t>(picture.RowLength()));
  int failed = 0;
  auto check = [&](bool ok, const char* what) {
    if (!ok) {
      std::fprintf(stderr, "%s\n", what);
      ++failed;
    }
  };
  check(!changed, "Minimum says it changed the picture");
  check(picture.Width() == 6000 && picture.Height() == 6000 && picture.PixelFormat() == ie24RGB && after == before,
        "the picture changed");
  check(proc.UndoCount() == 0, "the undo copy of a refused operation was kept");
  std::_Exit(failed == 0 ? 0 : 1);
}
#endif

}  // namespace

// A window of radius 3000 over 6000 × 6000 pixels needs hundreds of megabytes of row results.
// Where they cannot be had, the operation is refused before it writes: it returns false, the
// picture and the undo list are as before, and no std::bad_alloc leaves the component.
TEST(MinimumDeathTest, WindowWhoseBuffersCannotBeHadIsRefused) {
#ifdef PICTAVO_ADDRESS_LIMIT_UNAVAILABLE
  GTEST_SKIP() << "no address-space limit can be set under the sanitizers";
#else
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(MinimumWithoutMemory(), ::testing::ExitedWithCode(0), "");
#endif
}
