// The frame and the direct shape when memory runs out, the undo and redo copies that cannot
// be had, and the history restoring kind, alpha, palette and layer records.
#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>

#include "../fakeview.h"
#include "../storagelimit.h"
#include "core/pixelstorage.h"
#include "proc/imageproc.h"

namespace {

void Pattern(TIEBitmap& b, int seed) {
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.RowLength(); ++x) b.RowAddress(y)[x] = static_cast<std::uint8_t>(seed + 7 * x + 13 * y);
}

// Everything of a picture that an operation could change.
struct Picture {
  int w, h;
  TIEPixelKind kind;
  std::string pixels, alpha, palette;
  explicit Picture(const TIEBitmap& b) : w(b.Width()), h(b.Height()), kind(b.PixelFormat()) {
    for (int y = 0; y < h; ++y) pixels.append(reinterpret_cast<const char*>(b.RowAddress(y)), static_cast<std::size_t>(b.RowLength()));
    if (const TIEBitmap* a = b.AlphaChannelIfAny())
      for (int y = 0; y < h; ++y) alpha.append(reinterpret_cast<const char*>(a->RowAddress(y)), static_cast<std::size_t>(w));
    if (b.PaletteData()) palette.assign(reinterpret_cast<const char*>(b.PaletteData()), 256 * sizeof(TColorBGR));
  }
  bool operator==(const Picture&) const = default;
};

// Writes every pixel of the rectangle, lowers one alpha value, then finds no more memory. A
// routine takes its memory before its first write, so where the picture itself is worked on
// with no copy to go back to (no undo copy, no conversion) it runs out before writing.
struct WritesThenRunsOut {
  bool writes = true;
  void operator()(TIEBitmap& b, int x1, int y1, int x2, int y2, const TIEProgressRec&) const {
    if (!writes) throw std::bad_alloc();
    for (int y = y1; y < y2; ++y) std::memset(b.RowAddress(y), 0x5A, static_cast<std::size_t>(b.RowLength()));
    b.SetAlphaAt(x1, y1, 1);
    if (b.PaletteData()) b.SetPaletteEntry(3, TColorBGR{9, 9, 9});
    throw std::bad_alloc();
  }
};

// A view over a patterned picture with alpha, one undo entry and one redo entry already kept.
struct History {
  TFakeView view;
  TImageProc proc;
  int finished = 0, saves = 0;
  explicit History(TIEPixelKind kind) {
    view.picture.Allocate(8, 6, kind);
    Pattern(view.picture, 3);
    TIEBitmap* a = view.picture.AlphaBitmap();
    for (int x = 0; x < 8; ++x) a->SetBytePixel(x, 2, static_cast<std::uint8_t>(20 * x));
    proc.SetAttachedImageView(&view);
    proc.RunFrame({}, "older", [](TIEBitmap& b, int, int, int, int, const TIEProgressRec&) { Pattern(b, 99); });
    proc.Undo(true);
    proc.OnFinishWork = [this](TImageProc*) { ++finished; };
    proc.OnSaveUndo = [this](TImageProc*, TIEUndoSource) { ++saves; };
  }
};

}  // namespace

// The operation is refused: the picture (pixels, kind, alpha, palette) and both histories are
// as they were, nothing is repainted and no finish event fires.
TEST(FrameFailure, RunningOutOfMemoryRefusesTheOperation) {
  struct Case {
    const char* name;
    TIEPixelKind kind;
    TIEFrameKinds kinds;
    bool select, autoUndo, direct;
  } cases[] = {
      {"in place", ie24RGB, {ie24RGB}, false, true, false},
      {"in place without undo", ie24RGB, {ie24RGB}, false, false, false},
      {"selection", ie24RGB, {ie24RGB}, true, true, false},
      {"converted", ie8g, {ie24RGB}, false, true, false},
      {"converted without undo", ie8g, {ie24RGB}, false, false, false},
      {"converted under a selection", ie8g, {ie24RGB}, true, false, false},
      {"palette recoloured under a selection", ie8p, TIEFrameKinds::RecolouringPalette({}), true, true, false},
      {"palette in place", ie8p, TIEFrameKinds::RecolouringPalette({}), false, true, false},
      {"direct", ie24RGB, {ie24RGB}, false, true, true},
      {"direct converted", ie8g, {ie24RGB}, true, false, true},
  };
  for (const Case& c : cases) {
    History h(c.kind);
    if (c.select) h.view.SelectRect(2, 1, 5, 4);
    h.proc.AutoUndo = c.autoUndo;
    const Picture before(h.view.picture);
    const TIEBitmap* undoCopy = h.proc.UndoEntryAt(0)->image.get();
    const TIEBitmap* redoCopy = h.proc.RedoEntryAt(0)->image.get();
    const int refreshes = h.view.refreshes;
    const WritesThenRunsOut routine{c.autoUndo || c.select || c.kind != ie24RGB};
    const bool ran = c.direct ? h.proc.RunDirect(c.kinds, "failing",
                                                 [&](TIEBitmap& b, const TIEProgressRec& p) {
                                                   routine(b, 0, 0, b.Width(), b.Height(), p);
                                                 })
                              : h.proc.RunFrame(c.kinds, "failing", routine);
    EXPECT_FALSE(ran) << c.name;
    EXPECT_TRUE(Picture(h.view.picture) == before) << c.name;
    ASSERT_EQ(h.proc.UndoCount(), 1) << c.name;
    EXPECT_EQ(h.proc.UndoEntryAt(0)->image.get(), undoCopy) << c.name;
    EXPECT_EQ(h.proc.UndoCaptionAt(0), "older") << c.name;
    ASSERT_EQ(h.proc.RedoCount(), 1) << c.name;
    EXPECT_EQ(h.proc.RedoEntryAt(0)->image.get(), redoCopy) << c.name;
    EXPECT_EQ(h.finished, 0) << c.name;
    EXPECT_EQ(h.saves, 0) << c.name;
    EXPECT_EQ(h.view.refreshes, refreshes) << c.name;
  }
}

// Without memory for the selection's copy, or for the copy's alpha channel, the frame refuses
// the operation before the routine runs.
TEST(FrameFailure, AWorkCopyThatCannotBeHadIsRefusedCleanly) {
  for (int left : {0, 1}) {
    History h(ie24RGB);
    h.proc.AutoUndo = false;
    h.view.SelectRect(1, 1, 4, 4);
    const Picture before(h.view.picture);
    bool routineRan = false;
    StorageRunsOutAfter runsOut(left);
    EXPECT_FALSE(h.proc.RunFrame({ie24RGB}, "x", [&](TIEBitmap&, int, int, int, int, const TIEProgressRec&) { routineRan = true; }));
    EXPECT_FALSE(routineRan) << left;
    EXPECT_TRUE(Picture(h.view.picture) == before) << left;
  }
}

// The work bitmap is the mask's box clipped to the picture: a mask that lags a picture that
// has shrunk must not make the copy larger than what it copies.
TEST(FrameFailure, WorkBitmapIsTheMasksOverlapWithThePicture) {
  TFakeView view;
  view.picture.Allocate(20, 20, ie24RGB);
  view.picture.FillAll(0);
  view.mask.Allocate(40, 40, 1);
  view.mask.SelectRect(5, 5, 39, 39, 1);
  view.selected = true;
  TImageProc proc;
  proc.SetAttachedImageView(&view);
  int seenW = 0, seenH = 0, rx2 = 0, ry2 = 0;
  EXPECT_TRUE(proc.RunFrame({ie24RGB}, "x", [&](TIEBitmap& b, int x1, int y1, int x2, int y2, const TIEProgressRec&) {
    seenW = b.Width();
    seenH = b.Height();
    rx2 = x2;
    ry2 = y2;
    b.FillAll(clWhite);
  }));
  EXPECT_EQ(seenW, 15);
  EXPECT_EQ(seenH, 15);
  EXPECT_EQ(rx2, 15);
  EXPECT_EQ(ry2, 15);
  EXPECT_EQ(view.picture.RGBPixel(19, 19), (TColorBGR{255, 255, 255}));
  EXPECT_EQ(view.picture.RGBPixel(4, 19), (TColorBGR{0, 0, 0}));

  // A selection wholly outside the picture leaves nothing to work on.
  view.mask.Clear();
  view.mask.SelectRect(25, 25, 30, 30, 1);
  const int undoCount = proc.UndoCount();
  bool ran = false;
  EXPECT_FALSE(proc.RunFrame({ie24RGB}, "y", [&](TIEBitmap&, int, int, int, int, const TIEProgressRec&) { ran = true; }));
  EXPECT_FALSE(ran);
  EXPECT_EQ(proc.UndoCount(), undoCount);
  EXPECT_EQ(proc.UndoCaptionAt(0), "x");
}

// The direct shape: the undo copy is taken after the conversion, the whole picture is worked
// on whatever the selection, and a refused kind does nothing at all.
TEST(FrameFailure, DirectShapeConvertsFirstAndIgnoresTheSelection) {
  TFakeView view;
  view.picture.Allocate(6, 4, ie8g);
  Pattern(view.picture, 1);
  view.SelectRect(1, 1, 2, 2);
  TImageProc proc;
  proc.SetAttachedImageView(&view);
  int finished = 0;
  proc.OnFinishWork = [&](TImageProc*) { ++finished; };
  TIEBitmap* seen = nullptr;
  EXPECT_TRUE(proc.RunDirect({ie24RGB}, "direct", [&](TIEBitmap& b, const TIEProgressRec&) {
    seen = &b;
    EXPECT_EQ(b.PixelFormat(), ie24RGB);
    b.FillAll(clWhite);
  }));
  EXPECT_EQ(seen, &view.picture);
  EXPECT_EQ(view.picture.RGBPixel(5, 3), (TColorBGR{255, 255, 255}));
  ASSERT_EQ(proc.UndoCount(), 1);
  EXPECT_EQ(proc.UndoEntryAt(0)->image->PixelFormat(), ie24RGB);
  EXPECT_EQ(proc.UndoCaptionAt(0), "direct");
  EXPECT_EQ(finished, 1);
  EXPECT_EQ(view.refreshes, 1);
  // An op that reports no change makes the operation report none.
  EXPECT_FALSE(proc.RunDirect({}, "nothing", [](TIEBitmap&, const TIEProgressRec&) { return false; }));
  EXPECT_EQ(finished, 2);

  view.picture.Allocate(6, 4, ie8g);
  Pattern(view.picture, 1);
  proc.AutoConvertFormat = false;
  bool ran = false;
  EXPECT_FALSE(proc.RunDirect({ie24RGB}, "refused", [&](TIEBitmap&, const TIEProgressRec&) { ran = true; }));
  EXPECT_FALSE(ran);
  EXPECT_EQ(view.picture.PixelFormat(), ie8g);
  EXPECT_EQ(proc.UndoCaptionAt(0), "nothing");
  EXPECT_EQ(finished, 2);
  // Operations say whether they ran.
  EXPECT_TRUE(proc.Negative());  // every kind accepted
  TImageProc empty;
  EXPECT_FALSE(empty.Negative());
}

// A one-bit picture becomes 24-bit only when the new pixels can be had; otherwise it stays as
// it was, the call says so, and no undo step is left behind.
TEST(FrameFailure, ConvertTo24BitWithoutMemoryKeepsTheOneBitPicture) {
  for (bool autoUndo : {false, true}) {
    TIEBitmap pic(13, 5, ie1g);
    Pattern(pic, 2);
    pic.SetAlphaAt(3, 3, 40);
    TImageProc proc;
    proc.AttachBitmap(&pic);
    proc.AutoUndo = autoUndo;
    const Picture before(pic);
    {
      StorageRunsOutAfter runsOut(autoUndo ? 3 : 0);  // the undo copy (pixels and alpha) but not the expansion
      EXPECT_FALSE(proc.ConvertTo24Bit()) << autoUndo;
    }
    EXPECT_TRUE(Picture(pic) == before) << autoUndo;
    EXPECT_EQ(proc.UndoCount(), 0);
    EXPECT_TRUE(proc.ConvertTo24Bit());
    EXPECT_EQ(pic.PixelFormat(), ie24RGB);
    EXPECT_EQ(pic.AlphaAt(3, 3), 40);
    EXPECT_EQ(proc.UndoCount(), autoUndo ? 1 : 0);
  }
}

// An undo copy that cannot be had is not pushed: at limit 1 the good entry stays, and Undo
// brings back that picture instead of emptying it. The operation that was due to take the
// copy is refused, or Undo would skip the picture before it. The same for the redo copy.
TEST(FrameFailure, UndoAndRedoCopiesThatCannotBeHadAreNotPushed) {
  TIEBitmap pic(4, 4, ie24RGB);
  pic.FillAll(0);
  TImageProc proc;
  proc.AttachBitmap(&pic);
  auto paint = [&](std::uint8_t v) {
    return proc.RunFrame({ie24RGB}, "paint", [v](TIEBitmap& b, int, int, int, int, const TIEProgressRec&) {
      b.FillAll(v * 0x010101);
    });
  };
  paint(5);
  paint(10);
  {
    StorageRunsOutAfter none(0);
    EXPECT_FALSE(paint(20));  // the operation itself needs no memory, its undo copy does
    EXPECT_EQ(pic.RGBPixel(3, 3).r, 10);
  }
  ASSERT_EQ(proc.UndoCount(), 1);
  EXPECT_EQ(proc.UndoEntryAt(0)->image->RGBPixel(0, 0).r, 5);
  proc.Undo(true);
  EXPECT_EQ(pic.Width(), 4);
  EXPECT_EQ(pic.RGBPixel(3, 3).r, 5);
  ASSERT_EQ(proc.RedoCount(), 1);
  EXPECT_EQ(proc.RedoEntryAt(0)->image->RGBPixel(0, 0).r, 10);
  pic.FillAll(0);
  proc.ClearUndoList();
  proc.ClearRedoList();
  ASSERT_TRUE(paint(20));
  proc.Undo(true);
  ASSERT_EQ(proc.RedoCount(), 1);
  EXPECT_EQ(proc.RedoEntryAt(0)->image->RGBPixel(0, 0).r, 20);

  {
    // Neither the redo copy nor the restore can be had: the redo entry and the picture stay.
    StorageRunsOutAfter none(0);
    pic.FillAll(0x1E1E1E);
    proc.Undo(true);
    EXPECT_EQ(pic.Width(), 4);
    EXPECT_EQ(pic.RGBPixel(0, 0).r, 30);
    ASSERT_EQ(proc.RedoCount(), 1);
    EXPECT_EQ(proc.RedoEntryAt(0)->image->RGBPixel(0, 0).r, 20);
    proc.SaveUndo(ieuImage);
    EXPECT_EQ(proc.UndoEntryAt(0)->image->RGBPixel(0, 0).r, 0);
  }
  proc.Redo();
  EXPECT_EQ(pic.RGBPixel(0, 0).r, 20);
}

TEST(FrameFailure, UndoBringsBackKindAlphaAndPalette) {
  TFakeView view;
  view.picture.Allocate(4, 4, ie8p);
  Pattern(view.picture, 5);
  for (int i = 0; i < 256; ++i) view.picture.SetPaletteEntry(i, MakeRGB(std::uint8_t(i), std::uint8_t(255 - i), std::uint8_t(i / 2)));
  view.picture.SetAlphaAt(1, 2, 77);
  TImageProc proc;
  proc.SetAttachedImageView(&view);
  const Picture before(view.picture);
  ASSERT_TRUE(proc.RunFrame({ie24RGB}, "x", [](TIEBitmap& b, int, int, int, int, const TIEProgressRec&) {
    b.FillAll(clRed);
    b.SetAlphaAt(1, 2, 0);
  }));
  ASSERT_EQ(view.picture.PixelFormat(), ie24RGB);
  proc.Undo(true);
  EXPECT_TRUE(Picture(view.picture) == before);
  proc.Redo();
  EXPECT_EQ(view.picture.PixelFormat(), ie24RGB);
  EXPECT_EQ(view.picture.AlphaAt(1, 2), 0);
}

namespace {
// A view with named layers: each layer record is its length, its 16-byte id and one byte.
class TLayerView : public TFakeView {
 public:
  struct Layer { std::uint8_t id; std::uint8_t value; };
  std::vector<Layer> layers;
  bool SaveLayers(std::ostream& s, bool) override {
    for (const Layer& l : layers) {
      const std::uint32_t len = 21;
      for (int i = 0; i < 4; ++i) s.put(static_cast<char>((len >> (8 * i)) & 0xFF));
      for (int i = 0; i < 16; ++i) s.put(static_cast<char>(l.id));
      s.put(static_cast<char>(l.value));
    }
    return true;
  }
  bool LoadLayerRecord(const std::uint8_t* id, std::istream& record, std::uint32_t length) override {
    for (Layer& l : layers)
      if (l.id == id[0]) {
        EXPECT_EQ(length, 1u);
        l.value = static_cast<std::uint8_t>(record.get());
        return true;
      }
    return false;
  }
};
}  // namespace

// Records whose id matches no layer are skipped by their length; a record whose length is
// damaged ends the restore, and the records before it stay restored.
TEST(FrameFailure, LayerRecordsRestoreByIdAndStopAtDamage) {
  TLayerView view;
  view.picture.Allocate(2, 2, ie24RGB);
  view.layers = {{1, 10}, {2, 20}, {3, 30}};
  TImageProc proc;
  proc.SetAttachedImageView(&view);
  proc.SetUndoLimit(2);
  proc.SaveUndo(ieuLayer);
  ASSERT_EQ(proc.UndoCount(), 1);

  view.layers = {{3, 33}, {9, 99}, {1, 11}};  // layer 2 is gone, 9 is new
  proc.Undo(false);
  EXPECT_EQ(view.layers[0].value, 30);
  EXPECT_EQ(view.layers[1].value, 99);
  EXPECT_EQ(view.layers[2].value, 10);
  EXPECT_GE(view.refreshes, 1);

  struct Damage { std::size_t at; std::uint32_t length; } damages[] = {{21, 5000}, {21, 3}, {42, 0}};
  for (const Damage& d : damages) {
    view.layers = {{1, 11}, {2, 22}, {3, 33}};
    proc.OnRestore = [&](TImageProc*, bool, TIEUndoSource, TIEUndoEntry& e, int, bool&) {
      for (int i = 0; i < 4; ++i) e.stream[d.at + static_cast<std::size_t>(i)] = static_cast<char>((d.length >> (8 * i)) & 0xFF);
    };
    proc.Undo(false);
    proc.OnRestore = nullptr;
    const std::uint8_t second = d.at == 21 ? 22 : 20;
    EXPECT_EQ(view.layers[0].value, 10) << d.at << " " << d.length;
    EXPECT_EQ(view.layers[1].value, second) << d.at << " " << d.length;
    EXPECT_EQ(view.layers[2].value, 33) << d.at << " " << d.length;
    // Put the stream right again for the next case.
    proc.OnRestore = [&](TImageProc*, bool, TIEUndoSource, TIEUndoEntry& e, int, bool& handled) {
      for (int i = 0; i < 4; ++i) e.stream[d.at + static_cast<std::size_t>(i)] = static_cast<char>((21u >> (8 * i)) & 0xFF);
      handled = true;
    };
    proc.Undo(false);
    proc.OnRestore = nullptr;
  }
}

namespace {
// A view whose snapshots of layers and objects run out of memory on demand, as a memory
// stream that cannot grow does.
class TShortView : public TLayerView {
 public:
  bool outOfMemory = false;
  std::uint8_t objects = 1;
  bool IsObjectView() const override { return true; }
  bool SaveLayers(std::ostream& s, bool full) override {
    if (outOfMemory) throw std::bad_alloc();
    return TLayerView::SaveLayers(s, full);
  }
  bool SaveObjects(std::ostream& s) override {
    if (outOfMemory) throw std::bad_alloc();
    s.put(static_cast<char>(objects));
    return true;
  }
  bool LoadObjects(std::istream& s) override {
    objects = static_cast<std::uint8_t>(s.get());
    return true;
  }
  bool SaveObjectsAndLayers(std::ostream& s) override { return SaveObjects(s); }
  bool LoadObjectsAndLayers(std::istream& s) override { return LoadObjects(s); }
};
}  // namespace

// A snapshot of layers or objects that cannot be had is not pushed, on the undo list and on
// the redo list alike: the good entry at limit 1 stays, and restoring it still works.
TEST(FrameFailure, LayerAndObjectSnapshotsThatCannotBeHadAreNotPushed) {
  for (TIEUndoSource source : {ieuLayer, ieuFullLayer, ieuObject, ieuObjectsAndLayers}) {
    TShortView view;
    view.picture.Allocate(2, 2, ie24RGB);
    view.layers = {{1, 10}};
    TImageProc proc;
    proc.SetAttachedImageView(&view);
    int events = 0;
    proc.OnSaveUndo = [&](TImageProc*, TIEUndoSource) { ++events; };
    proc.SaveUndoWithCaption("kept", source);
    proc.SaveRedoWithCaption("kept redo", source);
    ASSERT_EQ(proc.UndoCount(), 1) << int(source);
    ASSERT_EQ(proc.RedoCount(), 1) << int(source);
    const TIEUndoEntry* undo = proc.UndoEntryAt(0);
    const TIEUndoEntry* redo = proc.RedoEntryAt(0);

    view.layers[0].value = 11;
    view.objects = 2;
    view.outOfMemory = true;
    proc.SaveUndoWithCaption("lost", source);
    proc.SaveRedoWithCaption("lost redo", source);
    proc.Undo(true);  // its redo copy cannot be had either
    EXPECT_EQ(events, 2) << int(source);  // the event fires whether or not anything was kept
    ASSERT_EQ(proc.UndoCount(), 1) << int(source);
    EXPECT_EQ(proc.UndoEntryAt(0), undo) << int(source);
    EXPECT_EQ(proc.UndoCaptionAt(0), "kept") << int(source);
    ASSERT_EQ(proc.RedoCount(), 1) << int(source);
    EXPECT_EQ(proc.RedoEntryAt(0), redo) << int(source);
    EXPECT_EQ(proc.RedoCaptionAt(0), "kept redo") << int(source);
    // The undo itself restored the kept state.
    const bool layers = source == ieuLayer || source == ieuFullLayer;
    EXPECT_EQ(layers ? view.layers[0].value : view.objects, layers ? 10 : 1) << int(source);
  }
}

// Attaching nothing while a view is attached changes nothing: the component still hears of
// the view's end, forgets it, and never reads its freed picture.
TEST(FrameFailure, AttachingNothingKeepsTheViewsCallback) {
  TImageProc proc;
  auto view = std::make_unique<TFakeView>();
  view->picture.Allocate(3, 3, ie24RGB);
  proc.SetAttachedImageView(view.get());
  ASSERT_EQ(view->CallbackCount(), 1);
  proc.AttachBitmap(nullptr);
  EXPECT_EQ(proc.AttachedImageView(), view.get());
  EXPECT_EQ(view->CallbackCount(), 1);
  EXPECT_EQ(proc.Image(), &view->picture);
  view.reset();
  EXPECT_EQ(proc.AttachedImageView(), nullptr);
  ASSERT_NE(proc.Image(), nullptr);
  EXPECT_FALSE(proc.Negative());  // the component's own empty picture: nothing to do
}
