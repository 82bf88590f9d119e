/*
 * Tests how TImageProc reduces a picture's colours when it reaches the bitmap through a fake view.
 * Proc puts the bitmap into the view, attaches the component and counts the times the component
 * reports finished work. Each test runs ConvertTo or ConvertToPalette and then checks the pixel
 * kind, the pixels, the undo entries with their captions, the view refreshes and the finish count.
 * The cases cover an empty picture, two colours, pictures that already have few colours, counts
 * above 1024, the choice of method by colour count and the palette call.
 */
#include <gtest/gtest.h>

#include <set>

#include "../fakeview.h"
#include "proc/imageproc.h"
#include "../core/quantfixtures.h"
#include "quantize/quantize.h"

namespace {

// The component sees the bitmap as the view's external picture. finished goes up by one for each
// OnFinishWork call, so a test can tell whether a conversion ran to its end.
struct Proc {
  explicit Proc(TIEBitmap* bmp) {
    view.external = bmp;
    proc.SetAttachedImageView(&view);
    proc.OnFinishWork = [this](TImageProc*) { ++finished; };
  }
  TFakeView view;
  TImageProc proc;
  int finished = 0;
};

// Compares every pixel as RGB over a's width and height, so b must be at least as large as a.
bool SamePixels(const TIEBitmap& a, const TIEBitmap& b) {
  for (int y = 0; y < a.Height(); ++y)
    for (int x = 0; x < a.Width(); ++x)
      if (!(a.RGBPixel(x, y) == b.RGBPixel(x, y))) return false;
  return true;
}

// With an empty bitmap, neither a 16-colour nor a 2-colour request saves an undo entry, refreshes
// the view or reports finished work.
TEST(ConvertToTest, NoPictureDoesNothing) {
  TIEBitmap empty;
  Proc p(&empty);
  p.proc.ConvertTo(16, 0);
  p.proc.ConvertTo(2, 0);
  EXPECT_EQ(p.proc.UndoCount(), 0);
  EXPECT_EQ(p.view.refreshes, 0);
  EXPECT_EQ(p.finished, 0);
}

TEST(ConvertToTest, TwoColoursGiveOneBit) {
  auto white = MakeSolid(8, 8, Grey(255));
  Proc p(white.get());
  // Two colours give a one-bit picture. All white stays 64 of 64 white, while a flat mid grey
  // (128) under method 0 comes out half white, 32 of 64.
  p.proc.ConvertTo(2, 0);
  ASSERT_EQ(white->PixelFormat(), ie1g);
  EXPECT_EQ(WhiteCount(*white), 64);
  EXPECT_EQ(p.proc.UndoCaptionAt(0), "ConvertTo 2");

  auto mid = MakeSolid(8, 8, Grey(128));
  Proc q(mid.get());
  q.proc.ConvertTo(2, 0);
  EXPECT_EQ(WhiteCount(*mid), 32);

  // Any other method: the threshold at the average grey, so a flat picture is all white.
  auto flat = MakeSolid(8, 8, Grey(128));
  Proc r(flat.get());
  r.proc.ConvertTo(1, 1);
  EXPECT_EQ(WhiteCount(*flat), 64);
}

TEST(ConvertToTest, FewColoursKeepTheirPixelsAndGreyTakesTheRamp) {
  // Steps of 60 over 4 columns and 4 rows give at most 16 colours, so a 16-colour request keeps
  // the 24-bit kind and every pixel.
  auto colours = Make24(4, 4, [](int x, int y) { return MakeRGB(std::uint8_t(x * 60), std::uint8_t(y * 60), 5); });
  TIEBitmap before(*colours);
  Proc p(colours.get());
  p.proc.ConvertTo(16, 0);
  EXPECT_EQ(colours->PixelFormat(), ie24RGB);
  EXPECT_TRUE(SamePixels(*colours, before));

  TIEBitmap grey(4, 4, ie8g);
  grey.FillAll(37);
  Proc g(&grey);
  g.proc.ConvertTo(16, 0);  // converted to 24-bit first
  ASSERT_EQ(grey.PixelFormat(), ie24RGB);
  EXPECT_EQ(grey.RGBPixel(1, 1), Grey(32));
}

// 32000 is above the 1024 limit, so the pixels stay as they were, but one undo entry, one refresh
// and one finish are still recorded.
TEST(ConvertToTest, ManyColoursChangeNothingButStillSaveAndRefresh) {
  auto bmp = MakeGradient();
  TIEBitmap before(*bmp);
  Proc p(bmp.get());
  p.proc.ConvertTo(32000, 0);
  EXPECT_TRUE(SamePixels(*bmp, before));
  EXPECT_EQ(p.proc.UndoCount(), 1);
  EXPECT_EQ(p.view.refreshes, 1);
  EXPECT_EQ(p.finished, 1);
}

// 1024 colours is the last count that reduces; 1025 leaves the pixels, still with its undo
// entry and refresh.
TEST(ConvertToTest, ReductionEndsAt1024Colours) {
  auto reduced = MakeGradient();  // 4096 distinct colours
  Proc p(reduced.get());
  p.proc.ConvertTo(1024, 0);
  std::set<std::uint32_t> colours;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) colours.insert(BGRToUInt(reduced->RGBPixel(x, y)));
  EXPECT_LE(colours.size(), 1024u);
  EXPECT_EQ(p.proc.UndoCaptionAt(0), "ConvertTo 1024");

  auto kept = MakeGradient();
  TIEBitmap before(*kept);
  Proc q(kept.get());
  q.proc.ConvertTo(1025, 0);
  EXPECT_TRUE(SamePixels(*kept, before));
  EXPECT_EQ(kept->PixelFormat(), ie24RGB);
  EXPECT_EQ(q.proc.UndoCaptionAt(0), "ConvertTo 1025");
  EXPECT_EQ(q.view.refreshes, 1);
  EXPECT_EQ(q.finished, 1);
}

TEST(ConvertToTest, AutomaticMethodByColourCount) {
  // Box entries are multiples of 8; NeuQuant's are not bound to them.
  auto small = MakeGradient();
  Proc p(small.get());
  std::vector<TColorBGR> palette;
  // With 16 colours every palette entry and every pixel lands on multiples of 8. With 256 at least
  // one red or green entry falls off that grid.
  p.proc.ConvertToPalette(16, palette, 0);
  ASSERT_EQ(palette.size(), 16u);
  for (const TColorBGR& c : palette) EXPECT_TRUE(c.r % 8 == 0 && c.g % 8 == 0 && c.b % 8 == 0);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      const TColorBGR c = small->RGBPixel(x, y);
      ASSERT_EQ(c.r % 8 + c.g % 8 + c.b % 8, 0);
    }

  auto large = MakeGradient();
  Proc q(large.get());
  q.proc.ConvertToPalette(256, palette, 0);
  ASSERT_EQ(palette.size(), 256u);
  int offGrid = 0;
  for (const TColorBGR& c : palette) offGrid += (c.r % 8 != 0 || c.g % 8 != 0);
  EXPECT_GT(offGrid, 0);
}

TEST(ConvertToTest, PaletteVariant) {
  auto bmp = MakeSolid(4, 4, Grey(200));
  Proc p(bmp.get());
  std::vector<TColorBGR> palette{Grey(1)};
  // A count of 0 does nothing, not even an undo entry, and leaves the palette as passed in. A
  // count of 2000 empties the palette but still records an undo entry, and a count of 1 gives a
  // one-bit black and white palette.
  p.proc.ConvertToPalette(0, palette, 0);
  EXPECT_EQ(p.proc.UndoCount(), 0);
  EXPECT_EQ(p.finished, 0);
  EXPECT_EQ(palette.size(), 1u);

  p.proc.ConvertToPalette(2000, palette, 0);
  EXPECT_TRUE(palette.empty());
  EXPECT_EQ(bmp->RGBPixel(0, 0), Grey(200));
  EXPECT_EQ(p.proc.UndoCaptionAt(0), "ConvertToPalette");

  p.proc.ConvertToPalette(1, palette, 0);
  EXPECT_EQ(palette, (std::vector<TColorBGR>{Grey(0), Grey(255)}));
  EXPECT_EQ(bmp->PixelFormat(), ie1g);
}

}  // namespace
