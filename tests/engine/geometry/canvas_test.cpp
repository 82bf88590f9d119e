// The canvas resize and the bitmap operations it rests on.
#include <gtest/gtest.h>

#include "../fakeview.h"
#include "geomfixtures.h"
#include "proc/imageproc.h"

using namespace geomtest;

namespace {

// Where the old pixel (x, y) lands on the new canvas, or false when it is cut off.
bool Lands(int oldW, int oldH, int newW, int newH, int h, int v, int x, int y, int& nx, int& ny) {
  // Shifts one coordinate from an old length to a new one: code 1 offsets by half the difference,
  // code 2 by all of it, and any other code by nothing, subtracted when shrinking and added when
  // growing. For example, 100 to 120 with code 1 gives an offset of 10, so old x 0 lands at 10,
  // while 100 to 80 with code 1 sends old x 5 to -5, which is cut off.
  auto place = [](int from, int to, int code, int i, int& out) {
    const int d = from > to ? from - to : to - from;
    const int off = code == 1 ? d / 2 : code == 2 ? d : 0;
    out = to < from ? i - off : i + off;
    return out >= 0 && out < to;
  };
  return place(oldW, newW, h, x, nx) && place(oldH, newH, v, y, ny);
}

// One placement case: the pixel kind, the old and new sizes, and the horizontal and vertical
// placement codes passed to the resize.
struct CanvasCase {
  TIEPixelKind kind;
  int w, h, newW, newH, hp, vp;
};
// Gives gtest a readable name for each case, so a failure shows its kind, sizes and codes.
void PrintTo(const CanvasCase& c, std::ostream* os) {
  *os << PixelKindName(c.kind) << " " << c.w << "x" << c.h << "->" << c.newW << "x" << c.newH << " " << c.hp << c.vp;
}

class Canvas : public ::testing::TestWithParam<CanvasCase> {};

TEST_P(Canvas, OldContentPlacedNewAreaFilledAlphaAlike) {
  const CanvasCase c = GetParam();
  auto orig = MakePicture(c.kind, c.w, c.h);
  AddAlpha(*orig);
  TIEBitmap pic(*orig);
  // The float kind takes its fill as a fraction; every other kind gets the same colour number,
  // which each kind stores in its own way.
  const double fill = c.kind == ie32f ? 0.7 : 0x123456;
  ASSERT_TRUE(pic.ResizeCanvas(c.newW, c.newH, fill, 0, std::uint8_t(c.hp), std::uint8_t(c.vp)));
  ASSERT_EQ(pic.Width(), c.newW);
  ASSERT_EQ(pic.Height(), c.newH);
  // The fill value as the bitmap's rectangle fill writes it.
  TIEBitmap filled(1, 1, c.kind);
  // A one-pixel fill shows how this kind encodes the fill value, so uncovered pixels can be
  // compared raw without working out the encoding for each kind.
  filled.FillArea(0, 0, 0, 0, fill);
  // Marks each new pixel that received old content; every pixel left unmarked must hold the fill
  // and an alpha of 0.
  std::vector<std::vector<bool>> covered(c.newH, std::vector<bool>(c.newW, false));
  for (int y = 0; y < c.h; ++y)
    for (int x = 0; x < c.w; ++x) {
      int nx, ny;
      if (!Lands(c.w, c.h, c.newW, c.newH, c.hp, c.vp, x, y, nx, ny)) continue;
      covered[ny][nx] = true;
      // Raw values are compared, so the check holds alike for palette, 1-bit, float and 48-bit
      // kinds.
      ASSERT_EQ(RawPixel(pic, nx, ny), RawPixel(*orig, x, y)) << x << "," << y;
      ASSERT_EQ(pic.AlphaBitmap()->BytePixel(nx, ny), orig->AlphaBitmap()->BytePixel(x, y));
    }
  for (int y = 0; y < c.newH; ++y)
    for (int x = 0; x < c.newW; ++x)
      if (!covered[y][x]) {
        ASSERT_EQ(RawPixel(pic, x, y), RawPixel(filled, 0, 0)) << x << "," << y;
        ASSERT_EQ(pic.AlphaBitmap()->BytePixel(x, y), 0) << x << "," << y;
      }
  // The three steps the resize is made of give the same canvas.
  TIEBitmap steps(*orig);
  // The content is placed while the bitmap still has its old size, so that the part meant to stay
  // is inside the top-left area that SetWidth and SetHeight keep.
  ASSERT_TRUE(steps.PlaceBeforeShrink(c.newW, c.newH, fill, std::uint8_t(c.hp), std::uint8_t(c.vp)));
  ASSERT_TRUE(steps.AlphaBitmap()->PlaceBeforeShrink(c.newW, c.newH, 0, std::uint8_t(c.hp), std::uint8_t(c.vp)));
  ASSERT_TRUE(steps.SetWidth(c.newW));
  ASSERT_TRUE(steps.SetHeight(c.newH));
  // After growing, the content still sits at the top left, so it is moved out from the old size to
  // its final place; the alpha bitmap repeats both moves with 0 as its fill.
  ASSERT_TRUE(steps.PlaceAfterGrow(c.w, c.h, fill, std::uint8_t(c.hp), std::uint8_t(c.vp)));
  ASSERT_TRUE(steps.AlphaBitmap()->PlaceAfterGrow(c.w, c.h, 0, std::uint8_t(c.hp), std::uint8_t(c.vp)));
  EXPECT_TRUE(SamePixels(steps, pic));
  EXPECT_TRUE(SamePixels(*steps.AlphaBitmap(), *pic.AlphaBitmap()));
}

INSTANTIATE_TEST_SUITE_P(
    Placements, Canvas,
    ::testing::Values(CanvasCase{ie24RGB, 100, 50, 120, 60, 1, 1}, CanvasCase{ie24RGB, 100, 50, 120, 60, 2, 2},
                      CanvasCase{ie24RGB, 100, 50, 80, 40, 1, 1}, CanvasCase{ie24RGB, 10, 6, 7, 9, 2, 1},
                      CanvasCase{ie24RGB, 10, 6, 13, 4, 1, 2}, CanvasCase{ie8g, 9, 9, 4, 4, 7, 9},
                      CanvasCase{ie1g, 13, 5, 22, 3, 1, 0}, CanvasCase{ie1g, 21, 4, 9, 8, 2, 1},
                      CanvasCase{ie32f, 5, 5, 8, 3, 1, 1}, CanvasCase{ie8p, 6, 3, 3, 6, 2, 2},
                      CanvasCase{ieRGB48, 4, 4, 7, 7, 1, 2}, CanvasCase{ieCMYK, 5, 2, 2, 5, 0, 1}));

}  // namespace

TEST(Canvas, CentredGrowPutsTheContentWhereTheEditorExpects) {
  auto pic = MakePicture(ie24RGB, 100, 50);
  TIEBitmap orig(*pic);
  // 100 by 50 centred in 120 by 60 gives offsets of 10 and 5, so old (0, 0) lands at (10, 5), and
  // the three white probes lie in the left, top and bottom-right margins.
  ASSERT_TRUE(pic->ResizeCanvas(120, 60, clWhite, 255, 1, 1));
  EXPECT_EQ(RawPixel(*pic, 10, 5), RawPixel(orig, 0, 0));
  EXPECT_EQ(pic->RGBPixel(9, 30), (TColorBGR{255, 255, 255}));
  EXPECT_EQ(pic->RGBPixel(50, 4), (TColorBGR{255, 255, 255}));
  EXPECT_EQ(pic->RGBPixel(110, 55), (TColorBGR{255, 255, 255}));
  EXPECT_FALSE(pic->HasAlpha());  // never made by the resize
}

TEST(Canvas, SizeChangesKeepTheTopLeftPixelsAndTheAlphaChannelFollows) {
  auto pic = MakePicture(ie24RGB, 7, 5);
  AddAlpha(*pic);
  TIEBitmap orig(*pic);
  // Narrowing to 3 and then heightening to 9 keeps old rows 0 to 4 in columns 0 to 2, and rows 5
  // to 8 are new.
  ASSERT_TRUE(pic->SetWidth(3));
  ASSERT_TRUE(pic->SetHeight(9));
  ASSERT_EQ(pic->AlphaBitmap()->Width(), 3);
  ASSERT_EQ(pic->AlphaBitmap()->Height(), 9);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 3; ++x) {
      EXPECT_EQ(RawPixel(*pic, x, y), RawPixel(orig, x, y));
      EXPECT_EQ(pic->AlphaBitmap()->BytePixel(x, y), orig.AlphaChannelIfAny()->BytePixel(x, y));
    }
  EXPECT_EQ(RawPixel(*pic, 2, 8), 0u);  // added pixels are cleared
  // A negative width is refused and leaves the width as it was.
  EXPECT_FALSE(pic->SetWidth(-1));
  EXPECT_EQ(pic->Width(), 3);
}

TEST(Canvas, MoveAreaHandlesOverlapAndEdges) {
  auto pic = MakePicture(ie8g, 10, 10);
  TIEBitmap orig(*pic);
  // Source rectangle (0, 0) to (5, 5) inclusive, moved by (2, 3), with 9 written into the
  // uncovered source; the destination must show the pixels from before the move even where the two
  // rectangles overlap.
  ASSERT_TRUE(pic->MoveArea(0, 0, 5, 5, 2, 3, 9, true));  // overlapping source and destination
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) {
      const bool inDest = x >= 2 && x <= 7 && y >= 3 && y <= 8;
      const bool inSource = x <= 5 && y <= 5;
      const std::uint64_t want = inDest ? RawPixel(orig, x - 2, y - 3) : inSource ? 9 : RawPixel(orig, x, y);
      ASSERT_EQ(RawPixel(*pic, x, y), want) << x << "," << y;
    }
  // A rectangle reaching past the left edge moves its inside part to where it would go.
  TIEBitmap edge(orig);
  // The rectangle runs from x -3 to 2 and moves to x 4, a shift of 7, so inside pixels 0 to 2 land
  // at 7 to 9.
  ASSERT_TRUE(edge.MoveArea(-3, 0, 2, 0, 4, 0, 0, false));
  for (int x = 0; x < 3; ++x) EXPECT_EQ(RawPixel(edge, 7 + x, 0), RawPixel(orig, x, 0));
}

TEST(Canvas, RowAlignmentRelaysRowsAndKeepsPixels) {
  auto pic = MakePicture(ie24RGB, 5, 4);
  TIEBitmap orig(*pic);
  pic->SetLocation(ieInMemory);
  // Five 24-bit pixels use 15 bytes; alignment is counted in bits, so 8 gives 15 bytes and 128
  // rounds up to 16.
  EXPECT_EQ(pic->RowLength(), 16);
  ASSERT_TRUE(pic->SetRowAlignment(8));
  EXPECT_EQ(pic->RowLength(), 15);
  ASSERT_TRUE(pic->SetRowAlignment(128));
  EXPECT_EQ(pic->RowLength(), 16);
  EXPECT_TRUE(SamePixels(*pic, orig));
  // Zero, negative, 12 and 4096 are all refused.
  for (int bad : {0, -32, 12, 4096}) EXPECT_FALSE(pic->SetRowAlignment(bad)) << bad;
  TIEBitmap copy(*pic);  // a copy keeps the layout it copies
  EXPECT_EQ(copy.RowLength(), 16);
  EXPECT_TRUE(SamePixels(copy, orig));
}

TEST(ImageResize, CaptionAlphaAndTheSameSize) {
  TFakeView view(MakePicture(ie24RGB, 10, 6));
  view.background = clRed;
  TImageProc proc;
  proc.SetAttachedImageView(&view);
  // A resize to the same size or to a zero width fails and takes no undo step.
  EXPECT_FALSE(proc.ImageResize(10, 6, 1, 1, 0));
  EXPECT_FALSE(proc.ImageResize(0, 6, 1, 1, 0));
  EXPECT_EQ(proc.UndoCount(), 0);
  // Code 2 puts the old 10 columns at x 4 to 13 and code 0 keeps them at the top, so (0, 7) is the
  // red background, new pixels get alpha 40, and old pixel (0, 0), now at (4, 0), gets 255.
  EXPECT_TRUE(proc.ImageResize(14, 8, 2, 0, 40));
  EXPECT_EQ(proc.UndoCaptionAt(0), "ImageResize 14,8");
  ASSERT_EQ(view.picture.Width(), 14);
  EXPECT_EQ(view.picture.RGBPixel(0, 7), (TColorBGR{0, 0, 255}));
  ASSERT_TRUE(view.picture.HasAlpha());
  EXPECT_EQ(view.picture.AlphaAt(0, 0), 40);
  EXPECT_EQ(view.picture.AlphaAt(4, 0), 255);
}

TEST(ImageResize, ATinyPictureIsClearedToTheBackgroundFirst) {
  TFakeView view(MakePicture(ie24RGB, 1, 1));
  view.background = clRed;
  TImageProc proc;
  proc.SetAttachedImageView(&view);
  // Even the spot where the single old pixel lands ends up red, and an alpha of 255 adds no alpha
  // channel.
  EXPECT_TRUE(proc.ImageResize(3, 2, 0, 0, 255));
  ASSERT_EQ(view.picture.Width(), 3);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(view.picture.RGBPixel(x, y), (TColorBGR{0, 0, 255})) << x << "," << y;
  EXPECT_FALSE(view.picture.HasAlpha());
}
