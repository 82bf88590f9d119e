// Geometry, cut and rotation when memory runs out part way: each operation either finishes
// or leaves the picture, its alpha channel and the history as they were.
#include <gtest/gtest.h>

#include <functional>

#include "../fakeview.h"
#include "../storagelimit.h"
#include "core/pixelstorage.h"
#include "geometry/clipboard.h"
#include "geomfixtures.h"
#include "proc/imageproc.h"

using namespace geomtest;

namespace {

// A clipboard that takes every placement, so a cut can fail only for want of storage.
struct TTakeAll : IIEClipboard {
  bool Place(const std::vector<std::uint8_t>&, const std::vector<std::uint8_t>*) override { return true; }
};

// The name for failure messages and the operation to run against a fresh component and view.
struct Op {
  const char* name;
  std::function<bool(TImageProc&, TFakeView&)> run;
};

}  // namespace

// Each operation is tried with a storage limit of 0, 1, 2 and up until it succeeds; every failed
// try must leave pixels, alpha and history untouched, and success must come within 30 limits.
TEST(OutOfMemory, OperationsFinishOrLeaveEverythingAsItWas) {
  TTakeAll clip;
  // The clipboard is process-wide and is reset at the end of the test.
  SetIEClipboard(&clip);
  const Op ops[] = {
      {"rotate nearest 30", [](TImageProc& p, TFakeView&) { return p.Rotate(0, clRed, 30); }},
      {"rotate fast 30", [](TImageProc& p, TFakeView&) { return p.Rotate(1, clRed, 30); }},
      {"rotate bicubic 30", [](TImageProc& p, TFakeView&) { return p.Rotate(3, clRed, 30); }},
      {"rotate 90", [](TImageProc& p, TFakeView&) { return p.Rotate(1, clRed, 90); }},
      {"crop", [](TImageProc& p, TFakeView&) { return p.Crop(2, 1, 9, 5); }},
      {"image resize", [](TImageProc& p, TFakeView&) { return p.ImageResize(15, 4, 1, 1, 0); }},
      {"clear selection", [](TImageProc& p, TFakeView& v) { v.SelectRect(1, 1, 4, 4); return p.ClearSel(); }},
      {"cut", [](TImageProc& p, TFakeView& v) { v.SelectRect(1, 1, 4, 4); return p.SelCutToClip(true); }},
  };
  for (const Op& op : ops) {
    bool finished = false;
    for (int n = 0; n < 30 && !finished; ++n) {
      // A fresh view and picture on every try, so a failed try cannot carry into the next.
      TFakeView view(MakePicture(ie24RGB, 12, 8));
      AddAlpha(view.picture);
      TImageProc proc;
      proc.SetAttachedImageView(&view);
      TIEBitmap before(view.picture);
      bool ok;
      {
        // The limit lasts only for this block, so the comparisons below are not refused storage.
        StorageRunsOutAfter limit(n);
        ok = op.run(proc, view);
      }
      if (ok) {
        // It ran (with its undo step, unless the copy for it was what could not be had).
        finished = true;
        // Every operation listed changes the picture, so success with identical pixels is a
        // failure.
        EXPECT_FALSE(SamePixels(view.picture, before)) << op.name;
        continue;
      }
      EXPECT_TRUE(SamePixels(view.picture, before)) << op.name << " after " << n;
      ASSERT_TRUE(view.picture.HasAlpha()) << op.name << " after " << n;
      EXPECT_TRUE(SamePixels(*view.picture.AlphaChannelIfAny(), *before.AlphaChannelIfAny())) << op.name << " after " << n;
      EXPECT_EQ(proc.UndoCount(), 0) << op.name << " after " << n;
    }
    EXPECT_TRUE(finished) << op.name;
  }
  SetIEClipboard(nullptr);
}

// Shape changes on a bitmap with alpha must fail whole when no storage is left, restoring pixels
// and alpha.
TEST(OutOfMemory, BitmapShapeChangesFailWhole) {
  const std::function<bool(TIEBitmap&)> ops[] = {
      [](TIEBitmap& b) { return b.ResizeCanvas(20, 3, 0, 0, 1, 1); },
      [](TIEBitmap& b) { return b.MoveArea(0, 0, 5, 5, 3, 2, 0, true); },
      [](TIEBitmap& b) { return b.SetWidth(17); },
      [](TIEBitmap& b) { return b.SetHeight(3); },
  };
  for (const auto& op : ops) {
    auto pic = MakePicture(ie8g, 12, 8);
    AddAlpha(*pic);
    TIEBitmap before(*pic);
    {
      StorageRunsOutAfter limit(0);
      EXPECT_FALSE(op(*pic));
    }
    EXPECT_TRUE(SamePixels(*pic, before));
    EXPECT_TRUE(SamePixels(*pic->AlphaChannelIfAny(), *before.AlphaChannelIfAny()));
    // With the alpha channel's storage refused only, nothing changes either.
    {
      StorageRunsOutAfter limit(1);
      const bool ok = op(*pic);
      // At limit 1 success is allowed; only a failure is checked for side effects.
      if (!ok) {
        EXPECT_TRUE(SamePixels(*pic, before));
        EXPECT_TRUE(SamePixels(*pic->AlphaChannelIfAny(), *before.AlphaChannelIfAny()));
      }
    }
  }
}
