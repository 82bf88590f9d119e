#include <gtest/gtest.h>

#include "../fakeview.h"
#include "../storagelimit.h"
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

// The redo side of the history: a caption lands only on the entry the call itself made, the
// newest entry goes alone, and an empty list is left alone.
TEST_F(Undo, RedoCaptionsAndDroppingTheNewest) {
  int events = 0;
  proc.OnSaveUndo = [&](TImageProc*, TIEUndoSource) { ++events; };
  proc.SetUndoLimit(2);
  proc.DropNewestRedo();  // nothing to drop
  EXPECT_EQ(proc.RedoCount(), 0);
  Paint(proc, 10);
  proc.SaveRedoWithCaption("first");
  Paint(proc, 20);  // a new step clears the redo list
  EXPECT_EQ(proc.RedoCount(), 0);
  proc.SaveRedoWithCaption("older");
  pic.FillAll(0x1E1E1E);
  proc.SaveRedoWithCaption("newer");
  ASSERT_EQ(proc.RedoCount(), 2);
  EXPECT_EQ(proc.RedoCaptionAt(0), "newer");
  EXPECT_EQ(proc.RedoCaptionAt(1), "older");
  EXPECT_EQ(Value(*proc.RedoEntryAt(0)->image), 30);
  EXPECT_EQ(events, 2);  // the two operations; redo copies fire no undo event
  const int undoCount = proc.UndoCount();

  // Nothing made, nothing renamed: a picture under 2 × 2, no room (limit 0), no memory.
  TIEBitmap tiny(1, 1, ie24RGB);
  proc.AttachBitmap(&tiny);
  proc.SaveRedoWithCaption("tiny");
  proc.AttachBitmap(&pic);
  proc.SetUndoLimit(0);
  proc.SaveRedoWithCaption("no room");
  proc.SetUndoLimit(2);
  {
    StorageRunsOutAfter none(0);
    proc.SaveRedoWithCaption("no memory");
  }
  ASSERT_EQ(proc.RedoCount(), 2);
  EXPECT_EQ(proc.RedoCaptionAt(0), "newer");
  EXPECT_EQ(proc.RedoCaptionAt(1), "older");

  proc.DropNewestRedo();
  ASSERT_EQ(proc.RedoCount(), 1);
  EXPECT_EQ(proc.RedoCaptionAt(0), "older");
  EXPECT_EQ(Value(*proc.RedoEntryAt(0)->image), 20);
  EXPECT_EQ(proc.UndoCount(), undoCount);
  proc.Redo();
  EXPECT_EQ(Value(pic), 20);
}

// The view's picture object replaced (kind 0): the component works on the new bitmap from
// then on; any other kind (the view goes away): it forgets the view and keeps its own.
TEST(UndoWithView, ViewChangedFollowsTheViewsPicture) {
  auto view = std::make_unique<TFakeView>();
  view->picture.Allocate(4, 4, ie24RGB);
  view->picture.FillAll(0);
  TImageProc proc;
  proc.SetAttachedImageView(view.get());
  TIEBitmap replaced(3, 2, ie24RGB);
  replaced.FillAll(0x0A0A0A);
  view->external = &replaced;
  proc.ViewChanged(0);
  EXPECT_EQ(proc.Image(), &replaced);
  EXPECT_TRUE(proc.Negative());
  EXPECT_EQ(replaced.RGBPixel(2, 1), (TColorBGR{245, 245, 245}));
  EXPECT_EQ(view->picture.RGBPixel(0, 0), (TColorBGR{0, 0, 0}));
  EXPECT_EQ(view->refreshes, 1);

  view.reset();  // its end reaches the component with another kind
  EXPECT_EQ(proc.AttachedImageView(), nullptr);
  ASSERT_NE(proc.Image(), nullptr);
  EXPECT_NE(proc.Image(), &replaced);
  EXPECT_FALSE(proc.Negative());  // its own empty picture
}
