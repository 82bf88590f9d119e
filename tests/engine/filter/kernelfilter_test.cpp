/*
 * Tests the 3 x 3 kernel filter at three levels: the preset table, checked by index against its
 * names, ids and coefficients; ApplyFilterRect on small grey pictures with results worked out by
 * hand, and on random pictures and rectangles against a 64-bit reference of the formula; and the
 * processing component, which applies the filter to the selection's box or the whole picture,
 * records undo, converts grey pictures and rejects bad preset indices. The hand cases and the
 * reference use the same rule: the magnitude of the weighted sum, divided by the divisor, is
 * clamped to 0..255, with edge pixels repeated.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "filter/filters.h"
#include "filter_fixtures.h"
#include "proc/imageproc.h"

using namespace filter_test;

namespace {

using Rows = std::vector<std::vector<int>>;

TEST(FilterPresets, KernelsNamesAndIdsAtTheSameIndex) {
  struct Case {
    const char* name;
    int id;
    TIEFilterKernel kernel;
  };
  // Listed in preset order, so entry i must match preset i, name i and id i.
  const Case cases[] = {
      {"None", 65161, {{0, 0, 0, 0, 1, 0, 0, 0, 0}, 0}},
      {"Blur", 65162, {{1, 1, 1, 1, 1, 1, 1, 1, 1}, 9}},
      {"Edges", 65163, {{1, 1, 1, 1, -8, 1, 1, 1, 1}, 1}},
      {"Emboss", 65164, {{-1, 0, 1, -1, 1, 1, -1, 0, 1}, 1}},
      {"High Pass 1", 65165, {{0, -1, 0, -1, 5, -1, 0, -1, 0}, 1}},
      {"High Pass 2", 65166, {{-1, -1, -1, -1, 9, -1, -1, -1, -1}, 1}},
      {"High Pass 3", 65167, {{1, -2, 1, -2, 5, -2, 1, -2, 1}, 1}},
      {"Low Pass 1", 65136, {{1, 1, 1, 1, 1, 1, 1, 1, 1}, 10}},
      {"Low Pass 2", 65137, {{1, 2, 1, 2, 4, 2, 1, 2, 1}, 16}},
  };
  // The sizes are asserted first so that indexing by 0..8 below stays in range.
  ASSERT_EQ(FilterPresets().size(), 9u);
  ASSERT_EQ(FilterPresetNames().size(), 9u);
  for (int i = 0; i < 9; ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FilterPresetNames()[i], c.name);
    EXPECT_EQ(FilterPresetNameId(i), c.id);
    EXPECT_STREQ(FilterPresetNameText(c.id), c.name);
    EXPECT_EQ(FilterPresets()[i].divisor, c.kernel.divisor);
    for (int k = 0; k < 9; ++k) EXPECT_EQ(FilterPresets()[i].coefficients[k], c.kernel.coefficients[k]) << k;
  }
  // Index 9 is past the table and gives id 0. An id that belongs to no preset gives empty text.
  EXPECT_EQ(FilterPresetNameId(9), 0);
  EXPECT_STREQ(FilterPresetNameText(65160), "");
}

// Coefficients are taken row by row from the top left, as in the presets. Any the list leaves out
// stay zero.
TIEFilterKernel Kernel(std::initializer_list<int> c, int divisor) {
  TIEFilterKernel k{};
  int i = 0;
  for (int v : c) k.coefficients[i++] = v;
  k.divisor = divisor;
  return k;
}

// Expected values worked out by hand from Min(255, |sum| div divisor) with edge pixels
// repeated. A one-row picture repeats its row above and below.
struct KernelCase {
  const char* what;
  TIEFilterKernel kernel;
  Rows in;
  Rows out;
};

class ApplyFilterCases : public ::testing::TestWithParam<KernelCase> {};

// Grey24 writes three equal bytes, so comparing the red channel is enough once the loop below
// shows the channels stayed equal.
TEST_P(ApplyFilterCases, ExactResult) {
  const KernelCase& c = GetParam();
  auto b = Grey24(c.in);
  ApplyFilterRect(*b, 0, 0, b->Width(), b->Height(), c.kernel, {});
  EXPECT_EQ(Reds(*b), c.out);
  // The channels are filtered alike.
  for (int y = 0; y < b->Height(); ++y)
    for (int x = 0; x < b->Width(); ++x) {
      const TColorBGR p = b->RGBPixel(x, y);
      EXPECT_TRUE(p.r == p.g && p.g == p.b);
    }
}

// Taken by index, which relies on the order the first test checks.
const TIEFilterKernel kNone = FilterPresets()[0];
const TIEFilterKernel kBlur = FilterPresets()[1];
const TIEFilterKernel kEdges = FilterPresets()[2];
const TIEFilterKernel kEmboss = FilterPresets()[3];
const TIEFilterKernel kLowPass1 = FilterPresets()[7];
const TIEFilterKernel kLowPass2 = FilterPresets()[8];

// For the Edges case, each neighbour of the white pixel sums to 1 x 255 = 255. The centre sums to
// -8 x 255 = -2040, whose magnitude clamps to 255. Cases are named by index because their
// descriptions contain spaces.
INSTANTIATE_TEST_SUITE_P(
    Kernels, ApplyFilterCases,
    ::testing::Values(
        KernelCase{"None: divisor 0 counts as 1", kNone, {{3, 200, 17}, {255, 0, 9}}, {{3, 200, 17}, {255, 0, 9}}},
        KernelCase{"Edges: a flat area turns black", kEdges, {{90, 90, 90}, {90, 90, 90}}, {{0, 0, 0}, {0, 0, 0}}},
        KernelCase{"Edges: one white pixel becomes a 3 x 3 square",
                   kEdges,
                   {{0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, {0, 0, 255, 0, 0}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}},
                   {{0, 0, 0, 0, 0}, {0, 255, 255, 255, 0}, {0, 255, 255, 255, 0}, {0, 255, 255, 255, 0}, {0, 0, 0, 0, 0}}},
        KernelCase{"Emboss: coefficients sum to 1", kEmboss, {{77, 77}, {77, 77}}, {{77, 77}, {77, 77}}},
        KernelCase{"Low Pass 1: 90 x 9 div 10", kLowPass1, {{90, 90}, {90, 90}}, {{81, 81}, {81, 81}}},
        // Column weights 4, 8, 4: (40 + 80 + 80) / 16, (40 + 160 + 160) / 16, (80 + 320 + 160) / 16.
        KernelCase{"Low Pass 2 on one row", kLowPass2, {{10, 20, 40}}, {{12, 22, 35}}},
        // Interior pixels keep 10x; the ends give 30 / 9 and (3 x 50 + 6 x 60) / 9. Seven
        // pixels are 21 bytes: a block of sixteen and a tail.
        KernelCase{"Blur on a ramp", kBlur, {{0, 10, 20, 30, 40, 50, 60}}, {{3, 10, 20, 30, 40, 50, 56}}},
        // The magnitude is taken before the division: -2 x 100 gives 200, not 0.
        KernelCase{"negative sum gives its magnitude", Kernel({0, 0, 0, 0, -2, 0, 0, 0, 0}, 1), {{100, 100}}, {{200, 200}}},
        KernelCase{"all minus ones over 9", Kernel({-1, -1, -1, -1, -1, -1, -1, -1, -1}, 9), {{90}}, {{90}}},
        KernelCase{"sum clamps to 255", Kernel({0, 0, 0, 0, 3, 0, 0, 0, 0}, 1), {{86, 85}}, {{255, 255}}},
        KernelCase{"power-of-two divisor", Kernel({0, 0, 0, 0, 7, 0, 0, 0, 0}, 4), {{9, 255}}, {{15, 255}}},
        KernelCase{"divisor above every sum", Kernel({0, 0, 0, 0, 1, 0, 0, 0, 0}, 256), {{255, 7}}, {{0, 0}}},
        // A negative divisor makes every quotient zero or negative: the bytes take 0, never a
        // wrapped negative value.
        KernelCase{"negative divisor clamps to 0", Kernel({0, 0, 0, 0, 1, 0, 0, 0, 0}, -1), {{255, 7}}, {{0, 0}}},
        KernelCase{"negative divisor, negative sum", Kernel({0, 0, 0, 0, -3, 0, 0, 0, 0}, -2), {{255, 7}}, {{0, 0}}},
        // Wide accumulators: 200000 x 1 div 100000 = 2; 200000 x 2 div 100000 = 4.
        KernelCase{"32-bit sums", Kernel({0, 0, 0, 0, 200000, 0, 0, 0, 0}, 100000), {{1, 2}}, {{2, 4}}},
        KernelCase{"64-bit sums", Kernel({0, 0, 0, 0, 2000000000, 0, 0, 0, 0}, 1000000000), {{1, 100}}, {{2, 200}}}),
    [](const ::testing::TestParamInfo<KernelCase>& info) { return "case" + std::to_string(info.index); });

// The formula itself, one pixel at a time with 64-bit sums, for comparing the fast paths on
// random pictures and rectangles.
void Reference(TIEBitmap& b, int x1, int y1, int x2, int y2, const TIEFilterKernel& k) {
  // Sums read this unfiltered copy, so pixels already written never feed a later sum.
  TIEBitmap src(b);
  const int w = b.Width(), h = b.Height();
  // A divisor of 0 counts as 1, as in the None preset.
  const std::int64_t d = k.divisor == 0 ? 1 : k.divisor;
  // The rectangle is half-open and clipped to the picture.
  for (int y = y1; y < std::min(y2, h); ++y)
    for (int x = x1; x < std::min(x2, w); ++x)
      for (int ch = 0; ch < 3; ++ch) {
        std::int64_t s = 0;
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) {
            // Neighbours are clamped to the picture's edges, not the rectangle's, so pixels
            // outside the rectangle take part.
            const int yy = std::clamp(y + dy, 0, h - 1), xx = std::clamp(x + dx, 0, w - 1);
            s += std::int64_t(k.coefficients[(dy + 1) * 3 + dx + 1]) * src.Row<std::uint8_t>(yy)[xx * 3 + ch];
          }
        // The magnitude is taken before dividing, and the division truncates. With a negative
        // divisor the quotient is zero or negative and clamps to 0: for example 255 / -1 = -255
        // becomes 0.
        const std::int64_t q = (s < 0 ? -s : s) / d;
        b.RowAddress(y)[x * 3 + ch] = static_cast<std::uint8_t>(std::clamp<std::int64_t>(q, 0, 255));
      }
}

TEST(ApplyFilterRect, MatchesTheFormulaOnRandomPicturesAndRectangles) {
  std::mt19937 rng(7);
  std::vector<TIEFilterKernel> kernels(FilterPresets().begin(), FilterPresets().end());
  // The kernels after the presets probe accumulator widths: 14 x 9 x 255 = 32130 fits a signed
  // 16-bit sum, while 15 x 9 x 255 = 34425 does not.
  kernels.push_back(Kernel({3, -7, 11, 0, 13, -2, 5, 1, -9}, 7));    // 16-bit sums, odd divisor
  kernels.push_back(Kernel({-14, 14, -14, 14, 14, 14, -14, 14, -14}, 3));  // just inside 16 bits
  kernels.push_back(Kernel({-15, 15, -15, 15, 15, 15, -15, 15, -15}, 3));  // just outside
  kernels.push_back(Kernel({90000, -1, 2, 3, -40000, 5, 6, 7, 8}, 13));
  // Coefficients at the ends of the int range make sums that only fit in 64 bits.
  kernels.push_back(Kernel({2147483647, -2147483647 - 1, 1, 0, 9, 0, 0, 0, -5}, 1000003));
  for (const TIEFilterKernel& k : kernels)
    for (int w : {1, 2, 5, 6, 11, 17}) {
      const int h = 1 + static_cast<int>(rng() % 4);
      auto b = Make24(w, h, [&](int, int) {
        return TColorBGR{std::uint8_t(rng()), std::uint8_t(rng()), std::uint8_t(rng())};
      });
      const int x1 = static_cast<int>(rng() % w), y1 = static_cast<int>(rng() % h);
      // x2 and y2 run from one past the start up to one past the picture's size, so clipping is
      // exercised too.
      const int x2 = x1 + 1 + static_cast<int>(rng() % (w - x1 + 1)), y2 = y1 + 1 + static_cast<int>(rng() % (h - y1 + 1));
      TIEBitmap expected(*b);
      Reference(expected, x1, y1, x2, y2, k);
      ApplyFilterRect(*b, x1, y1, x2, y2, k, {});
      // Whole rows are compared, so pixels outside the rectangle must also be left unchanged.
      for (int y = 0; y < h; ++y)
        ASSERT_EQ(0, std::memcmp(b->RowAddress(y), expected.RowAddress(y), static_cast<std::size_t>(w) * 3))
            << "kernel " << k.coefficients[0] << " width " << w << " row " << y;
    }
}

TEST(ApplyFilterRect, NeighboursOutsideTheRectangleTakePart) {
  // Only the centre is filtered; its eight neighbours of 90 weigh in: 8 x 90 div 10 = 72.
  auto b = Grey24({{90, 90, 90}, {90, 0, 90}, {90, 90, 90}});
  ApplyFilterRect(*b, 1, 1, 2, 2, kLowPass1, {});
  EXPECT_EQ(Reds(*b), (Rows{{90, 90, 90}, {90, 72, 90}, {90, 90, 90}}));
}

// The rectangle reaches beyond the picture on every side and is clipped. An ie8g bitmap is not
// filtered at all.
TEST(ApplyFilterRect, RectangleIsClippedAndOtherKindsAreLeftAlone) {
  auto b = Grey24({{90, 90}});
  ApplyFilterRect(*b, -5, -5, 100, 100, kLowPass1, {});
  EXPECT_EQ(Reds(*b), (Rows{{81, 81}}));
  auto g = Make8({{90, 90}});
  ApplyFilterRect(*g, 0, 0, 2, 1, kLowPass1, {});
  EXPECT_EQ(Bytes(*g), (Rows{{90, 90}}));
}

// A Blur over a two-pixel-wide flat picture, collecting every progress value reported.
std::vector<int> ProgressOf(int rows) {
  auto b = Make24(2, rows, [](int, int) { return Grey(5); });
  std::vector<int> seen;
  TIEProgressEvent ev = [&](void*, int per) { seen.push_back(per); };
  ApplyFilterRect(*b, 0, 0, 2, rows, kBlur, TIEProgressRec{&ev, nullptr});
  return seen;
}

TEST(ApplyFilterRect, ProgressPerRowOverRowsLessAHalf) {
  // Trunc(k x 100 / 9.5) for k = 1..10.
  EXPECT_EQ(ProgressOf(10), (std::vector<int>{10, 21, 31, 42, 52, 63, 73, 84, 94, 105}));
  // A one-row area divides by one half, never by zero.
  EXPECT_EQ(ProgressOf(1), (std::vector<int>{200}));
  // Repeated values are reported once.
  const std::vector<int> many = ProgressOf(400);
  // Strictly increasing values show that repeats are dropped.
  for (std::size_t i = 1; i < many.size(); ++i) EXPECT_LT(many[i - 1], many[i]);
  // With 400 rows the first report is Trunc(100 / 399.5) = 0 and the last is Trunc(40000 / 399.5)
  // = 100.
  EXPECT_EQ(many.front(), 0);
  EXPECT_EQ(many.back(), 100);
}

// ---- through the processing component ----

TEST(ApplyFilter, SelectionWorksOnTheBoxWithItsOwnEdges) {
  // Columns hold 10x. The box of columns 2..3 is filtered as a picture of its own, so its
  // left column repeats itself: (4 x 20 + 8 x 20 + 4 x 30) / 16 = 22 and
  // (4 x 20 + 8 x 30 + 4 x 30) / 16 = 27; the rest stays.
  TFakeView view(Make24(6, 3, [](int x, int) { return Grey(10 * x); }));
  // The box covers columns 2..3 on every row.
  view.SelectRect(2, 0, 3, 2);
  TImageProc proc;
  proc.SetAttachedImageView(&view);
  // Preset 8 is Low Pass 2.
  proc.ApplyPresetFilter(8);
  EXPECT_EQ(Reds(*view.PictureBitmap()), (Rows{{0, 10, 22, 27, 40, 50}, {0, 10, 22, 27, 40, 50}, {0, 10, 22, 27, 40, 50}}));
  // One operation leaves one undo entry and one view refresh.
  ASSERT_EQ(proc.UndoCount(), 1);
  EXPECT_EQ(proc.UndoCaptionAt(0), "ApplyFilter");
  EXPECT_EQ(view.refreshes, 1);
}

TEST(ApplyFilter, WithoutSelectionTheWholePictureInPlace) {
  TFakeView view(Make24(6, 1, [](int x, int) { return Grey(10 * x); }));
  view.SelectRect(2, 0, 3, 0);
  view.SelectionMask()->Clear();  // an empty mask counts as no selection
  TImageProc proc;
  proc.SetAttachedImageView(&view);
  // The kernel is passed directly rather than by preset index.
  proc.ApplyFilter(kLowPass2);
  // (4 x 0 + 8 x 0 + 4 x 10) / 16 = 2, then 10x inside, (4 x 40 + 12 x 50) / 16 = 47.
  EXPECT_EQ(Reds(*view.PictureBitmap()), (Rows{{2, 10, 20, 30, 40, 47}}));
}

TEST(ApplyFilter, GreyPictureIsConvertedFirstUnlessConversionIsOff) {
  auto grey = Make8({{90, 90}, {90, 90}});
  auto proc = TImageProc::CreateForBitmap(grey.get());
  // With conversion off, the ie8g picture is left as it is, since the filter skips that kind.
  proc->AutoConvertFormat = false;
  proc->ApplyPresetFilter(7);
  EXPECT_EQ(grey->PixelFormat(), ie8g);
  EXPECT_EQ(Bytes(*grey), (Rows{{90, 90}, {90, 90}}));
  // With conversion on, the picture becomes ie24RGB first, and Low Pass 1 then gives 90 x 9 div 10
  // = 81.
  proc->AutoConvertFormat = true;
  proc->ApplyPresetFilter(7);
  ASSERT_EQ(grey->PixelFormat(), ie24RGB);
  EXPECT_EQ(Reds(*grey), (Rows{{81, 81}, {81, 81}}));
}

// Valid indices are 0..8. An index outside them records no undo entry and does not call
// OnFinishWork, while a valid index calls it once.
TEST(ApplyPresetFilter, IndexOutsideThePresetsDoesNothing) {
  auto b = Grey24({{90, 90}, {90, 90}});
  TImageProc proc;
  proc.AttachBitmap(b.get());
  int finished = 0;
  proc.OnFinishWork = [&](TImageProc*) { ++finished; };
  proc.ApplyPresetFilter(9);
  proc.ApplyPresetFilter(-1);
  EXPECT_EQ(Reds(*b), (Rows{{90, 90}, {90, 90}}));
  EXPECT_EQ(proc.UndoCount(), 0);
  EXPECT_EQ(finished, 0);
  proc.ApplyPresetFilter(7);
  EXPECT_EQ(Reds(*b), (Rows{{81, 81}, {81, 81}}));
  EXPECT_EQ(finished, 1);
}

}  // namespace
