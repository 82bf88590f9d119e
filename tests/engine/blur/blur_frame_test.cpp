// The blurring and sharpening operations through the processing component: captions, kinds,
// selections, and pictures from one pixel to camera size.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "../filter/filter_fixtures.h"
#include "blur/blur.h"
#include "proc/imageproc.h"

using namespace filter_test;

namespace {

// The caption is the undo caption the operation must record, run calls the operation on the
// component, and keepsGrey says whether an ie8g picture stays ie8g.
struct OpCase {
  std::string caption;
  std::function<void(TImageProc&)> run;
  bool keepsGrey;  // accepts ie8g as it is
};

// Lets gtest print a parameter as its caption in failure messages instead of raw bytes.
void PrintTo(const OpCase& c, std::ostream* os) { *os << c.caption; }

const std::vector<OpCase>& Ops() {
  static const std::vector<OpCase> ops = {
      {"Blur 2.50", [](TImageProc& p) { p.Blur(2.5); }, true},
      {"MotionBlur 45.00, 3, 7", [](TImageProc& p) { p.MotionBlur(45.0, 3, 7); }, true},
      {"Sharpen 10, 4", [](TImageProc& p) { p.Sharpen(10, 4); }, false},
      {"UnsharpMask 2.00, 0.50, 0.05", [](TImageProc& p) { p.UnsharpMask(2.0, 0.5, 0.05); }, false},
      {"AutoSharp 68, 0.04", [](TImageProc& p) { p.AutoSharp(68, 0.035); }, false},
      {"WallisFilter", [](TImageProc& p) { p.WallisFilter(2, 2, 50, 50, 50, 10, 50, false); }, false},
  };
  return ops;
}

// The seed comes from the size, so two pictures of the same size are identical; v reaches at most
// 120 + 39 = 159, so v + 50 is at most 209 and fits in a byte.
std::unique_ptr<TIEBitmap> Noise(int w, int h) {
  std::mt19937 rng(static_cast<unsigned>(w + 7 * h));
  return Make24(w, h, [&](int x, int y) {
    // Smooth areas with a few steps, so every routine finds something to do.
    const int v = ((x / 5 + y / 3) % 2) * 120 + static_cast<int>(rng() % 40);
    return TColorBGR{static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v + 50), static_cast<std::uint8_t>(v / 2)};
  });
}

class BlurOps : public ::testing::TestWithParam<OpCase> {};

// Each operation must leave exactly one undo entry, captioned with the expected text, and fire
// OnFinishWork once.
TEST_P(BlurOps, CaptionAndFinish) {
  auto bmp = Noise(12, 9);
  TImageProc proc;
  proc.AttachBitmap(bmp.get());
  int finished = 0;
  proc.OnFinishWork = [&](TImageProc*) { ++finished; };
  GetParam().run(proc);
  ASSERT_EQ(proc.UndoCount(), 1);
  EXPECT_EQ(proc.UndoCaptionAt(0), GetParam().caption);
  EXPECT_EQ(finished, 1);
}

// A grey picture is either left as ie8g or converted to ie24RGB, depending on keepsGrey.
TEST_P(BlurOps, GreyPictureKeptOrConverted) {
  auto bmp = Noise(12, 9);
  bmp->SetPixelFormat(ie8g);
  auto proc = TImageProc::CreateForBitmap(bmp.get());
  GetParam().run(*proc);
  EXPECT_EQ(bmp->PixelFormat(), GetParam().keepsGrey ? ie8g : ie24RGB);
}

// The selected rectangle runs from 5 to 19 across and 4 to 14 down, both ends inclusive; every
// pixel outside it must be unchanged and at least one inside must differ.
TEST_P(BlurOps, SelectionLimitsTheChange) {
  TFakeView view(Noise(30, 20));
  auto before = TIEBitmap::CreateCopy(view.picture);
  TImageProc proc;
  proc.SetAttachedImageView(&view);
  view.SelectRect(5, 4, 19, 14);
  GetParam().run(proc);
  bool changedInside = false;
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 30; ++x) {
      const bool inside = x >= 5 && x <= 19 && y >= 4 && y <= 14;
      if (!inside) {
        ASSERT_EQ(view.picture.RGBPixel(x, y), before->RGBPixel(x, y)) << x << "," << y;
      } else {
        changedInside |= !(view.picture.RGBPixel(x, y) == before->RGBPixel(x, y));
      }
    }
  EXPECT_TRUE(changedInside);
}

// One pixel, a small square, one row and one column, and a camera-sized picture.
TEST_P(BlurOps, AnySize) {
  // Sizes cover a single pixel, a one-row and a one-column picture, and 4000 by 3000; only the
  // size and pixel format are checked afterwards.
  for (auto [w, h] : {std::pair{1, 1}, std::pair{20, 20}, std::pair{1, 20}, std::pair{20, 1}, std::pair{4000, 3000}}) {
    auto bmp = TIEBitmap::CreateSized(w, h, ie24RGB);
    for (int y = 0; y < h; ++y)
      for (int k = 0; k < 3 * w; ++k) bmp->RowAddress(y)[k] = static_cast<std::uint8_t>((k * 7 + y * 13) & 255);
    auto proc = TImageProc::CreateForBitmap(bmp.get());
    GetParam().run(*proc);
    EXPECT_EQ(bmp->Width(), w);
    EXPECT_EQ(bmp->Height(), h);
    EXPECT_EQ(bmp->PixelFormat(), ie24RGB);
  }
}

INSTANTIATE_TEST_SUITE_P(Blur, BlurOps, ::testing::ValuesIn(Ops()),
                         [](const ::testing::TestParamInfo<OpCase>& info) {
                           // The name is the caption up to its first space, so "MotionBlur 45.00,
                           // 3, 7" gives "MotionBlur"; "WallisFilter" has no space, so find
                           // returns npos and the whole caption is kept.
                           std::string s = info.param.caption.substr(0, info.param.caption.find(' '));
                           return s;
                         });

// Flat pictures stay flat through every operation that sharpens or blurs.
TEST(BlurOpsFlat, FlatStaysFlat) {
  for (const auto& op : Ops()) {
    // The check is skipped by comparing captions, so it depends on this caption matching the entry
    // in Ops.
    if (op.caption == "WallisFilter") continue;  // it moves toward its target mean
    auto bmp = Make24(25, 18, [](int, int) { return TColorBGR{33, 140, 250}; });
    auto proc = TImageProc::CreateForBitmap(bmp.get());
    op.run(*proc);
    for (int y = 0; y < 18; ++y)
      for (int x = 0; x < 25; ++x) ASSERT_EQ(bmp->RGBPixel(x, y), (TColorBGR{33, 140, 250})) << op.caption;
  }
}

TEST(BlurOpsNoRadius, UndoSavedPictureUnchanged) {
  // Both a zero and a negative radius must leave every pixel as it was, through both Blur and
  // UnsharpMask; only the red channel is compared.
  for (double radius : {0.0, -2.0}) {
    auto bmp = Noise(6, 6);
    auto before = TIEBitmap::CreateCopy(*bmp);
    TImageProc proc;
    proc.AttachBitmap(bmp.get());
    proc.Blur(radius);
    proc.UnsharpMask(radius, 1.0, 0.0);
    EXPECT_EQ(proc.UndoCount(), 1);  // the undo limit is 1; both saved one
    EXPECT_EQ(Reds(*bmp), Reds(*before));
  }
}

}  // namespace
