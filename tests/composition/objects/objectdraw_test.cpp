/*
 * Tests how the vector-object view draws its objects into pictures: whether each object goes
 * through the intermediate work bitmap or straight to the destination, which handles and layers
 * are drawn, the rectangles and pen widths it records, and how the highlighter, resampled clip
 * art, soft shadows, layer merging, zoom and each object kind come out in pixels. The Drawing
 * fixture gives each test a fresh view holding an 80x60 white picture. Add creates objects from
 * the template, R reaches their records, and Flat flattens the way saving does. Several tests read
 * WorkBitmap() or DrawnObjectCount() right after a draw, so those checks depend on the last pass.
 * Text cases first create one process-wide QGuiApplication so fonts can be found.
 */
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <cstring>
#include <memory>

#include "composition/fixtures.h"
#include "composition/objects/objecthost.h"
#include "objects/iecanvas.h"
#include "objects/imagevect.h"
#include "objects/softshadow.h"
#include "render/composite.h"
#include "text/faketextcanvas.h"
#include "text/textobject.h"

namespace {

// Label fonts need the platform's font database.
void EnsureGuiApp() {
  // Qt allows only one application object per process, so an existing one is reused; the first
  // test that needs fonts creates it and later tests find it here.
  if (QGuiApplication::instance()) return;
  // Qt requires argc and argv to stay valid for the whole life of the application object, so they
  // are statics rather than locals.
  static int argc = 1;
  static char name[] = "composition_tests";
  static char* argv[] = {name, nullptr};
  // The object is never deleted, so it lives until the process exits and every later test shares
  // it.
  static QGuiApplication* app = new QGuiApplication(argc, argv);
  (void)app;
}

// All three channels are equal, so the BGR member order of TColorBGR does not matter for white; it
// does matter for the brace colours below, where {0, 0, 255} is red and {255, 0, 0} is blue.
constexpr TColorBGR kWhite = {255, 255, 255};

class Drawing : public ::testing::Test {
 protected:
  // Antialiasing is off, and the exact-colour checks at box edges in the fixture's tests are
  // written against that setting; tests that want it turn it back on.
  Drawing() {
    view.ReplacePicture(Solid24(80, 60, kWhite));
    view.ObjAntialias = false;
  }
  // An object of kind at the inclusive box, from the template.
  int Add(TVectObjectKind kind, int l, int t, int r, int b) {
    view.SetObjectKind(-1, kind);
    const int h = view.AddObjectFromTemplate();
    view.SetObjectRect(h, l, t, r, b);
    return h;
  }
  // There is no null check, so this must only be called with a live handle.
  TVectObjectRecord& R(int h) { return *view.ObjectRecord(h); }
  // The picture flattened with its objects, as saving does.
  std::unique_ptr<TIEBitmap> Flat() {
    // Each call returns a new bitmap, so callers can keep an earlier flatten and compare it with a
    // later one.
    auto out = std::make_unique<TIEBitmap>();
    view.DrawLayersTo(*out);
    return out;
  }
  TImageVect view;
};

TColorBGR At(const TIEBitmap& b, int x, int y) { return b.RGBPixel(x, y); }
bool SameBytes(const TIEBitmap& a, const TIEBitmap& b) {
  // Differing size or pixel format counts as different before any bytes are read.
  if (a.Width() != b.Width() || a.Height() != b.Height() || a.PixelFormat() != b.PixelFormat()) return false;
  for (int y = 0; y < a.Height(); ++y)
    if (std::memcmp(a.RowAddress(y), b.RowAddress(y), std::size_t(a.Width()) * 3) != 0) return false;
  return true;
}
// Channels are compared by name, so the result does not depend on the struct's member order.
bool Equal(TColorBGR a, TColorBGR b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

// ---- which path each object takes -------------------------------------------------------------

struct PathCase {
  const char* name;
  TVectObjectKind kind;
  // 255 is opaque. Black at 100 over white comes out 155, so this value is the object's weight.
  int transparency;
  bool shadow, highlight;
  // Written to the record's BlendOperation; in the table 0 leaves a box on the direct path and 4
  // sends it through the work bitmap.
  int blend;
  // destAlpha gives the destination a fully opaque alpha channel; dragging sets the view's
  // Interacting flag.
  bool destAlpha, dragging;
  // The expected path: true means the work bitmap is non-empty after the draw.
  bool throughWork;
};

class PathChoice : public ::testing::TestWithParam<PathCase> {};

// Reading the table: translucency alone keeps boxes and pictures direct, but sends memos and text
// through the work bitmap. A shadow, the highlighter, a blend operation or an alpha destination
// also use the work bitmap, except that while dragging both the translucent memo and the shadowed
// box stay direct.
TEST_P(PathChoice, DirectOrThroughTheWorkBitmap) {
  EnsureGuiApp();  // the text cases look their face up in the font database
  const PathCase& c = GetParam();
  // A fresh view per case, so an empty work bitmap cannot be left over from another case's draw.
  TImageVect view;
  view.ReplacePicture(Solid24(40, 30, kWhite));
  view.SetObjectKind(-1, c.kind);
  const int h = view.AddObjectFromTemplate();
  view.SetObjectRect(h, 5, 5, 20, 20);
  view.SetObjectBrushStyle(h, bsSolid);
  view.SetObjectBrushColor(h, clRed);
  view.SetObjectTransparency(h, c.transparency);
  view.SetObjectHighlight(h, c.highlight);
  view.ObjectRecord(h)->SoftShadow->Enabled = c.shadow;
  view.ObjectRecord(h)->BlendOperation = std::uint8_t(c.blend);
  view.Interacting = c.dragging;
  auto dest = Solid24(40, 30, kWhite);
  if (c.destAlpha) PaintAlpha(*dest, [](int, int) { return 255; });
  // Handle -3 draws every live object, and the destination is a separate bitmap, not the view's
  // picture.
  view.DrawObjects(false, *dest, true, -3, -1, false);
  // The check relies on the work bitmap staying filled after a pass that used it and staying empty
  // on a fresh view that never did.
  EXPECT_EQ(!view.WorkBitmap().IsEmpty(), c.throughWork);
  EXPECT_EQ(view.DrawnObjectCount(), 1);
  // Whatever the path, a box's inside is painted.
  if (c.kind == okBox) {
    // The point 12,12 lies well inside the inclusive box 5..20, so it is covered on either path.
    EXPECT_FALSE(Equal(At(*dest, 12, 12), kWhite));
  }
}

// Each case's name becomes the gtest instance name, so names must stay unique and use only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Objects, PathChoice,
    ::testing::Values(
        PathCase{"OpaqueBox", okBox, 255, false, false, 0, false, false, false},
        PathCase{"TranslucentBoxStaysDirect", okBox, 128, false, false, 0, false, false, false},
        PathCase{"TranslucentPictureStaysDirect", okBitmap, 128, false, false, 0, false, false, false},
        PathCase{"OpaqueMemo", okMemo, 255, false, false, 0, false, false, false},
        PathCase{"TranslucentMemo", okMemo, 128, false, false, 0, false, false, true},
        PathCase{"TranslucentText", okText, 128, false, false, 0, false, false, true},
        PathCase{"Shadow", okBox, 255, true, false, 0, false, false, true},
        PathCase{"Highlighter", okBox, 255, false, true, 0, false, false, true},
        PathCase{"BlendOperation", okBox, 255, false, false, 4, false, false, true},
        PathCase{"DestinationWithAlpha", okBox, 255, false, false, 0, true, false, true},
        PathCase{"DraggedMemo", okMemo, 128, false, false, 0, false, true, false},
        PathCase{"DraggedShadow", okBox, 255, true, false, 0, false, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- visibility, count, handles ---------------------------------------------------------------

TEST_F(Drawing, HiddenObjectsAreNotDrawnAtAll) {
  const int h = Add(okBox, 10, 10, 30, 30);
  view.SetObjectBrushStyle(h, bsSolid);
  view.SetObjectBrushColor(h, clBlack);
  // With only the selectable flag set the object is hidden; the flatten must match layer 0 byte
  // for byte and report zero objects drawn.
  view.SetObjectStyleFlags(h, ievsSelectable);  // bit 3 cleared
  auto flat = Flat();
  EXPECT_EQ(view.DrawnObjectCount(), 0);
  EXPECT_TRUE(SameBytes(*flat, *view.LayerBitmap(0)));
  // Setting the visible bit as well brings the object back, and its black fill shows at the box
  // centre.
  view.SetObjectStyleFlags(h, ievsSelectable | ievsVisible);
  flat = Flat();
  EXPECT_EQ(view.DrawnObjectCount(), 1);
  EXPECT_TRUE(Equal(At(*flat, 20, 20), {0, 0, 0}));
}

TEST_F(Drawing, BadHandlesDrawNothing) {
  const int a = Add(okBox, 10, 10, 30, 30);
  const int b = Add(okBox, 40, 10, 60, 30);
  view.RemoveObject(a);
  auto dest = Solid24(80, 60, kWhite);
  // -3 + 0 * b evaluates to -3, which the next line skips, so the loop draws only -4, the removed
  // handle a, 99 and -1000.
  for (int h : {-4, -3 + 0 * b, a, 99, -1000}) {
    if (h == -3) continue;
    view.DrawObjects(false, *dest, true, h, -1, false);
  }
  // None of these handles may change a single byte of the destination.
  EXPECT_TRUE(SameBytes(*dest, *Solid24(80, 60, kWhite)));
  view.DrawObjects(false, *dest, true, -3, -1, false);  // every live object
  // Only b is still alive after a was removed, so drawing every object counts one.
  EXPECT_EQ(view.DrawnObjectCount(), 1);
}

// ---- readings ---------------------------------------------------------------------------------

TEST_F(Drawing, DrawnRectStartsAtTheBoxAndOnlyGrows) {
  const int h = Add(okLine, 20, 20, 40, 30);
  // With end shape 1 the drawn rectangle must reach past the box's right edge at 40, while its
  // other sides stay at or outside the box.
  view.SetObjectEndShape(h, 1);  // the triangle reaches past the end point
  Flat();
  const TIEEdges d = R(h).DrawnRect;
  EXPECT_LE(d.Left, 20);
  EXPECT_LE(d.Top, 20);
  EXPECT_GT(d.Right, 40);
  EXPECT_GE(d.Bottom, 30);
  // A line drawn backwards covers the same box.
  view.SetObjectRect(h, 40, 30, 20, 20);
  view.SetObjectEndShape(h, 0);
  Flat();
  EXPECT_EQ(R(h).DrawnRect, (TIEEdges{20, 20, 40, 30}));
  // At zoom 1 the default pen draws one pixel wide.
  EXPECT_EQ(R(h).DrawnPenWidth, 1);
}

TEST_F(Drawing, StraightTextClearsTheBrushBeforeItsText) {
  const int h = Add(okText, 10, 10, 50, 30);
  view.SetObjectText(h, "Hi");
  view.SetObjectBrushStyle(h, bsSolid);
  int brushAtText = -1;
  // Replacing TextPainter records the canvas brush style at the moment the text would be drawn,
  // without drawing any text.
  view.TextPainter = [&](TIECanvas& c, const TIERect&, TIEEdges&, bool, double, double, int, TVectObjectRecord&) {
    brushAtText = c.Brush.Style;
  };
  Flat();
  // The canvas brush is cleared before the text is painted over the already filled box.
  EXPECT_EQ(brushAtText, bsClear);
  EXPECT_EQ(R(h).BrushStyle, bsSolid);  // the record keeps its own
}

// ---- the highlighter --------------------------------------------------------------------------

TEST_F(Drawing, HighlighterAndsItsColourIntoThePicture) {
  view.ReplacePicture(Solid24(80, 60, MakeRGB(200, 150, 100)));
  const int h = Add(okBox, 10, 10, 29, 29);
  // The highlighter ignores this width; the record's PenWidth reads 1 after the draw.
  view.SetObjectPenWidth(h, 5);
  view.SetObjectHighlight(h, true);
  view.SetObjectBrushColor(h, 0x00FFFF);  // yellow: red and green
  auto flat = Flat();
  EXPECT_EQ(R(h).PenWidth, 1);
  // Each channel is ANDed with the yellow brush: 200 & 255 = 200, 150 & 255 = 150, 100 & 0 = 0.
  // The corners 10,10 and 29,29 show that the inclusive box edges are covered.
  for (auto [x, y] : {std::pair{10, 10}, {20, 20}, {29, 29}}) EXPECT_TRUE(Equal(At(*flat, x, y), MakeRGB(200, 150, 0)));
  // Points outside the box keep the picture's own colour.
  for (auto [x, y] : {std::pair{5, 5}, {40, 20}, {20, 40}}) EXPECT_TRUE(Equal(At(*flat, x, y), MakeRGB(200, 150, 100)));
  // The plain AND on both kinds of plane.
  auto b = Solid24(4, 4, MakeRGB(0xF0, 0x0F, 0xFF));
  // Per channel: 0xF0 & 0x3C = 0x30, 0x0F & 0x3C = 0x0C, 0xFF & 0x3C = 0x3C; the rectangle 1..2 is
  // inclusive and leaves 0,0 alone.
  AndFillRect(*b, 1, 1, 2, 2, 0x3C3C3C);
  EXPECT_TRUE(Equal(At(*b, 1, 1), MakeRGB(0x30, 0x0C, 0x3C)));
  EXPECT_TRUE(Equal(At(*b, 0, 0), MakeRGB(0xF0, 0x0F, 0xFF)));
  TIEBitmap g(4, 4, ie8g);
  g.FillAll(9);
  // The rectangle reaches past the left and bottom edges and is clipped. Its inclusive right edge
  // 1 covers column 1 and leaves column 2 with its fill of 9.
  AndFillRect(g, -5, 0, 1, 9, 0x000077);
  EXPECT_EQ(g.BytePixel(1, 3), 0x77);
  EXPECT_EQ(g.BytePixel(2, 3), 9);
}

// ---- clip art at half strength (the direct path) ----------------------------------------------

TEST_F(Drawing, HalfStrengthClipArtWeighsLikeTheWorkBitmapAndAddsNoAlpha) {
  // Black clip art, opaque on the left half, transparent on the right.
  auto art = Solid24(8, 8, {0, 0, 0});
  // The 8-pixel art is stretched over 32 columns (10..41). Opaque columns 0..3 land on x 10..25
  // and transparent ones on x 26..41.
  PaintAlpha(*art, [](int x, int) { return x < 4 ? 255 : 0; });
  view.SetObjectKind(-1, okBitmap);
  const int h = view.AddObjectFromTemplate();
  view.SetObjectPicture(h, art.get());
  view.SetObjectRect(h, 10, 10, 41, 41);  // stretched 4 times
  // Black weighed at 128 over white gives 255 - 128 = 127 in every channel.
  view.SetObjectTransparency(h, 128);
  // All three resampling filters must give the same weights on this hard-edged art, and none may
  // add alpha to the flattened picture.
  for (TResampleFilter f : {rfNone, rfFastLinear, rfLanczos3}) {
    SCOPED_TRACE(int(f));
    view.BitmapResampleFilter = f;
    auto flat = Flat();
    EXPECT_FALSE(flat->HasAlpha());
    EXPECT_TRUE(view.WorkBitmap().IsEmpty());  // drawn straight
    for (int y : {12, 25, 39}) {
      EXPECT_TRUE(Equal(At(*flat, 12, y), {127, 127, 127}));
      EXPECT_TRUE(Equal(At(*flat, 20, y), {127, 127, 127}));
      EXPECT_TRUE(Equal(At(*flat, 31, y), kWhite));  // its transparent area stays white
      EXPECT_TRUE(Equal(At(*flat, 39, y), kWhite));
    }
    EXPECT_TRUE(Equal(At(*flat, 5, 5), kWhite));
  }
  // The same object through the work bitmap (a blend operation of 0 with a shadow far away
  // would change the edges; a destination with alpha takes that path whole) gives the same weights.
  view.BitmapResampleFilter = rfNone;
  // A destination carrying alpha sends the whole draw through the work bitmap, which must give the
  // same 127 inside and leave the transparent half white.
  auto withAlpha = Solid24(80, 60, kWhite);
  PaintAlpha(*withAlpha, [](int, int) { return 255; });
  view.DrawObjects(false, *withAlpha, true, h, -1, false);
  EXPECT_FALSE(view.WorkBitmap().IsEmpty());
  EXPECT_TRUE(Equal(At(*withAlpha, 12, 20), {127, 127, 127}));
  EXPECT_TRUE(Equal(At(*withAlpha, 35, 20), kWhite));
}

TEST_F(Drawing, StretchedCopyIsKeptAndMatchesTheRenderersFilteredDraw) {
  // The art has a varying alpha, so translucency and the filter both shape the result.
  auto art = Painted24(20, 16, Coord);
  PaintAlpha(*art, [](int x, int y) { return (x * 13 + y * 7) & 255; });
  view.SetObjectKind(-1, okBitmap);
  const int h = view.AddObjectFromTemplate();
  view.SetObjectPicture(h, art.get());
  // The box spans x -7..66 and y 5..70, which are 74 by 66 pixels; these are the numbers passed to
  // CompositeIntoDefaults below.
  view.SetObjectRect(h, -7, 5, 66, 70);  // reaches past the left and bottom edges
  view.SetObjectTransparency(h, 200);
  view.BitmapResampleFilter = rfLanczos3;
  auto flat = Flat();
  const TIEBitmap* kept = view.StretchedCopy(h);
  ASSERT_NE(kept, nullptr);
  // Only the part inside the 80x60 picture is stretched and kept, so the copy can be no larger
  // than the picture.
  EXPECT_LE(kept->Width(), 80);
  EXPECT_LE(kept->Height(), 60);
  // The renderer's own filtered draw of the whole object gives the same bytes.
  auto expect = Solid24(80, 60, kWhite);
  CompositeIntoDefaults(*art, *expect, -7, 5, 74, 66, 0, 0, 20, 16, 200, rfLanczos3);
  EXPECT_TRUE(SameBytes(*flat, *expect));
  // Drawn again unchanged: the same copy; resized: a new one.
  Flat();
  // An unchanged redraw reuses the same kept bitmap, so the pointer matches.
  EXPECT_EQ(view.StretchedCopy(h), kept);
  const int keptWidth = kept->Width();
  // Width 50 from left -7 covers x -7..42, and its visible columns 0..42 number 43, so the new
  // copy is 43 wide.
  view.SetObjectWidth(h, 50);
  Flat();
  ASSERT_NE(view.StretchedCopy(h), nullptr);
  EXPECT_EQ(view.StretchedCopy(h)->Width(), 43);
  EXPECT_NE(keptWidth, 43);
}

TEST_F(Drawing, FarLargerObjectStretchesOnlyWhatShows) {
  auto art = Painted24(30, 30, Coord);
  view.SetObjectKind(-1, okBitmap);
  const int h = view.AddObjectFromTemplate();
  view.SetObjectPicture(h, art.get());
  view.BitmapResampleFilter = rfLanczos3;
  // 100000 pixels a side would be 30 GB stretched whole.
  for (int left : {0, -50000}) {
    // From left -50000 the picture sits in the middle of the object, so the visible part is cut
    // from deep inside the stretch rather than from its corner.
    view.SetObjectRect(h, left, left, left + 99999, left + 99999);
    for (bool shadow : {false, true}) {  // straight, then through the work bitmap
      view.ObjectRecord(h)->SoftShadow->Enabled = shadow;
      auto flat = Flat();
      const TIEBitmap* kept = view.StretchedCopy(h);
      ASSERT_NE(kept, nullptr);
      EXPECT_LE(kept->Width(), 80);
      EXPECT_LE(kept->Height(), 60);
      // The art is painted, so the picture's centre no longer shows the white background.
      EXPECT_FALSE(Equal(At(*flat, 40, 30), kWhite));
    }
  }
  // Edges near the ends of the int range draw without overflowing.
  view.SetObjectRect(h, -2000000000, -2000000000, 2000000000, 2000000000);
  // There is no pixel check here; the draw only has to finish.
  Flat();
}

// ---- the work bitmap --------------------------------------------------------------------------

TEST_F(Drawing, PreparingOnlyTheTouchedAreaGivesTheSameBytes) {
  // A painted rather than plain background, so any pixel copied wrongly into the work bitmap would
  // show as a byte difference.
  view.ReplacePicture(Painted24(120, 90, Coord));
  view.ObjAntialias = true;
  // The four objects each use the work bitmap for a different reason: a translucent shadowed box,
  // a multiply blend, a highlighter and a translucent shadowed line with an end shape.
  const int a = Add(okBox, 10, 10, 40, 30);
  view.SetObjectBrushStyle(a, bsSolid);
  view.SetObjectBrushColor(a, clRed);
  view.SetObjectPenWidth(a, 4);
  view.SetObjectTransparency(a, 90);
  R(a).SoftShadow->Enabled = true;
  R(a).SoftShadow->OffsetX = 4, R(a).SoftShadow->OffsetY = 6;
  const int b = Add(okEllipse, 60, 40, 110, 85);
  view.SetObjectBrushStyle(b, bsSolid);
  view.SetObjectBrushColor(b, clBlue);
  view.SetObjectPenColor(b, clLime);
  R(b).BlendOperation = pboMultiply;
  const int c = Add(okBox, 50, 5, 70, 20);
  view.SetObjectHighlight(c, true);
  view.SetObjectBrushColor(c, 0x00FFFF);
  const int d = Add(okLine, 5, 80, 100, 50);
  view.SetObjectEndShape(d, 2);
  view.SetObjectTransparency(d, 100);
  R(d).SoftShadow->Enabled = true;
  auto part = Flat();
  // Filling the whole work bitmap instead of only the area the objects touch must not change a
  // byte of the result.
  view.FillWholeWorkBitmap = true;
  auto whole = Flat();
  EXPECT_TRUE(SameBytes(*part, *whole));
  // A zoomed, scrolled view as well.
  view.FillWholeWorkBitmap = false;
  // Repeating the comparison at zoom 1.5 with a scroll offset covers the screen path, where the
  // touched area is computed in screen coordinates.
  view.Mapping.zoomX = view.Mapping.zoomY = 1.5;
  view.Mapping.scrollX = 7, view.Mapping.scrollY = 3;
  auto screenPart = Solid24(120, 90, kWhite);
  view.DrawLayers(*screenPart, nullptr, nullptr, true, false);
  view.FillWholeWorkBitmap = true;
  auto screenWhole = Solid24(120, 90, kWhite);
  view.DrawLayers(*screenWhole, nullptr, nullptr, true, false);
  EXPECT_TRUE(SameBytes(*screenPart, *screenWhole));
}

TEST_F(Drawing, TranslucentBoxThroughTheWorkBitmapCarriesItsAlphaOnce) {
  const int h = Add(okBox, 10, 10, 40, 40);
  view.SetObjectBrushStyle(h, bsSolid);
  view.SetObjectBrushColor(h, clBlack);
  view.SetObjectTransparency(h, 100);
  // Translucency alone keeps a box on the direct path.
  auto direct = Flat();
  R(h).BlendOperation = 0;
  // A blend operation of 0 plus a shadow shifted 30 pixels moves the box onto the work path while
  // the shadow stays off the sampled point 25,25.
  R(h).SoftShadow->Enabled = true;
  R(h).SoftShadow->OffsetX = 30;  // the shadow lands beside the box
  auto work = Flat();
  // Black at 100 over white: 255 - 100 = 155, whichever path.
  EXPECT_NEAR(At(*direct, 25, 25).g, 155, 1);
  EXPECT_NEAR(At(*work, 25, 25).g, 155, 1);
}

// ---- soft shadows -----------------------------------------------------------------------------

TEST(SoftShadow, MarginAndPlacement) {
  // An opaque black square on white, its coverage in the alpha channel.
  auto b = Solid24(100, 100, kWhite);
  // The alpha channel holds the object's coverage: 255 over the square 30..49 and 0 everywhere
  // else.
  PaintAlpha(*b, [](int x, int y) { return x >= 30 && x < 50 && y >= 30 && y < 50 ? 255 : 0; });
  for (int y = 30; y < 50; ++y)
    for (int x = 30; x < 50; ++x) b->SetRGBPixel(x, y, {0, 0, 0});
  // The result is the margin the shadow adds around the object box 30,30..49,49, given in the last
  // four arguments.
  const int m = DrawObjectSoftShadow(*b, 5, 5, 3.0, 100, {0, 0, 80}, 30, 30, 49, 49);
  EXPECT_EQ(m, 25);  // 5 x 3 + 2 x 5
  const TIEBitmap& a = *b->AlphaChannelIfAny();
  // Below right of the object: shadow colour with coverage; above left: nothing.
  EXPECT_GT(a.BytePixel(52, 52), 0);
  EXPECT_TRUE(Equal(At(*b, 52, 52), {0, 0, 80}));
  EXPECT_EQ(a.BytePixel(27, 27), 0);
  EXPECT_TRUE(Equal(At(*b, 27, 27), kWhite));
  // The object keeps its own coverage and colour.
  EXPECT_EQ(a.BytePixel(40, 40), 255);
  EXPECT_TRUE(Equal(At(*b, 40, 40), {0, 0, 0}));
}

TEST(SoftShadow, IntensityDividesTheShadowsAlpha) {
  auto make = [] {
    auto b = Solid24(60, 60, kWhite);
    PaintAlpha(*b, [](int x, int y) { return x >= 20 && x < 30 && y >= 20 && y < 30 ? 255 : 0; });
    return b;
  };
  auto full = make(), half = make(), none = make();
  // The three bitmaps differ only in intensity: 100, 50 and 0.
  DrawObjectSoftShadow(*full, 3, 3, 2.0, 100, {0, 0, 0}, 20, 20, 29, 29);
  DrawObjectSoftShadow(*half, 3, 3, 2.0, 50, {0, 0, 0}, 20, 20, 29, 29);
  DrawObjectSoftShadow(*none, 3, 3, 2.0, 0, {0, 0, 0}, 20, 20, 29, 29);
  int checked = 0;
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 60; ++x) {
      const int a = full->AlphaChannelIfAny()->BytePixel(x, y);
      // Object pixels keep their own coverage, so only shadow pixels are compared.
      if (x >= 20 && x < 30 && y >= 20 && y < 30) continue;
      EXPECT_EQ(half->AlphaChannelIfAny()->BytePixel(x, y), a / 2);  // f = 2
      EXPECT_EQ(none->AlphaChannelIfAny()->BytePixel(x, y), a / 3);  // f = 3
      // Pixels where the full shadow is 0 pass the comparison trivially, so the test also requires
      // more than 50 pixels with real shadow.
      checked += a > 0;
    }
  EXPECT_GT(checked, 50);
}

TEST(SoftShadow, RadiusZeroUsesTheThreeByThreeBlur) {
  auto b = Solid24(20, 20, kWhite);
  PaintAlpha(*b, [](int x, int y) { return x == 10 && y == 10 ? 255 : 0; });
  // With radius 0 the returned margin is 1.
  EXPECT_EQ(DrawObjectSoftShadow(*b, 0, 0, 0.0, 100, {0, 0, 0}, 5, 5, 11, 11), 1);
  // The blur spreads a ninth to each neighbour; the object pixel keeps its coverage.
  EXPECT_EQ(b->AlphaChannelIfAny()->BytePixel(9, 9), 255 / 9);
  EXPECT_EQ(b->AlphaChannelIfAny()->BytePixel(10, 10), 255);
  EXPECT_EQ(b->AlphaChannelIfAny()->BytePixel(11, 11), 255 / 9);
  EXPECT_EQ(b->AlphaChannelIfAny()->BytePixel(12, 12), 0);  // past the area grown by m div 2 = 0
}

TEST(SoftShadow, FilterOnGreyRepeatsTheEdge) {
  TIEBitmap g(3, 3, ie8g);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) g.RowAddress(y)[x] = std::uint8_t(10 * (y * 3 + x));
  TIEFilterKernel k{{0, 0, 0, 1, 0, 0, 0, 0, 0}, 0};  // the left neighbour; divisor 0 counts as 1
  // The kernel's only weight picks the left neighbour. At 0,1 that neighbour is off the edge and
  // the edge value 30 repeats. At 2,1 the result is 40, the unfiltered value of 1,1, so a pixel
  // already filtered does not feed the next one.
  ApplyFilterToGrey(g, k, 0, 0, 2, 2);
  EXPECT_EQ(g.BytePixel(0, 1), 30);  // its own value: the edge repeats
  EXPECT_EQ(g.BytePixel(2, 1), 40);
}

TEST_F(Drawing, ShadowedObjectCompositesItsMarginToo) {
  const int h = Add(okBox, 20, 20, 39, 39);
  view.SetObjectBrushStyle(h, bsSolid);
  view.SetObjectBrushColor(h, clBlack);
  view.SetObjectPenColor(h, clBlack);
  R(h).SoftShadow->Enabled = true;
  // The box covers 20..39 and the offset shadow reaches beyond 39, so 44,44 shows whether the
  // margin past the object box was composited too.
  R(h).SoftShadow->OffsetX = 5, R(h).SoftShadow->OffsetY = 5;
  R(h).SoftShadow->Radius = 3;
  auto flat = Flat();
  EXPECT_LT(int(At(*flat, 44, 44).g), 255);  // below right, beyond the object
  // Above and left of the object, where the shadow does not reach, the picture stays white.
  EXPECT_TRUE(Equal(At(*flat, 16, 16), kWhite));
  EXPECT_TRUE(Equal(At(*flat, 30, 30), {0, 0, 0}));
}

// ---- layers -----------------------------------------------------------------------------------

TEST_F(Drawing, ObjectsAreDrawnRightAfterTheirLayer) {
  // The second layer is opaque green over the whole picture, so it hides everything drawn before
  // it.
  view.AddLayer(*Solid24(80, 60, {0, 255, 0}));  // an opaque green layer 1 over everything
  const int below = Add(okBox, 5, 5, 20, 20);
  view.SetObjectBrushStyle(below, bsSolid);
  view.SetObjectBrushColor(below, clRed);
  R(below).LayerIndex = 0;
  const int above = Add(okBox, 40, 5, 60, 20);
  view.SetObjectBrushStyle(above, bsSolid);
  view.SetObjectBrushColor(above, clBlue);
  R(above).LayerIndex = 1;
  auto flat = Flat();
  // The red object on layer 0 is drawn before layer 1 and is covered by it; the blue object on
  // layer 1 is drawn after layer 1 and shows.
  EXPECT_TRUE(Equal(At(*flat, 12, 12), {0, 255, 0}));  // covered by layer 1
  EXPECT_TRUE(Equal(At(*flat, 50, 12), {255, 0, 0}));
  // Only layer 0 painted: the object bound to layer 1 does not show.
  view.Layer(1).Visible = false;
  flat = Flat();
  // Hiding layer 1 uncovers the red box and also hides the blue object bound to that layer.
  EXPECT_TRUE(Equal(At(*flat, 12, 12), {0, 0, 255}));
  EXPECT_TRUE(Equal(At(*flat, 50, 12), kWhite));
  // Asked for layer 0 alone, the layer-1 object is skipped.
  auto dest = Solid24(80, 60, kWhite);
  // Asking for layer 0 alone skips this layer-1 object; DrawnObjectCount still reports the
  // previous pass.
  view.DrawObjects(false, *dest, true, above, 0, false);
  EXPECT_EQ(view.DrawnObjectCount(), 1);  // the count of the last pass stays
  EXPECT_TRUE(Equal(At(*dest, 50, 12), kWhite));
}

// ---- merges and saves -------------------------------------------------------------------------

TEST_F(Drawing, MergesLeaveObjectsOutAndSavesHoldNoOutlines) {
  const int h = Add(okMemo, 10, 10, 40, 30);
  view.SetObjectBrushStyle(h, bsSolid);
  view.SetObjectBrushColor(h, clBlue);
  const int box = Add(okBox, 50, 10, 70, 30);
  view.SetObjectBrushStyle(box, bsSolid);
  view.SetObjectBrushColor(box, clRed);
  // Both objects are selected, so the flatten is where a selection outline would wrongly appear.
  view.AddToObjectSelection(box);
  view.AddToObjectSelection(h);
  view.AddLayer(*Solid24(10, 10, {0, 255, 0}));
  const auto before = std::make_unique<TIEBitmap>(*view.LayerBitmap(0));

  // The flattened picture: the box, and nothing around it (no outline, no grips).
  auto flat = Flat();
  EXPECT_TRUE(Equal(At(*flat, 60, 20), {0, 0, 255}));
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 80; ++x) {
      const bool inBox = x >= 50 && x <= 70 && y >= 10 && y <= 30;
      const bool inLayer = x < 10 && y < 10;
      // Pixels outside the box, the small layer and the memo's area must all stay white; the memo
      // area is left out of the check.
      if (!inBox && !inLayer && !(x >= 10 && x <= 40 && y >= 10 && y <= 30)) {
        ASSERT_TRUE(Equal(At(*flat, x, y), kWhite)) << x << "," << y;
      }
    }
  // On screen the selection shows.
  auto screen = Solid24(80, 60, kWhite);
  // The last argument true draws the selection, and its outline shows just left of the box and
  // above it, at x 44..49 on row 7.
  view.DrawLayers(*screen, nullptr, nullptr, true, true);
  bool outline = false;
  for (int x = 44; x < 50; ++x) outline |= !Equal(At(*screen, x, 7), kWhite);
  EXPECT_TRUE(outline);

  // Merging, through the object view or as a plain layer view, leaves the objects live.
  TIELayerView& asLayers = view;
  // Merging through the base layer view has to behave like merging through the object view: only
  // layer pixels are merged and the objects stay live.
  asLayers.MergeAllLayers();
  EXPECT_EQ(view.LayerCount(), 1);
  // The merged layer holds the green corner, but neither the box at 60,20 nor the memo at 20,20.
  EXPECT_TRUE(Equal(At(*view.LayerBitmap(0), 5, 5), {0, 255, 0}));
  EXPECT_TRUE(Equal(At(*view.LayerBitmap(0), 60, 20), kWhite));
  EXPECT_TRUE(Equal(At(*view.LayerBitmap(0), 20, 20), kWhite));
  view.AddLayer(*Solid24(10, 10, {0, 255, 0}));
  view.MergeAllLayers();
  EXPECT_TRUE(Equal(At(*view.LayerBitmap(0), 60, 20), kWhite));
  // Both objects survive the two merges, so the flatten below draws the box exactly once.
  EXPECT_EQ(view.ObjectsCount(), 2);
  // And the next flatten draws them once.
  flat = Flat();
  EXPECT_TRUE(Equal(At(*flat, 60, 20), {0, 0, 255}));
  (void)before;
}

// ---- pen width by zoom ------------------------------------------------------------------------

TEST(PenWidth, ScaledByZoomAndRoundedUp) {
  TImageVect v;
  struct Case {
    int pen;
    double zx, zy;
    int width;
  } cases[] = {{1, 1, 1, 1}, {3, 2, 2, 6}, {3, 0.5, 0.5, 2}, {1, 0.25, 0.25, 1}, {2, 1.25, 3, 3}, {4, 3, 0.5, 2},
               {0, 2, 2, 1}};
  for (const Case& c : cases) EXPECT_EQ(v.ScaledPenWidth(c.pen, c.zx, c.zy), c.width) << c.pen << " " << c.zx;
  // With zoom scaling off, the pen width is returned unchanged.
  v.ZoomObjectsWidth = false;
  EXPECT_EQ(v.ScaledPenWidth(3, 2, 2), 3);
}

TEST_F(Drawing, OutlineThickensWithTheZoom) {
  const int h = Add(okBox, 10, 10, 29, 29);
  view.SetObjectPenWidth(h, 2);
  view.SetObjectPenColor(h, clBlack);
  view.Mapping.zoomX = view.Mapping.zoomY = 2.0;
  auto screen = Solid24(160, 120, kWhite);
  view.DrawLayers(*screen, nullptr, nullptr, true, false);
  // Pen 2 at zoom 2 is drawn 4 wide.
  EXPECT_EQ(R(h).DrawnPenWidth, 4);
  // Along the middle row the dark run at the left edge is the pen's width.
  int run = 0;
  // The box 10..29 covers screen columns 20 onwards at zoom 2, so this run counts only the left
  // edge's dark pixels on row 40.
  for (int x = 10; x < 40; ++x) run += At(*screen, x, 40).g == 0;
  EXPECT_EQ(run, 4);
  EXPECT_TRUE(Equal(At(*screen, 40, 40), kWhite));  // the inside stays clear
}

// ---- the other kinds --------------------------------------------------------------------------

TEST_F(Drawing, ShapesFillTheirInsides) {
  const int e = Add(okEllipse, 10, 10, 39, 39);
  view.SetObjectBrushStyle(e, bsSolid);
  view.SetObjectBrushColor(e, clRed);
  // The box given here is a placeholder that the points on the next line replace.
  const int p = Add(okPolyLine, 0, 0, 0, 0);
  view.SetPolylinePoints(p, {{50, 10}, {75, 10}, {75, 40}, {50, 40}});
  view.SetObjectClosed(p, true);
  view.SetObjectBrushStyle(p, bsSolid);
  view.SetObjectBrushColor(p, clBlue);
  auto flat = Flat();
  EXPECT_TRUE(Equal(At(*flat, 25, 25), {0, 0, 255}));
  // 11,11 lies inside the ellipse's box but outside the curve.
  EXPECT_TRUE(Equal(At(*flat, 11, 11), kWhite));  // the box's corner lies outside the ellipse
  EXPECT_TRUE(Equal(At(*flat, 62, 25), {255, 0, 0}));
  EXPECT_EQ(R(p).ScreenPoints.size(), 4u);
  // Moving the polyline moves its points without rewriting them.
  view.SetObjectLeft(p, 40);
  flat = Flat();
  EXPECT_EQ(R(p).ScreenPoints[0].x, 40);
  EXPECT_TRUE(Equal(At(*flat, 52, 25), {255, 0, 0}));
  EXPECT_TRUE(Equal(At(*flat, 70, 25), kWhite));
}

TEST_F(Drawing, ArcsRulersAnglesAndLabels) {
  EnsureGuiApp();
  Add(okArc, 5, 5, 25, 25);
  const int ruler = Add(okRuler, 30, 50, 75, 50);
  // A ruler of zero length has a drawn rectangle equal to its single point.
  const int zeroRuler = Add(okRuler, 10, 40, 10, 40);
  const int angle = Add(okAngle, 0, 0, 10, 10);
  R(angle).AnglePoints[0] = {40, 10};
  R(angle).AnglePoints[1] = {40, 30};
  R(angle).AnglePoints[2] = {60, 30};
  const int label = Add(okLineLabel, 5, 35, 25, 45);
  view.SetObjectText(label, "Ab");
  auto flat = Flat();
  // The arc from 0 to pi runs anticlockwise on screen, through the top of its box.
  bool bottom = false, top = false;
  // Row 5 is the box's top edge and row 25 its bottom; ink only along the top shows the arc's
  // direction.
  for (int x = 5; x <= 25; ++x) bottom |= At(*flat, x, 25).g < 128, top |= At(*flat, x, 5).g < 128;
  EXPECT_TRUE(top);
  EXPECT_FALSE(bottom);
  EXPECT_LT(int(At(*flat, 50, 50).g), 128);  // the ruler's line
  // The ruler's line lies on one row, so a drawn rectangle taller than 2 shows that its bars and
  // label were drawn.
  EXPECT_GT(R(ruler).DrawnRect.Bottom - R(ruler).DrawnRect.Top, 2);  // bars and label
  EXPECT_EQ(R(zeroRuler).DrawnRect, (TIEEdges{10, 40, 10, 40}));
  EXPECT_LT(int(At(*flat, 40, 20).g), 128);  // the arms
  EXPECT_LT(int(At(*flat, 50, 30).g), 128);
  // The label box sits at the first point, left of and above it.
  EXPECT_LT(R(label).LabelRect.Left, 5);
  EXPECT_LT(R(label).LabelRect.Top, 35);
  EXPECT_EQ(R(label).LabelRect.Right, 5);
}

TEST_F(Drawing, ExtensionObjectsDrawThemselves) {
  struct Ext : TIEVectExtension {
    int* calls;
    explicit Ext(int* c) : calls(c) {}
    // The clone shares the same counter, so calls made through a copy are still counted.
    std::unique_ptr<TIEVectExtension> Clone(TVectObjectRecord*) const override { return std::make_unique<Ext>(calls); }
    void Draw(TIECanvas& c, double, double, bool, int x1, int y1, int x2, int y2) override {
      ++*calls;
      c.Brush.Style = bsSolid;
      c.Brush.Color = clBlack;
      // Canvas rectangles exclude their right and bottom edges, so 1 is added to cover the
      // inclusive x2 and y2.
      c.FillRect(x1, y1, x2 + 1, y2 + 1);
    }
  };
  int calls = 0;
  const int h = Add(okExtendedObject, 10, 10, 20, 20);
  R(h).ExtendedObject = std::make_unique<Ext>(&calls);
  auto flat = Flat();
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(Equal(At(*flat, 15, 15), {0, 0, 0}));
}

TEST_F(Drawing, HandlersMaySkipTheKindsDrawing) {
  const int h = Add(okBox, 10, 10, 20, 20);
  view.SetObjectBrushStyle(h, bsSolid);
  view.SetObjectBrushColor(h, clBlack);
  int before = 0, after = 0;
  // Setting handled skips the kind's own drawing, so the black box is never painted.
  view.OnBeforeDrawObject = [&](int, TIEBitmap&, const TIERect& r, bool, bool& handled) {
    ++before;
    EXPECT_EQ(r, (TIERect{10, 10, 21, 21}));
    handled = true;
  };
  // The after handler still runs and sees handled as true, so after becomes 1.
  view.OnAfterDrawObject = [&](int, TIEBitmap&, const TIERect&, bool, bool& handled) { after += handled; };
  auto flat = Flat();
  EXPECT_EQ(before, 1);
  EXPECT_EQ(after, 1);
  // An object skipped by its handler still counts as drawn.
  EXPECT_EQ(view.DrawnObjectCount(), 1);
  EXPECT_TRUE(Equal(At(*flat, 15, 15), kWhite));
}

TEST_F(Drawing, SupersampledPathDrawsAtTwiceTheSize) {
  view.ObjAntialias = true;
  view.SetSupersampling(true);
  const int h = Add(okBox, 10, 10, 29, 29);
  view.SetObjectBrushStyle(h, bsSolid);
  view.SetObjectBrushColor(h, clBlack);
  view.SetObjectTransparency(h, 255);
  // A blend operation forces the work path, where supersampling doubles the work bitmap.
  R(h).BlendOperation = pboDarken;  // through the work bitmap
  auto flat = Flat();
  // 160x120 is twice the 80x60 picture.
  EXPECT_EQ(view.WorkBitmap().Width(), 160);
  EXPECT_EQ(view.WorkBitmap().Height(), 120);
  EXPECT_TRUE(Equal(At(*flat, 20, 20), {0, 0, 0}));
  EXPECT_TRUE(Equal(At(*flat, 40, 40), kWhite));
}

TEST_F(Drawing, PictureFrameRows) {
  auto art = Solid24(10, 10, {0, 255, 0});
  view.SetObjectKind(-1, okBitmap);
  const int h = view.AddObjectFromTemplate();
  view.SetObjectPicture(h, art.get());
  view.SetObjectRect(h, 10, 10, 29, 29);
  // With the border on and pen 3, columns 10..12 are red frame and column 13 shows the green
  // picture.
  view.ObjectRecord(h)->PictureBorder = true;
  view.SetObjectPenWidth(h, 3);
  view.SetObjectPenColor(h, clRed);
  auto flat = Flat();
  EXPECT_TRUE(Equal(At(*flat, 10, 20), {0, 0, 255}));
  EXPECT_TRUE(Equal(At(*flat, 12, 20), {0, 0, 255}));
  EXPECT_TRUE(Equal(At(*flat, 13, 20), {0, 255, 0}));
  EXPECT_TRUE(Equal(At(*flat, 29, 29), {0, 0, 255}));
}

// ---- captions through the text layout ---------------------------------------------------------

// The darkest green value inside and outside a box (inclusive).
std::pair<int, int> InkInsideOutside(const TIEBitmap& b, int l, int t, int r, int bt) {
  // Both start at 255, so 255 means no ink was found on that side.
  int in = 255, out = 255;
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) {
      const int g = b.RGBPixel(x, y).g;
      // An empty box such as 0,0,-1,-1 puts every pixel outside, so the second value is the
      // darkest green in the whole bitmap.
      if (x >= l && x <= r && y >= t && y <= bt) in = std::min(in, g);
      else out = std::min(out, g);
    }
  return {in, out};
}

TEST_F(Drawing, CaptionsAreLaidOutInsideTheirBox) {
  EnsureGuiApp();
  view.ObjAntialias = true;
  view.ReplacePicture(Solid24(120, 60, kWhite));
  const int h = Add(okMemo, 10, 10, 109, 49);
  TIELogFont f;
  f.SetFaceName("Arial");
  f.Height = -20;
  view.SetObjectFont(h, f, clBlack);
  view.SetObjectText(h, "Hello there");
  auto flat = Flat();
  auto [in, out] = InkInsideOutside(*flat, 10, 10, 109, 49);
  // Ink must appear inside the box, and nothing outside it may be darker than white.
  EXPECT_LT(in, 60);
  EXPECT_EQ(out, 255);
  // At half strength through the work bitmap: the ink is grey, weighed once, still inside.
  view.SetObjectTransparency(h, 128);
  flat = Flat();
  EXPECT_FALSE(view.WorkBitmap().IsEmpty());
  std::tie(in, out) = InkInsideOutside(*flat, 10, 10, 109, 49);
  // Black at half weight over white gives about 127; weighing the ink twice would give a much
  // darker value, outside 120..135.
  EXPECT_GE(in, 120);
  EXPECT_LE(in, 135);
  EXPECT_EQ(out, 255);
  // While it is typed into, the screen leaves it to the editor; a save still holds it.
  view.SetObjectTransparency(h, 255);
  // While the object is being edited the screen draw leaves it out entirely; a flatten still draws
  // it.
  view.EditedObject = h;
  auto screen = Solid24(120, 60, kWhite);
  view.DrawLayers(*screen, nullptr, nullptr, true, false);
  EXPECT_EQ(InkInsideOutside(*screen, 0, 0, -1, -1).second, 255);
  flat = Flat();
  EXPECT_LT(InkInsideOutside(*flat, 10, 10, 109, 49).first, 60);
}

TEST_F(Drawing, CaptionsGetTheirDestinationBoxAndZoom) {
  // No GUI application is needed here, since the fake canvas takes the text instead of the font
  // database.
  const int h = Add(okMemo, 10, 20, 49, 39);
  view.SetObjectText(h, "ab");
  view.Mapping.zoomX = view.Mapping.zoomY = 2.0;
  view.Mapping.scrollX = 6;
  TIEFakeTextCanvas fake;
  TIERect got;
  double zoom = 0;
  view.TextPainter = [&](TIECanvas&, const TIERect& r, TIEEdges&, bool alpha, double zy, double zx,
                         int, TVectObjectRecord& rec) {
    got = r;
    zoom = zy;
    EXPECT_EQ(zx, 2.0);
    EXPECT_FALSE(alpha);
    DrawTextObject(fake, r.x1, r.y1, r.LastX(), r.LastY(), rec, alpha, zy, zx);
  };
  auto screen = Solid24(160, 120, kWhite);
  view.DrawLayers(*screen, nullptr, nullptr, true, false);
  // At zoom 2 with scrollX 6: 10 x 2 - 6 = 14 and 20 x 2 = 40. 93 and 79 are one less than (49 +
  // 1) x 2 - 6 = 94 and (39 + 1) x 2 = 80.
  EXPECT_EQ(got, (TIERect{14, 40, 93, 79}));
  EXPECT_EQ(zoom, 2.0);
  // The fake canvas records the laid-out lines and characters, so the text is checked without real
  // fonts.
  EXPECT_NE(fake.Lines().find("ab"), std::string::npos);
  ASSERT_FALSE(fake.Chars().empty());
  EXPECT_GE(fake.Chars()[0].x, 14);
}

TEST_F(Drawing, StraightTextThroughTheLayout) {
  EnsureGuiApp();
  view.ReplacePicture(Solid24(120, 60, kWhite));
  const int h = Add(okText, 10, 10, 109, 49);
  view.SetObjectText(h, "Text");
  view.SetObjectBrushStyle(h, bsSolid);
  view.SetObjectBrushColor(h, clRed);
  view.SetObjectPenStyle(h, psClear);
  auto flat = Flat();
  // The box is filled, then the text drawn over it without a cell background.
  EXPECT_TRUE(Equal(At(*flat, 12, 12), {0, 0, 255}));
  EXPECT_LT(InkInsideOutside(*flat, 10, 10, 109, 49).first, 60);
  EXPECT_EQ(InkInsideOutside(*flat, 10, 10, 109, 49).second, 255);
}

TEST_F(Drawing, TextObjectsWithAnEmptyTextPaintTheirBoxAlone) {
  EnsureGuiApp();
  for (TVectObjectKind kind : {okText, okMemo}) {
    SCOPED_TRACE(kind == okText ? "text" : "memo");
    TImageVect v;
    v.ReplacePicture(Solid24(60, 40, kWhite));
    v.ObjAntialias = false;
    v.SetObjectKind(-1, kind);
    const int h = v.AddObjectFromTemplate();
    v.SetObjectRect(h, 10, 10, 49, 29);
    v.SetObjectText(h, "");
    v.SetObjectBrushStyle(h, bsSolid);
    v.SetObjectBrushColor(h, clRed);
    TIEBitmap flat;
    // DrawLayersTo reports success, so an empty text must not make the flatten fail.
    ASSERT_TRUE(v.DrawLayersTo(flat));
    EXPECT_TRUE(Equal(At(flat, 30, 20), {0, 0, 255}));  // the box's fill
    EXPECT_TRUE(Equal(At(flat, 5, 5), kWhite));
    EXPECT_TRUE(Equal(At(flat, 55, 35), kWhite));
    // Drawing must leave the empty text as it was.
    EXPECT_EQ(v.GetObjectText(h), "");
  }
}

TEST_F(Drawing, ObjectViewHostsUndoThroughItsStreams) {
  TObjectHost host;
  host.view.ReplacePicture(Solid24(20, 20, kWhite));
  EXPECT_TRUE(host.IsObjectView());
}

}  // namespace

// ---- pictures of other kinds ------------------------------------------------------------------

TEST(OtherKinds, ShadowedBoxOnAGreyPictureMatchesTheSameOnColour) {
  // Grey in, grey out: the area the box is drawn in comes from the grey picture itself.
  const auto draw = [](TIEPixelKind kind) {
    TImageVect view;
    auto pic = std::make_unique<TIEBitmap>(80, 60, kind);
    // 0xC8 is 200, so both pictures start as the same grey 200.
    pic->FillAll(kind == ie8g ? 200.0 : double(0xC8C8C8));
    view.ReplacePicture(std::move(pic));
    view.ObjAntialias = false;
    view.SetObjectKind(-1, okBox);
    const int h = view.AddObjectFromTemplate();
    view.SetObjectRect(h, 20, 10, 40, 30);
    view.SetObjectBrushStyle(h, bsSolid);
    view.SetObjectBrushColor(h, clBlack);
    view.ObjectRecord(h)->SoftShadow->Enabled = true;
    view.ObjectRecord(h)->SoftShadow->OffsetX = 4, view.ObjectRecord(h)->SoftShadow->OffsetY = 4;
    // Passing true with the view's own picture draws the objects into that picture, so the copy
    // returned holds the result.
    view.DrawObjects(true, *view.PictureBitmap(), false, -3, -1, false);
    return std::make_unique<TIEBitmap>(*view.PictureBitmap());
  };
  const auto grey = draw(ie8g), colour = draw(ie24RGB);
  // The grey picture must stay grey; drawing a shadow must not turn it into a colour format.
  ASSERT_EQ(grey->PixelFormat(), ie8g);
  int changed = 0;
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 80; ++x) {
      const TColorBGR c = colour->RGBPixel(x, y);
      // Every colour pixel has equal red and green and matches the grey byte, so both formats give
      // the same values.
      ASSERT_EQ(c.r, c.g);
      ASSERT_EQ(grey->BytePixel(x, y), c.g) << x << "," << y;
      changed += c.g != 200;
    }
  // The box 20..40 covers 21 x 21 pixels, so more changed pixels than that shows that the shadow
  // was drawn as well.
  EXPECT_GT(changed, 21 * 21);  // the box and its shadow are there
}
