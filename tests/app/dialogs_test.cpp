// The geometry and options dialogs, driven through their real widgets without showing them
// (FormShow runs the steps of their first showing).
#include <QAbstractItemView>
#include <QCheckBox>
#include <cstdlib>
#include <QComboBox>
#include <QDir>
#include <QFontComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTest>
#include <QTreeWidget>

#include "apptest.h"
#include "core/iebitmap.h"
#include "dialogs/canvassizeform.h"
#include "dialogs/dialogmath.h"
#include "dialogs/fontform.h"
#include "dialogs/optionsform.h"
#include "dialogs/progressform.h"
#include "dialogs/resizeform.h"
#include "dialogs/rotateform.h"
#include "dialogs/spinedit.h"
#include "ini/inifile.h"
#include "widgets/fontcombobox.h"

namespace {
// Types the text into a field as a user would (select all, keys, Enter).
void Type(QAbstractSpinBox* box, const QString& text) {
  // Selecting all and then sending Backspace empties the field, so the typed characters replace
  // its text instead of being inserted into it; without this step each case would add to the text
  // left by the one before.
  box->selectAll();
  QKeyEvent del(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
  QApplication::sendEvent(box, &del);
  for (QChar c : text) {
    // A key code of 0 with a text gives the event only its character, so the field's own line edit
    // takes it as typed text and a comma or a stray letter reaches the field unchanged.
    QKeyEvent k(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(box, &k);
  }
  // Return ends the editing, so the field reads the text with its own rules; the
  // SpinFieldsTakeBadInputSafely cases show what those rules do to out-of-range, empty and partly
  // numeric text.
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(box, &enter);
}
// Reads the field's inner line edit instead of value(), so tests see the text the user sees, with
// its decimals and any group separator.
QString Shown(QAbstractSpinBox* box) { return box->findChild<QLineEdit*>()->text(); }

struct ResizeDialogTest : AppTest {
  // Builds the main form, loads a w × h picture, sets both resolutions, fixes the locale's unit
  // choice and runs the dialog's first-showing steps without showing it; callers free the dialog
  // with delete.
  TResizeForm1* Open(int w, int h, int dpi, bool inches = false) {
    MakeForm();
    LoadPicture(w, h);
    form->ImageView1->DpiX = form->ImageView1->DpiY = dpi;
    // The lambda captures `inches` by value; true makes Inches the dialog's first print unit and
    // false Centimeters, as OpensWithThePictureAndTheView checks.
    NonMetricLocaleOverride = [inches] { return inches; };
    auto* d = new TResizeForm1(*form);
    d->FormShow();
    return d;
  }
  // Both hooks are globals, so a test that replaced them would change every later test; TearDown
  // puts back the plain locale choice and a ResampleOp that calls Resample directly with the
  // chosen filter.
  void TearDown() override {
    NonMetricLocaleOverride = nullptr;
    TResizeForm1::ResampleOp = [](TMainForm1& m, int w, int h, TResampleFilter f) {
      return m.ImageProc1.Resample(w, h, f, false);
    };
    AppTest::TearDown();
  }
};
}  // namespace

TEST(DialogMath, PrintPixelAndResolutionValues) {
  // 800 pixels at 72 per inch: 11.111 inches, 28.22 cm, 282.2 mm; typed values back.
  EXPECT_NEAR(PrintValue(800, 72, puCentimeters), 28.2222, 1e-4);
  EXPECT_NEAR(PrintValue(800, 72, puMillimeters), 282.222, 1e-3);
  EXPECT_NEAR(PrintValue(64, 96, puInches), 0.6667, 1e-4);
  // Each case is a typed print value, a resolution per inch and a unit, and the whole pixel count
  // expected. Worked: 10 cm at 72 is 10 / 2.54 × 72 = 283.46, so 283; 0.001 inch at 72 is 0.072
  // and still gives 1. The last case is 762000 mm, which is 30000 inches, at 19634 per inch:
  // 589020000 pixels.
  struct {
    double value;
    int dpi;
    TPrintUnit unit;
    int pixels;
  } cases[] = {
      {10, 72, puCentimeters, 283},   {28.22, 72, puCentimeters, 800}, {1, 72, puInches, 72},
      {0.001, 72, puInches, 1},       {100, 72, puMillimeters, 283},   {2.54, 100, puCentimeters, 100},
      {0.5, 3, puInches, 2},          {1.5, 3, puInches, 4},           // halves to even
      {0.01, 1, puCentimeters, 1},    {762000, 19634, puMillimeters, 589020000},
  };
  for (const auto& c : cases)
    EXPECT_EQ(PixelsFromPrint(c.value, c.dpi, c.unit), c.pixels) << c.value << " " << c.unit;
  // 1 × 2.54 = 2.54, rounded to 3.
  EXPECT_EQ(DpiFromPpcm(1), 3);  // 1 per centimetre counts as 3 per inch
  // 56.693 × 2.54 = 144.0002, so 144.
  EXPECT_EQ(DpiFromPpcm(56.693), 144);
  // 144 / 2.54 = 56.69291…; the expected value is that number cut, not rounded, to four decimals.
  EXPECT_DOUBLE_EQ(PpcmFromDpi(144), 56.6928);
  EXPECT_EQ(PercentOf(400, 800), 50);
  // 1 / 8 = 12.5 %, and the half goes to the even 12.
  EXPECT_EQ(PercentOf(1, 8), 12);  // 12.5 to even
  EXPECT_EQ(PixelsFromPercent(800, 200), 1600);
  // Half of one pixel rounds to 0 by the half-to-even rule, so the result has a floor of 1.
  EXPECT_EQ(PixelsFromPercent(50, 1), 1);  // never 0
  // The locked side scales by the picture's ratio: 400 × 600 / 800 = 300; 1 × 1 / 1000 = 0.001,
  // raised to 1.
  EXPECT_EQ(LockedHeight(400, 800, 600), 300);
  EXPECT_EQ(LockedHeight(1, 1000, 1), 1);
  EXPECT_EQ(LockedWidth(300, 800, 600), 400);
  // 800 × 19634 / 72 = 218155.6 and 600 × 19634 / 72 = 163616.7, so 218156 and 163617, both above
  // the 30000 a pixel field allows.
  EXPECT_EQ(SideAtResolution(800, 72, 19634), 218156);
  EXPECT_EQ(SideAtResolution(600, 72, 19634), 163617);
  // Inches get a three-decimal minimum and millimetres a two-decimal one, matching the digits the
  // print fields show in PrintFieldsShowSmallSizes.
  EXPECT_EQ(PrintMinimum(puInches), 0.001);
  EXPECT_EQ(PrintMinimum(puMillimeters), 0.01);
}

TEST(DialogMath, AngleAndFontTexts) {
  // A turn to the right is written as a negative angle; 0.01 and 359.99 are the ends of the rotate
  // field's range.
  EXPECT_EQ(AngleText(30, true), "-30");
  EXPECT_EQ(AngleText(12.5, false), "12.5");
  EXPECT_EQ(AngleText(0.01, true), "-0.01");
  EXPECT_EQ(AngleText(359.99, false), "359.99");
  EXPECT_EQ(AngleText(45.1, false), "45.1");
  EXPECT_EQ(OptionsFontSize("24"), 24);
  // Empty text, zero, a negative, trailing or leading junk and a number past the int range all
  // give the default of 48.
  for (const char* bad : {"", "0", "-3", "1a", " 5", "99999999999"}) EXPECT_EQ(OptionsFontSize(bad), 48) << bad;
}

// Each stored text and the colour read from it. Names ignore case; "$" starts hexadecimal and a
// plain number is decimal, both up to 0xFFFFFF; anything larger, negative, unknown, empty, a bare
// "$" or partly numeric gives white.
TEST(DialogMath, CanvasColourTexts) {
  struct {
    const char* text;
    TColor colour;
  } reads[] = {
      {"clRed", 0x0000FF},   {"CLRED", 0x0000FF},    {"clmoneygreen", 0xC0DCC0}, {"clMedGray", 0xA4A0A0},
      {"$0000FF", 0x0000FF}, {"$00ABCDEF", 0xABCDEF}, {"255", 0xFF},             {"16777215", 0xFFFFFF},
      {"16777216", 0xFFFFFF}, {"$1000000", 0xFFFFFF}, {"-1", 0xFFFFFF},          {"clNothing", 0xFFFFFF},
      {"", 0xFFFFFF},        {"$", 0xFFFFFF},        {"12ab", 0xFFFFFF},
  };
  for (const auto& r : reads) EXPECT_EQ(CanvasColorFromText(r.text), r.colour) << r.text;
  // Colours with a name are written by that name in its usual case; any other is written as "$00"
  // and six upper-case hex digits.
  EXPECT_EQ(CanvasColorToText(0x0000FF), "clRed");
  EXPECT_EQ(CanvasColorToText(0xFFFFFF), "clWhite");
  EXPECT_EQ(CanvasColorToText(0xF0CAA6), "clSkyBlue");
  EXPECT_EQ(CanvasColorToText(0x123456), "$00123456");
  EXPECT_EQ(CanvasColorToText(0xabcdef), "$00ABCDEF");
}

// The fill value depends on the picture's pixel kind: a grey level for 8-bit grey, 0 or 1 for
// one-bit pictures, a palette index for palette pictures and the colour itself for 24-bit ones.
TEST(DialogMath, CanvasFillFollowsThePicturesKind) {
  const TColor red = 0x0000FF;
  TIEBitmap grey, bw, pal, rgb;
  grey.Allocate(2, 2, ie8g);
  bw.Allocate(2, 2, ie1g);
  rgb.Allocate(2, 2, ie24RGB);
  pal.Allocate(2, 2, ie8p);
  // Every entry is white except entry 7, which is close to red, so the palette case expects index
  // 7 for red.
  for (int i = 0; i < pal.PaletteLength(); ++i) pal.SetPaletteEntry(i, TColorBGR{255, 255, 255});
  pal.SetPaletteEntry(7, TColorBGR{0, 0, 250});
  EXPECT_EQ(CanvasFillValue(grey, red), GrayValue(TColorBGR{0, 0, 255}));
  EXPECT_LT(CanvasFillValue(grey, red), 255);
  // Red is dark, so the one-bit picture takes 0 and only white gives 1.
  EXPECT_EQ(CanvasFillValue(bw, red), 0);  // dark: black, not white
  EXPECT_EQ(CanvasFillValue(bw, 0xFFFFFF), 1);
  EXPECT_EQ(CanvasFillValue(pal, red), 7);
  EXPECT_EQ(CanvasFillValue(rgb, red), red);
}

namespace {
// The integer nearest num / den (den > 0), halves to the even one, found by trying them all.
std::int64_t NearestByTrial(std::int64_t num, std::int64_t den) {
  // The reference for the rounding rule: it tries every candidate c instead of doing arithmetic,
  // so it cannot share a rounding fault with the code under test.
  std::int64_t best = 0;
  // c runs up to one past num / den, so both integers around the exact ratio are tried. Worked:
  // num 13, den 2 tries 0 to 7, and 6 and 7 are both 1 away.
  for (std::int64_t c = 0; c * den <= num + den; ++c) {
    const std::int64_t d = std::llabs(c * den - num), bd = std::llabs(best * den - num);
    // Two tied candidates differ by one, so exactly one is even and it wins: 13 / 2 gives 6, 7 / 2
    // gives 4.
    if (d < bd || (d == bd && c % 2 == 0)) best = c;
  }
  return best;
}
}  // namespace

// The caption box's long side is a third of the picture's long side, floored, and its other side
// is half of that, rounded half to even. Worked: 15 × 40 gives 40 / 3 = 13 and 13 / 2 = 6.5, so 6
// × 13.
TEST(DialogMath, CaptionAndClipartSizes) {
  struct Caption {
    int W, H;
    QSize box;
  } captions[] = {
      {3000, 2000, {1000, 500}}, {2000, 3000, {500, 1000}}, {15, 40, {6, 13}},  // 13 / 2 = 6.5 -> 6
      {15, 10, {5, 2}},           // 2.5 -> 2
      {21, 10, {7, 4}},           // 3.5 -> 4
      {1, 1, {1, 1}},   {2, 1, {1, 1}},  {1, 9, {2, 3}},  // 1.5 -> 2
  };
  for (const Caption& c : captions) {
    SCOPED_TRACE(testing::Message() << c.W << "x" << c.H);
    EXPECT_EQ(CaptionTemplateSize(c.W, c.H), c.box);
  }
  // The clipart's fixed side is a sixth of the picture's long side, and the other side follows the
  // art's ratio. Worked: 1200 × 900 with 400 × 200 art gives 1200 / 6 = 200 wide and 200 × 200 /
  // 400 = 100 high; 120 × 60 with 3 × 10 art gives 20 and 200 / 3 = 66.67, so 67.
  struct Art {
    int W, H, aw, ah;
    QSize object;
  } arts[] = {
      {1200, 900, 400, 200, {200, 100}}, {900, 1200, 400, 200, {400, 200}},
      {5, 5, 1, 1, {1, 1}},              // below 1 becomes 1
      {601, 600, 5, 2, {100, 40}},       {600, 601, 1, 4, {25, 100}},
      {60, 30, 4, 1, {10, 2}},           // 2.5 -> 2
      {60, 30, 4, 3, {10, 8}},           // 7.5 -> 8
      {30, 60, 2, 5, {4, 10}},           // 4 exactly
      {120, 60, 3, 10, {20, 67}},        // 66.67
      {1200, 900, 1, 1000000, {200, 200000000}},
      {1, 1, 0, 0, {1, 1}},              // a picture without sides counts as 1 × 1
  };
  // SCOPED_TRACE adds the sizes to any failure message, so a failed case can be told apart from
  // the others in the loop.
  for (const Art& a : arts) {
    SCOPED_TRACE(testing::Message() << a.W << "x" << a.H << " art " << a.aw << "x" << a.ah);
    EXPECT_EQ(ClipartObjectSize(a.W, a.H, a.aw, a.ah), a.object);
  }
  // Every small case against the exact ratio found by trial.
  for (int W = 1; W <= 40; W += 3)
    for (int H = 1; H <= 40; H += 4)
      for (int aw = 1; aw <= 9; ++aw)
        for (int ah = 1; ah <= 9; ++ah) {
          SCOPED_TRACE(testing::Message() << W << "x" << H << " art " << aw << "x" << ah);
          QSize want;
          // The reference computes the same result as the code should: for a tall or square
          // picture, height max(1, H / 6) and width the nearest whole number to (H / 6) × aw / ah,
          // worked out in 64 bits, with a floor of 1.
          if (W <= H) want = {int(std::max<std::int64_t>(1, NearestByTrial(std::int64_t(H / 6) * aw, ah))), std::max(1, H / 6)};
          else want = {std::max(1, W / 6), int(std::max<std::int64_t>(1, NearestByTrial(std::int64_t(W / 6) * ah, aw)))};
          // ASSERT stops at the first mismatch, so one bad rule gives one message instead of
          // hundreds.
          ASSERT_EQ(ClipartObjectSize(W, H, aw, ah), want);
          // The same reference for the caption box: a third of the long side, and half of that
          // third, with a floor of 1 on each.
          const QSize box = W <= H ? QSize(int(std::max<std::int64_t>(1, NearestByTrial(H / 3, 2))), std::max(1, H / 3))
                                   : QSize(std::max(1, W / 3), int(std::max<std::int64_t>(1, NearestByTrial(W / 3, 2))));
          ASSERT_EQ(CaptionTemplateSize(W, H), box);
        }
}

TEST_F(AppTest, SpinFieldsTakeBadInputSafely) {
  TestApp();
  TSpinEdit i;
  i.setRange(1, 30000);
  i.setValue(500);
  TDecimalSpinEdit d;
  d.setDecimals(2);
  d.setRange(0.01, 359.99);
  d.setValue(45);
  // The cases run in order on the same two fields. Text past either end is pulled to that end, and
  // "12a" keeps its leading number. An empty field keeps the value it had, so each empty case
  // follows a case that already left the value it expects.
  struct {
    QAbstractSpinBox* box;
    const char* typed;
    double value;
  } cases[] = {
      {&i, "50000", 30000}, {&i, "0", 1}, {&i, "", 1}, {&i, "1234", 1234}, {&i, "12a", 12},
      {&d, "12,5", 12.5},   {&d, "400", 359.99}, {&d, "", 359.99}, {&d, "0", 0.01}, {&d, "7.25", 7.25},
  };
  for (const auto& c : cases) {
    Type(c.box, c.typed);
    // Only the integer field is an int box, so the case's pointer decides which field's value to
    // compare.
    const double v = c.box == &i ? i.value() : d.value();
    EXPECT_DOUBLE_EQ(v, c.value) << c.typed;
  }
  // 12345 has more than three digits, so it would show a group separator if the field used one.
  i.setValue(12345);
  EXPECT_EQ(Shown(&i), "12345");  // no group separator
}

TEST_F(ResizeDialogTest, OpensWithThePictureAndTheView) {
  auto* d = Open(800, 600, 72);
  EXPECT_EQ(d->findChild<QLabel*>("LabelWidth1")->text(), "800 Pixels");
  EXPECT_EQ(d->findChild<QLabel*>("LabelHeight1")->text(), "600 Pixels");
  EXPECT_EQ(d->findChild<QLabel*>("LabelResolution1")->text(), "72 Pixels / Inch");
  EXPECT_EQ(d->WidthEdit1->value(), 800);
  EXPECT_EQ(d->ComboBoxResizeDimensions2->currentText(), "Centimeters");
  // 800 / 72 × 2.54 = 28.222, shown with two decimals in centimetres.
  EXPECT_EQ(Shown(d->WidthEdit2), "28.22");
  EXPECT_EQ(Shown(d->ResolutionEdit1), "72");
  EXPECT_EQ(d->ComboBoxFilters1->currentText(), "Lanczos");
  EXPECT_EQ(d->ComboBoxFilters1->count(), 13);
  // The static guard must be clear once the dialog has opened, otherwise later edits could be
  // taken as the dialog's own updates.
  EXPECT_FALSE(TResizeForm1::ResizeUpdating);
  delete d;
  d = Open(800, 600, 72, true);
  EXPECT_EQ(d->ComboBoxResizeDimensions2->currentText(), "Inches");
  // With inches the same width is 800 / 72 = 11.111, shown with three decimals.
  EXPECT_EQ(Shown(d->WidthEdit2), "11.111");
  delete d;
}

TEST_F(ResizeDialogTest, LinksTheFieldsInEveryUnit) {
  auto* d = Open(800, 600, 72);
  // The ratio is locked by default, so 400 of 800 pixels wide brings the height to 400 × 600 / 800
  // = 300.
  Type(d->WidthEdit1, "400");
  EXPECT_EQ(d->HeightEdit1->value(), 300);
  // Switching to Percent turns the 400 × 300 target into 50 % of 800 × 600.
  d->ComboBoxResizeDimensions1->setCurrentText("Percent");
  EXPECT_EQ(d->WidthEdit1->value(), 50);
  EXPECT_EQ(d->HeightEdit1->value(), 50);
  // 200 % makes the stored targets 1600 × 1200; 50 % of the height then brings the width back to
  // 400.
  Type(d->WidthEdit1, "200");
  EXPECT_EQ(d->HeightEdit1->value(), 200);
  EXPECT_EQ(TResizeForm1::ResizeTargetWidth, 1600);
  EXPECT_EQ(TResizeForm1::ResizeTargetHeight, 1200);
  Type(d->HeightEdit1, "50");
  EXPECT_EQ(TResizeForm1::ResizeTargetWidth, 400);
  d->ComboBoxResizeDimensions1->setCurrentText("Pixels");
  EXPECT_EQ(d->WidthEdit1->value(), 400);
  // Print size in centimetres, millimetres and inches.
  Type(d->WidthEdit2, "10");
  EXPECT_EQ(TResizeForm1::ResizeTargetWidth, 283);
  EXPECT_EQ(d->WidthEdit1->value(), 283);
  EXPECT_EQ(d->HeightEdit1->value(), 212);
  EXPECT_EQ(Shown(d->HeightEdit2), "7.48");
  d->ComboBoxResizeDimensions2->setCurrentText("Millimeters");
  // 254 mm is 10 inches, so 720 pixels high at 72, and the locked width is 720 × 800 / 600 = 960.
  Type(d->HeightEdit2, "254");
  EXPECT_EQ(TResizeForm1::ResizeTargetHeight, 720);
  EXPECT_EQ(TResizeForm1::ResizeTargetWidth, 960);
  d->ComboBoxResizeDimensions2->setCurrentText("Inches");
  // 960 / 72 = 13.333 inches.
  EXPECT_EQ(Shown(d->WidthEdit2), "13.333");
  // 2.5 inches × 72 = 180 pixels.
  Type(d->WidthEdit2, "2,5");  // a comma is a point
  EXPECT_EQ(TResizeForm1::ResizeTargetWidth, 180);
  // Resolution: the print size stays, the pixels follow.
  Type(d->ResolutionEdit1, "144");
  EXPECT_EQ(d->WidthEdit1->value(), 1600);
  EXPECT_EQ(d->HeightEdit1->value(), 1200);
  // Pixels per centimetre shows 144 / 2.54 as "56.693", while the stored resolution stays 144, so
  // switching units back gives "144" again.
  d->ComboBoxResolution1->setCurrentText("Pixels / CM");
  EXPECT_EQ(Shown(d->ResolutionEdit1), "56.693");
  EXPECT_EQ(TResizeForm1::ResizeDPI, 144);
  d->ComboBoxResolution1->setCurrentText("Pixels / Inch");
  EXPECT_EQ(Shown(d->ResolutionEdit1), "144");
  // OK applies both the new size and the new resolution to the main form's picture.
  d->Button1Click();
  EXPECT_EQ(form->ImageView1->PictureBitmap()->Width(), 1600);
  EXPECT_EQ(form->ImageView1->DpiX, 144);
  EXPECT_EQ(form->ImageView1->DpiY, 144);
  EXPECT_TRUE(ImageModified);
  EXPECT_EQ(form->StatusText(2), "DPI: 144");
}

TEST_F(ResizeDialogTest, LockOffKeepsTheOtherSide) {
  auto* d = Open(800, 600, 72);
  d->CheckBoxLockAspectRatio1->setChecked(false);
  Type(d->WidthEdit1, "400");
  EXPECT_EQ(d->HeightEdit1->value(), 600);
  // With the lock off, a new print width must leave the height's shown text and its pixel count as
  // they were.
  const QString h = Shown(d->HeightEdit2);
  Type(d->WidthEdit2, "5");
  EXPECT_EQ(Shown(d->HeightEdit2), h);
  EXPECT_EQ(d->HeightEdit1->value(), 600);
  delete d;
}

TEST_F(ResizeDialogTest, UnfilteredOkResizesWithoutFiltering) {
  auto* d = Open(800, 600, 72);
  // Starting from a filter other than rfNone, so the check fails if the hook is never called.
  TResampleFilter used = rfLanczos3;
  // The replacement records the filter it gets but still resamples, so the picture's new size can
  // be checked as well.
  TResizeForm1::ResampleOp = [&](TMainForm1& m, int w, int h, TResampleFilter f) {
    used = f;
    return m.ImageProc1.Resample(w, h, f, false);
  };
  d->CheckBoxResampleFilter1->setChecked(false);
  EXPECT_FALSE(d->ComboBoxFilters1->isEnabled());
  Type(d->WidthEdit1, "400");
  d->Button1Click();
  EXPECT_EQ(used, rfNone);
  EXPECT_EQ(form->ImageView1->PictureBitmap()->Height(), 300);
  EXPECT_TRUE(form->ImageProc1.CanUndo());
}

TEST_F(ResizeDialogTest, SidesBeyondTheFieldsAreRefusedOrRaised) {
  // 19634 per inch on 800 x 600 at 72 asks 218156 x 163617: OK refuses, nothing changes.
  auto* d = Open(800, 600, 72);
  // The target gets the full 218156 though the field shows its maximum of 30000, so OK sees a size
  // no field can hold and refuses it.
  Type(d->ResolutionEdit1, "19634");
  EXPECT_EQ(TResizeForm1::ResizeTargetWidth, 218156);
  EXPECT_EQ(d->WidthEdit1->value(), 30000);
  ImageModified = false;
  d->Button1Click();
  // The refusal gives exactly one error message, keeps the picture's width, its resolution and the
  // modified flag, leaves nothing to undo and does not accept the dialog.
  ASSERT_EQ(ui->messages.size(), 1u);
  EXPECT_EQ(ui->messages[0].kind, mkError);
  EXPECT_EQ(form->ImageView1->PictureBitmap()->Width(), 800);
  EXPECT_EQ(form->ImageView1->DpiX, 72);
  EXPECT_FALSE(ImageModified);
  EXPECT_FALSE(form->ImageProc1.CanUndo());
  EXPECT_NE(d->result(), QDialog::Accepted);
  delete d;
  // 1 % of 50 pixels is never 0 (which the resampling would read as "keep").
  d = Open(50, 1000, 96);
  d->ComboBoxResizeDimensions1->setCurrentText("Percent");
  Type(d->WidthEdit1, "1");
  // 1 % of 50 is 0.5, raised to 1; the locked height is then found from that 1 pixel, 1 × 1000 /
  // 50 = 20, not from 1 % of 1000.
  EXPECT_EQ(TResizeForm1::ResizeTargetWidth, 1);
  EXPECT_EQ(TResizeForm1::ResizeTargetHeight, 20);
  d->Button1Click();
  EXPECT_EQ(form->ImageView1->PictureBitmap()->Width(), 1);
  EXPECT_EQ(form->ImageView1->PictureBitmap()->Height(), 20);
  // A locked 1000 : 1 picture: the short side stays 1.
  d = Open(1000, 1, 96);
  Type(d->WidthEdit1, "10");
  // 10 × 1 / 1000 = 0.01, raised to 1.
  EXPECT_EQ(d->HeightEdit1->value(), 1);
  EXPECT_EQ(TResizeForm1::ResizeTargetHeight, 1);
  delete d;
}

TEST_F(ResizeDialogTest, PrintFieldsShowSmallSizes) {
  auto* d = Open(64, 64, 96, true);
  // 64 / 96 = 0.6667 inch, shown with three decimals; in centimetres 0.6667 × 2.54 = 1.693, shown
  // with two.
  EXPECT_EQ(Shown(d->WidthEdit2), "0.667");
  EXPECT_DOUBLE_EQ(d->WidthEdit2->minimum(), 0.001);
  EXPECT_DOUBLE_EQ(d->WidthEdit2->maximum(), 762000);
  d->ComboBoxResizeDimensions2->setCurrentText("Centimeters");
  EXPECT_EQ(Shown(d->WidthEdit2), "1.69");
  EXPECT_DOUBLE_EQ(d->WidthEdit2->minimum(), 0.01);
  delete d;
}

TEST_F(ResizeDialogTest, FailedResampleIsReportedAndChangesNothing) {
  auto* d = Open(800, 600, 72);
  // A failing resample stands for a failed allocation; the dialog must report it and leave the
  // resolution, the modified flag and the undo list as they were.
  TResizeForm1::ResampleOp = [](TMainForm1&, int, int, TResampleFilter) { return false; };
  Type(d->ResolutionEdit1, "144");
  ImageModified = false;
  d->Button1Click();
  ASSERT_EQ(ui->messages.size(), 1u);
  EXPECT_EQ(ui->messages[0].text, "Not enough memory to resize the picture!");
  EXPECT_EQ(form->ImageView1->DpiX, 72);
  EXPECT_FALSE(ImageModified);
  EXPECT_FALSE(form->ImageProc1.CanUndo());
  delete d;
}

TEST_F(AppTest, RotateDialogSetsTheAngle) {
  MakeForm();
  LoadPicture(40, 30);
  // Each case gives typed text, the Right choice, an optional preset as a pointer to a member, and
  // the action parameter expected after OK.
  struct {
    const char* typed;
    bool right;
    QPushButton* TRotateForm1::* preset;
    const char* param;
  } cases[] = {
      {"30", true, nullptr, "-30"},
      {"12,5", false, nullptr, "12.5"},
      {"30", true, &TRotateForm1::Preset180, "180"},
      {"30", true, &TRotateForm1::Preset90, "90"},  // a preset ignores Left and Right
      {"30", false, &TRotateForm1::Preset270, "270"},
  };
  for (const auto& c : cases) {
    auto* d = new TRotateForm1(*form);
    d->FormShow();
    // Each new dialog's first showing sets the parameter back to "0", so each case sees only its
    // own result.
    EXPECT_EQ(ActionParam, "0");
    Type(d->RotateEdit1, c.typed);
    d->RadioButtonRight1->setChecked(c.right);
    if (c.preset) (d->*c.preset)->setChecked(true);
    d->Button1Click();
    EXPECT_EQ(ActionParam, c.param) << c.typed;
    delete d;
  }
  EXPECT_TRUE(ImageModified);
  EXPECT_TRUE(form->ImageProc1.CanUndo());
  // The presets are exclusive: the one clicked last is the one that is down, and OK turns by
  // it. Typing an angle puts every preset up again.
  auto* d = new TRotateForm1(*form);
  // Mouse clicks rather than setChecked, so the presets' exclusive grouping works as it does for a
  // user.
  QTest::mouseClick(d->Preset90, Qt::LeftButton);
  QTest::mouseClick(d->Preset270, Qt::LeftButton);
  EXPECT_FALSE(d->Preset90->isChecked());
  EXPECT_TRUE(d->Preset270->isChecked());
  QTest::mouseClick(d->Button1, Qt::LeftButton);
  EXPECT_EQ(ActionParam, "270");
  d = new TRotateForm1(*form);
  QTest::mouseClick(d->Preset180, Qt::LeftButton);
  Type(d->RotateEdit1, "10");
  EXPECT_FALSE(d->Preset90->isChecked() || d->Preset180->isChecked() || d->Preset270->isChecked());
  EXPECT_DOUBLE_EQ(d->RotateEdit1->minimum(), 0.01);
  EXPECT_DOUBLE_EQ(d->RotateEdit1->maximum(), 359.99);
  delete d;
}

// The loaded 800 × 600 picture is put in the middle of a 1000 × 1000 canvas: (1000 − 800) / 2 =
// 100 across and (1000 − 600) / 2 = 200 down. Each pixel pair checks one edge of the picture,
// pixels 100–899 across and 200–799 down, against the red fill.
TEST_F(AppTest, CanvasSizeCentresTheFillAndCanBeUndoneAndRedone) {
  MakeForm();
  LoadPicture(800, 600);
  // The stored text in lower case is still read as red, and OK writes it back in its usual case.
  CanvasBackColorText = "clred";
  auto* d = new TCanvasSizeForm1(*form);
  EXPECT_EQ(d->LabelWidth1->text(), "800 Pixels");
  EXPECT_EQ(d->WidthEdit1->value(), 800);
  EXPECT_EQ(d->ColorEdit1->SelectedColor(), 0x0000FFu);
  Type(d->WidthEdit1, "1000");
  Type(d->HeightEdit1, "1000");
  d->Button1Click();
  TIEBitmap* b = form->ImageView1->PictureBitmap();
  ASSERT_EQ(b->Width(), 1000);
  EXPECT_EQ(b->PixelColor(99, 199), (TColorBGR{0, 0, 255}));
  EXPECT_EQ(b->PixelColor(100, 200), (TColorBGR{0x33, 0x66, 0x99}));
  EXPECT_EQ(b->PixelColor(899, 799), (TColorBGR{0x33, 0x66, 0x99}));
  EXPECT_EQ(b->PixelColor(900, 800), (TColorBGR{0, 0, 255}));
  EXPECT_EQ(CanvasBackColorText, "clRed");
  EXPECT_TRUE(ImageModified);
  EXPECT_TRUE(form->ImageProc1.CanRedo());
  form->ImageProc1.Undo();
  EXPECT_EQ(form->ImageView1->PictureBitmap()->Width(), 800);
  form->ImageProc1.Redo();
  EXPECT_EQ(form->ImageView1->PictureBitmap()->Width(), 1000);
  EXPECT_EQ(form->ImageView1->PictureBitmap()->PixelColor(0, 0), (TColorBGR{0, 0, 255}));
  // An unknown stored colour gives white; a colour without a name is written in hexadecimal.
  CanvasBackColorText = "nonsense";
  d = new TCanvasSizeForm1(*form);
  EXPECT_EQ(d->ColorEdit1->SelectedColor(), 0xFFFFFFu);
  d->ColorEdit1->SetSelectedColor(0x123456);
  d->Button1Click();
  EXPECT_EQ(CanvasBackColorText, "$00123456");
}

TEST_F(AppTest, CanvasFillOnGreyPictureIsTheColoursLevel) {
  MakeForm();
  LoadPicture(10, 10);
  // The picture is turned into 8-bit grey first, so the fill has to be a grey level and not a
  // colour.
  ASSERT_TRUE(form->ImageView1->PictureBitmap()->SetPixelFormat(ie8g));
  CanvasBackColorText = "clRed";
  auto* d = new TCanvasSizeForm1(*form);
  Type(d->WidthEdit1, "20");
  d->Button1Click();
  const TColorBGR c = form->ImageView1->PictureBitmap()->PixelColor(0, 0);
  EXPECT_NE(c, (TColorBGR{255, 255, 255}));
  // The grey fill shows in all three channels; the red one is compared.
  EXPECT_EQ(c.r, GrayValue(TColorBGR{0, 0, 255}));
}

TEST_F(AppTest, FailedCanvasChangeIsReported) {
  MakeForm();
  LoadPicture(10, 10);
  auto saved = TCanvasSizeForm1::ResizeCanvasOp;
  // A failing canvas operation checks that the dialog reports an error and changes nothing.
  TCanvasSizeForm1::ResizeCanvasOp = [](TIEBitmap&, int, int, double) { return false; };
  ImageModified = false;
  auto* d = new TCanvasSizeForm1(*form);
  Type(d->WidthEdit1, "20");
  d->Button1Click();
  // The saved hook is put back before any ASSERT can end the test, so a failure cannot leave it
  // replaced for later tests.
  TCanvasSizeForm1::ResizeCanvasOp = saved;
  ASSERT_EQ(ui->messages.size(), 1u);
  EXPECT_EQ(ui->messages[0].kind, mkError);
  EXPECT_FALSE(ImageModified);
  EXPECT_FALSE(form->ImageProc1.CanUndo());
  EXPECT_EQ(form->ImageView1->PictureBitmap()->Width(), 10);
  delete d;
}

TEST_F(AppTest, OptionsReadCheckAndWriteTheSettings) {
  MakeForm();
  QTemporaryDir folder;
  // The open folder exists; the save folder uses "~" and the font size is 0, so the dialog has to
  // fall back to the default save folder and to 48.
  WriteSettings(QString("[FOLDERS]\nOpenFolder=%1\nSaveFolder=~/nowhere\n[FONT]\nSIZE=0\nPREVIEW=0\n")
                    .arg(folder.path()).toUtf8());
  auto* d = new TOptionsForm1(form.get());
  d->FormShow();
  EXPECT_TRUE(d->RadioButtonOpenCustom1->isChecked());
  EXPECT_TRUE(d->JamPathEdit2->isEnabled());
  EXPECT_EQ(d->JamPathEdit2->Path(), folder.path());
  EXPECT_TRUE(d->RadioButtonSaveDefault1->isChecked());
  EXPECT_FALSE(d->JamPathEdit1->isEnabled());
  EXPECT_EQ(d->FontSizeSpinEdit1->value(), 48);
  EXPECT_FALSE(d->CheckBoxFontPreview1->isChecked());
  EXPECT_EQ(d->Label1->text(), "Default folders");
  d->TreeView1Click(d->FontNode);
  EXPECT_EQ(d->Label1->text(), "Default font");
  EXPECT_EQ(d->Pages->currentIndex(), 1);
  d->TreeView1Click(d->ProgramNode);
  EXPECT_EQ(d->Pages->currentIndex(), 1);
  EXPECT_EQ(d->TreeView1->currentItem(), d->FoldersNode);
  // A folder that does not exist, and one written with "~", are refused.
  d->RadioButtonSaveCustom1->setChecked(true);
  EXPECT_TRUE(d->JamPathEdit1->isEnabled());
  // A missing folder, a "~" path and a relative path are each refused with the same message, and
  // the dialog stays open.
  for (const QString& bad : {QString("/no/such/folder"), QString("~"), QString("relative")}) {
    d->JamPathEdit1->SetPath(bad);
    d->Button2Click();
    ASSERT_FALSE(ui->messages.empty());
    EXPECT_EQ(ui->messages.back().text, "Default save folder path is not valid!");
  }
  EXPECT_NE(d->result(), QDialog::Accepted);
  // The browse button fills the field.
  ui->fileNames.push_back(folder.path());
  d->JamPathEdit1->BrowseButton()->click();
  EXPECT_EQ(d->JamPathEdit1->Path(), folder.path());
  d->RadioButtonOpenDefault1->setChecked(true);
  Type(d->FontSizeSpinEdit1, "24");
  d->CheckBoxFontPreview1->setChecked(true);
  // A stale open folder must be cleared when the default is chosen. Folders get a trailing "/" in
  // memory, but the settings file stores the path as typed and the word DEFAULT for the default
  // folder.
  DefaultOpenFolder = "/old/";
  d->Button2Click();
  EXPECT_EQ(d->result(), QDialog::Accepted);
  EXPECT_TRUE(DefaultOpenFolder.isEmpty());
  EXPECT_EQ(DefaultSaveFolder, folder.path() + "/");
  EXPECT_EQ(TextFontSize, 24);
  EXPECT_EQ(TextFontName, d->FontComboBox1->currentText());
  const TIniFile ini(SettingsPath());
  EXPECT_EQ(ini.ReadString("FOLDERS", "OpenFolder"), "DEFAULT");
  EXPECT_EQ(ini.ReadString("FOLDERS", "SaveFolder"), folder.path());
  EXPECT_EQ(ini.ReadString("FONT", "SIZE"), "24");
  EXPECT_EQ(ini.ReadString("FONT", "PREVIEW"), "1");
  delete d;
}

TEST_F(AppTest, OptionsOkReachesTheTextWindow) {
  WriteSettings("[FONT]\nPREVIEW=1\n");
  MakeForm();
  QApplication::processEvents();
  TFontForm1* text = form->FontForm1;
  ASSERT_EQ(TFontForm1::Made(), text);
  TFontComboBox* faces = text->findChild<TFontComboBox*>("FontComboBox1");
  ASSERT_TRUE(faces);
  ASSERT_GT(faces->count(), 1);
  ASSERT_TRUE(faces->Preview());
  // The height of a row while faces are drawn in their own font; it shrinks once previews are off,
  // which shows that the list really changed.
  const int previewRow = faces->view()->sizeHintForRow(0);
  // A face of the Text window's list other than the one it shows now.
  QString other;
  // The first face in the Text window's list other than the one it shows, so a change of face can
  // be seen.
  for (int i = 0; i < faces->count() && other.isEmpty(); ++i)
    if (faces->itemText(i) != faces->FontName()) other = faces->itemText(i);
  auto ok = [&](bool preview, const QString& face) {
    auto* d = new TOptionsForm1(form.get());
    d->CheckBoxFontPreview1->setChecked(preview);
    if (!face.isEmpty()) {
      const int i = d->FontComboBox1->findText(face, Qt::MatchFixedString);
      ASSERT_GE(i, 0) << face.toStdString();
      d->FontComboBox1->setCurrentIndex(i);
    }
    d->Button2Click();
    ASSERT_EQ(d->result(), QDialog::Accepted);
    delete d;
  };
  // Options OK with previews off and another face must reach the open Text window at once, in its
  // preview state and in its face.
  ok(false, other);
  EXPECT_FALSE(faces->Preview());
  EXPECT_FALSE(TextFontPreview);
  EXPECT_EQ(faces->FontName(), other);
  EXPECT_LT(faces->view()->sizeHintForRow(0), previewRow);
  // The text tool prepares the window again from the settings: previews stay off.
  LoadPicture(60, 40);
  // Turning the text tool on and off prepares the Text window again from the stored settings,
  // which shows that OK wrote the setting and not only the window's state.
  form->Action("AdvToolBarButton12")->setChecked(true);
  form->AdvToolBarButton12Click();
  EXPECT_FALSE(faces->Preview());
  form->Action("AdvToolBarButton12")->setChecked(false);
  form->AdvToolBarButton12Click();
  // An empty face leaves the face choice as it is and only turns previews back on.
  ok(true, QString());
  EXPECT_TRUE(faces->Preview());
  EXPECT_TRUE(TextFontPreview);
  EXPECT_EQ(faces->view()->sizeHintForRow(0), previewRow);
  EXPECT_EQ(TIniFile(SettingsPath()).ReadString("FONT", "PREVIEW"), "1");
}

TEST_F(AppTest, OptionsOpenFromTheFileMenu) {
  MakeForm();
  bool seen = false;
  // The handler runs once the modal dialog shows; clicking Button1 closes it, so trigger()
  // returns.
  WhenModalShows<TOptionsForm1>([&](TOptionsForm1* d) {
    seen = d->windowTitle() == "Options";
    d->Button1->click();
  });
  form->Action("ProgramOptions2")->trigger();
  EXPECT_TRUE(seen);
  // Each dialog is freed once it closes.
  EXPECT_TRUE(WaitUntil([&] { return form->findChildren<TOptionsForm1*>().isEmpty(); }, 2000));
}

TEST_F(AppTest, WaitWindowIsSmallAndOnTop) {
  MakeForm();
  TProgressForm1 w(form.get());
  EXPECT_EQ(w.size(), QSize(265, 65));
  EXPECT_EQ(w.Label1->text(), "Scanning, please wait....");
  EXPECT_TRUE(w.windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_TRUE(w.windowFlags() & Qt::FramelessWindowHint);
}

TEST_F(AppTest, ImageMenuOpensTheGeometryDialogs) {
  MakeForm();
  LoadPicture(40, 30);
  QStringList titles;
  for (const char* item : {"Resize1", "Rotate1", "CanvasSize1"}) {
    // Each dialog records its title and is rejected at once, so the picture must stay 40 wide.
    WhenModalShows<QDialog>([&](QDialog* d) {
      titles << d->windowTitle();
      d->reject();
    });
    form->Action(item)->trigger();
  }
  EXPECT_EQ(titles, (QStringList{"Resize", "Rotate", "Canvas Size"}));
  EXPECT_TRUE(form->Action("AdvToolBarButton5")->isChecked());
  EXPECT_EQ(form->ImageView1->PictureBitmap()->Width(), 40);
  EXPECT_TRUE(WaitUntil([&] { return form->findChildren<QDialog*>().isEmpty(); }, 2000));
}

// Each dialog as the user first sees it: the whole window drawn, its title's worth of text
// in ink, and an OK button whose caption is drawn where the button is.
TEST_F(AppTest, DialogScreenshots) {
  MakeForm();
  LoadPicture(800, 600);
  for (const char* item : {"Resize1", "Rotate1", "CanvasSize1", "ProgramOptions2"}) {
    SCOPED_TRACE(item);
    bool shown = false;
    WhenModalShows<QDialog>([&](QDialog* d) {
      shown = true;
      // The dialog must have drawn more than 100 dark pixels, and the OK button's own area more
      // than 10, its caption.
      const QImage shot = Screenshot(d, item);
      EXPECT_EQ(shot.size(), d->size());
      EXPECT_GT(CountPixels(shot, shot.rect(), IsDark), 100);
      QPushButton* ok = nullptr;
      for (QPushButton* b : d->findChildren<QPushButton*>())
        if (b->isVisible() && b->text().remove('&') == "OK") ok = b;
      EXPECT_NE(ok, nullptr);
      if (ok) {
        const QRect at(ok->mapTo(d, QPoint(0, 0)), ok->size());
        EXPECT_GT(CountPixels(shot, at, IsDark), 10) << "no caption drawn on OK";
      }
      d->reject();
    });
    form->Action(item)->trigger();
    EXPECT_TRUE(shown);
  }
  // The wait window is not modal, so it is shown and captured directly; its label's area must hold
  // more than 30 dark pixels.
  TProgressForm1 w(form.get());
  w.show();
  const QImage wait = Screenshot(&w, "wait");
  EXPECT_EQ(wait.size(), QSize(265, 65));
  EXPECT_GT(CountPixels(wait, QRect(w.Label1->mapTo(&w, QPoint(0, 0)), w.Label1->size()), IsDark), 30);
}
