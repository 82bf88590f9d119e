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

// The grid use with a loader the test answers by hand: 100 file cells of 10 × 10 in a view of
// 4 columns and 3 rows, a cache of 20.
class ImageMViewCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestApp();
    grid = std::make_unique<TImageMView>();
    grid->SetGridLayout(true);
    grid->SetThumbWidth(10);
    grid->SetThumbHeight(10);
    grid->SetBorders(0, 0, 1);
    grid->SetBackground(QColor(200, 200, 200));
    grid->resize(40, 30);
    grid->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(grid.get()));
    // The bar takes its width off the viewport: give it back.
    grid->resize(40 + (40 - grid->viewport()->width()), 30 + (30 - grid->viewport()->height()));
    ASSERT_EQ(grid->viewport()->size(), QSize(40, 30));
    ASSERT_EQ(grid->GridColumns(), 4);
    grid->SetThumbnailCacheSize(20);
    for (int k = 0; k < 100; ++k) {
      grid->InsertImage(k);
      grid->SetImageFileName(k, QString("/pictures/%1.png").arg(k));
    }
    grid->SetThumbnailLoader([this](const TThumbRequest& r) { asked.push_back(r); });
    grid->FetchThumbnails();
  }
  static void Solid(int k, TIEBitmap& b) {
    b.Allocate(10, 10, ie24RGB);
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 10; ++x) b.SetRGBPixel(x, y, MakeRGB(std::uint8_t(k), 0, 100));
  }
  // Answers the requests out, oldest first, each with a picture of its index.
  void AnswerAll() {
    std::vector<TThumbRequest> out;
    out.swap(asked);
    for (const TThumbRequest& r : out) {
      TIEBitmap b;
      Solid(r.index, b);
      grid->DeliverThumbnail(r, b);
      ASSERT_LE(grid->HeldThumbnails(), 20);
    }
  }
  std::vector<int> Indexes() const {
    std::vector<int> v;
    for (const TThumbRequest& r : asked) v.push_back(r.index);
    return v;
  }
  std::unique_ptr<TImageMView> grid;
  std::vector<TThumbRequest> asked;
};

TEST_F(ImageMViewCacheTest, AsksForTheVisibleCellsFirstThenOutwards) {
  // Rows 0..2 in view, then the rows below (there is none above).
  std::vector<int> expect;
  for (int k = 0; k < 20; ++k) expect.push_back(k);
  EXPECT_EQ(Indexes(), expect);
  for (std::size_t i = 1; i < asked.size(); ++i) EXPECT_GT(asked[i - 1].priority, asked[i].priority);
  EXPECT_EQ(asked[0].path, "/pictures/0.png");
  EXPECT_EQ(asked[0].width, 10);
  EXPECT_EQ(grid->PendingThumbnails(), 20);
  // Asking again asks for nothing more.
  grid->FetchThumbnails();
  EXPECT_EQ(asked.size(), 20u);
  AnswerAll();
  EXPECT_EQ(grid->HeldThumbnails(), 20);
  EXPECT_EQ(grid->PendingThumbnails(), 0);

  // Rows 5..7 in view: those, a row below, a row above, and so on.
  grid->verticalScrollBar()->setValue(50);
  expect.clear();
  for (int k = 20; k < 32; ++k) expect.push_back(k);
  for (int k = 32; k < 36; ++k) expect.push_back(k);
  EXPECT_EQ(Indexes(), expect);  // 16..19 above are held already
  AnswerAll();
  EXPECT_EQ(grid->HeldThumbnails(), 20);
  // The cells that were never shown (12..15) went before the ones that were (0..11) ... and
  // those that are wanted again (16..19) stayed.
  for (int k = 12; k < 16; ++k) EXPECT_FALSE(grid->ThumbnailHeld(k)) << k;
  for (int k = 0; k < 12; ++k) EXPECT_FALSE(grid->ThumbnailHeld(k)) << k;
  for (int k = 16; k < 36; ++k) EXPECT_TRUE(grid->ThumbnailHeld(k)) << k;
  EXPECT_TRUE(grid->ImageBitmap(0)->IsEmpty());
  EXPECT_EQ(grid->ImageFileName(0), "/pictures/0.png");
}

TEST_F(ImageMViewCacheTest, DropsTheLeastRecentlyShownFirst) {
  AnswerAll();  // 0..19 held, 0..11 shown
  // One row down: 4..15 shown; every wanted cell is held, so nothing is asked.
  grid->verticalScrollBar()->setValue(10);
  EXPECT_TRUE(asked.empty());
  // Rows 4..6: 16..27 shown, wanted up to 31 and from 12; 0..11 are no longer wanted, and of
  // them 0..3 were shown longest ago.
  grid->verticalScrollBar()->setValue(40);
  ASSERT_EQ(asked.size(), 12u);
  std::vector<TThumbRequest> out;
  out.swap(asked);
  for (int i = 0; i < 4; ++i) {
    TIEBitmap b;
    Solid(out[static_cast<std::size_t>(i)].index, b);
    grid->DeliverThumbnail(out[static_cast<std::size_t>(i)], b);
  }
  for (int k = 0; k < 4; ++k) EXPECT_FALSE(grid->ThumbnailHeld(k)) << k;
  for (int k = 4; k < 12; ++k) EXPECT_TRUE(grid->ThumbnailHeld(k)) << k;
  EXPECT_EQ(grid->HeldThumbnails(), 20);
  asked.assign(out.begin() + 4, out.end());
  AnswerAll();
  for (int k = 0; k < 12; ++k) EXPECT_FALSE(grid->ThumbnailHeld(k)) << k;
  for (int k = 12; k < 32; ++k) EXPECT_TRUE(grid->ThumbnailHeld(k)) << k;
}

TEST_F(ImageMViewCacheTest, IgnoresAnswersForCellsDroppedOrCleared) {
  const std::vector<TThumbRequest> first = asked;
  asked.clear();
  // Scrolled to the end before anything came back: the first requests are no longer live.
  grid->verticalScrollBar()->setValue(grid->verticalScrollBar()->maximum());
  for (const TThumbRequest& r : first) EXPECT_FALSE(r.live->load()) << r.index;
  TIEBitmap late;
  Solid(0, late);
  grid->DeliverThumbnail(first[0], late);
  EXPECT_FALSE(grid->ThumbnailHeld(0));
  EXPECT_EQ(grid->HeldThumbnails(), 0);

  // Emptied and filled again: an answer for the old cell 99 does not reach the new one.
  const TThumbRequest old = asked.front();
  ASSERT_EQ(old.index, 88);  // the last rows in view: 88..99
  asked.clear();
  grid->Clear();
  for (int k = 0; k < 100; ++k) {
    grid->InsertImage(k);
    grid->SetImageFileName(k, QString("/other/%1.png").arg(k));
  }
  grid->FetchThumbnails();
  TIEBitmap stale;
  Solid(88, stale);
  grid->DeliverThumbnail(old, stale);
  EXPECT_FALSE(grid->ThumbnailHeld(88));
  // A request answered twice counts once.
  AnswerAll();
  grid->verticalScrollBar()->setValue(grid->verticalScrollBar()->maximum());
  ASSERT_FALSE(asked.empty());
  TThumbRequest twice = asked.front();
  TIEBitmap a, b;
  Solid(1, a);
  Solid(2, b);
  grid->DeliverThumbnail(twice, a);
  grid->DeliverThumbnail(twice, b);
  EXPECT_EQ(grid->ImageBitmap(twice.index)->RGBPixel(0, 0).r, 1);
}

TEST_F(ImageMViewCacheTest, UnreadableFilesAreNotAskedAgainAndPlaceholdersShow) {
  TIEBitmap none;
  grid->DeliverThumbnail(asked[0], none);
  EXPECT_FALSE(grid->ThumbnailHeld(0));
  asked.erase(asked.begin());
  AnswerAll();
  grid->verticalScrollBar()->setValue(50);
  grid->verticalScrollBar()->setValue(0);
  for (const TThumbRequest& r : asked) EXPECT_NE(r.index, 0);
  // Cell 1 held: its picture; cell 4 on its way after a drop: a placeholder, not the background.
  grid->SetSelectedItem(-1);
  asked.clear();
  grid->Clear();
  for (int k = 0; k < 8; ++k) {
    grid->InsertImage(k);
    grid->SetImageFileName(k, QString("/p/%1.png").arg(k));
  }
  grid->FetchThumbnails();
  TIEBitmap one;
  Solid(1, one);
  grid->DeliverThumbnail(asked[1], one);
  grid->repaint();
  const QImage shot = grid->viewport()->grab().toImage();
  EXPECT_EQ(QColor(shot.pixel(grid->ImageRect(1).center())), QColor(1, 0, 100));
  const QColor placeholder(shot.pixel(grid->CellRect(4).center()));
  EXPECT_NE(placeholder, QColor(200, 200, 200));
  EXPECT_EQ(QColor(shot.pixel(grid->CellRect(4).center())), QColor(shot.pixel(grid->CellRect(5).center())));
}

}  // namespace
