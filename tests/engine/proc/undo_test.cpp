#include <gtest/gtest.h>

#include "../fakeview.h"
#include "proc/imageproc.h"

namespace {
void Paint(TImageProc& p, std::uint8_t v, const char* caption = "op") {
  p.RunFrame({ie24RGB}, caption, [v](TIEBitmap& b, int x1, int y1, int x2, int y2, const TIEProgressRec&) {
    for (int y = y1; y < y2; ++y)
      for (int x = x1; x < x2; ++x) b.Row<TColorBGR>(y)[x] = TColorBGR{v, v, v};
  });
}
std::uint8_t Value(TIEBitmap& b) { return b.RGBPixel(0, 0).r; }

// A black 4 x 4 picture with a component attached to it.
class Undo : public ::testing::Test {
 protected:
  Undo() {
    pic.FillAll(0);
    proc.AttachBitmap(&pic);
  }
  TIEBitmap pic{4, 4, ie24RGB};
  TImageProc proc;
};
}  // namespace

TEST_F(Undo, LimitOneKeepsTheSnapshotBeforeTheLastOperation) {
  Paint(proc, 10);
  Paint(proc, 20);
  ASSERT_EQ(proc.UndoCount(), 1);
  EXPECT_EQ(Value(*proc.UndoEntryAt(0)->image), 10);
  EXPECT_TRUE(proc.UndoEntryAt(0)->image->StoredInTempFile());
  EXPECT_EQ(proc.UndoEntryAt(0)->layerIndex, -1);
}

TEST_F(Undo, UndoAndRedoToggleAtLimitOne) {
  Paint(proc, 50);
  proc.Undo(true);
  EXPECT_EQ(Value(pic), 0);
  EXPECT_TRUE(proc.CanUndo());
  EXPECT_TRUE(proc.CanRedo());
  proc.Redo();
  EXPECT_EQ(Value(pic), 50);
  EXPECT_TRUE(proc.CanUndo());
  EXPECT_TRUE(proc.CanRedo());
  proc.Undo(true);
  EXPECT_EQ(Value(pic), 0);
  proc.Redo();
  EXPECT_EQ(Value(pic), 50);
}

TEST_F(Undo, ANewOperationDropsTheRedoHistory) {
  Paint(proc, 50);
  proc.Undo(true);
  Paint(proc, 70);
  // Redo must not bring the older picture back over the new result.
  EXPECT_FALSE(proc.CanRedo());
  proc.Redo();
  EXPECT_EQ(Value(pic), 70);
  proc.Undo(true);
  EXPECT_EQ(Value(pic), 0);
}

TEST_F(Undo, PreviewCycleUndoThenApply) {
  // The preview strip undoes the previous cell before applying the next one: one step each time.
  for (std::uint8_t v : {10, 20, 30}) {
    if (proc.CanUndo()) proc.Undo(false);
    Paint(proc, v);
  }
  EXPECT_EQ(Value(pic), 30);
  proc.Undo(false);
  EXPECT_EQ(Value(pic), 0);
}

TEST_F(Undo, CaptionsAndTheirFormatting) {
  EXPECT_EQ(UndoCaption(IECAP_Rotate, 45.0), "Rotate 45.00");
  EXPECT_EQ(UndoCaption(IECAP_Crop, 1, 2, 3, 4), "Crop 1, 2, 3, 4");
  EXPECT_EQ(UndoCaption(IECAP_Flip, "H"), "Flip H");
  EXPECT_EQ(UndoCaption(IECAP_Colorize, 40, 50, 1.2), "Colorize 40, 50, 1.20");
  EXPECT_EQ(UndoCaption(IECAP_Negative), "Negative");
  proc.SaveUndoWithCaption("one");
  proc.SetUndoCaption(5, "ignored");
  proc.SetUndoCaption(-1, "ignored");
  EXPECT_EQ(proc.UndoCaptionAt(0), "one");
  proc.SetUndoCaption(0, "renamed");
  EXPECT_EQ(proc.UndoCaptionAt(0), "renamed");
}

TEST(UndoWithView, NothingSavedMeansNoCaptionOnAnOlderEntry) {
  TFakeView view;
  view.picture.Allocate(4, 4, ie24RGB);
  TImageProc proc;
  proc.SetAttachedImageView(&view);
  proc.SetUndoLimit(3);
  proc.SaveUndoWithCaption("image", ieuImage);
  proc.SaveUndoWithCaption("objects", ieuObject);  // a plain view has no objects: nothing pushed
  EXPECT_EQ(proc.UndoCount(), 1);
  EXPECT_EQ(proc.UndoCaptionAt(0), "image");
  proc.SetUndoLimit(0);
  proc.SaveUndoWithCaption("none");
  EXPECT_EQ(proc.UndoCaptionAt(0), "image");
}

TEST_F(Undo, SelectionSnapshotNeedsAView) {
  int events = 0;
  proc.OnSaveUndo = [&](TImageProc*, TIEUndoSource s) {
    ++events;
    EXPECT_EQ(s, ieuSelection);
  };
  proc.SaveUndo(ieuSelection);
  EXPECT_EQ(proc.UndoCount(), 0);
  EXPECT_EQ(events, 1);

  TFakeView view;
  view.picture.Allocate(8, 8, ie24RGB);
  TImageProc vp;
  vp.SetAttachedImageView(&view);
  view.SelectRect(1, 1, 3, 3);
  vp.SaveUndo(ieuSelection);
  ASSERT_EQ(vp.UndoCount(), 1);
  view.SelectRect(5, 5, 6, 6);
  vp.Undo(false);
  EXPECT_EQ(view.mask.X1(), 1);
  EXPECT_EQ(view.mask.Y2(), 3);
}

TEST(UndoWithView, ImageEntryGoesBackIntoTheClampedLayer) {
  TFakeView view;
  for (int i = 0; i < 4; ++i) {
    if (i > 0) view.extraLayers.push_back(std::make_unique<TIEBitmap>());
    TIEBitmap* layer = view.LayerBitmap(i);
    layer->Allocate(3, 3, ie24RGB);
    layer->FillAll(i);
  }
  view.current = 3;
  TImageProc proc;
  proc.SetAttachedImageView(&view);
  view.picture.FillAll(0x090909);
  proc.SaveUndo(ieuImage);
  EXPECT_EQ(proc.UndoEntryAt(0)->layerIndex, 3);
  view.extraLayers.resize(1);
  proc.Undo(false);
  EXPECT_EQ(view.LayerBitmap(1)->RGBPixel(0, 0).r, 9);
}

TEST_F(Undo, CountsDropClearAndDelete) {
  proc.SetUndoLimit(3);
  for (std::uint8_t v : {1, 2, 3, 4}) Paint(proc, v);
  EXPECT_EQ(proc.UndoCount(), 3);
  EXPECT_EQ(proc.UndoSourceAt(0), ieuImage);
  EXPECT_EQ(proc.UndoSourceAt(7), ieuUnknown);
  proc.DeleteUndoEntry(0);
  EXPECT_EQ(Value(*proc.UndoEntryAt(0)->image), 2);
  proc.DropNewestUndo();
  EXPECT_EQ(proc.UndoCount(), 1);
  proc.UndoEntry(5, true);  // beyond the list: nothing
  EXPECT_EQ(Value(pic), 4);
  EXPECT_FALSE(proc.CanRedo());
  proc.ClearUndoList();
  EXPECT_FALSE(proc.CanUndo());
  // Lowering the limit takes effect at the next push.
  proc.SetUndoLimit(3);
  for (std::uint8_t v : {1, 2, 3}) Paint(proc, v);
  proc.SetUndoLimit(1);
  EXPECT_EQ(proc.UndoCount(), 3);
  Paint(proc, 9);
  EXPECT_EQ(proc.UndoCount(), 1);
}

TEST_F(Undo, RestoreHookCanTakeOver) {
  proc.OwnerTag = 7;
  Paint(proc, 5);
  int seenTag = 0;
  proc.OnRestore = [&](TImageProc*, bool undo, TIEUndoSource, TIEUndoEntry&, int tag, bool& handled) {
    seenTag = tag;
    handled = undo;
  };
  proc.Undo(true);
  EXPECT_EQ(seenTag, 7);
  EXPECT_EQ(Value(pic), 5);  // handled by the hook: not restored
  EXPECT_EQ(proc.RedoEntryAt(0)->tag, 7);
}
