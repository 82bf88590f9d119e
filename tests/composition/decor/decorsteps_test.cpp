// The decoration steps without a window: the window scans and fits, the margin rule, the red
// alpha pass, the page-curl cells, the reduced copies, texture cells and the apply road.
#include <gtest/gtest.h>

#include <cstring>

#include <cmath>
#include <functional>
#include <memory>
#include <string>

#include "decor/decorsteps.h"
#include "decor/headlessview.h"

namespace {

// The layer merge may land one level off where a layer's alpha channel is not flagged opaque.
::testing::AssertionResult Near(TColorBGR a, TColorBGR b) {
  auto d = [](int x, int y) { return x > y ? x - y : y - x; };
  if (d(a.r, b.r) <= 1 && d(a.g, b.g) <= 1 && d(a.b, b.b) <= 1) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << int(a.r) << "," << int(a.g) << "," << int(a.b) << " vs " << int(b.r) << ","
                                       << int(b.g) << "," << int(b.b);
}

// A w × h RGBA decoration: opaque grey with alpha 0 inside the inclusive box (x1, y1)..(x2, y2).
using Bmp = std::unique_ptr<TIEBitmap>;
Bmp MakeFrame(int w, int h, int x1, int y1, int x2, int y2) {
  auto b = std::make_unique<TIEBitmap>(w, h, ie24RGB);
  b->FillAll(static_cast<double>(0x808080));
  TIEBitmap* a = b->AlphaBitmap();
  for (int y = y1; y <= y2; ++y)
    for (int x = x1; x <= x2; ++x) a->SetBytePixel(x, y, 0);
  return b;
}

struct ScanCase {
  std::string name;
  std::function<Bmp()> make;
  TTranspMargins margins;
  bool byWidth;
  int side;  // of a picture of the decoration's size
};
void PrintTo(const ScanCase& c, std::ostream* os) { *os << c.name; }

class Scans : public ::testing::TestWithParam<ScanCase> {};

TEST_P(Scans, FindTheBordersAndPlanTheFit) {
  const ScanCase& c = GetParam();
  const Bmp decor = c.make();
  EXPECT_EQ(ScanTranspMargins(*decor), c.margins);
  const TWindowFit fit = PlanWindowFit(ScanTranspMargins(*decor), decor->Width(), decor->Height(), true);
  EXPECT_EQ(fit.byWidth, c.byWidth);
  EXPECT_EQ(fit.side, c.side);
}

INSTANTIATE_TEST_SUITE_P(
    Frames, Scans,
    ::testing::Values(
        // 40 opaque pixels each side: right and bottom count the last transparent one too.
        ScanCase{"border40", [] { return MakeFrame(1000, 800, 40, 40, 959, 759); }, {40, 41, 40, 41}, true, 946},
        // 30 left and right, 60 top and bottom: h = 41 ≤ v = 81, fitted by width.
        ScanCase{"border30x60", [] { return MakeFrame(1000, 800, 30, 60, 969, 739); }, {30, 31, 60, 61}, true, 959},
        // Taller borders at the sides than at the top: by height.
        ScanCase{"byHeight", [] { return MakeFrame(400, 300, 100, 10, 299, 289); }, {100, 101, 10, 11}, false, 286},
        ScanCase{"row0only", [] { return MakeFrame(50, 40, 0, 0, 49, 0); }, {0, 0, 0, 0}, true, 50},
        ScanCase{"column0only", [] { return MakeFrame(50, 40, 0, 0, 0, 39); }, {0, 0, 0, 0}, true, 50},
        ScanCase{"noWindow", [] { return MakeFrame(50, 40, 1, 1, 0, 0); }, {0, 0, 0, 0}, true, 50},
        ScanCase{"noAlpha", [] { return std::make_unique<TIEBitmap>(50, 40, ie24RGB); }, {0, 0, 0, 0}, true, 50},
        // Margins 7 and 175 on every side (the right and bottom ones one more).
        ScanCase{"margin7", [] { return MakeFrame(100, 100, 7, 7, 92, 92); }, {7, 8, 7, 8}, true, 91},
        ScanCase{"margin175", [] { return MakeFrame(1000, 1000, 175, 175, 824, 824); }, {175, 176, 175, 176}, true,
                 763},
        // Holes whose outermost columns lie on rows below the first hole's, one of them on a
        // row the left-hand hole does not reach.
        ScanCase{"scatteredHoles",
                 [] {
                   Bmp b = MakeFrame(200, 100, 50, 10, 150, 20);
                   b->AlphaBitmap()->SetBytePixel(20, 80, 0);
                   b->AlphaBitmap()->SetBytePixel(185, 60, 0);
                   b->AlphaBitmap()->SetBytePixel(30, 15, 0);
                   return b;
                 },
                 {20, 15, 10, 20}, false, 86}),
    [](const auto& info) { return info.param.name; });

TEST(FitMargin, QuotientInLongDoubleHalvesToEven) {
  EXPECT_EQ(FitMargin(7, true), 9);     // 2.5 → 2
  EXPECT_EQ(FitMargin(175, true), 237);  // just above 62.5 in long double → 63
  EXPECT_EQ(175 + std::nearbyint(175 / 2.8), 238);  // what double would give
  EXPECT_EQ(FitMargin(40, true), 54);
  EXPECT_EQ(FitMargin(30, true), 41);
  EXPECT_EQ(FitMargin(60, true), 81);
  EXPECT_EQ(FitMargin(0, true), 0);
  for (int m : {0, 7, 40, 175}) EXPECT_EQ(FitMargin(m, false), m);
  // Every margin against the rational rule: round(5m / 14), halves to even.
  for (int m = 0; m <= 5000; ++m) {
    const long long num = 5LL * m, q = num / 14, r = num % 14;
    const long long rounded = 2 * r > 14 ? q + 1 : 2 * r < 14 ? q : q + (q & 1);
    ASSERT_EQ(FitMargin(m, true), m + rounded) << m;
  }
}

// A kernel filter resamples the picture straight onto its canvas: the bytes of resampling it
// and growing the canvas after, for fits by width and by height and odd spare margins.
TEST(FitIntoWindow, TheCanvasRoadGivesTheBytesOfResamplingThenGrowing) {
  struct Case {
    int w, h;
    TTranspMargins margins;
    TResampleFilter filter;
  };
  for (const Case& c : {Case{301, 207, {40, 41, 40, 41}, rfLanczos3}, Case{300, 400, {100, 101, 10, 11}, rfBell},
                        Case{97, 61, {7, 8, 3, 4}, rfMitchell}}) {
    TIEBitmap picture(c.w, c.h, ie24RGB);
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x)
        picture.Row<TColorBGR>(y)[x] = TColorBGR{std::uint8_t(x * 7 + y), std::uint8_t(y * 5), std::uint8_t((x ^ y) * 3)};
    TIEBitmap expected;
    {
      TImageProc proc;
      proc.AttachBitmap(&picture);
      const TWindowFit fit = PlanWindowFit(c.margins, c.w, c.h, true);
      ASSERT_TRUE(fit.byWidth ? proc.ResampleIntoBitmap(expected, fit.side, -1, c.filter)
                              : proc.ResampleIntoBitmap(expected, -1, fit.side, c.filter));
      ASSERT_TRUE(expected.ResizeCanvas(c.w, c.h, static_cast<double>(0xFFFFFF), 255, 1, 1));
    }
    TImageProc proc;
    proc.AttachBitmap(&picture);
    proc.AutoUndo = false;
    ASSERT_TRUE(FitIntoWindow(proc, c.margins, true, c.filter));
    ASSERT_EQ(picture.Width(), c.w);
    ASSERT_EQ(picture.Height(), c.h);
    for (int y = 0; y < c.h; ++y)
      ASSERT_EQ(std::memcmp(picture.RowAddress(y), expected.RowAddress(y), std::size_t(c.w) * 3), 0)
          << "row " << y << " of " << c.w << "x" << c.h;
  }
}

TEST(FitIntoWindow, ShrinksAndCentresOnWhite) {
  TIEBitmap picture(1000, 800, ie24RGB);
  picture.FillAll(static_cast<double>(0x0000FF));  // red
  TImageProc proc;
  proc.AttachBitmap(&picture);
  proc.AutoUndo = false;
  const Bmp frame = MakeFrame(1000, 800, 40, 40, 959, 759);
  ASSERT_TRUE(FitIntoWindow(proc, ScanTranspMargins(*frame), true, rfNearest));
  ASSERT_EQ(picture.Width(), 1000);
  ASSERT_EQ(picture.Height(), 800);
  // 946 wide, centred: columns 27 .. 972.
  EXPECT_EQ(picture.RGBPixel(26, 400), (TColorBGR{255, 255, 255}));
  EXPECT_EQ(picture.RGBPixel(27, 400), (TColorBGR{0, 0, 255}));
  EXPECT_EQ(picture.RGBPixel(972, 400), (TColorBGR{0, 0, 255}));
  EXPECT_EQ(picture.RGBPixel(973, 400), (TColorBGR{255, 255, 255}));
  EXPECT_EQ(proc.UndoCount(), 0);

  // The preview fit takes the margins themselves: 1000 − 40.
  TIEBitmap small(1000, 800, ie24RGB);
  TImageProc p2;
  p2.AttachBitmap(&small);
  p2.AutoUndo = false;
  small.FillAll(0.0);
  ASSERT_TRUE(FitIntoWindow(p2, ScanTranspMargins(*frame), false, rfNearest));
  EXPECT_EQ(small.RGBPixel(19, 400), (TColorBGR{255, 255, 255}));
  EXPECT_EQ(small.RGBPixel(20, 400), (TColorBGR{0, 0, 0}));
}

TEST(RedAlphaPass, AlphaIsTheRedValue) {
  TIEBitmap layer(4, 1, ie24RGB);
  const TColorBGR colours[] = {{10, 20, 0}, {10, 20, 1}, {0, 0, 128}, {7, 9, 255}};
  for (int x = 0; x < 4; ++x) layer.SetRGBPixel(x, 0, colours[x]);
  RedAlphaPass(layer);
  const int expected[] = {0, 1, 128, 255};
  for (int x = 0; x < 4; ++x) {
    EXPECT_EQ(layer.AlphaAt(x, 0), expected[x]) << x;
    EXPECT_EQ(layer.RGBPixel(x, 0), colours[x]) << x;  // colours stay
  }
  EXPECT_FALSE(layer.AlphaChannelIfAny()->Full());

  TIEBitmap white(3, 2, ie24RGB);
  white.FillAll(static_cast<double>(0xFFFFFF));
  RedAlphaPass(white);
  EXPECT_TRUE(white.AlphaChannelIfAny()->Full());

  // Another kind reads the pixel's colour.
  TIEBitmap grey(2, 1, ie8g);
  grey.SetBytePixel(0, 0, 40);
  grey.SetBytePixel(1, 0, 250);
  RedAlphaPass(grey);
  EXPECT_EQ(grey.AlphaAt(0, 0), 40);
  EXPECT_EQ(grey.AlphaAt(1, 0), 250);
}

// An asymmetric 3 × 2 image: each pixel's blue value is its own number.
Bmp Numbered(int base) {
  auto b = std::make_unique<TIEBitmap>(3, 2, ie24RGB);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) b->SetRGBPixel(x, y, TColorBGR{std::uint8_t(base + y * 3 + x), 0, 0});
  return b;
}

std::string Layout(const TIEBitmap& b) {
  std::string s;
  for (int y = 0; y < b.Height(); ++y) {
    for (int x = 0; x < b.Width(); ++x) s += char('a' + b.RGBPixel(x, y).b % 10);
    s += '/';
  }
  return s;
}

TEST(PageCurl, SixteenCellsByTheTableAndByTheBuildersSteps) {
  struct Row {
    int image;
    bool turned, h, v;
  };
  const Row table[16] = {{1, 0, 0, 0}, {1, 0, 1, 0}, {1, 0, 1, 1}, {1, 0, 0, 1}, {1, 1, 0, 0}, {1, 1, 1, 0},
                         {1, 1, 1, 1}, {1, 1, 0, 1}, {2, 1, 0, 0}, {2, 1, 1, 0}, {2, 1, 1, 1}, {2, 1, 0, 1},
                         {2, 0, 1, 0}, {2, 0, 0, 0}, {2, 0, 0, 1}, {2, 0, 1, 1}};
  TIEBitmap kept;
  for (int n = 1; n <= 16; ++n) {
    const Row& r = table[n - 1];
    const TPageCurlCell c = PageCurlCell(n);
    EXPECT_EQ(c, (TPageCurlCell{r.image, r.turned, r.h, r.v})) << n;
    // The apply action builds afresh.
    Bmp freshp = Numbered(c.image == 1 ? 0 : 10);
    TIEBitmap& fresh = *freshp;
    ASSERT_TRUE(TurnAndMirror(fresh, c.turned, c.mirrorH, c.mirrorV));
    // The builder changes its image in place from cell to cell.
    const TPageCurlBuildStep s = PageCurlBuildStep(n);
    if (s.read) {
      kept.AssignFrom(*Numbered(s.read == 1 ? 0 : 10));
      if (s.turn) {
        ASSERT_TRUE(TurnAndMirror(kept, true, false, false));
      }
    }
    ASSERT_FALSE(kept.IsEmpty()) << n;
    if (s.flip >= 0) TurnAndMirror(kept, false, s.flip == 0, s.flip == 1);
    EXPECT_EQ(Layout(kept), Layout(fresh)) << n;
    EXPECT_EQ(fresh.Width(), r.turned ? 2 : 3) << n;
  }
  // Cell 13 is image 2 mirrored left to right, cell 14 image 2 as stored.
  Bmp c13 = Numbered(10), c14 = Numbered(10);
  TurnAndMirror(*c13, false, PageCurlCell(13).mirrorH, PageCurlCell(13).mirrorV);
  TurnAndMirror(*c14, false, PageCurlCell(14).mirrorH, PageCurlCell(14).mirrorV);
  EXPECT_EQ(Layout(*c13), "cba/fed/");
  EXPECT_EQ(Layout(*c14), "abc/def/");
}

struct ReduceCase {
  int w, h, side, rw, rh;
};

TEST(ReduceForPreview, LandscapePortraitAndSmallPictures) {
  const ReduceCase cases[] = {{2000, 3000, 150, 150, 225}, {200, 100, 150, 300, 150}, {2000, 3000, 300, 300, 450},
                              {1500, 1000, 150, 150, 100}, {120, 90, 150, 120, 90},   {100, 400, 150, 150, 600}};
  for (const ReduceCase& c : cases) {
    TIEBitmap b(c.w, c.h, ie24RGB);
    TImageProc proc;
    proc.AttachBitmap(&b);
    proc.AutoUndo = false;
    ReduceForPreview(proc, c.side, rfNearest);
    EXPECT_EQ(b.Width(), c.rw) << c.w << "x" << c.h;
    EXPECT_EQ(b.Height(), c.rh) << c.w << "x" << c.h;
  }
}

TEST(TextureCellRect, TopLeftCornerClamped) {
  const TIERect r1 = TextureCellRect(300, 450, 99, 90);
  EXPECT_EQ(r1.x1, 0);
  EXPECT_EQ(r1.y1, 0);
  EXPECT_EQ(r1.x2, 99);
  EXPECT_EQ(r1.y2, 90);
  const TIERect r2 = TextureCellRect(300, 150, 599, 90);  // clamped to the width
  EXPECT_EQ(r2.x2, 300);
  EXPECT_EQ(r2.y2, 90);
  const TIERect r3 = TextureCellRect(50, 40, 134, 90);
  EXPECT_EQ(r3.x2, 50);
  EXPECT_EQ(r3.y2, 40);
}

TEST(LayDecoration, OneUndoStepAndUndoGivesThePictureBack) {
  THeadlessView view;
  TIEBitmap picture(100, 80, ie24RGB);
  picture.FillAll(static_cast<double>(0x0000FF));
  ASSERT_TRUE(view.AssignPicture(picture));
  TImageProc& proc = view.Proc();
  proc.SetUndoLimit(1);
  const Bmp framep = MakeFrame(100, 80, 10, 10, 89, 69);
  const TIEBitmap& frame = *framep;
  ASSERT_TRUE(LayDecoration(view.Layers(), proc, frame, TDecorKind::Window, true, rfNearest));
  TIEBitmap* out = view.PictureBitmap();
  ASSERT_EQ(view.Layers().LayerCount(), 1);
  EXPECT_EQ(out->Width(), 100);
  EXPECT_EQ(out->RGBPixel(5, 5), (TColorBGR{128, 128, 128}));  // the frame
  EXPECT_EQ(out->RGBPixel(50, 40), (TColorBGR{0, 0, 255}));    // the picture in the window
  // Fitted: 100 − (10 + 4) = 86 wide, centred from column 7: column 10 is picture already.
  EXPECT_EQ(out->RGBPixel(10, 40), (TColorBGR{0, 0, 255}));
  EXPECT_EQ(proc.UndoCount(), 1);
  EXPECT_TRUE(proc.AutoUndo);
  proc.Undo(false);
  for (int y = 0; y < 80; y += 7)
    for (int x = 0; x < 100; x += 7) ASSERT_EQ(view.PictureBitmap()->RGBPixel(x, y), (TColorBGR{0, 0, 255}));

  // Without autofit the frame covers the picture's edges as it is.
  ASSERT_TRUE(LayDecoration(view.Layers(), proc, frame, TDecorKind::Window, false, rfNearest));
  EXPECT_EQ(view.PictureBitmap()->RGBPixel(10, 40), (TColorBGR{0, 0, 255}));
  EXPECT_TRUE(Near(view.PictureBitmap()->RGBPixel(9, 40), TColorBGR{128, 128, 128}));
}

TEST(LayDecoration, TakingTheDecorationsPixelsLaysTheSameBytes) {
  const Bmp framep = MakeFrame(100, 80, 10, 10, 89, 69);
  for (bool autofit : {true, false}) {
    TIEBitmap picture(100, 80, ie24RGB);
    for (int y = 0; y < 80; ++y)
      for (int x = 0; x < 100; ++x) picture.Row<TColorBGR>(y)[x] = TColorBGR{std::uint8_t(x * 2), std::uint8_t(y * 3), 7};
    THeadlessView copying, taking;
    ASSERT_TRUE(copying.AssignPicture(picture));
    ASSERT_TRUE(taking.AssignPicture(picture));
    ASSERT_TRUE(LayDecoration(copying.Layers(), copying.Proc(), *framep, TDecorKind::Window, autofit, rfBilinear));
    TIEBitmap decor(*framep);
    ASSERT_TRUE(LayDecoration(taking.Layers(), taking.Proc(), std::move(decor), TDecorKind::Window, autofit, rfBilinear));
    EXPECT_TRUE(decor.IsEmpty());
    const TIEBitmap& a = *copying.PictureBitmap();
    const TIEBitmap& b = *taking.PictureBitmap();
    ASSERT_EQ(a.Width(), b.Width());
    ASSERT_EQ(a.Height(), b.Height());
    EXPECT_EQ(a.HasAlpha(), b.HasAlpha());
    for (int y = 0; y < a.Height(); ++y)
      ASSERT_EQ(std::memcmp(a.RowAddress(y), b.RowAddress(y), std::size_t(a.Width()) * 3), 0) << "row " << y;
    EXPECT_EQ(taking.Proc().UndoCount(), copying.Proc().UndoCount());
  }
}

TEST(LayDecoration, RedAlphaBlackVanishesWhiteCovers) {
  THeadlessView view;
  view.SetBackgroundColor(clBlack);
  TIEBitmap picture(20, 10, ie24RGB);
  picture.FillAll(static_cast<double>(0x00FF00));
  ASSERT_TRUE(view.AssignPicture(picture));
  TIEBitmap glow(20, 10, ie24RGB);
  glow.FillAll(0.0);
  glow.FillArea(5, 2, 9, 6, static_cast<double>(0xFFFFFF));
  ASSERT_TRUE(LayDecoration(view.Layers(), view.Proc(), glow, TDecorKind::RedAlpha, true, rfNearest));
  const TIEBitmap* out = view.PictureBitmap();
  EXPECT_EQ(out->RGBPixel(0, 0), (TColorBGR{0, 255, 0}));      // untouched outside the glow
  EXPECT_TRUE(Near(out->RGBPixel(7, 4), TColorBGR{255, 255, 255}));  // covered inside
  EXPECT_EQ(out->RGBPixel(19, 9), (TColorBGR{0, 255, 0}));
}

TEST(ComposePreviewCell, EveryKindOfPictureBuildsACell) {
  for (TIEPixelKind kind : {ie24RGB, ieRGB48, ieCMYK, ieGray16, ie8g}) {
    THeadlessView preview;
    TIEBitmap picture(60, 40, kind);
    picture.FillAll(0.0);
    ASSERT_TRUE(preview.AssignPicture(picture));
    preview.Proc().AutoUndo = false;
    Bmp framep = MakeFrame(30, 20, 3, 3, 26, 16);  // stretched to 60 × 40
    TIEBitmap& frame = *framep;
    TIEBitmap cell;
    ASSERT_TRUE(ComposePreviewCell(preview.Layers(), preview.Proc(), frame, TDecorKind::Window, true, rfNearest, cell))
        << kind;
    EXPECT_EQ(cell.Width(), 60);
    EXPECT_EQ(cell.Height(), 40);
    EXPECT_EQ(cell.PixelColor(1, 1), (TColorBGR{128, 128, 128})) << kind;
    // Taken back: the reduced copy as it was, its kind too, and the one entry.
    EXPECT_EQ(preview.PictureBitmap()->PixelFormat(), kind);
    EXPECT_EQ(preview.PictureBitmap()->Width(), 60);
    EXPECT_EQ(preview.Layers().LayerCount(), 1);
    TIEBitmap light(60, 40, ie24RGB);
    light.FillAll(static_cast<double>(0x000080));
    TIEBitmap cell2;
    ASSERT_TRUE(
        ComposePreviewCell(preview.Layers(), preview.Proc(), light, TDecorKind::RedAlpha, false, rfNearest, cell2));
    EXPECT_EQ(cell2.Width(), 60);
  }
}

}  // namespace
