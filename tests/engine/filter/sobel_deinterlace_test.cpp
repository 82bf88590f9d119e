#include <gtest/gtest.h>

#include <string>

#include "../storagelimit.h"
#include "filter/filters.h"
#include "filter_fixtures.h"
#include "proc/imageproc.h"

using namespace filter_test;

namespace {

using Rows = std::vector<std::vector<int>>;

struct SobelCase {
  const char* what;
  Rows in, out;
};

class SobelCases : public ::testing::TestWithParam<SobelCase> {};

TEST_P(SobelCases, EdgeMagnitude) {
  const SobelCase& c = GetParam();
  auto b = Grey24(c.in);
  SobelEdges(*b, {});
  ASSERT_EQ(b->PixelFormat(), ie8g);
  EXPECT_EQ(Bytes(*b), c.out);
}

INSTANTIATE_TEST_SUITE_P(
    Sobel, SobelCases,
    ::testing::Values(
        // gx = 4 x 255 at the step: 1020 / 4 = 255; the one-pixel frame stays 0.
        SobelCase{"vertical step", {{0, 0, 255, 255, 255}, {0, 0, 255, 255, 255}, {0, 0, 255, 255, 255}},
                  {{0, 0, 0, 0, 0}, {0, 255, 255, 0, 0}, {0, 0, 0, 0, 0}}},
        // gx = 300, gy = -300: Trunc(300 x sqrt 2 / 4) = Trunc(106.07).
        SobelCase{"diagonal step", {{0, 100, 100}, {0, 0, 100}, {0, 0, 0}}, {{0, 0, 0}, {0, 106, 0}, {0, 0, 0}}},
        // gx = 765, gy = -765: 270.4 clamps to 255.
        SobelCase{"diagonal step clamps", {{0, 255, 255}, {0, 0, 255}, {0, 0, 0}}, {{0, 0, 0}, {0, 255, 0}, {0, 0, 0}}},
        SobelCase{"two rows are all black", {{0, 255, 0}, {255, 0, 255}}, {{0, 0, 0}, {0, 0, 0}}},
        SobelCase{"two columns are all black", {{0, 255}, {255, 0}, {0, 255}}, {{0, 0}, {0, 0}, {0, 0}}}),
    [](const ::testing::TestParamInfo<SobelCase>& info) { return "case" + std::to_string(info.index); });

TEST(SobelEdges, GreyValuesOfColourPicturesUseTheGreyWeights) {
  // Pure red 200 has grey 200 x 21 div 100 = 42: gx = 4 x 42, 168 / 4 = 42.
  auto b = Make24(3, 3, [](int x, int) { return x == 2 ? MakeRGB(200, 0, 0) : MakeRGB(0, 0, 0); });
  SobelEdges(*b, {});
  EXPECT_EQ(Bytes(*b), (Rows{{0, 0, 0}, {0, 42, 0}, {0, 0, 0}}));
}

TEST(SobelEdges, GreyPicturesAndProgress) {
  auto b = Make8({{0, 0, 255}, {0, 0, 255}, {0, 0, 255}, {0, 0, 255}, {0, 0, 255}});
  std::vector<int> seen;
  TIEProgressEvent ev = [&](void*, int per) { seen.push_back(per); };
  SobelEdges(*b, TIEProgressRec{&ev, nullptr});
  EXPECT_EQ(Bytes(*b), (Rows{{0, 0, 0}, {0, 255, 0}, {0, 255, 0}, {0, 255, 0}, {0, 0, 0}}));
  EXPECT_EQ(seen, (std::vector<int>{20, 40, 60}));  // Trunc(y x 100 / 5) for rows 1..3
}

TEST(EdgeDetectSobel, AnyKindThroughTheComponentWithTheUndoCopyFirst) {
  TFakeView view(Grey24({{0, 0, 255}, {0, 0, 255}, {0, 0, 255}}));
  view.SelectRect(0, 0, 0, 0);  // the selection plays no part
  TImageProc proc;
  proc.SetAttachedImageView(&view);
  proc.EdgeDetect_Sobel();
  TIEBitmap* pic = view.PictureBitmap();
  ASSERT_EQ(pic->PixelFormat(), ie8g);
  EXPECT_EQ(Bytes(*pic), (Rows{{0, 0, 0}, {0, 255, 0}, {0, 0, 0}}));
  ASSERT_EQ(proc.UndoCount(), 1);
  EXPECT_EQ(proc.UndoCaptionAt(0), "EdgeDetect_Sobel");
  EXPECT_EQ(proc.UndoEntryAt(0)->image->PixelFormat(), ie24RGB);
  EXPECT_EQ(view.refreshes, 1);
}

// ---- deinterlacing ----

Rows RowNumbers(int h) {
  Rows r;
  for (int y = 0; y < h; ++y) r.push_back({10 * y, 10 * y});
  return r;
}

TEST(DeinterlaceLines, WhichFieldSurvivesFollowsTheHeight) {
  struct Case {
    int height;
    std::vector<int> rows;  // which source row each row ends up with
  };
  for (const Case& c : {Case{5, {0, 2, 2, 4, 4}}, Case{4, {0, 1, 3, 3}}, Case{2, {0, 1}}, Case{1, {0}}}) {
    auto b = Grey24(RowNumbers(c.height));
    DeinterlaceLines(*b);
    Rows want;
    for (int src : c.rows) want.push_back({10 * src, 10 * src});
    EXPECT_EQ(Reds(*b), want) << c.height;
  }
  auto g = Make8({{1}, {2}, {3}, {4}, {5}});
  DeinterlaceLines(*g);
  EXPECT_EQ(Bytes(*g), (Rows{{1}, {3}, {3}, {5}, {5}}));
}

TEST(InterlaceMeasure, EvenRowsBelowHeightLessTwoOverTheWholePicture) {
  struct Case {
    const char* what;
    Rows in;
    double mean;
  };
  for (const Case& c : {Case{"20 over 4 pixels", {{20}, {0}, {0}, {0}}, 5.0},
                        Case{"21 over 4 pixels", {{21}, {0}, {0}, {0}}, 5.25},
                        Case{"the last pair of an even height is not counted", {{0}, {0}, {90}, {0}}, 0.0},
                        Case{"pairs 0-1 and 2-3 of five rows", {{10, 0}, {0, 0}, {0, 40}, {0, 0}, {0, 0}}, 5.0}}) {
    auto b = Grey24(c.in);
    EXPECT_DOUBLE_EQ(InterlaceMeasure(*b), c.mean) << c.what;
  }
}

class DeinterlaceOp : public ::testing::Test {
 protected:
  void SetUp() override {
    SetSystemBeepHook([this] { ++beeps; });
  }
  void TearDown() override { SetSystemBeepHook(nullptr); }

  // Runs the automatic mode on a picture in a view, keeping up to three undo steps.
  void RunAutomatic(const Rows& picture) {
    view = std::make_unique<TFakeView>(Grey24(picture));
    proc.SetUndoLimit(3);
    proc.SetAttachedImageView(view.get());
    proc.OnFinishWork = [this](TImageProc*) { ++finished; };
    proc.Deinterlace(1);
  }

  int beeps = 0, finished = 0;
  std::unique_ptr<TFakeView> view;
  TImageProc proc;
};

TEST_F(DeinterlaceOp, AutomaticModeBeepsWhenThereIsNothingToRemove) {
  RunAutomatic({{20, 20}, {0, 0}, {20, 20}, {0, 0}});  // mean 40 / 8 = 5.0, not above
  EXPECT_EQ(beeps, 1);
  EXPECT_EQ(Reds(*view->PictureBitmap()), (Rows{{20, 20}, {0, 0}, {20, 20}, {0, 0}}));
  EXPECT_EQ(proc.UndoCount(), 1);
  EXPECT_EQ(finished, 1);
}

TEST_F(DeinterlaceOp, AutomaticModeDoublesLinesAsAStepOfItsOwn) {
  RunAutomatic({{21, 21}, {0, 0}, {21, 21}, {0, 0}});  // mean 42 / 8 = 5.25
  EXPECT_EQ(beeps, 0);
  EXPECT_EQ(Reds(*view->PictureBitmap()), (Rows{{21, 21}, {0, 0}, {0, 0}, {0, 0}}));
  ASSERT_EQ(proc.UndoCount(), 2);
  EXPECT_EQ(proc.UndoCaptionAt(0), "Deinterlace");
  EXPECT_EQ(proc.UndoCaptionAt(1), "Deinterlace");
  EXPECT_EQ(finished, 2);
  EXPECT_EQ(view->refreshes, 2);
}

// The step of its own cannot be had (its undo copy finds no memory): the automatic mode then
// fails as a whole, with no undo step and no finish event, instead of reporting success.
TEST_F(DeinterlaceOp, AutomaticModeFailsWithItsOwnStep) {
  const Rows interlaced{{21, 21}, {0, 0}, {21, 21}, {0, 0}};
  view = std::make_unique<TFakeView>(Grey24(interlaced));
  proc.SetUndoLimit(3);
  proc.SetAttachedImageView(view.get());
  proc.OnFinishWork = [this](TImageProc*) { ++finished; };
  bool ran;
  {
    StorageRunsOutAfter outerCopyOnly(1);
    ran = proc.Deinterlace(1);
  }
  EXPECT_FALSE(ran);
  EXPECT_EQ(Reds(*view->PictureBitmap()), interlaced);
  EXPECT_EQ(proc.UndoCount(), 0);
  EXPECT_EQ(finished, 0);
  EXPECT_EQ(view->refreshes, 0);
  EXPECT_TRUE(proc.Deinterlace(1));
  EXPECT_EQ(proc.UndoCount(), 2);
}

TEST_F(DeinterlaceOp, OtherModesAndGreyPictures) {
  auto g = Make8({{1}, {2}, {3}});
  proc.AttachBitmap(g.get());
  proc.Deinterlace(7);  // converted, nothing else
  ASSERT_EQ(g->PixelFormat(), ie24RGB);
  EXPECT_EQ(Reds(*g), (Rows{{1}, {2}, {3}}));
  proc.Deinterlace(0);
  EXPECT_EQ(Reds(*g), (Rows{{1}, {3}, {3}}));
  EXPECT_EQ(beeps, 0);
  TIEBitmap empty;
  proc.AttachBitmap(&empty);
  proc.Deinterlace(1);  // no picture: no beep, nothing
  EXPECT_EQ(beeps, 0);
}

// The edge map is had before the picture's pixels go: without memory for it the operation
// fails and the picture keeps its size and pixels (it used to end 0 × 0 and report success).
TEST(SobelOp, NoMemoryForTheEdgesKeepsThePicture) {
  for (int left : {0, 1}) {  // no grey copy, or the grey copy but no edge map
    auto pic = Grey24({{10, 200, 30, 90}, {50, 60, 250, 0}, {5, 100, 180, 40}});
    const auto before = Reds(*pic);
    TImageProc proc;
    proc.AttachBitmap(pic.get());
    proc.AutoUndo = false;
    bool ran;
    {
      StorageRunsOutAfter limit(left);
      ran = proc.EdgeDetect_Sobel();
    }
    EXPECT_FALSE(ran) << left;
    ASSERT_EQ(pic->Width(), 4) << left;
    ASSERT_EQ(pic->PixelFormat(), ie24RGB) << left;
    EXPECT_EQ(Reds(*pic), before) << left;
    EXPECT_TRUE(proc.EdgeDetect_Sobel());
    EXPECT_EQ(pic->PixelFormat(), ie8g);
  }
}

// Clearing the hook really takes the earlier one away, and then a beep makes no sound of its
// own: nothing reaches the terminal.
TEST(SystemBeep, WithoutAHookIsSilent) {
  int beeps = 0;
  SetSystemBeepHook([&] { ++beeps; });
  SystemBeep();
  ASSERT_EQ(beeps, 1);
  SetSystemBeepHook(nullptr);
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  SystemBeep();
  const std::string out = ::testing::internal::GetCapturedStdout();
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(beeps, 1);
  EXPECT_EQ(out, "");
  EXPECT_EQ(err, "");
}

}  // namespace
