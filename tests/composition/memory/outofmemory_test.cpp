// Running out of memory never loses the picture. Every composition entry point is run on a
// small picture once to count its storage requests, then once for every request failing from
// that one on: it must answer false and leave the picture, its layers, objects and undo list
// exactly as they were, fire no finish event, leak nothing, and work once memory is back.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "composition/text/guiapp.h"
#include "core/pixelstorage.h"
#include "decor/decorsteps.h"
#include "decor/headlessview.h"
#include "layers/layerview.h"
#include "merge/alphamerge.h"
#include "objects/imagevect.h"

namespace {

struct StorageRunsOutAfter {
  explicit StorageRunsOutAfter(int n) { SetPixelStorageFailureForTests(n); }
  ~StorageRunsOutAfter() { SetPixelStorageFailureForTests(-1); }
};

constexpr TIEPixelKind kAllKinds[] = {ie1g, ie8p, ie8g, ieGray16, ie24RGB, ie32f, ieCMYK, ieRGB48, ieCIELab, ieRGB32};

// w × h of kind with every pixel of another colour, made by the picture's own conversion.
std::unique_ptr<TIEBitmap> Patterned(int w, int h, TIEPixelKind kind) {
  auto b = std::make_unique<TIEBitmap>(w, h, ie24RGB);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      b->SetRGBPixel(x, y, MakeRGB(static_cast<std::uint8_t>(40 + 9 * x), static_cast<std::uint8_t>(200 - 7 * y),
                                   static_cast<std::uint8_t>(5 * x + 11 * y)));
  EXPECT_TRUE(b->SetPixelFormat(kind));
  return b;
}

// Everything of a bitmap that a failed operation must leave alone.
void Describe(std::ostream& s, const TIEBitmap& b) {
  s << int(b.PixelFormat()) << ' ' << b.Width() << 'x' << b.Height() << " full " << b.Full() << " bw "
    << int(b.BWConversionMode()) << " grey " << b.GreyRangeLow() << ',' << b.GreyRangeHigh() << " loc "
    << int(b.Location()) << '|';
  const std::size_t bytes = (static_cast<std::size_t>(b.Width()) * b.BitsPerPixel() + 7) / 8;
  for (int y = 0; y < b.Height(); ++y) s.write(reinterpret_cast<const char*>(b.RowAddress(y)), std::streamsize(bytes));
  if (b.PaletteData()) s.write(reinterpret_cast<const char*>(b.PaletteData()), 256 * 3);
  if (const TIEBitmap* a = b.AlphaChannelIfAny()) {
    s << "|alpha ";
    Describe(s, *a);
  }
}

void Describe(std::ostream& s, TIELayerView& v) {
  s << "layers " << v.LayerCount() << " current " << v.CurrentLayer() << '\n';
  for (int i = 0; i < v.LayerCount(); ++i) {
    const TIELayer& l = v.Layer(i);
    s << i << ": " << l.OffsetX << ',' << l.OffsetY << ' ' << l.Visible << l.ShowFrame << l.Locked << ' '
      << l.AlphaLevel << ' ';
    Describe(s, *l.Bitmap());
    s << '\n';
  }
}

// One run of an entry point: Prepare builds the fixture anew, Run runs the operation on it,
// State tells what must survive a failure, Undo and Finished count what the frame keeps.
struct TFixture {
  virtual ~TFixture() = default;
  virtual bool Run() = 0;
  virtual std::string State() = 0;
  virtual int UndoEntries() { return 0; }
  int finished = 0;
};

struct TCase {
  std::string name;
  std::function<std::unique_ptr<TFixture>(TIEPixelKind)> make;
  std::vector<TIEPixelKind> kinds;
};

// ---- the fixtures ----

// A picture with a decoration layer over it (alpha 0 at the left, 255 at the right): the
// decoration road's merge.
struct TMergeFixture : TFixture {
  explicit TMergeFixture(TIEPixelKind kind) {
    view.ReplacePicture(Patterned(12, 9, kind));
    auto decor = Patterned(12, 9, ie24RGB);
    for (int y = 0; y < 9; ++y)
      for (int x = 0; x < 12; ++x) decor->AlphaBitmap()->SetBytePixel(x, y, static_cast<std::uint8_t>(x < 6 ? 0 : 255));
    decor->AlphaBitmap()->SetFull(false);
    view.AddLayer(*decor);
  }
  bool Run() override { return view.MergeAllLayers(); }
  std::string State() override {
    std::ostringstream s;
    Describe(s, view);
    return s.str();
  }
  TIELayerView view;
};

// An object view with a picture, a decoration layer and objects drawn through every road
// (direct, the work bitmap with a soft shadow, a translucent caption, a picture object
// stretched by a filter): the flattening for saving and printing.
struct TFlattenFixture : TFixture {
  explicit TFlattenFixture(TIEPixelKind kind) {
    EnsureGuiApplication();
    view.ReplacePicture(Patterned(24, 18, kind));
    view.ObjAntialias = false;
    auto decor = Patterned(24, 18, ie24RGB);
    decor->AlphaBitmap()->FillArea(0, 0, 11, 17, 0);
    decor->AlphaBitmap()->SetFull(false);
    view.AddLayer(*decor);
    const auto add = [this](TVectObjectKind k, int l, int t, int r, int b) {
      view.SetObjectKind(-1, k);
      const int h = view.AddObjectFromTemplate();
      view.SetObjectRect(h, l, t, r, b);
      return h;
    };
    add(okLine, 0, 0, 23, 17);
    const int box = add(okBox, 3, 3, 10, 9);
    view.SetObjectBrushStyle(box, bsSolid);
    view.ObjectRecord(box)->SoftShadow->Enabled = true;
    const int text = add(okMemo, 8, 8, 22, 16);
    view.SetObjectText(text, "Hi");
    view.SetObjectTransparency(text, 120);
    const int pic = add(okBitmap, 12, 1, 22, 7);
    view.SetObjectPicture(pic, Patterned(5, 4, ie24RGB).get());
    view.BitmapResampleFilter = rfBilinear;
  }
  bool Run() override {
    TIEBitmap flat;
    const bool ok = view.DrawLayersTo(flat);
    EXPECT_EQ(flat.IsEmpty(), !ok);  // no half-drawn picture passes for the flattened one
    if (ok) FlattenAlpha(flat, true, view.Background);
    return ok;
  }
  std::string State() override {
    std::ostringstream s;
    Describe(s, view);
    for (int h : view.DrawingOrder()) {
      const TVectObjectRecord& r = *view.ObjectRecord(h);
      s << int(r.Kind) << ' ' << r.Left << ',' << r.Top << ',' << r.Right << ',' << r.Bottom << ' '
        << (r.Text ? *r.Text : "-") << ' ' << r.Transparency << '\n';
    }
    return s.str();
  }
  TImageVect view;
};

// The objects drawn straight into the picture, one object a case.
struct TObjectFixture : TFixture {
  TObjectFixture(TIEPixelKind kind, TVectObjectKind object) {
    EnsureGuiApplication();
    view.ReplacePicture(Patterned(20, 14, kind));
    view.ObjAntialias = false;
    view.SetObjectKind(-1, object);
    const int h = view.AddObjectFromTemplate();
    view.SetObjectRect(h, 3, 2, 15, 11);
    view.SetObjectBrushStyle(h, bsSolid);
    if (object == okBox) view.ObjectRecord(h)->SoftShadow->Enabled = true;
    if (object == okText || object == okMemo) {
      view.SetObjectText(h, "Ab");
      view.SetObjectTransparency(h, 100);
    }
    if (object == okBitmap) {
      view.SetObjectPicture(h, Patterned(4, 3, ie24RGB).get());
      view.BitmapResampleFilter = rfBicubic;
    }
  }
  bool Run() override { return view.DrawObjects(true, *view.PictureBitmap(), false, -3, -1, false); }
  std::string State() override {
    std::ostringstream s;
    Describe(s, *view.PictureBitmap());
    return s.str();
  }
  TImageVect view;
};

// A picture with alpha stretched through a filter into a 24-bit destination with alpha.
struct TCompositeObjectFixture : TFixture {
  explicit TCompositeObjectFixture(TIEPixelKind kind) : source(Patterned(7, 5, kind)), dest(Patterned(20, 16, ie24RGB)) {
    source->AlphaBitmap()->FillArea(0, 0, 2, 4, 90);
    source->AlphaBitmap()->SetFull(false);
  }
  bool Run() override { return CompositeObject(*source, *dest, 2, 3, 15, 11, 0, 0, 7, 5, rfBilinear, 200, 1.0); }
  std::string State() override {
    std::ostringstream s;
    Describe(s, *dest);
    return s.str();
  }
  std::unique_ptr<TIEBitmap> source, dest;
};

// A view without a widget with its own processing component, and a decoration with a
// transparent window.
struct THeadlessFixture : TFixture {
  THeadlessFixture(TIEPixelKind kind, int decorWidth, int decorHeight) {
    EXPECT_TRUE(view.AssignPicture(*Patterned(16, 12, kind)));
    view.Proc().OnFinishWork = [this](TImageProc*) { ++finished; };
    decor = Patterned(decorWidth, decorHeight, ie24RGB);
    decor->AlphaBitmap()->FillArea(2, 2, decorWidth - 4, decorHeight - 3, 0);
    decor->AlphaBitmap()->SetFull(false);
  }
  std::string State() override {
    std::ostringstream s;
    Describe(s, view.Layers());
    return s.str();
  }
  int UndoEntries() override { return view.Proc().UndoCount(); }
  THeadlessView view;
  std::unique_ptr<TIEBitmap> decor;
};

// The whole decoration road through the processing component, with the fit and without.
struct TDecorationFixture : THeadlessFixture {
  TDecorationFixture(TIEPixelKind kind, TDecorKind decorKind, bool autofit)
      : THeadlessFixture(kind, 16, 12), decorKind(decorKind), autofit(autofit) {
    view.Proc().SetUndoLimit(1);
  }
  bool Run() override {
    finished = 0;
    if (!take) return LayDecoration(view.Layers(), view.Proc(), *decor, decorKind, autofit, filter);
    TIEBitmap d(*decor);  // the layer takes these pixels
    return LayDecoration(view.Layers(), view.Proc(), std::move(d), decorKind, autofit, filter);
  }
  TDecorKind decorKind;
  bool autofit;
  bool take = false;
  TResampleFilter filter = rfBilinear;
};

// One cell of a decoration strip: laid over the reduced copy, handed out and taken back.
struct TPreviewCellFixture : THeadlessFixture {
  explicit TPreviewCellFixture(TIEPixelKind kind) : THeadlessFixture(kind, 8, 6) { view.Proc().AutoUndo = false; }
  bool Run() override {
    finished = 0;
    TIEBitmap d(*decor);  // stretched to the picture
    return ComposePreviewCell(view.Layers(), view.Proc(), d, TDecorKind::Window, true, rfBilinear, cell);
  }
  TIEBitmap cell;
};

std::vector<TIEPixelKind> Kinds(std::initializer_list<TIEPixelKind> k) { return k; }
std::vector<TIEPixelKind> AllKinds() { return {std::begin(kAllKinds), std::end(kAllKinds)}; }

const std::vector<TCase>& Cases() {
  static const std::vector<TCase> cases = {
      {"MergeAllLayers", [](TIEPixelKind k) { return std::make_unique<TMergeFixture>(k); }, AllKinds()},
      {"DrawLayersTo (save and print)", [](TIEPixelKind k) { return std::make_unique<TFlattenFixture>(k); },
       AllKinds()},
      {"CompositeObject", [](TIEPixelKind k) { return std::make_unique<TCompositeObjectFixture>(k); }, AllKinds()},
      {"LayDecoration window, fitted",
       [](TIEPixelKind k) { return std::make_unique<TDecorationFixture>(k, TDecorKind::Window, true); }, AllKinds()},
      {"LayDecoration red alpha",
       [](TIEPixelKind k) { return std::make_unique<TDecorationFixture>(k, TDecorKind::RedAlpha, false); },
       AllKinds()},
      {"LayDecoration taking the decoration's pixels, fitted with a kernel filter",
       [](TIEPixelKind k) {
         auto f = std::make_unique<TDecorationFixture>(k, TDecorKind::Window, true);
         f->take = true;
         f->filter = rfLanczos3;
         return f;
       },
       AllKinds()},
      {"ComposePreviewCell", [](TIEPixelKind k) { return std::make_unique<TPreviewCellFixture>(k); },
       Kinds({ie24RGB, ieRGB48, ieCMYK, ieGray16, ie8g})},
      {"box with shadow", [](TIEPixelKind k) { return std::make_unique<TObjectFixture>(k, okBox); },
       Kinds({ie24RGB, ie8g, ie8p, ieGray16, ieRGB48, ieCMYK})},
      {"translucent memo (text painting)", [](TIEPixelKind k) { return std::make_unique<TObjectFixture>(k, okMemo); },
       Kinds({ie24RGB, ie8g, ieRGB48})},
      {"translucent text (text painting)", [](TIEPixelKind k) { return std::make_unique<TObjectFixture>(k, okText); },
       Kinds({ie24RGB, ie8g, ieRGB48})},
      {"picture object", [](TIEPixelKind k) { return std::make_unique<TObjectFixture>(k, okBitmap); },
       Kinds({ie24RGB, ie8g, ieGray16})},
  };
  return cases;
}

}  // namespace

TEST(OutOfMemory, EveryCompositionEntryPointFailsWholeAndThenWorks) {
  int operations = 0, runs = 0;
  for (const TCase& c : Cases()) {
    for (TIEPixelKind kind : c.kinds) {
      SCOPED_TRACE(c.name + " on " + PixelKindName(kind));
      int requests = 0;
      {
        auto f = c.make(kind);
        StorageRunsOutAfter none(1 << 30);
        ASSERT_TRUE(f->Run()) << "with memory enough";
        requests = PixelStorageRequestsForTests();
      }
      ++operations;
      for (int n = 0; n < requests; ++n) {
        SCOPED_TRACE(testing::Message() << "storage request " << n << " of " << requests << " fails");
        auto f = c.make(kind);
        const std::string before = f->State();
        const int undo = f->UndoEntries();
        bool ok;
        {
          StorageRunsOutAfter fail(n);
          ok = f->Run();
        }
        ++runs;
        EXPECT_FALSE(ok);
        const std::string after = f->State();
        std::size_t at = 0;
        while (at < before.size() && at < after.size() && before[at] == after[at]) ++at;
        EXPECT_TRUE(after == before) << "the picture changed from byte " << at << ": "
                                     << testing::PrintToString(before.substr(at > 40 ? at - 40 : 0, 80)) << " / "
                                     << testing::PrintToString(after.substr(at > 40 ? at - 40 : 0, 80));
        EXPECT_EQ(f->UndoEntries(), undo);
        EXPECT_EQ(f->finished, 0);
        EXPECT_TRUE(f->Run()) << "once memory is back";
        if (testing::Test::HasFailure()) return;
      }
    }
  }
  std::printf("composition operations covered under failing storage: %d (%d failing runs)\n", operations, runs);
}

// A failed merge keeps the decoration layer; a failed decoration takes it off again and leaves
// the picture and its history as they were, with the fit too.
TEST(OutOfMemory, FailedMergeKeepsTheLayersAndTheDecorationRoadRestoresFirst) {
  TMergeFixture merge(ie24RGB);
  const std::string before = merge.State();
  {
    StorageRunsOutAfter fail(0);
    EXPECT_FALSE(merge.view.MergeAllLayers());
  }
  EXPECT_EQ(merge.view.LayerCount(), 2);
  EXPECT_EQ(merge.State(), before);
  EXPECT_FALSE(merge.view.PictureBitmap()->IsEmpty());

  TDecorationFixture decoration(ie24RGB, TDecorKind::Window, true);
  const std::string picture = decoration.State();
  int requests = 0;
  {
    TDecorationFixture count(ie24RGB, TDecorKind::Window, true);
    StorageRunsOutAfter none(1 << 30);
    ASSERT_TRUE(count.Run());
    requests = PixelStorageRequestsForTests();
  }
  {
    // The last request is the merge's: the fit has been made by then.
    StorageRunsOutAfter fail(requests - 1);
    EXPECT_FALSE(decoration.Run());
  }
  EXPECT_EQ(decoration.view.Layers().LayerCount(), 1);
  EXPECT_EQ(decoration.State(), picture);
  EXPECT_EQ(decoration.view.PictureBitmap()->Width(), 16);
  EXPECT_EQ(decoration.UndoEntries(), 0);
}

// The undo copy of objects and layers comes back whole or not at all: every bitmap of it is had
// before an object or a layer changes.
TEST(OutOfMemory, ObjectsAndLayersComeBackWholeOrNotAtAll) {
  TFlattenFixture f(ie24RGB);
  std::stringstream saved;
  ASSERT_TRUE(f.view.SaveObjectsAndLayers(saved));
  const std::string was = f.State();
  // The step the copy is to undo: an object moved, a layer's pixels and place changed.
  f.view.SetObjectLeft(f.view.DrawingOrder()[1], 1);
  f.view.Layer(1).Bitmap()->FillAll(0);
  f.view.Layer(1).OffsetX = 5;
  const std::string changed = f.State();
  ASSERT_NE(changed, was);
  int requests = 0;
  {
    std::istringstream in(saved.str());
    TFlattenFixture count(ie24RGB);
    count.view.Layer(1).LayerId = f.view.Layer(1).LayerId;
    count.view.Layer(0).LayerId = f.view.Layer(0).LayerId;
    StorageRunsOutAfter none(1 << 30);
    ASSERT_TRUE(count.view.LoadObjectsAndLayers(in));
    requests = PixelStorageRequestsForTests();
  }
  ASSERT_GT(requests, 2);
  for (int n = 0; n < requests; ++n) {
    std::istringstream in(saved.str());
    bool ok;
    {
      StorageRunsOutAfter fail(n);
      ok = f.view.LoadObjectsAndLayers(in);
    }
    EXPECT_FALSE(ok) << n;
    EXPECT_TRUE(f.State() == changed) << "partly restored with request " << n << " failing";
  }
  std::istringstream in(saved.str());
  ASSERT_TRUE(f.view.LoadObjectsAndLayers(in));
  EXPECT_TRUE(f.State() == was);
}

// With the undo list full, a copy that could not be made leaves the count as it was: the road
// must still see that it has none and lay nothing, keeping the older step's entry.
TEST(OutOfMemory, DecorationWithAFullUndoListNeedsItsOwnCopy) {
  TDecorationFixture f(ie24RGB, TDecorKind::Window, true);
  f.view.Proc().SaveUndo(ieuImage);
  ASSERT_EQ(f.UndoEntries(), 1);
  const TIEBitmap* older = f.view.Proc().UndoEntryAt(0)->image.get();
  const std::string before = f.State();
  {
    StorageRunsOutAfter fail(0);
    EXPECT_FALSE(f.Run());
  }
  EXPECT_EQ(f.State(), before);
  ASSERT_EQ(f.UndoEntries(), 1);
  EXPECT_EQ(f.view.Proc().UndoEntryAt(0)->image.get(), older);
  EXPECT_EQ(f.finished, 0);
  EXPECT_TRUE(f.Run());
  EXPECT_NE(f.view.Proc().UndoEntryAt(0)->image.get(), older);
}
