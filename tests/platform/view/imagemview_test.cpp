#include "view/imagemview.h"

#include <gtest/gtest.h>

#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include "proc/imageproc.h"
#include "resample/resample.h"
#include "testapp.h"

namespace {

std::unique_ptr<TIEBitmap> MakePattern(int w, int h) {
  auto b = std::make_unique<TIEBitmap>(w, h, ie24RGB);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b->SetRGBPixel(x, y, MakeRGB(std::uint8_t(x * 7), std::uint8_t(y * 5), std::uint8_t(x + y)));
  return b;
}
#define Pattern(w, h) (*MakePattern(w, h))

bool SameBytes(const TIEBitmap& a, const TIEBitmap& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height() || a.PixelFormat() != b.PixelFormat()) return false;
  const int n = a.Width() * a.BitsPerPixel() / 8;
  for (int y = 0; y < a.Height(); ++y)
    if (memcmp(a.RowAddress(y), b.RowAddress(y), static_cast<std::size_t>(n)) != 0) return false;
  return true;
}

class ImageMViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestApp();
    strip = std::make_unique<TImageMView>();
    strip->SetThumbWidth(30);
    strip->SetThumbHeight(20);
    strip->resize(100, strip->RowHeight());
    strip->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(strip.get()));
  }
  void Fill(int n) {
    for (int k = 0; k < n; ++k) {
      strip->InsertImage(k);
      strip->SetImage(k, Pattern(30, 20));
    }
  }
  QPoint CellCentre(int k) { return strip->CellRect(k).center(); }
  std::unique_ptr<TImageMView> strip;
};

TEST_F(ImageMViewTest, KeepsTheLargestCopyWithTheAspect) {
  struct Case {
    int w, h, tw, th, ew, eh;
  } cases[] = {
      {30, 20, 30, 20, 30, 20},    // the cell's own size stays as it is
      {300, 100, 30, 20, 30, 10},  // wide: the width limits
      {100, 400, 30, 20, 5, 20},   // tall: the height limits
      {3, 2, 30, 20, 30, 20},      // enlarged
      {1, 1000, 30, 20, 1, 20},    // never below one pixel
      {25, 10, 30, 20, 30, 12},    // 30 × 10 / 25 = 12
      {40, 10, 30, 25, 30, 8},     // 7.5 rounds to 8
      {80, 10, 30, 25, 30, 4},     // 3.75 rounds to 4
      {60, 5, 30, 25, 30, 2},      // 2.5 rounds to even, 2
  };
  for (const Case& c : cases) {
    strip->SetThumbWidth(c.tw);
    strip->SetThumbHeight(c.th);
    strip->Clear();
    strip->InsertImage(0);
    auto srcP = MakePattern(c.w, c.h);
    const TIEBitmap& src = *srcP;
    ASSERT_TRUE(strip->SetImage(0, src));
    const TIEBitmap* cell = strip->ImageBitmap(0);
    EXPECT_EQ(cell->Width(), c.ew) << c.w << "x" << c.h;
    EXPECT_EQ(cell->Height(), c.eh) << c.w << "x" << c.h;
    TIEBitmap expect(c.ew, c.eh, ie24RGB);
    ResampleBitmap(src, expect, strip->ThumbnailResampleFilter);
    EXPECT_TRUE(SameBytes(*cell, expect));
  }
  strip->SetThumbWidth(30);
  strip->SetThumbHeight(20);
  strip->Clear();
  strip->InsertImage(0);
  auto sameP = MakePattern(30, 20);
  const TIEBitmap& same = *sameP;
  strip->SetImage(0, same);
  EXPECT_TRUE(SameBytes(*strip->ImageBitmap(0), same));
}

TEST_F(ImageMViewTest, InsertsRemovesAndPutsAreasUnscaled) {
  strip->InsertImage(5);  // past the end: appended
  strip->InsertImage(0);
  ASSERT_EQ(strip->ImageCount(), 2);
  strip->SetImage(1, Pattern(30, 20));
  strip->InsertImage(1);  // the cell at 1 moves up
  ASSERT_EQ(strip->ImageCount(), 3);
  EXPECT_TRUE(strip->ImageBitmap(1)->IsEmpty());
  EXPECT_FALSE(strip->ImageBitmap(2)->IsEmpty());
  EXPECT_EQ(strip->ImageBitmap(3), nullptr);
  EXPECT_FALSE(strip->SetImage(7, Pattern(3, 3)));

  auto bigP = MakePattern(50, 40);
  const TIEBitmap& big = *bigP;
  ASSERT_TRUE(strip->SetImageRect(0, big));
  ASSERT_EQ(strip->ImageBitmap(0)->Width(), 30);
  ASSERT_EQ(strip->ImageBitmap(0)->Height(), 20);
  for (int y : {0, 19})
    for (int x : {0, 29}) EXPECT_EQ(strip->ImageBitmap(0)->RGBPixel(x, y), big.RGBPixel(x, y));
  auto smallP = MakePattern(10, 5);
  const TIEBitmap& small = *smallP;
  ASSERT_TRUE(strip->SetImageRect(1, small));  // clamped to what there is
  EXPECT_EQ(strip->ImageBitmap(1)->Width(), 10);
  EXPECT_EQ(strip->ImageBitmap(1)->Height(), 5);

  strip->SetSelectedItem(2);
  strip->Clear();
  EXPECT_EQ(strip->ImageCount(), 0);
  EXPECT_EQ(strip->SelectedImage(), -1);
  EXPECT_TRUE(strip->SelectedImageAsQImage().isNull());
}

TEST_F(ImageMViewTest, UserChoicesRaiseTheEventProgramSelectionsDoNot) {
  Fill(6);
  QSignalSpy spy(strip.get(), &TImageMView::ImageSelect);
  strip->SetSelectedItem(5);  // the program's own selection scrolls, raises nothing
  EXPECT_EQ(strip->SelectedImage(), 5);
  EXPECT_EQ(spy.count(), 0);
  EXPECT_GE(strip->CellRect(5).left(), 0);
  EXPECT_LE(strip->CellRect(5).right(), strip->viewport()->width() - 1);
  strip->SetSelectedItem(0);
  EXPECT_EQ(strip->horizontalScrollBar()->value(), 0);

  QTest::mouseClick(strip->viewport(), Qt::LeftButton, {}, CellCentre(1));
  ASSERT_EQ(spy.count(), 1);
  EXPECT_EQ(spy.takeFirst().at(0).toInt(), 1);
  EXPECT_EQ(strip->SelectedImage(), 1);
  // Pressing the selected cell counts: it chooses that cell again.
  QTest::mouseClick(strip->viewport(), Qt::LeftButton, {}, CellCentre(1));
  EXPECT_EQ(spy.count(), 1);
  spy.clear();
  // Past the last cell: nothing.
  strip->SetThumbWidth(5);
  QTest::mouseClick(strip->viewport(), Qt::LeftButton, {}, QPoint(95, 5));
  EXPECT_EQ(spy.count(), 0);
  strip->SetThumbWidth(30);

  strip->setFocus();
  QTest::keyClick(strip.get(), Qt::Key_Right);
  ASSERT_EQ(spy.count(), 1);
  EXPECT_EQ(spy.takeFirst().at(0).toInt(), 2);
  QTest::keyClick(strip.get(), Qt::Key_Left);
  QTest::keyClick(strip.get(), Qt::Key_Left);
  QTest::keyClick(strip.get(), Qt::Key_Left);  // at the first cell: nothing more
  EXPECT_EQ(spy.count(), 2);
  EXPECT_EQ(strip->SelectedImage(), 0);
}

TEST_F(ImageMViewTest, WheelAndScrollLines) {
  Fill(8);
  QScrollBar* bar = strip->horizontalScrollBar();
  ASSERT_GT(bar->maximum(), 0);
  strip->ScrollLine(1);
  EXPECT_EQ(bar->value(), 30 + 2 * strip->HorizBorder());  // a line is one slot
  strip->ScrollLine(-1);
  EXPECT_EQ(bar->value(), 0);

  QSignalSpy spy(strip.get(), &TImageMView::MouseWheel);
  auto wheel = [&](QPoint angle) {
    QWheelEvent e(QPointF(10, 10), strip->mapToGlobal(QPointF(10, 10)), QPoint(), angle, Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(strip->viewport(), &e);
  };
  wheel(QPoint(0, -120));
  ASSERT_EQ(spy.count(), 1);
  EXPECT_EQ(spy.takeFirst().at(1).toInt(), -120);
  EXPECT_EQ(bar->value(), 0);  // the window decides what a turn does
  // A sideways turn has no vertical delta: Qt scrolls, no event.
  wheel(QPoint(-120, 0));
  EXPECT_EQ(spy.count(), 0);
  EXPECT_GT(bar->value(), 0);
}

TEST_F(ImageMViewTest, OwnProcessingWorksOnTheSelectedCell) {
  Fill(3);
  strip->SetSelectedItem(1);
  TImageProc& proc = strip->Proc();
  EXPECT_FALSE(proc.AutoUndo);
  EXPECT_EQ(&proc, &strip->Proc());  // made once
  const TIEBitmap before(*strip->ImageBitmap(0));
  ASSERT_TRUE(strip->Proc().Negative());
  EXPECT_EQ(strip->ImageBitmap(1)->RGBPixel(0, 0).r, 255);
  EXPECT_TRUE(SameBytes(*strip->ImageBitmap(0), before));
  EXPECT_EQ(proc.UndoCount(), 0);
  strip->SetSelectedItem(-1);
  EXPECT_FALSE(strip->Proc().Negative());  // on nothing
}

TEST_F(ImageMViewTest, CellsAreDrawnPixelForPixelAlphaOverTheBackground) {
  strip->SetBackground(QColor(10, 20, 30));
  strip->InsertImage(0);
  auto bP = MakePattern(30, 20);
  TIEBitmap& b = *bP;
  b.AlphaBitmap()->FillAll(255);
  for (int x = 0; x < 30; ++x) b.SetAlphaAt(x, 0, 0);  // the top row transparent
  b.AlphaBitmap()->SetFull(false);
  strip->SetImage(0, b);
  strip->repaint();
  const QImage shot = strip->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  const QRect r = strip->ImageRect(0);
  ASSERT_EQ(r.size(), QSize(30, 20));
  EXPECT_EQ(QColor(shot.pixel(r.left() + 3, r.top())), QColor(10, 20, 30));
  for (QPoint p : {QPoint(3, 1), QPoint(29, 19), QPoint(0, 10)}) {
    const TColorBGR c = b.RGBPixel(p.x(), p.y());
    EXPECT_EQ(QColor(shot.pixel(r.topLeft() + p)), QColor(c.r, c.g, c.b)) << p.x() << "," << p.y();
  }
  EXPECT_EQ(QColor(shot.pixel(0, 0)), QColor(10, 20, 30));
  ASSERT_NE(strip->findChild<QFrame*>("Bevel1"), nullptr);
  EXPECT_EQ(strip->Bevel()->height(), 2);
  EXPECT_EQ(strip->Bevel()->geometry().bottom(), strip->height() - 1);
}

}  // namespace
