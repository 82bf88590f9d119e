// The text canvas on QPainter with the installed Liberation and DejaVu faces.
#include <gtest/gtest.h>

#include <QFontInfo>
#include <QFontMetrics>
#include <QPainter>

#include "core/iebitmap.h"
#include "qimage/qimagewrap.h"
#include "composition/fixtures.h"
#include "composition/text/guiapp.h"
#include "text/qttextcanvas.h"
#include "text/textcontrol.h"

namespace {

class QtTextCanvas : public testing::Test {
 protected:
  static void SetUpTestSuite() { EnsureGuiApplication(); }
};

std::unique_ptr<TIEBitmap> White(int w, int h) { return Solid24(w, h, TColorBGR{255, 255, 255}); }

TIETextControl Sans(const std::string& text, std::int32_t height) {
  TIETextControl t;
  t.Text = text;
  t.Font.Name = "Arial";
  t.Font.Height = height;
  t.Font.Color = clBlack;
  t.CharBrush = {clWhite, bsClear};
  t.InitCharFormats();
  return t;
}

}  // namespace

TEST_F(QtTextCanvas, CoreFacesMapToMetricCompatibleOnesAndTheRestToDejaVu) {
  struct Case {
    const char* face;
    const char* family;
  } cases[] = {{"Arial", "Liberation Sans"},           {"arial", "Liberation Sans"},
               {"Times New Roman", "Liberation Serif"}, {"Courier New", "Liberation Mono"},
               {"Comic Sans MS", "DejaVu Sans"},        {"", "DejaVu Sans"}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.face);
    EXPECT_EQ(TIEQtTextCanvas::MappedFamily(k.face).toStdString(), k.family);
    const QFont f = TIEQtTextCanvas::MakeFont(TIETextFont{k.face, -16, fsBold});
    EXPECT_EQ(QFontInfo(f).family().toStdString(), k.family);
    EXPECT_TRUE(QFontInfo(f).bold());
    EXPECT_EQ(f.pixelSize(), 16);
  }
}

TEST_F(QtTextCanvas, MetricsFollowTheRules) {
  QImage img(10, 10, QImage::Format_RGB32);
  QPainter p(&img);
  TIEQtTextCanvas c(p);
  c.Font = TIETextFont{"Arial", -16, 0};
  const QFont f = TIEQtTextCanvas::MakeFont(c.Font);
  const QFontMetrics fm(f);
  for (unsigned char ch : std::string("AWij .\x80\xe9")) {
    SCOPED_TRACE(int(ch));
    EXPECT_EQ(c.CharWidth(ch), fm.horizontalAdvance(QChar(Cp1252ToUnicode(ch))));
  }
  const TIETextMetrics m = c.Metrics();
  EXPECT_EQ(m.Ascent, fm.ascent());
  EXPECT_EQ(m.Descent, fm.descent());
  EXPECT_EQ(m.Height, fm.ascent() + fm.descent());
  EXPECT_EQ(m.InternalLeading, m.Height - 16);
  EXPECT_GT(m.InternalLeading, 0);
  // Unhinted: a small size's advance is the large size's scaled down, so no grid fitting
  // differs between machines.
  c.Font.Height = -2048;
  const std::int32_t big = c.CharWidth('W');
  c.Font.Height = -16;
  EXPECT_NEAR(c.CharWidth('W'), big * 16.0 / 2048, 0.5);
  // A positive height is the cell: ascent plus descent.
  c.Font.Height = 40;
  EXPECT_NEAR(c.Metrics().Height, 40, 1);
  // Height 0 is the default size; enormous heights are drawn at the largest size.
  c.Font.Height = 0;
  EXPECT_EQ(c.Metrics().Height - c.Metrics().InternalLeading, 11);
  c.Font.Height = INT64_MIN;
  EXPECT_EQ(c.Metrics().Height - c.Metrics().InternalLeading, TIEQtTextCanvas::kMaxPixelSize);
  EXPECT_GT(c.CharWidth('W'), 0);
}

TEST_F(QtTextCanvas, OneFontPerDistinctFormat) {
  TIETextControl t = Sans("abcdefgh", -16);
  TIECharFormat bold;
  bold.FontName = "Arial";
  bold.FontHeight = -16;
  bold.FontStyle = fsBold;
  for (int i = 0; i < 8; i += 2) t.SetCharFormat(i, bold);
  auto bmp = White(200, 40);
  TIEBitmap& b = *bmp;
  QImage img = WrapAsQImage(b);
  QPainter p(&img);
  TIEQtTextCanvas c(p);
  t.Zoom = 2.0;  // the zoomed glyphs use fonts of their own: two more
  t.PaintText(c, 0, 0, 100, 20);
  EXPECT_EQ(c.FontsMade(), 4);
}

// "Put Your Text Here " breaks where Liberation Sans's own advances say: the area is made
// just wide enough for "Put Your Te".
TEST_F(QtTextCanvas, BreaksAsTheFontsMetricsGiveAndInksOnlyTheTextArea) {
  TIETextControl t = Sans("Put Your Text Here ", -16);
  t.CollectText = true;
  auto bmp = White(300, 200);
  TIEBitmap& b = *bmp;
  QImage img = WrapAsQImage(b);
  const QFontMetrics fm(TIEQtTextCanvas::MakeFont(TIETextFont{"Arial", -16, 0}));
  int fit = 0;
  for (char ch : std::string("Put Your Te")) fit += fm.horizontalAdvance(QChar(ch));
  const int W = fit + 3;  // 'e' ends at fit with 2 to spare; 'x' does not fit
  const int boxX = 20, boxY = 30, boxH = 30;  // room for one and a half lines
  {
    QPainter p(&img);
    TIEQtTextCanvas c(p);
    t.PaintText(c, boxX, boxY, W + 2, boxH);
  }
  EXPECT_EQ(t.CollectedText, "Put Your \n");  // the second baseline falls below the area
  // Ink lies inside the area (x0 = y0 = 1, W by H = 28), and there is ink.
  int inked = 0;
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) {
      const TColorBGR px = b.RGBPixel(x, y);
      if (px.r == 255 && px.g == 255 && px.b == 255) continue;
      ++inked;
      EXPECT_TRUE(x >= boxX + 1 && x < boxX + 1 + W && y >= boxY + 1 && y < boxY + 1 + (boxH - 2))
          << x << "," << y;
    }
  EXPECT_GT(inked, 50);

  TIETextControl all = Sans("Put Your Text Here ", -16);
  all.CollectText = true;
  QPainter p(&img);
  TIEQtTextCanvas c(p);
  all.PaintText(c, 0, 0, W + 2, 100);
  EXPECT_EQ(all.CollectedText, "Put Your \nText Here ");
}

TEST_F(QtTextCanvas, BackgroundsFillTheCellsAndTheBoxIsFramed) {
  TIETextControl t = Sans("ab", -16);
  t.CharBrush = {clRed, bsSolid};
  t.UniformFont = true;
  t.Pen = {clBlue, psSolid};
  auto bmp = White(100, 40);
  TIEBitmap& b = *bmp;
  QImage img = WrapAsQImage(b);
  {
    QPainter p(&img);
    TIEQtTextCanvas c(p);
    t.PaintText(c, 0, 0, 100, 40);
  }
  const TColorBGR frame = b.RGBPixel(0, 20), inside = b.RGBPixel(1, 10), right = b.RGBPixel(99, 5);
  EXPECT_EQ(frame.b, 255);
  EXPECT_EQ(frame.r, 0);
  EXPECT_EQ(right.b, 255);
  // The red cells begin at the area's left, from the baseline (top + height - leading) up by
  // the ascent: rows 3 .. 19 for 16 pixels (ascent 14, descent 3, leading 1).
  EXPECT_EQ(inside.r, 255);
  EXPECT_EQ(inside.g, 0);
  EXPECT_EQ(b.RGBPixel(1, 2).g, 255);
  EXPECT_EQ(b.RGBPixel(1, 3).g, 0);
  EXPECT_EQ(b.RGBPixel(1, 19).g, 0);
  EXPECT_EQ(b.RGBPixel(1, 20).g, 255);
  const TColorBGR past = b.RGBPixel(60, 10);  // beyond the two cells: the white box
  EXPECT_EQ(past.g, 255);
}

TEST_F(QtTextCanvas, ZoomedTextStaysInsideItsAreaAndHardEdgesWhenAsked) {
  for (std::uint8_t quality : {std::uint8_t(0), kNonAntialiasedQuality}) {
    SCOPED_TRACE(int(quality));
    auto bmp = White(300, 120);
    TIEBitmap& b = *bmp;
    QImage img = WrapAsQImage(b);
    TIETextControl t = Sans("Quite a long line of text, gjpqy", -16);
    {
      QPainter p(&img);
      TIEQtTextCanvas c(p);
      // The font of the single-line texts carries a quality.
      c.Font = TIETextFont{"Arial", -32, 0, quality};
      c.FontColor = clBlack;
      c.BrushStyle = bsClear;
      c.DrawString(10, 80, "gjpqy", 0, TIETextAnchor::TopLeft);
      t.Zoom = 2.0;
      t.PaintText(c, 5, 7, 100, 30);  // 200 x 60 at zoom 2, area (7, 9)..(203, 65)
    }
    int grey = 0, inked = 0;
    for (int y = 0; y < 70; ++y)
      for (int x = 0; x < b.Width(); ++x) {
        const TColorBGR px = b.RGBPixel(x, y);
        if (px.r == 255) continue;
        ++inked;
        if (px.r != 0) ++grey;
        EXPECT_TRUE(x >= 7 && x < 203 && y >= 9 && y < 65) << x << "," << y;
      }
    EXPECT_GT(inked, 100);
    int hardGrey = 0;
    for (int y = 70; y < b.Height(); ++y)
      for (int x = 0; x < b.Width(); ++x) {
        const TColorBGR px = b.RGBPixel(x, y);
        if (px.r != 0 && px.r != 255) ++hardGrey;
      }
    if (quality == kNonAntialiasedQuality)
      EXPECT_EQ(hardGrey, 0);
    else
      EXPECT_GT(hardGrey, 0);
  }
}
