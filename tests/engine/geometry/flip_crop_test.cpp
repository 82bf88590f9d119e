// Flips, crops and the border scan, as routines and as operations of the processing component.
#include <gtest/gtest.h>

#include "../fakeview.h"
#include "geometry/geometry.h"
#include "geomfixtures.h"
#include "proc/imageproc.h"

using namespace geomtest;

namespace {

// One case of the flip suite: a pixel kind and a picture size; the ie1g widths 13, 8, 1 and 71
// give rows whose width is and is not a multiple of 8.
struct FlipCase {
  TIEPixelKind kind;
  int w, h;
};
// gtest uses this overload to name a failing case by kind and size instead of printing the
// struct's raw bytes.
void PrintTo(const FlipCase& c, std::ostream* os) { *os << PixelKindName(c.kind) << " " << c.w << "x" << c.h; }

class Flips : public ::testing::TestWithParam<FlipCase> {};

// For each direction and for 1, 3 and 8 bands, the flipped pixel at (x, y) must equal the original
// at the mirrored position in both colour and alpha, and a second flip in the same direction must
// give back the original exactly.
TEST_P(Flips, EachDirectionMovesEveryPixelAndTwiceRestores) {
  const FlipCase c = GetParam();
  for (TFlipDirection dir : {fdHorizontal, fdVertical}) {
    for (int bands : {1, 3, 8}) {
      // The forced band count lasts only for this iteration; the destructor puts the automatic
      // count back.
      ForcedBands forced(bands);
      auto orig = MakePicture(c.kind, c.w, c.h);
      AddAlpha(*orig);
      // The flip works on this copy, so orig stays the reference for every comparison below.
      TIEBitmap pic(*orig);
      FlipBitmap(pic, dir);
      for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w; ++x) {
          // Example: a horizontal flip of a 13-wide picture reads column 12 for x = 0, while a
          // vertical flip keeps x and mirrors only y.
          const int sx = dir == fdHorizontal ? c.w - 1 - x : x;
          const int sy = dir == fdVertical ? c.h - 1 - y : y;
          ASSERT_EQ(RawPixel(pic, x, y), RawPixel(*orig, sx, sy)) << int(dir) << " at " << x << "," << y;
          ASSERT_EQ(pic.AlphaBitmap()->BytePixel(x, y), orig->AlphaBitmap()->BytePixel(sx, sy));
        }
      FlipBitmap(pic, dir);
      // SamePixels also compares the palette, so a double flip that disturbed the ie8p palette
      // fails here.
      EXPECT_TRUE(SamePixels(pic, *orig));
      EXPECT_TRUE(SamePixels(*pic.AlphaBitmap(), *orig->AlphaBitmap()));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, Flips,
                         ::testing::Values(FlipCase{ie1g, 13, 5}, FlipCase{ie1g, 8, 3}, FlipCase{ie1g, 1, 2},
                                           FlipCase{ie1g, 71, 70}, FlipCase{ie8p, 5, 4}, FlipCase{ie8g, 7, 7},
                                           FlipCase{ieGray16, 3, 2}, FlipCase{ie24RGB, 9, 66}, FlipCase{ie32f, 4, 3},
                                           FlipCase{ieCMYK, 3, 3}, FlipCase{ieRGB48, 5, 2}, FlipCase{ieCIELab, 2, 5},
                                           FlipCase{ieRGB32, 6, 1}));

// A fake view that owns the picture, with a processing component attached to it and a count of
// finish events, so tests can tell whether an operation reported completion.
struct InView {
  TFakeView view;
  TImageProc proc;
  int finished = 0;
  explicit InView(std::unique_ptr<TIEBitmap> pic) : view(std::move(pic)) {
    proc.SetAttachedImageView(&view);
    // The handler captures this, so an InView must stay where it was built; a copy or move would
    // keep counting into the old object.
    proc.OnFinishWork = [this](TImageProc*) { ++finished; };
  }
  // Operations change the view's picture in place, so this reads their result.
  TIEBitmap& pic() { return view.picture; }
};

}  // namespace

// Flip(0) is horizontal and Flip(1) vertical; each pushes an undo step with its caption and fires
// one finish event.
TEST(FlipOperation, CaptionsAndPaletteKept) {
  InView v(MakePicture(ie8p, 6, 4));
  TIEBitmap orig(v.pic());
  EXPECT_TRUE(v.proc.Flip(0));
  EXPECT_EQ(v.proc.UndoCaptionAt(0), "Flip H");
  EXPECT_TRUE(v.proc.Flip(1));
  EXPECT_EQ(v.proc.UndoCaptionAt(0), "Flip V");
  // After both flips the 6x4 picture's (0, 0) holds the original (5, 3), the corner opposite in
  // both axes.
  EXPECT_EQ(RawPixel(v.pic(), 0, 0), RawPixel(orig, 5, 3));
  EXPECT_EQ(v.pic().PaletteEntry(9), orig.PaletteEntry(9));
  EXPECT_EQ(v.finished, 2);
  EXPECT_FALSE(v.proc.Flip(2));  // names no direction
  // A refused flip fires no finish event.
  EXPECT_EQ(v.finished, 2);
}

// Crop(15, -3, 40, 4) on a 20x10 picture clamps x to 15..19 and y to 0..4, giving 5x5; the caption
// shows the clamped inclusive corners.
TEST(CropOperation, RectangleIsClampedAndAlphaAndPaletteCome) {
  auto p = MakePicture(ie8p, 20, 10);
  AddAlpha(*p);
  TIEBitmap orig(*p);
  InView v(std::move(p));
  EXPECT_TRUE(v.proc.Crop(15, -3, 40, 4));  // reaches past the right and top edges
  ASSERT_EQ(v.pic().Width(), 5);
  ASSERT_EQ(v.pic().Height(), 5);
  EXPECT_EQ(v.proc.UndoCaptionAt(0), "Crop 15, 0, 19, 4");
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 5; ++x) {
      EXPECT_EQ(RawPixel(v.pic(), x, y), RawPixel(orig, 15 + x, y));
      // The alpha channel is cropped with the pixels: cropped (x, y) holds the original's (15 + x,
      // y).
      EXPECT_EQ(v.pic().AlphaBitmap()->BytePixel(x, y), orig.AlphaChannelIfAny()->BytePixel(15 + x, y));
    }
  EXPECT_EQ(v.pic().PaletteEntry(200), orig.PaletteEntry(200));
}

// Each rectangle either covers the whole 8x6 picture or is empty after clamping (reversed x or y,
// left past width 8, wholly above the top); each must return false with no undo step, refresh or
// finish event.
TEST(CropOperation, WholeOrEmptyRectangleDoesNothingAtAll) {
  struct Case {
    int x1, y1, x2, y2;
  };
  for (Case c : {Case{0, 0, 7, 5}, Case{-5, -5, 100, 100}, Case{5, 0, 4, 5}, Case{0, 3, 7, 2}, Case{8, 0, 20, 5},
                 Case{0, -9, 7, -1}}) {
    InView v(MakePicture(ie24RGB, 8, 6));
    TIEBitmap orig(v.pic());
    EXPECT_FALSE(v.proc.Crop(c.x1, c.y1, c.x2, c.y2)) << c.x1 << "," << c.y1 << "," << c.x2 << "," << c.y2;
    EXPECT_TRUE(SamePixels(v.pic(), orig));
    EXPECT_EQ(v.proc.UndoCount(), 0);
    EXPECT_EQ(v.view.refreshes, 0);
    EXPECT_EQ(v.finished, 0);
  }
}

namespace {
// Black pixels are drawn on a white 24-bit canvas and only then converted, so every kind sees the
// same content.
std::unique_ptr<TIEBitmap> WhiteWithBlack(int w, int h, std::vector<std::pair<int, int>> black, TIEPixelKind kind = ie24RGB) {
  auto b = std::make_unique<TIEBitmap>(w, h, ie24RGB);
  b->FillAll(clWhite);
  for (auto [x, y] : black) b->SetRGBPixel(x, y, TColorBGR{0, 0, 0});
  if (kind != ie24RGB) b->SetPixelFormat(kind);
  return b;
}
}  // namespace

// Apply false only reports the rectangle; apply true also crops and pushes a crop undo step. The
// square covers x 20..29 and y 30..39 inclusive.
TEST(AutoCrop, SquareOnWhiteIsFoundAndCropped) {
  std::vector<std::pair<int, int>> square;
  for (int y = 30; y < 40; ++y)
    for (int x = 20; x < 30; ++x) square.push_back({x, y});
  {
    InView v(WhiteWithBlack(100, 80, square));
    const TIERect r = v.proc.AutoCrop(0, TColorBGR{255, 255, 255}, false);
    EXPECT_EQ(r, (TIERect::FromInclusive(20, 30, 29, 39)));
    EXPECT_EQ(v.pic().Width(), 100);
    EXPECT_EQ(v.proc.UndoCount(), 0);
  }
  InView v(WhiteWithBlack(100, 80, square));
  EXPECT_EQ(v.proc.AutoCrop(0, TColorBGR{255, 255, 255}, true), (TIERect::FromInclusive(20, 30, 29, 39)));
  EXPECT_EQ(v.pic().Width(), 10);
  EXPECT_EQ(v.pic().Height(), 10);
  EXPECT_EQ(v.proc.UndoCaptionAt(0), "Crop 20, 30, 29, 39");
}

TEST(AutoCrop, ScansFindTheOuterEdgesOfScatteredContent) {
  // The first hit of the top row is not the leftmost, nor the lowest row's the rightmost.
  struct Case {
    std::vector<std::pair<int, int>> black;
    struct {
      int left, top, right, bottom;  // inclusive, as the editor reads them
    } want;
  };
  // Example from the first case: top 2 comes from (5, 2), left 1 from (1, 6), right 9 from (9, 4)
  // and bottom 8 from (3, 8).
  const Case cases[] = {
      {{{5, 2}, {1, 6}, {9, 4}, {3, 8}}, {1, 2, 9, 8}},
      {{{0, 0}}, {0, 0, 0, 0}},
      {{{11, 9}}, {11, 9, 11, 9}},
      {{{6, 3}, {6, 7}, {2, 5}}, {2, 3, 6, 7}},
  };
  for (const Case& c : cases)
    for (TIEPixelKind kind : {ie24RGB, ie1g, ie8g, ieRGB48, ie32f}) {
      auto pic = WhiteWithBlack(12, 10, c.black, kind);
      TIERect r;
      // Tolerance 10 against white; a true result means content was found and written to r.
      ASSERT_TRUE(FindContentRect(*pic, 10, TColorBGR{255, 255, 255}, r)) << PixelKindName(kind);
      EXPECT_EQ(r, TIERect::FromInclusive(c.want.left, c.want.top, c.want.right, c.want.bottom)) << PixelKindName(kind);
    }
}

TEST(AutoCrop, NothingDifferentMeansNoCropAndNoUndo) {
  // The editor's call: tolerance 200 against a mid-grey top-left pixel, where no byte can
  // differ by more; the picture must not be cut to its first column.
  auto pic = std::make_unique<TIEBitmap>(30, 20, ie24RGB);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 30; ++x) pic->SetRGBPixel(x, y, TColorBGR{std::uint8_t(60 + x), std::uint8_t(128), std::uint8_t(200 - y)});
  InView v(std::move(pic));
  TIEBitmap orig(v.pic());
  const TIERect r = v.proc.AutoCrop(200, v.pic().PixelColor(0, 0), true);
  // The whole picture comes back as the rectangle, and neither pixels, history nor view change.
  EXPECT_EQ(r, (TIERect::Sized(30, 20)));
  EXPECT_TRUE(SamePixels(v.pic(), orig));
  EXPECT_EQ(v.proc.UndoCount(), 0);
  EXPECT_EQ(v.view.refreshes, 0);
}
