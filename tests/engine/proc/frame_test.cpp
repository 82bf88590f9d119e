#include <gtest/gtest.h>

#include "../fakeview.h"
#include "proc/imageproc.h"

namespace {
// Sets every channel of the area to a fixed value: enough to see where a routine reached.
struct SetTo {
  std::uint8_t v;
  void operator()(TIEBitmap& b, int x1, int y1, int x2, int y2, const TIEProgressRec&) const {
    for (int y = y1; y < y2; ++y)
      for (int x = x1; x < x2; ++x) b.Row<TColorBGR>(y)[x] = TColorBGR{v, v, v};
  }
};

struct Fixture {
  TFakeView view;
  TImageProc proc;
  Fixture(int w, int h, TIEPixelKind k = ie24RGB) {
    view.picture.Allocate(w, h, k);
    view.picture.FillAll(0);
    proc.SetAttachedImageView(&view);
  }
  TIEBitmap& pic() { return *view.PictureBitmap(); }
};
}  // namespace

TEST(Frame, WholePictureInPlaceWithUndoAndFinish) {
  Fixture f(4, 3);
  int finished = 0, lastProgress = -1;
  f.proc.OnFinishWork = [&](TImageProc*) { ++finished; };
  f.proc.OnProgress = [&](void*, int per) { lastProgress = per; };
  EXPECT_TRUE(f.proc.RunFrame({ie24RGB}, "Negative", SetTo{7}));
  EXPECT_EQ(f.pic().RGBPixel(3, 2).r, 7);
  EXPECT_EQ(f.proc.UndoCount(), 1);
  EXPECT_EQ(f.proc.UndoCaptionAt(0), "Negative");
  EXPECT_EQ(finished, 1);
  EXPECT_EQ(lastProgress, 100);
  EXPECT_EQ(f.view.refreshes, 1);
  EXPECT_EQ(f.view.changes, 1);
}

TEST(Frame, TinyPicturesRunWithoutAnUndoEntry) {
  Fixture f(1, 5);
  EXPECT_TRUE(f.proc.RunFrame({ie24RGB}, "x", SetTo{9}));
  EXPECT_EQ(f.pic().RGBPixel(0, 4).g, 9);
  EXPECT_EQ(f.proc.UndoCount(), 0);
}

TEST(Frame, RectangularSelectionSeesOnlyItsBox) {
  Fixture f(30, 30);
  f.view.SelectRect(10, 10, 19, 19);
  int seenW = 0, seenH = 0, rx2 = 0, ry2 = 0;
  f.proc.RunFrame({ie24RGB}, "x", [&](TIEBitmap& b, int x1, int y1, int x2, int y2, const TIEProgressRec& p) {
    seenW = b.Width();
    seenH = b.Height();
    rx2 = x2;
    ry2 = y2;
    EXPECT_EQ(x1, 0);
    EXPECT_EQ(y1, 0);
    SetTo{200}(b, x1, y1, x2, y2, p);
  });
  EXPECT_EQ(seenW, 10);
  EXPECT_EQ(seenH, 10);
  EXPECT_EQ(rx2, 10);
  EXPECT_EQ(ry2, 10);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 30; ++x) {
      const bool inside = x >= 10 && x <= 19 && y >= 10 && y <= 19;
      ASSERT_EQ(f.pic().RGBPixel(x, y).b, inside ? 200 : 0) << x << "," << y;
    }
}

TEST(Frame, SoftMaskBlendsByMaskValue) {
  struct Case { int m; int expect; } cases[] = {{128, 100}, {255, 199}, {0, 0}, {1, 0}, {64, 50}};
  for (const Case& c : cases) {
    Fixture f(3, 3);
    f.view.SelectRect(0, 0, 2, 2, 255, 8);
    f.view.mask.SetValue(1, 1, c.m);
    f.proc.RunFrame({ie24RGB}, "x", SetTo{200});
    EXPECT_EQ(f.pic().RGBPixel(1, 1).r, c.expect) << "mask " << c.m;
  }
  // Going down keeps the sign: 200 towards 0 at 128 is 100.
  Fixture f(3, 3);
  f.pic().FillAll(0xC8C8C8);
  f.view.SelectRect(0, 0, 2, 2, 128, 8);
  f.proc.RunFrame({ie24RGB}, "x", SetTo{0});
  EXPECT_EQ(f.pic().RGBPixel(0, 0).r, 100);
}

TEST(Frame, AlphaIsLeftAloneUnlessTheRoutineWritesIt) {
  for (bool selection : {false, true}) {
    Fixture f(6, 6);
    f.pic().SetAlphaAt(2, 2, 40);
    f.pic().SetAlphaAt(5, 5, 10);
    if (selection) f.view.SelectRect(1, 1, 3, 3);
    f.proc.RunFrame({ie24RGB}, "x", SetTo{1});
    EXPECT_EQ(f.pic().AlphaAt(2, 2), 40);
    EXPECT_EQ(f.pic().AlphaAt(5, 5), 10);
    EXPECT_EQ(f.pic().AlphaAt(0, 0), 255);
  }
  // A routine that lowers the copy's alpha brings it back through the mask.
  Fixture f(6, 6);
  f.pic().AlphaBitmap();
  f.view.SelectRect(1, 1, 3, 3);
  f.proc.RunFrame({ie24RGB}, "x", [](TIEBitmap& b, int, int, int, int, const TIEProgressRec&) { b.SetAlphaAt(0, 0, 5); });
  EXPECT_EQ(f.pic().AlphaAt(1, 1), 5);
  EXPECT_EQ(f.pic().AlphaAt(2, 2), 255);
  EXPECT_FALSE(f.pic().AlphaBitmap()->Full());
}

TEST(Frame, RefusedKindKeepsTheHistory) {
  Fixture f(4, 4, ie8g);
  f.proc.RunFrame({ie8g}, "first", [](TIEBitmap&, int, int, int, int, const TIEProgressRec&) {});
  ASSERT_EQ(f.proc.UndoCount(), 1);
  f.proc.AutoConvertFormat = false;
  int finished = 0;
  f.proc.OnFinishWork = [&](TImageProc*) { ++finished; };
  EXPECT_FALSE(f.proc.RunFrame({ie24RGB}, "second", SetTo{1}));
  EXPECT_EQ(f.pic().PixelFormat(), ie8g);
  // The one undo step is still the one of the first operation.
  EXPECT_EQ(f.proc.UndoCaptionAt(0), "first");
  EXPECT_EQ(finished, 0);
  f.proc.AutoConvertFormat = true;
  EXPECT_TRUE(f.proc.RunFrame({ie24RGB}, "third", SetTo{1}));
  EXPECT_EQ(f.pic().PixelFormat(), ie24RGB);
  // The undo copy keeps the kind the picture had before the conversion.
  EXPECT_EQ(f.proc.UndoEntryAt(0)->image->PixelFormat(), ie8g);
}

TEST(Frame, NoPictureDoesNothing) {
  TImageProc proc;
  int finished = 0;
  proc.OnFinishWork = [&](TImageProc*) { ++finished; };
  EXPECT_FALSE(proc.RunFrame({ie24RGB}, "x", SetTo{1}));
  EXPECT_EQ(finished, 0);
  EXPECT_EQ(proc.UndoCount(), 0);
}

TEST(Mask, MergeIsClippedToBothBitmaps) {
  // The mask can lag the picture after a change of size: nothing may be read or written
  // outside either bitmap.
  TIEMask mask(40, 40, 1);
  mask.SelectRect(5, 5, 39, 39, 1);
  TIEBitmap pic(20, 20, ie24RGB);
  pic.FillAll(0);
  TIEBitmap work(35, 35, ie24RGB);
  work.FillAll(clWhite);
  mask.CopyThroughMask(pic, work, false, true, false);
  EXPECT_EQ(pic.RGBPixel(19, 19), (TColorBGR{255, 255, 255}));
  EXPECT_EQ(pic.RGBPixel(4, 4), (TColorBGR{0, 0, 0}));
  TIEBitmap small(3, 3, ie24RGB);
  small.FillAll(clWhite);
  mask.CopyThroughMask(pic, small, false, true, true);
  EXPECT_EQ(pic.AlphaAt(7, 7), 255);
  EXPECT_EQ(pic.AlphaAt(8, 8), 255);
  // A source smaller than the box, with an alpha channel of its own: only the 3 × 3 corner
  // of the box that the source covers changes, pixels and alpha.
  TIEBitmap pic2(20, 20, ie24RGB);
  pic2.FillAll(0);
  TIEBitmap red(3, 3, ie24RGB);
  red.FillAll(clRed);
  red.AlphaBitmap()->FillAll(100);
  mask.CopyThroughMask(pic2, red, false, true, true);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) {
      const bool covered = x >= 5 && x <= 7 && y >= 5 && y <= 7;
      ASSERT_EQ(pic2.RGBPixel(x, y), covered ? MakeRGB(255, 0, 0) : MakeRGB(0, 0, 0)) << x << "," << y;
      // Beyond the source the alpha merge stops as well.
      ASSERT_EQ(pic2.AlphaAt(x, y), covered ? 100 : 255) << x << "," << y;
    }
}

TEST(Mask, AlphaMergeTakesTheSmallerOfAlphaAndMask) {
  TIEMask mask(2, 1, 8);
  mask.SetValue(0, 0, 100);
  mask.SetValue(1, 0, 0);
  mask.RecomputeBox();
  TIEBitmap d(2, 1, ie8g), s(2, 1, ie8g);
  s.SetAlphaAt(0, 0, 200);
  mask.CopyAlphaThroughMask(d, s, false, false);
  EXPECT_EQ(d.AlphaAt(0, 0), 100);
  EXPECT_FALSE(d.AlphaBitmap()->Full());
}

TEST(Component, AttachingAndBackground) {
  TImageProc proc;
  EXPECT_TRUE(proc.AutoUndo);
  EXPECT_EQ(proc.UndoLimit(), 1);
  proc.SetBackground(clRed);
  EXPECT_EQ(proc.Background(), clRed);
  TIEBitmap b(3, 3, ie24RGB);
  auto own = TImageProc::CreateForBitmap(&b);
  EXPECT_FALSE(own->AutoUndo);
  EXPECT_EQ(own->Image(), &b);
  {
    auto view = std::make_unique<TFakeView>();
    view->background = clBlue;
    proc.SetAttachedImageView(view.get());
    EXPECT_EQ(proc.Background(), clBlue);
    proc.SetBackground(clLime);
    EXPECT_EQ(view->background, clLime);
    EXPECT_EQ(proc.Image(), &view->picture);
  }
  // The view went away: the component forgot it and has a picture of its own again.
  EXPECT_EQ(proc.AttachedImageView(), nullptr);
  EXPECT_NE(proc.Image(), nullptr);
  EXPECT_TRUE(proc.Image()->IsEmpty());
}
