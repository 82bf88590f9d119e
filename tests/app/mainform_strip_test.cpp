// The preview strips driven through the real window: builders by their action names, clicks
// on the strip's cells, the label, the undo rules, the wheel and the faults mended.
#include <QAction>
#include <QLayout>
#include <QAbstractSpinBox>
#include <QDialog>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QFileInfo>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

#include "apptest.h"
#include "decor/decorsteps.h"
#include "proc/imageproc.h"
#include "resample/resample.h"
#include "strip/stripsteps.h"
#include "strip/samebytes.h"
#include "view/imagemview.h"

namespace {

void FillPattern(TIEBitmap& b) {
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x)
      b.SetRGBPixel(x, y, MakeRGB(std::uint8_t((x * 37 + y * 11) & 255), std::uint8_t((y * 23) ^ (x * 5)),
                                  std::uint8_t(((x / 4 + y / 3) & 1) ? 200 : 40)));
}


class Strip : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    WriteSettings("[FIRSTRUN]\nTRUE=0\n");  // no first-run box over the tests
    MakeForm();
    form->resize(900, 600);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  }
  TIEBitmap& Picture() { return *form->ImageView1->PictureBitmap(); }
  void Load(int w, int h) {
    Picture().Allocate(w, h, ie24RGB);
    FillPattern(Picture());
    form->ImageView1->PictureChanged();
    ImageLoaded = true;
    form->MenuOnOff1Execute();
    form->ImageProc1.ClearUndoList();
    form->ImageProc1.ClearRedoList();
    ImageModified = false;
  }
  void Build(const char* action) {
    QAction* a = form->Action(action);
    ASSERT_NE(a, nullptr) << action;
    a->trigger();
  }
  TImageMView& S() { return *form->ImageMView1; }
  // A user's press on cell k (scrolled into view first).
  void Click(int k) {
    S().SetSelectedItem(k);
    QTest::mouseClick(S().viewport(), Qt::LeftButton, {}, S().CellRect(k).center());
  }
  // The picture with the apply steps of cell k run on a copy by a component of its own.
  std::unique_ptr<TIEBitmap> Applied(const TIEBitmap& original, int family, int k) {
    auto copy = std::make_unique<TIEBitmap>(original);
    auto proc = TImageProc::CreateForBitmap(copy.get());
    proc->AutoUndo = true;
    EXPECT_TRUE(StripApplyStep(*proc, family, k)) << family << " " << k;
    return copy;
  }
};

// Each family: its builder, cell count, cell width, every cell against the engine's preview
// steps on the reduced picture, and every click against the apply steps, with the caption
// its one undo step carries.
struct FamilyRow {
  int id;
  const char* action;
  int cells;
  std::vector<std::string> captions;  // per cell; one entry stands for all
};

std::vector<std::string> Nums(const char* fmt, std::initializer_list<double> values) {
  std::vector<std::string> out;
  for (double v : values) out.push_back(QString::asprintf(fmt, v).toStdString());
  return out;
}

const FamilyRow kFamilies[] = {
    {1, "LoadBlackWitheThumbsAction1", 8, {""}},  // one SaveUndo of its own: no caption
    {2, "LoadSaturationThumbsAction1", 9, Nums("AdjustSaturation %.0f", {-100, -80, -60, -40, -20, 20, 40, 60, 80})},
    {3, "LoadAdjustTemperatureThumbsAction1", 10, {"AdjustTemperature"}},
    {4, "LoadSharpenThumbsAction1", 6, Nums("Sharpen %.0f, 4", {5, 10, 15, 20, 25, 30})},
    {5, "LoadEdgeDetectThumbsAction1", 6, {"ApplyFilter", "EdgeDetect_Sobel", "EdgeDetect", "EdgeDetect", "EdgeDetect", "EdgeDetect"}},
    {6, "LoadBlurThumbsAction1", 7, Nums("Blur %.2f", {0.5, 0.75, 1.0, 1.25, 1.5, 1.75, 2.0})},
    {7, "LoadEmbossThumbsAction1", 7, {""}},
    {8, "LoadInnerShadowThumbsAction1", 6, {"AddInnerShadow"}},
    {9, "LoadAdjustTintThumbsAction1", 6, Nums("AdjustTint %.0f", {50, 100, 150, -150, -100, -50})},
    {10, "LoadContrastThumbsAction1", 8,
     {"Contrast2 0.30", "Contrast2 0.20", "Contrast2 0.10", "Contrast3", "Contrast3", "Contrast3", "Contrast3", "Contrast3"}},
    {11, "LoadMotionBlurThumbsAction1", 6, Nums("MotionBlur 45.00, %.0f, 7", {1, 2, 3, 4, 5, 10})},
    {12, "LoadWaveThumbsAction1", 7, {"Wave"}},
    {13, "LoadGammaThumbsAction1", 10, {"GammaCorrect"}},
    {14, "LoadTileThumbsAction1", 9,
     {"MakeTile 2, 2", "MakeTile 3, 3", "MakeTile 4, 4", "MakeTile 5, 5", "MakeTile 6, 6", "MakeTile 7, 7",
      "MakeTile 8, 8", "MakeTile 9, 9", "MakeTile 10, 10"}},
};

using Op = std::function<void(TImageProc&)>;

// Cell k of families 1 to 13 as literal engine calls, written from the families' table and
// not from the window's own step table: what the thumbnail shows (apply false) and what a
// click does to the picture.
Op Literal(int id, int k, bool apply) {
  const std::size_t i = std::size_t(k - 1);
  auto grey = [](Op then) {
    return [then](TImageProc& p) {
      p.ConvertToGray();
      then(p);
    };
  };
  switch (id) {
    case 1: {
      static const int b[] = {-30, -20, -10, 0, 10, 20, 30, 40};
      const int v = b[i];
      return grey([v](TImageProc& p) {
        if (v != 0) p.AdjustBrightnessContrastSaturation(v, 0, 0);
      });
    }
    case 2: {
      static const int v[] = {-100, -80, -60, -40, -20, 20, 40, 60, 80};
      return [a = v[i]](TImageProc& p) { p.AdjustSaturation(a); };
    }
    case 3: {
      static const int v[] = {3000, 4000, 5000, 6000, 7000, 8000, 10000, 15000, 25000, 40000};
      return [a = v[i]](TImageProc& p) { p.AdjustTemperature(a); };
    }
    case 4: {
      static const int v[] = {5, 10, 15, 20, 25, 30};
      return [a = v[i]](TImageProc& p) { p.Sharpen(a, 4); };
    }
    case 5: {
      if (k == 1) {
        Op edges = [](TImageProc& p) { p.ApplyPresetFilter(2); };
        return apply ? edges : grey(edges);
      }
      if (k == 2) {
        Op sobel = [](TImageProc& p) { p.EdgeDetect_Sobel(); };
        return apply ? sobel : grey(sobel);
      }
      static const int thin[] = {0, 0, 2, 2};
      static const double smoothing[] = {0.9, 0.85, 0.9, 0.85};
      return [m = thin[i - 2], sm = smoothing[i - 2]](TImageProc& p) { p.EdgeDetect(7, m, 0.99, sm, true); };
    }
    case 6: {
      static const double v[] = {0.5, 0.75, 1.0, 1.25, 1.5, 1.75, 2.0};
      return [a = v[i]](TImageProc& p) { p.Blur(a); };
    }
    case 7: {
      static const TIEFilterKernel kernels[] = {
          {{1, 1, 1, 0, 1, 0, -1, -1, -1}, 1}, {{1, 1, -1, 1, 1, -1, 1, -1, -1}, 1}, {{-2, -1, 0, -1, 1, 1, 0, 1, 2}, 1},
          {{0, -1, -2, 1, 0, -1, 2, 1, 0}, 1}, {{-1, -2, -1, 0, 0, 0, 1, 2, 1}, 1},  {{-1, -1, 0, -1, 0, 1, 0, 1, 1}, 1},
          {{-1, 0, 0, 0, 0, 0, 0, 0, 1}, 1},
      };
      return grey([kernel = kernels[i]](TImageProc& p) { p.ApplyFilter(kernel); });
    }
    case 8: {
      static const double preview[] = {4, 8, 12, 14, 17, 22}, applied[] = {8, 16, 24, 30, 40, 50};
      return [r = (apply ? applied : preview)[i]](TImageProc& p) { p.AddInnerShadow(0, 0, r, 0); };
    }
    case 9: {
      static const int v[] = {50, 100, 150, -150, -100, -50};
      return [a = v[i]](TImageProc& p) { p.AdjustTint(a); };
    }
    case 10: {
      static const double c2[] = {0.3, 0.2, 0.1};
      static const int c3[] = {5, 10, 15, 20, 25};
      if (k <= 3) return [a = c2[i]](TImageProc& p) { p.Contrast2(a); };
      return [a = c3[i - 3]](TImageProc& p) { p.Contrast3(a, 30, true, true, true); };
    }
    case 11: {
      static const int preview[] = {1, 2, 3, 4, 5, 6}, applied[] = {1, 2, 3, 4, 5, 10};
      return [r = (apply ? applied : preview)[i]](TImageProc& p) { p.MotionBlur(45.0, r, 7); };
    }
    case 12: {
      static const int preview[][2] = {{1, 1}, {2, 2}, {3, 3}, {3, 2}, {4, 3}, {2, 5}, {4, 5}};
      static const int applied[][2] = {{3, 3}, {6, 6}, {9, 9}, {9, 3}, {9, 6}, {3, 9}, {6, 9}};
      const int* w = (apply ? applied : preview)[i];
      return [a = w[0], l = w[1]](TImageProc& p) { p.Wave(a, l, 10, false); };
    }
    case 13: {
      static const double v[] = {0.7, 0.75, 0.8, 0.85, 0.9, 0.95, 1.05, 1.1, 1.15, 1.2};
      return [g = v[i]](TImageProc& p) { p.GammaCorrect(g, 7); };
    }
  }
  return nullptr;
}

std::unique_ptr<TIEBitmap> RunOn(const TIEBitmap& from, const Op& op) {
  auto copy = std::make_unique<TIEBitmap>(from);
  auto proc = TImageProc::CreateForBitmap(copy.get());
  proc->AutoUndo = false;
  op(*proc);
  return copy;
}

}  // namespace

TEST_F(Strip, EveryFamilyBuildsItsCellsAndAppliesEachClickAsOneUndoStep) {
  for (const FamilyRow& row : kFamilies) {
    SCOPED_TRACE(row.action);
    ASSERT_EQ(EffectFamily(row.id)->cells, row.cells);
    Load(1500, 1000);
    Build(row.action);
    EXPECT_EQ(PreviewFamily, row.id);
    EXPECT_FALSE(PreviewApplied);
    ASSERT_EQ(S().ImageCount(), row.cells + 1);
    EXPECT_EQ(S().ThumbWidth(), 134);
    EXPECT_EQ(S().ThumbHeight(), 90);
    EXPECT_EQ(S().SelectedImage(), 0);
    EXPECT_FALSE(S().isHidden());
    EXPECT_EQ(S().height(), ThumbStripHeight);
    // The picture itself is untouched by a build.
    EXPECT_EQ(form->ImageProc1.UndoCount(), 0);
    // The reduced picture, as the strip keeps any bitmap put into it.
    const QSize fit = TImageMView::FitSize(1500, 1000, 134, 90);
    TIEBitmap reduced(fit.width(), fit.height(), ie24RGB);
    ResampleBitmap(Picture(), reduced, rfNearest);
    TIEBitmap base(134, 90, ie24RGB);
    ResampleBitmap(Picture(), base, rfNearest);
    for (int k = 1; k <= row.cells; ++k) {
      TIEBitmap expect;
      if (row.id == 14) {
        ASSERT_TRUE(StripTileThumb(base, k + 1, rfNearest, expect));
        EXPECT_EQ(S().ImageBitmap(k)->Width(), 134);  // every tile cell has the cell size
        EXPECT_EQ(S().ImageBitmap(k)->Height(), 90);
      } else {
        expect.AssignFrom(*RunOn(reduced, Literal(row.id, k, false)));
      }
      EXPECT_TRUE(SameBytes(*S().ImageBitmap(k), expect)) << "cell " << k;
    }

    Load(100, 400);
    Build(row.action);
    EXPECT_EQ(S().ThumbWidth(), 21);

    Load(48, 32);
    const TIEBitmap original(Picture());
    Build(row.action);
    for (int k = 1; k <= row.cells; ++k) {
      Click(k);
      auto expect = row.id == 14 ? Applied(original, row.id, k) : RunOn(original, Literal(row.id, k, true));
      EXPECT_TRUE(SameBytes(Picture(), *expect)) << "cell " << k;
      EXPECT_TRUE(PreviewApplied);
      EXPECT_TRUE(ImageModified);
      ASSERT_EQ(form->ImageProc1.UndoCount(), 1) << "cell " << k;
      const std::string caption = row.captions.size() == 1 ? row.captions[0] : row.captions[std::size_t(k - 1)];
      EXPECT_EQ(form->ImageProc1.UndoCaptionAt(0), caption) << "cell " << k;
      EXPECT_EQ(Picture().Width(), 48);
      EXPECT_EQ(Picture().Height(), 32);
    }
    // "Original" takes the last cell off exactly.
    Click(0);
    EXPECT_FALSE(PreviewApplied);
    EXPECT_TRUE(SameBytes(Picture(), original));
    EXPECT_EQ(form->ImageProc1.RedoCount(), 1);
  }
}

// Values the Part names apart, checked with direct engine calls rather than the step table.
TEST_F(Strip, PreviewAndApplyStrengthsDifferWhereTheyShould) {
  auto direct = [](const TIEBitmap& from, auto&& op) {
    auto copy = std::make_unique<TIEBitmap>(from);
    auto p = TImageProc::CreateForBitmap(copy.get());
    op(*p);
    return copy;
  };
  Load(40, 30);
  const TIEBitmap original(Picture());
  struct Case {
    const char* action;
    int k;
    std::function<void(TImageProc&)> op;
  } cases[] = {
      {"LoadInnerShadowThumbsAction1", 6, [](TImageProc& p) { p.AddInnerShadow(0, 0, 50, 0); }},
      {"LoadMotionBlurThumbsAction1", 6, [](TImageProc& p) { p.MotionBlur(45.0, 10, 7); }},
      {"LoadWaveThumbsAction1", 4, [](TImageProc& p) { p.Wave(9, 3, 10, false); }},
      {"LoadEdgeDetectThumbsAction1", 1, [](TImageProc& p) { p.ApplyPresetFilter(2); }},  // colours, not grey
      {"LoadEdgeDetectThumbsAction1", 2, [](TImageProc& p) { p.EdgeDetect_Sobel(); }},
      {"LoadAdjustTemperatureThumbsAction1", 10, [](TImageProc& p) { p.AdjustTemperature(40000); }},
      {"LoadGammaThumbsAction1", 7, [](TImageProc& p) { p.GammaCorrect(1.05, 7); }},
      {"LoadContrastThumbsAction1", 8, [](TImageProc& p) { p.Contrast3(25, 30, true, true, true); }},
      {"LoadBlackWitheThumbsAction1", 1, [](TImageProc& p) {
         p.ConvertToGray();
         p.AdjustBrightnessContrastSaturation(-30, 0, 0);
       }},
      {"LoadEmbossThumbsAction1", 3, [](TImageProc& p) {
         p.ConvertToGray();
         p.ApplyFilter(TIEFilterKernel{{-2, -1, 0, -1, 1, 1, 0, 1, 2}, 1});
       }},
  };
  for (const Case& c : cases) {
    Build(c.action);
    Click(c.k);
    EXPECT_TRUE(SameBytes(Picture(), *direct(original, c.op))) << c.action << " " << c.k;
    Click(0);
  }
  // The previews: inner shadow cell 6 uses radius 22, motion blur cell 6 radius 6.
  Load(270, 90);
  TIEBitmap reduced(269, 90, ie24RGB);
  ResampleBitmap(Picture(), reduced, rfNearest);
  Build("LoadInnerShadowThumbsAction1");
  EXPECT_TRUE(SameBytes(*S().ImageBitmap(6), *direct(reduced, [](TImageProc& p) { p.AddInnerShadow(0, 0, 22, 0); })));
  Build("LoadMotionBlurThumbsAction1");
  EXPECT_TRUE(SameBytes(*S().ImageBitmap(6), *direct(reduced, [](TImageProc& p) { p.MotionBlur(45.0, 6, 7); })));
  Build("LoadEdgeDetectThumbsAction1");
  EXPECT_TRUE(SameBytes(*S().ImageBitmap(1), *direct(reduced, [](TImageProc& p) {
    p.ConvertToGray();
    p.ApplyPresetFilter(2);
  })));
}

TEST_F(Strip, OriginalLabelOutlineAndText) {
  Load(300, 200);  // cells 134 × 89
  Build("LoadSaturationThumbsAction1");
  const TIEBitmap& cell = *S().ImageBitmap(0);
  const int tw = 134, th = 90;
  ASSERT_EQ(cell.Width(), tw);
  ASSERT_EQ(cell.Height(), 89);
  TIEBitmap reduced(tw, 89, ie24RGB);
  ResampleBitmap(Picture(), reduced, rfNearest);
  const TColorBGR black{0, 0, 0}, white{255, 255, 255};
  auto px = [&](int x, int y) { return cell.RGBPixel(x, y); };
  auto eq = [](TColorBGR a, TColorBGR b) { return a.r == b.r && a.g == b.g && a.b == b.b; };
  // The outline: columns 0 .. tw − 2, rows th − 20 .. th − 2; the last column and the rows
  // above are the picture's.
  for (int x = 0; x <= tw - 2; ++x) EXPECT_TRUE(eq(px(x, th - 20), black)) << x;
  for (int x = 0; x <= tw - 2; ++x) EXPECT_TRUE(eq(px(x, th - 2), black)) << x;
  for (int y = th - 20; y <= th - 2; ++y) {
    EXPECT_TRUE(eq(px(0, y), black)) << y;
    EXPECT_TRUE(eq(px(tw - 2, y), black)) << y;
    EXPECT_TRUE(eq(px(tw - 1, y), reduced.RGBPixel(tw - 1, y))) << y;
  }
  for (int x = 0; x < tw; ++x) EXPECT_TRUE(eq(px(x, th - 21), reduced.RGBPixel(x, th - 21))) << x;
  // Inside: white, but for the text, which is centred on tw div 2 with its top at th − 20.
  int left = tw, right = -1, top = th, dark = 0;
  for (int y = th - 19; y <= th - 3; ++y)
    for (int x = 1; x <= tw - 3; ++x) {
      const TColorBGR c = px(x, y);
      if (c.g < 128) {
        ++dark;
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
      } else if (!eq(c, white) && (x < 30 || x > 104)) {
        ADD_FAILURE() << "not white at " << x << "," << y;
      }
    }
  ASSERT_GT(dark, 40);
  EXPECT_LE(std::abs((left + right + 1) / 2 - tw / 2), 2);
  EXPECT_GT(right - left, 40);  // "Original" in bold 13 px is about 55 pixels wide
  EXPECT_LT(right - left, 70);
  EXPECT_GE(top, th - 19);
  EXPECT_LE(top, th - 15);
}

TEST_F(Strip, ClickCyclesLeaveExactlyOneCell) {
  Load(40, 30);
  const TIEBitmap original(Picture());
  // "Original" first changes nothing.
  Build("LoadBlurThumbsAction1");
  Click(0);
  EXPECT_TRUE(SameBytes(Picture(), original));
  EXPECT_FALSE(PreviewApplied);
  EXPECT_EQ(form->ImageProc1.UndoCount(), 0);
  // Cells 3, 5, 2: cell 2 alone; one Undo gives the picture before the first click.
  Click(3);
  Click(5);
  Click(2);
  EXPECT_TRUE(SameBytes(Picture(), *Applied(original, 6, 2)));
  form->ImageProc1.Undo(true);
  EXPECT_TRUE(SameBytes(Picture(), original));
  // The strip's selected cell pressed again applies it again (after the user's Undo, say).
  PreviewApplied = false;
  Click(2);
  EXPECT_TRUE(SameBytes(Picture(), *Applied(original, 6, 2)));
  // A new strip leaves the last strip's cell on the picture.
  Build("LoadSaturationThumbsAction1");
  const TIEBitmap blurred(Picture());
  Click(3);
  EXPECT_TRUE(SameBytes(Picture(), *Applied(blurred, 2, 3)));
  Click(0);
  EXPECT_TRUE(SameBytes(Picture(), blurred));
}

TEST_F(Strip, WheelScrollsOneLineEachWay) {
  Load(600, 100);  // wide cells: the strip scrolls
  Build("LoadGammaThumbsAction1");
  QScrollBar* bar = S().horizontalScrollBar();
  ASSERT_GT(bar->maximum(), 0);
  const int line = bar->singleStep();
  EXPECT_EQ(line, S().ThumbWidth() + 2 * S().HorizBorder());
  auto wheel = [&](QPoint angle) {
    QWheelEvent e(QPointF(20, 20), S().viewport()->mapToGlobal(QPointF(20, 20)), QPoint(), angle, Qt::NoButton,
                  Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(S().viewport(), &e);
  };
  wheel(QPoint(0, -120));  // down: right
  EXPECT_EQ(bar->value(), line);
  wheel(QPoint(0, -120));
  EXPECT_EQ(bar->value(), 2 * line);
  wheel(QPoint(0, 120));  // up: left
  EXPECT_EQ(bar->value(), line);
  // A sideways turn has no vertical delta: Qt's own horizontal scroll, not a line "down".
  const int before = bar->value();
  wheel(QPoint(-120, 0));
  EXPECT_NE(bar->value(), before + line);
  EXPECT_GT(bar->value(), before);
}

TEST_F(Strip, TheViewHasItsRoomRightAfterAStrip) {
  Load(200, 2000);  // tall: the height limits the fit
  form->ImageView1->Fit();
  const double before = form->ImageView1->Zoom();
  Build("LoadSharpenThumbsAction1");
  // No event loop ran: the layout made room for the strip at once.
  EXPECT_EQ(form->ImageView1->geometry().top(), S().geometry().bottom() + 1);
  form->FitToScreen1Click();
  EXPECT_LT(form->ImageView1->Zoom(), before);
  EXPECT_LE(form->ImageView1->DisplaySize().height(), form->ImageView1->viewport()->height());
}

TEST_F(Strip, ClicksWithoutACellOrPastTheFamilyApplyNothing) {
  Load(40, 30);
  const TIEBitmap original(Picture());
  Build("LoadSharpenThumbsAction1");
  // A cell past the family's six.
  S().InsertImage(7);
  S().SetImage(7, original);
  Click(7);
  EXPECT_TRUE(SameBytes(Picture(), original));
  EXPECT_FALSE(PreviewApplied);
  EXPECT_FALSE(ImageModified);
  // No cell at all.
  S().SetSelectedItem(-1);
  form->ImageMView1ImageSelect(-1);
  EXPECT_TRUE(SameBytes(Picture(), original));
  // No strip family: nothing.
  PreviewFamily = 0;
  Click(2);
  EXPECT_TRUE(SameBytes(Picture(), original));
  EXPECT_EQ(form->ImageProc1.UndoCount(), 0);
}

// The strip table: every family has its row, its builder action by name, and for the
// decorations an apply action; the ids between and past them have none.
TEST_F(Strip, EveryFamilyHasItsRowInTheStripTable) {
  for (int id = 0; id <= 100; ++id) {
    SCOPED_TRACE(id);
    const TMainForm1::TStripRow* row = TMainForm1::StripRow(id);
    const bool effect = id >= 1 && id <= 14, decoration = (id >= 15 && id <= 23) || id == 99;
    ASSERT_EQ(row != nullptr, effect || decoration);
    if (!row) continue;
    EXPECT_EQ(row->family, id);
    ASSERT_NE(row->build, nullptr);
    EXPECT_EQ(row->apply != nullptr, decoration);
    if (decoration) {
      EXPECT_NE(form->Action(DecorFamily(id)->builder), nullptr);
      EXPECT_NE(form->Action(DecorFamily(id)->applyAction), nullptr);
    }
    if (effect) {
      EXPECT_NE(form->Action(EffectFamily(id)->builder), nullptr);
    }
  }
  // A click on a strip whose family has no row applies nothing.
  Load(30, 20);
  const TIEBitmap original(Picture());
  Build("LoadBlurThumbsAction1");
  PreviewFamily = 50;
  Click(1);
  EXPECT_FALSE(PreviewApplied);
  EXPECT_TRUE(SameBytes(Picture(), original));
}

// Fault: on a picture of one row no undo entry can be kept, so a second cell used to stack on
// the first, and after a crop to one row it undid the crop.
TEST_F(Strip, OneRowPicturesTakeTheLastCellOffFromAKeptCopy) {
  Load(300, 1);
  const TIEBitmap line(Picture());
  Build("LoadBlurThumbsAction1");
  Click(3);
  Click(5);
  EXPECT_TRUE(SameBytes(Picture(), *Applied(line, 6, 5)));
  Click(0);
  EXPECT_TRUE(SameBytes(Picture(), line));

  Load(300, 20);
  ASSERT_TRUE(form->ImageProc1.Crop(0, 5, 299, 5));
  ASSERT_EQ(Picture().Height(), 1);
  const TIEBitmap cropped(Picture());
  Build("LoadBlurThumbsAction1");
  Click(3);
  Click(5);
  EXPECT_EQ(Picture().Height(), 1);
  EXPECT_TRUE(SameBytes(Picture(), *Applied(cropped, 6, 5)));
  // The crop's own entry is still there to undo.
  ASSERT_EQ(form->ImageProc1.UndoCount(), 1);
  form->ImageProc1.Undo(true);
  EXPECT_EQ(Picture().Height(), 20);
}

// Fault: Redo with the strip up marked a cell as on the picture whatever was redone, so the
// next click undid a flip.
TEST_F(Strip, RedoMarksACellOnlyWhenItRedoesThatCell) {
  Load(40, 30);
  ASSERT_TRUE(form->ImageProc1.Flip(0));
  const TIEBitmap flipped(Picture());
  form->ImageProc1.Undo(true);
  Build("LoadAdjustTintThumbsAction1");
  form->ImageProc1.Redo();  // what the Redo command does, then asks the strip
  form->StripRedone();
  EXPECT_FALSE(PreviewApplied);
  Click(2);
  EXPECT_TRUE(SameBytes(Picture(), *Applied(flipped, 9, 2)));  // the flip stays

  // Redoing the cell that "Original" took off: it is on again and the next click takes it off.
  Load(40, 30);
  const TIEBitmap original(Picture());
  Build("LoadAdjustTintThumbsAction1");
  Click(3);
  Click(0);
  form->ImageProc1.Redo();
  form->StripRedone();
  EXPECT_TRUE(PreviewApplied);
  Click(1);
  EXPECT_TRUE(SameBytes(Picture(), *Applied(original, 9, 1)));
}

// The busy cursor and the hide step now handle paint and layout only (user input waits; the
// window system's queue, which holds it, is out of a test's reach offscreen). What they must
// still do: the strip's room goes back to the view before the command starts.
TEST_F(Strip, HidingGivesTheViewItsRoomBeforeTheCommand) {
  Load(40, 30);
  Build("LoadAdjustTintThumbsAction1");
  const int withStrip = form->ImageView1->height();
  form->HideThumbs1Execute();
  EXPECT_TRUE(S().isHidden());
  EXPECT_EQ(S().ImageCount(), 0);
  EXPECT_GT(form->ImageView1->height(), withStrip);
  form->DisableMouseAction1Execute();
  EXPECT_NE(QApplication::overrideCursor(), nullptr);
  form->EnableMouseAction1Execute();
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  // Hiding a hidden strip does nothing; the change hook also marks the picture.
  ImageModified = false;
  form->HideThumbsAfterChange();
  EXPECT_TRUE(ImageModified);
}

// Fault: a picture far taller than wide gave cells 0 or -1 wide, a line cells of 100 MB.
TEST_F(Strip, ExtremeShapesGetCellsOfOneTo4096Columns) {
  for (auto [w, h, tw] : {std::tuple{10, 700, 1}, {1, 180, 1}, {5000, 1, 4096}}) {
    Load(w, h);
    Build("LoadTileThumbsAction1");
    EXPECT_EQ(S().ThumbWidth(), tw);
    for (int k = 1; k <= 9; ++k) {
      EXPECT_EQ(S().ImageBitmap(k)->Width(), tw) << w << "x" << h << " cell " << k;
      EXPECT_EQ(S().ImageBitmap(k)->Height(), 90);
    }
    Build("LoadSaturationThumbsAction1");
    EXPECT_FALSE(S().ImageBitmap(3)->IsEmpty());
    EXPECT_LE(S().ImageBitmap(3)->Width(), tw);
  }
}

// Every click clears the objects' style flags while it works and sets all four again after,
// "Original" and refused cells included.
TEST_F(Strip, ObjectsGetAllFourStyleFlagsBackAfterEveryClick) {
  Load(40, 30);
  const int a = form->ImageView1->AddObjectFromTemplate(), b = form->ImageView1->AddObjectFromTemplate();
  form->ImageView1->SetObjectStyleFlags(a, 1);
  form->ImageView1->SetObjectStyleFlags(b, 0);
  // A decoration cell whose library has gone after its strip was built: its apply stops
  // with a message, which sees the flags as the apply does.
  struct TFlagsWatch : TScriptedSystemUi {
    std::function<void()> seen;
    TModalResult MessageBox(QWidget* parent, const QString& text, TMsgKind kind, TMsgButtons buttons) override {
      if (seen) seen();
      return TScriptedSystemUi::MessageBox(parent, text, kind, buttons);
    }
  };
  ui.reset();
  auto watch = std::make_unique<TFlagsWatch>();
  std::vector<int> during;
  watch->seen = [&] { during.push_back(form->ImageView1->ObjectRecord(a)->StyleFlags); };
  ui = std::move(watch);
  const QString saved = ProgramFolder;
  QTemporaryDir empty;
  ProgramFolder = QFileInfo(PICTAVO_BUILT_CLIPART_DIR).path() + "/";
  Build("LoadTonedThumbsAction1");
  ASSERT_EQ(S().ImageCount(), 9);
  ProgramFolder = empty.path() + "/";
  for (int k : {1, 0}) {
    Click(k);
    EXPECT_EQ(form->ImageView1->ObjectRecord(a)->StyleFlags, 15) << k;
    EXPECT_EQ(form->ImageView1->ObjectRecord(b)->StyleFlags, 15) << k;
  }
  ProgramFolder = saved;
  EXPECT_EQ(during, std::vector<int>{0});
  Build("LoadBlurThumbsAction1");
  form->ImageView1->SetObjectStyleFlags(a, 3);
  Click(4);
  EXPECT_EQ(form->ImageView1->ObjectRecord(a)->StyleFlags, 15);
}

// The window with the saturation strip and cell 3 applied, and the tile strip: the strip sits
// above the picture at its height, cell 0 carries the white "Original" box, and every tile
// cell is drawn.
TEST_F(Strip, Screenshot) {
  form->resize(1100, 700);
  Load(1500, 1000);
  for (int y = 0; y < 1000; ++y)
    for (int x = 0; x < 1500; ++x) {
      const int dx = x - 750, dy = y - 500;
      const bool ring = ((dx * dx + dy * dy) / 6000) & 1;
      Picture().SetRGBPixel(x, y, MakeRGB(std::uint8_t(x * 255 / 1500), std::uint8_t(y * 255 / 1000), ring ? 220 : 40));
    }
  form->ImageView1->PictureChanged();
  form->ImageView1->Fit();
  Build("LoadSaturationThumbsAction1");
  Click(3);
  const QImage window = Screenshot(form.get(), "strip-saturation");
  EXPECT_EQ(window.size(), form->size());
  const QRect strip(S().mapTo(form.get(), QPoint(0, 0)), S().size());
  EXPECT_EQ(strip.height(), ThumbStripHeight);
  EXPECT_LT(strip.bottom(), form->ImageView1->mapTo(form.get(), QPoint(0, 0)).y());
  const QRect cell0 = S().CellRect(0).translated(strip.topLeft());
  // The label's box: the bottom 20 rows of the cell's thumbnail, mostly white.
  const QRect label(cell0.left(), cell0.bottom() - 22, cell0.width(), 22);
  EXPECT_GT(CountPixels(window, label, IsWhite), cell0.width() * 8) << "no \"Original\" box";
  EXPECT_GT(CountPixels(window, label, IsDark), 20) << "no text in the \"Original\" box";

  Build("LoadTileThumbsAction1");
  S().SetSelectedItem(6);
  const QImage tiles = Screenshot(&S(), "strip-tile");
  for (int k = 1; k <= 9; ++k) {
    const QRect cell = S().CellRect(k) & tiles.rect();
    if (cell.isEmpty()) continue;  // scrolled out of view
    const QRgb back = S().palette().color(QPalette::Button).rgb();
    EXPECT_GT(CountPixels(tiles, cell, [&](QRgb c) { return (c & 0xffffff) != (back & 0xffffff); }),
              cell.width() * cell.height() / 2)
        << "tile cell " << k << " is blank";
  }
}

// Rotate and Canvas Size change the picture past the strip: they close it first, so that
// "Original" can never take off a cell that is no longer the newest step, nor a click stack a
// second cell on the changed picture.
TEST_F(Strip, RotateAndCanvasSizeCloseTheStripFirst) {
  struct Road {
    const char* item;
    std::function<void(QDialog*)> confirm;
  } roads[] = {
      {"Rotate1",
       [](QDialog* d) {
         QTest::mouseClick(d->findChild<QPushButton*>("Preset90"), Qt::LeftButton);
         QTest::mouseClick(d->findChild<QPushButton*>("Button1"), Qt::LeftButton);
       }},
      {"CanvasSize1", [](QDialog* d) { QTest::mouseClick(d->findChild<QPushButton*>("Button1"), Qt::LeftButton); }},
  };
  for (const Road& road : roads) {
    SCOPED_TRACE(road.item);
    Load(60, 40);
    Build("LoadSaturationThumbsAction1");
    Click(2);
    ASSERT_TRUE(PreviewApplied);
    const TIEBitmap withCell(Picture());
    WhenModalShows<QDialog>([&](QDialog* d) {
      // The canvas grows by ten columns; the rotation turns by the preset.
      if (auto* w = d->findChild<QAbstractSpinBox*>("WidthEdit1")) {
        w->selectAll();
        QTest::keyClicks(w, "70");
      }
      road.confirm(d);
    });
    form->Action(road.item)->trigger();
    ASSERT_FALSE(SameBytes(Picture(), withCell));
    EXPECT_TRUE(S().isHidden());
    EXPECT_EQ(S().ImageCount(), 0);
  }
}

// A few cells against a computation of their own, without the engine: gamma's table per channel
// (the half rounding to even), and saturation −100 leaving no colour.
TEST_F(Strip, GammaAndSaturationCellsAgainstTheirOwnFormula) {
  Load(37, 23);
  const TIEBitmap original(Picture());
  Build("LoadGammaThumbsAction1");
  for (const auto& [k, gamma] : {std::pair{1, 0.7}, std::pair{6, 0.95}, std::pair{10, 1.2}}) {
    SCOPED_TRACE(testing::Message() << "gamma cell " << k);
    Click(k);
    std::uint8_t table[256];
    for (int i = 0; i < 256; ++i)
      table[i] = std::uint8_t(std::clamp(std::nearbyint(std::pow(i / 255.0, 1 / gamma) * 255), 0.0, 255.0));
    for (int y = 0; y < 23; ++y)
      for (int x = 0; x < 37; ++x) {
        const TColorBGR a = original.RGBPixel(x, y), b = Picture().RGBPixel(x, y);
        ASSERT_EQ(b, (TColorBGR{table[a.b], table[a.g], table[a.r]})) << x << "," << y;
      }
  }
  Build("LoadSaturationThumbsAction1");
  Click(1);
  int coloured = 0;
  for (int y = 0; y < 23; ++y)
    for (int x = 0; x < 37; ++x) {
      const TColorBGR c = Picture().RGBPixel(x, y);
      coloured += c.r != c.g || c.g != c.b;
    }
  EXPECT_EQ(coloured, 0);
}
