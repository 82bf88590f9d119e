// The adjustments as operations of the processing component: captions, kinds, selections and
// the palette pictures.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "adjust/adjust.h"
#include "../fakeview.h"
#include "fixtures.h"
#include "proc/imageproc.h"

namespace {

// Each case pairs the exact undo caption an adjustment must record with a lambda that runs that
// adjustment on a TImageProc; the caption carries the formatted arguments where the operation
// includes them.
struct CaptionCase {
  std::string caption;
  std::function<void(TImageProc&)> run;
};

// gtest prints a parameter through this overload, so a failing case is named by its caption
// instead of a byte dump of the struct.
void PrintTo(const CaptionCase& c, std::ostream* os) { *os << c.caption; }

class Captions : public ::testing::TestWithParam<CaptionCase> {};

// Every case gets a fresh 2 × 2 24-bit bitmap and processor, so the single undo entry and the
// single finish call can only come from the one adjustment run.
TEST_P(Captions, UndoEntryCarriesTheFormattedCaption) {
  auto bmp = Make24(2, 2, std::vector<TColorBGR>(4, RGB(200, 100, 50)));
  TImageProc proc;  // AutoUndo on
  proc.AttachBitmap(bmp.get());
  int finished = 0;
  // Counts finish notifications; an adjustment refused before it starts would leave this at zero.
  proc.OnFinishWork = [&](TImageProc*) { ++finished; };
  GetParam().run(proc);
  ASSERT_EQ(proc.UndoCount(), 1);
  EXPECT_EQ(proc.UndoCaptionAt(0), GetParam().caption);
  EXPECT_EQ(finished, 1);
}

// Contrast3 appears twice: amount 50 changes pixels, amount 0 changes nothing (see the progress
// test), and both must still record one "Contrast3" entry. Fractional amounts are written with two
// decimals, as 1.20 and 0.50, and Fill shows its colour as the triple.
INSTANTIATE_TEST_SUITE_P(
    Adjust, Captions,
    ::testing::Values(CaptionCase{"ConvertToGray", [](TImageProc& p) { p.ConvertToGray(); }},
                      CaptionCase{"Negative", [](TImageProc& p) { p.Negative(); }},
                      CaptionCase{"GammaCorrect", [](TImageProc& p) { p.GammaCorrect(1.1, 7); }},
                      CaptionCase{"RemoveRedEyes", [](TImageProc& p) { p.RemoveRedEyes(); }},
                      CaptionCase{"WhiteBalance_AutoWhite", [](TImageProc& p) { p.WhiteBalance_AutoWhite(); }},
                      CaptionCase{"Colorize 40, 50, 1.20", [](TImageProc& p) { p.Colorize(40, 50, 1.2); }},
                      CaptionCase{"AdjustBrightnessContrastSaturation 20, -5, 0",
                                  [](TImageProc& p) { p.AdjustBrightnessContrastSaturation(20, -5, 0); }},
                      CaptionCase{"Contrast2 0.50", [](TImageProc& p) { p.Contrast2(0.5); }},
                      CaptionCase{"Contrast3", [](TImageProc& p) { p.Contrast3(50, 30, true, true, true); }},
                      CaptionCase{"Contrast3", [](TImageProc& p) { p.Contrast3(0, 30, true, true, true); }},
                      CaptionCase{"AdjustSaturation -100", [](TImageProc& p) { p.AdjustSaturation(-100); }},
                      CaptionCase{"AdjustTint 45", [](TImageProc& p) { p.AdjustTint(45); }},
                      CaptionCase{"AdjustTemperature", [](TImageProc& p) { p.AdjustTemperature(6500); }},
                      CaptionCase{"Fill (1, 2, 3)", [](TImageProc& p) { p.Fill(RGB(1, 2, 3)); }}));

// A 4 × 4 picture in a view, every pixel a distinct colour.
class InView : public ::testing::Test {
 protected:
  // The view is attached after the picture is filled, so every operation below works on
  // view.picture and follows whatever selection the view holds.
  void SetUp() override {
    view.picture.Allocate(4, 4, ie24RGB);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) view.picture.SetRGBPixel(x, y, Original(x, y));
    proc.SetAttachedImageView(&view);
  }
  static TColorBGR Original(int x, int y) { return RGB(10 * x, 10 * y, 200); }
  // Inverse is Original with each channel subtracted from 255; for (1, 2): (10, 20, 200) becomes
  // (245, 235, 55).
  static TColorBGR Inverse(int x, int y) { return RGB(255 - 10 * x, 255 - 10 * y, 55); }

  TFakeView view;
  TImageProc proc;
};

TEST_F(InView, WithoutSelectionTheWholePictureChanges) {
  proc.Negative();
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(view.picture.RGBPixel(x, y), Inverse(x, y)) << x << "," << y;
  // One adjustment must give exactly one refresh and one change notification to the view.
  EXPECT_EQ(view.refreshes, 1);
  EXPECT_EQ(view.changes, 1);
}

TEST_F(InView, HardSelectionLimitsTheChange) {
  view.SelectRect(1, 1, 2, 2);
  proc.Negative();
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      // SelectRect includes both corners: (1, 1, 2, 2) selects the four pixels with x and y in
      // 1..2.
      const bool inside = x >= 1 && x <= 2 && y >= 1 && y <= 2;
      EXPECT_EQ(view.picture.RGBPixel(x, y), inside ? Inverse(x, y) : Original(x, y)) << x << "," << y;
    }
}

// A whole-bitmap routine sees only the selection's box: its statistics come from there.
TEST_F(InView, WholeRoutineWorksOnTheSelectionBox) {
  view.picture.SetRGBPixel(0, 0, RGB(204, 204, 170));  // a white reference, outside the box
  view.SelectRect(1, 1, 3, 3);
  proc.WhiteBalance_AutoWhite();  // the box holds no reference: nothing changes
  EXPECT_EQ(view.picture.RGBPixel(0, 0), RGB(204, 204, 170));
  EXPECT_EQ(view.picture.RGBPixel(2, 2), Original(2, 2));
  // With the selection gone the whole picture is the routine's area, so the reference at (0, 0) is
  // now seen.
  view.Deselect();
  view.picture.SetRGBPixel(3, 3, RGB(100, 60, 20));
  proc.WhiteBalance_AutoWhite();
  // The reference's own factors 1.25, 1.25 and 1.5 send 204, 204, 170 to 255 each.
  EXPECT_EQ(view.picture.RGBPixel(0, 0), RGB(255, 255, 255));
  // The same factors on (100, 60, 20) give 125, 75 and 30.
  EXPECT_EQ(view.picture.RGBPixel(3, 3), RGB(125, 75, 30));
}

// Soft mask: d + floor((s - d) * m / 256). At m 128: 0 -> 255 gives 127.5 -> 127,
// 200 -> 55 gives 200 - 72.5 -> 127, 255 -> 0 gives 127.5 -> 127.
TEST_F(InView, SoftSelectionBlendsByTheMaskValue) {
  for (int x = 1; x <= 3; ++x) view.picture.SetRGBPixel(x, 1, RGB(0, 200, 255));
  view.SelectRect(1, 1, 3, 1, 128, 8);
  // The mask values set here override the 128 of the selection for single pixels in the selected
  // row.
  view.mask.SetValue(2, 1, 255);
  view.mask.SetValue(3, 1, 0);  // inside the box, not selected
  proc.Negative();
  EXPECT_EQ(view.picture.RGBPixel(1, 1), RGB(127, 127, 127));
  // 255: within one level of the target: 254.004 -> 254, 200 - 144.4 -> 55, 255 - 254.004 -> 0
  EXPECT_EQ(view.picture.RGBPixel(2, 1), RGB(254, 55, 0));
  // Mask 0 makes the blend d + 0, so the pixel keeps its colour although it lies inside the box.
  EXPECT_EQ(view.picture.RGBPixel(3, 1), RGB(0, 200, 255));
  // Pixels outside the selected box are not blended at all.
  EXPECT_EQ(view.picture.RGBPixel(0, 0), Original(0, 0));
}

// Alpha starts at 255 everywhere except 40 at (2, 2); after an RGB adjustment under a selection
// the alpha plane must still exist with both values as they were.
TEST_F(InView, AlphaChannelIsLeftAlone) {
  view.picture.AlphaBitmap()->FillAll(255);
  view.picture.SetAlphaAt(2, 2, 40);
  view.SelectRect(1, 1, 3, 3);
  proc.AdjustTemperature(3000);
  ASSERT_TRUE(view.picture.HasAlpha());
  EXPECT_EQ(view.picture.AlphaAt(2, 2), 40);
  EXPECT_EQ(view.picture.AlphaAt(1, 1), 255);
}

TEST_F(InView, RectangleRoutineUnderSelectionChangesOnlySelectedPixels) {
  // Selects the two pixels (0, 0) and (1, 0) only; Fill must stop at the selection, not at the
  // picture's edge.
  view.SelectRect(0, 0, 1, 0);
  proc.Fill(RGB(1, 2, 3));
  EXPECT_EQ(view.picture.RGBPixel(0, 0), RGB(1, 2, 3));
  EXPECT_EQ(view.picture.RGBPixel(1, 0), RGB(1, 2, 3));
  EXPECT_EQ(view.picture.RGBPixel(2, 0), Original(2, 0));
  EXPECT_EQ(view.picture.RGBPixel(0, 1), Original(0, 1));
}

// ---- kinds ----

TEST(Kinds, NegativeKeepsTheKindAndRgbOnlyOperationsConvert) {
  TIEBitmap bmp(2, 2, ie8g);
  bmp.FillAll(10);
  auto proc = TImageProc::CreateForBitmap(&bmp);
  // On 8-bit grey Negative works in place as 255 - 10 = 245, without changing the kind.
  proc->Negative();
  ASSERT_EQ(bmp.PixelFormat(), ie8g);
  EXPECT_EQ(bmp.BytePixel(1, 1), 245);
  // Temperature needs RGB, so the grey picture is converted first and each pixel becomes (245,
  // 245, 245) before the scaling.
  proc->AdjustTemperature(6500);
  ASSERT_EQ(bmp.PixelFormat(), ie24RGB);
  EXPECT_EQ(bmp.RGBPixel(0, 0), RGB(245, 239, 243));  // 245 * (255, 249, 253) div 255
}

TEST(Kinds, RefusedWithoutConversion) {
  TIEBitmap bmp(2, 2, ie8g);
  bmp.FillAll(10);
  auto proc = TImageProc::CreateForBitmap(&bmp);
  // With automatic conversion off, an operation that needs another kind is refused: the picture
  // keeps ie8g and OnFinishWork is never called.
  proc->AutoConvertFormat = false;
  int finished = 0;
  proc->OnFinishWork = [&](TImageProc*) { ++finished; };
  proc->ConvertToGray();
  EXPECT_EQ(bmp.PixelFormat(), ie8g);
  EXPECT_EQ(finished, 0);
}

TEST(Kinds, GammaTakesRGB48AsItIs) {
  TIEBitmap bmp(1, 1, ieRGB48);
  bmp.SetRGB48Pixel(0, 0, TRGB48{16384, 0, 65535});
  auto proc = TImageProc::CreateForBitmap(&bmp);
  // Gamma 2 on 48-bit works on 16-bit values without conversion: sqrt(16384 / 65535) * 65535 =
  // 32767.75 rounds to 32768, while 0 and 65535 stay.
  proc->GammaCorrect(2.0, 7);
  ASSERT_EQ(bmp.PixelFormat(), ieRGB48);
  EXPECT_EQ(bmp.RGB48Pixel(0, 0), (TRGB48{32768, 0, 65535}));
}

TEST(Progress, FrameEndsWithHundred) {
  auto bmp = Make24(1, 2, {RGB(1, 1, 1), RGB(2, 2, 2)});
  auto proc = TImageProc::CreateForBitmap(bmp.get());
  std::vector<int> got;
  // The sender passed to the handler must be the processor itself.
  proc->OnProgress = [&](void* sender, int per) {
    EXPECT_EQ(sender, proc.get());
    got.push_back(per);
  };
  proc->AdjustTemperature(5000);
  // The routine reports 0 and 100 for its two rows; the last 100 comes from the frame finishing
  // the work.
  EXPECT_EQ(got, (std::vector<int>{0, 100, 100}));
  got.clear();
  proc->Contrast3(0, 30, true, true, true);  // does nothing, but the frame still finishes
  EXPECT_EQ(got, std::vector<int>{100});
}

// ---- palette pictures ----

class PaletteInView : public ::testing::Test {
 protected:
  // Palette entry i is grey i and each pixel holds index 100 + 10y + x, so a pixel's grey level
  // equals its index.
  void SetUp() override {
    view.picture.Allocate(3, 3, ie8p);
    for (int i = 0; i < 256; ++i) view.picture.SetPaletteEntry(i, RGB(i, i, i));
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 3; ++x) view.picture.SetBytePixel(x, y, static_cast<std::uint8_t>(100 + 10 * y + x));
    proc.SetAttachedImageView(&view);
  }
  static int Index(int x, int y) { return 100 + 10 * y + x; }

  TFakeView view;
  TImageProc proc;
};

TEST_F(PaletteInView, WithoutSelectionThePaletteIsRecoloured) {
  proc.Negative();
  ASSERT_EQ(view.picture.PixelFormat(), ie8p);
  // Without a selection only the palette changes: pixel (1, 1) still holds index 111, and entry
  // 111 becomes grey 144.
  EXPECT_EQ(view.picture.BytePixel(1, 1), Index(1, 1));
  EXPECT_EQ(view.picture.PaletteEntry(Index(1, 1)), RGB(255 - 111, 255 - 111, 255 - 111));
}

// The selected box would be recoloured in its own palette and only its indices merged back;
// the picture is worked on as ie24RGB instead so that the change shows.
TEST_F(PaletteInView, WithSelectionNegativeWorksOnRgbPixels) {
  view.SelectRect(1, 1, 2, 2);
  proc.Negative();
  ASSERT_EQ(view.picture.PixelFormat(), ie24RGB);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) {
      const int v = Index(x, y);
      // The 3 × 3 picture ends at 2, so x >= 1 and y >= 1 cover the selected box (1, 1, 2, 2).
      const bool inside = x >= 1 && y >= 1;
      const int want = inside ? 255 - v : v;
      EXPECT_EQ(view.picture.RGBPixel(x, y), RGB(want, want, want)) << x << "," << y;
    }
  // The undo copy is taken before the conversion and keeps the palette picture.
  ASSERT_EQ(proc.UndoCount(), 1);
  EXPECT_EQ(proc.UndoEntryAt(0)->image->PixelFormat(), ie8p);
  // Undo puts back the palette picture, so both the kind and the indices return.
  proc.Undo();
  EXPECT_EQ(view.picture.PixelFormat(), ie8p);
  EXPECT_EQ(view.picture.BytePixel(2, 2), Index(2, 2));
}

TEST_F(PaletteInView, WithSelectionColorizeWorksOnRgbPixels) {
  // Entry 111 is made grey 128 so the selected pixel matches the worked sepia case: (155, 129,
  // 77).
  view.picture.SetPaletteEntry(Index(1, 1), RGB(128, 128, 128));
  view.SelectRect(1, 1, 1, 1);
  proc.Colorize(40, 50, 1.2);
  ASSERT_EQ(view.picture.PixelFormat(), ie24RGB);
  EXPECT_EQ(view.picture.RGBPixel(1, 1), RGB(155, 129, 77));
  // The unselected pixel only changes kind: index 100 becomes RGB grey 100.
  EXPECT_EQ(view.picture.RGBPixel(0, 0), RGB(100, 100, 100));
}

TEST_F(PaletteInView, WithSelectionAndNoConversionNothingHappens) {
  // Without conversion the selected palette picture cannot be worked on as RGB, and the palette
  // route is not taken either: kind and entries stay as they were.
  proc.AutoConvertFormat = false;
  view.SelectRect(1, 1, 2, 2);
  proc.Negative();
  ASSERT_EQ(view.picture.PixelFormat(), ie8p);
  EXPECT_EQ(view.picture.PaletteEntry(Index(1, 1)), RGB(111, 111, 111));
}

}  // namespace
