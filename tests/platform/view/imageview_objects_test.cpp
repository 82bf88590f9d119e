#include <gtest/gtest.h>

#include <QScrollBar>
#include <cstring>
#include <QKeyEvent>
#include <QTest>

#include "proc/imageproc.h"
#include "testapp.h"
#include "view/imageview.h"

namespace {

class ViewObjects : public ::testing::Test {
 protected:
  void SetUp() override {
    TestApp();
    view = std::make_unique<TImageView>();
    view->setFrameShape(QFrame::NoFrame);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->resize(200, 150);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    view->PictureBitmap()->Allocate(200, 150, ie24RGB);
    view->PictureBitmap()->FillAll(double(clWhite));
    view->RefreshView();
    view->PictureChanged();
    view->Objects().ObjAntialias = false;
  }
  // A solid box object from the template.
  int AddBox(int l, int t, int r, int b, TColor c) {
    TImageVect& o = view->Objects();
    o.SetObjectKind(-1, okBox);
    const int h = view->AddObjectFromTemplate();
    o.SetObjectRect(h, l, t, r, b);
    o.SetObjectBrushStyle(h, bsSolid);
    o.SetObjectBrushColor(h, c);
    o.SetObjectPenColor(h, c);
    return h;
  }
  QImage Shot() { return view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32); }
  static bool IsWhite(TColorBGR c) { return c.r == 255 && c.g == 255 && c.b == 255; }
  std::unique_ptr<TImageView> view;
};

TEST_F(ViewObjects, ObjectsShowAfterTheirLayerAtTheViewsZoom) {
  AddBox(20, 20, 39, 39, clRed);
  QApplication::processEvents();
  QImage s = Shot();
  EXPECT_EQ(s.pixel(30, 30), qRgb(255, 0, 0));
  EXPECT_EQ(s.pixel(50, 50), qRgb(255, 255, 255));
  view->SetZoom(200);
  view->horizontalScrollBar()->setValue(0);
  view->verticalScrollBar()->setValue(0);
  QApplication::processEvents();
  s = Shot();
  EXPECT_EQ(s.pixel(70, 70), qRgb(255, 0, 0));  // picture (35, 35)
  EXPECT_EQ(s.pixel(30, 30), qRgb(255, 255, 255));  // picture (15, 15)
  // A layer over the picture covers the objects bound to the picture's layer.
  TIEBitmap green(200, 150, ie24RGB);
  green.FillAll(double(clLime));
  view->Layers().AddLayer(green);
  view->RefreshView();
  QApplication::processEvents();
  EXPECT_EQ(Shot().pixel(70, 70), qRgb(0, 255, 0));
}

TEST_F(ViewObjects, SavesAndMergesHoldNoOutlinesOrGhosts) {
  const int h = AddBox(20, 20, 39, 39, clBlue);
  view->AddToObjectSelection(h);
  QApplication::processEvents();
  // On screen: the object and its outline and grips around it.
  const QImage s = Shot();
  EXPECT_EQ(s.pixel(30, 30), qRgb(0, 0, 255));
  bool marks = false;
  for (int x = 10; x < 50; ++x) marks |= s.pixel(x, 17) != qRgb(255, 255, 255);
  EXPECT_TRUE(marks);

  // The flattened picture: the object, nothing around it.
  TIEBitmap flat;
  view->DrawLayersTo(flat);
  ASSERT_EQ(flat.Width(), 200);
  for (int y = 0; y < 150; ++y)
    for (int x = 0; x < 200; ++x) {
      const bool inside = x >= 20 && x <= 39 && y >= 20 && y <= 39;
      ASSERT_EQ(IsWhite(flat.RGBPixel(x, y)), !inside) << x << "," << y;
    }
  // The same through the layer list the main window reaches.
  TIEBitmap viaLayers;
  view->Layers().DrawLayersTo(viaLayers);
  EXPECT_FALSE(IsWhite(viaLayers.RGBPixel(30, 30)));
  EXPECT_TRUE(IsWhite(viaLayers.RGBPixel(18, 18)));
  // A merge (as applying a frame does) keeps the object out of the picture and live above it.
  TIEBitmap frame(200, 150, ie24RGB);
  frame.FillAll(double(clWhite));
  frame.SetRGBPixel(0, 0, {0, 0, 0});
  view->Layers().AddLayer(frame);
  view->MergeAllLayers();
  EXPECT_TRUE(IsWhite(view->PictureBitmap()->RGBPixel(30, 30)));
  EXPECT_EQ(view->ObjectsCount(), 1);
  view->Layers().AddLayer(frame);
  view->Layers().MergeAllLayers();
  EXPECT_TRUE(IsWhite(view->PictureBitmap()->RGBPixel(30, 30)));
  QApplication::processEvents();
  EXPECT_EQ(Shot().pixel(30, 30), qRgb(0, 0, 255));
  // Deselected, as before saving: the screen shows no outline either.
  view->DeselectAllObjects();
  QApplication::processEvents();
  const QImage after = Shot();
  for (int x = 10; x < 50; ++x) EXPECT_EQ(after.pixel(x, 17), qRgb(255, 255, 255)) << x;
}

TEST_F(ViewObjects, ObjectUndoThroughTheProcessingComponent) {
  TImageProc proc;
  proc.SetAttachedImageView(view.get());
  proc.AutoUndo = false;
  const int h = AddBox(20, 20, 39, 39, clRed);
  proc.SaveUndo(ieuObject);
  view->Objects().SetObjectLeft(h, 100);
  AddBox(0, 0, 5, 5, clBlue);
  proc.Undo();
  EXPECT_EQ(view->ObjectsCount(), 1);
  EXPECT_EQ(view->ObjectRecord(h)->Left, 20);
  QApplication::processEvents();
  EXPECT_EQ(Shot().pixel(30, 30), qRgb(255, 0, 0));
  EXPECT_EQ(Shot().pixel(110, 30), qRgb(255, 255, 255));
}

TEST_F(ViewObjects, DraggingDrawsPlainUntilTheButtonIsUp) {
  view->Objects().ObjAntialias = true;
  view->BeginObjectInteraction();
  EXPECT_TRUE(view->ObjectInteraction());
  QTest::qWait(120);  // no button is down in the test
  EXPECT_FALSE(view->ObjectInteraction());
}

}  // namespace

namespace {

class ViewObjectPicking : public ViewObjects {
 protected:
  void SetUp() override {
    ViewObjects::SetUp();
    view->SetMouseInteractVt(miObjectSelect);
  }
  void Drag(QPoint from, QPoint to) {
    QTest::mousePress(view->viewport(), Qt::LeftButton, {}, from);
    QTest::mouseMove(view->viewport(), from + (to - from) / 2);
    QTest::mouseMove(view->viewport(), to);
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, to);
  }
  QRect Box(int h) {
    const TVectObjectRecord* r = view->ObjectRecord(h);
    return QRect(QPoint(r->Left, r->Top), QPoint(r->Right, r->Bottom));
  }
};

// A click picks an object from the pick distance away, in screen pixels whatever the zoom; a
// press on a grip (within the same distance) resizes the one selected object.
TEST_F(ViewObjectPicking, ClicksPickWithinThePickDistance) {
  struct Case {
    double zoom;
    int pickDistance;
    QPoint click;  // viewport point
    bool picks;
  } cases[] = {
      {100, 10, {45, 70}, true},  {100, 10, {40, 70}, true},   {100, 10, {39, 70}, false},
      {100, 3, {45, 70}, false},  {100, 10, {95, 95}, true},   {100, 10, {100, 100}, false},
      {200, 10, {92, 140}, true}, {200, 10, {89, 140}, false}, {100, 0, {49, 70}, false},
      {100, 0, {50, 70}, true},
  };
  const int h = AddBox(50, 50, 89, 89, clRed);
  for (const Case& c : cases) {
    view->SetZoom(c.zoom);
    view->horizontalScrollBar()->setValue(0);
    view->verticalScrollBar()->setValue(0);
    view->PickDistance = c.pickDistance;
    view->DeselectAllObjects();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, c.click);
    EXPECT_EQ(view->Objects().IsObjectSelected(h), c.picks)
        << "zoom " << c.zoom << " distance " << c.pickDistance << " at " << c.click.x() << "," << c.click.y();
  }
}

TEST_F(ViewObjectPicking, GripsReachThePickDistanceButLeaveSmallBoxesMovable) {
  const int h = AddBox(50, 50, 89, 89, clRed);
  view->AddToObjectSelection(h);
  // Eight pixels off the top-left corner: its grip, so the box grows that way.
  Drag({42, 42}, {32, 37});
  EXPECT_EQ(Box(h), QRect(QPoint(40, 45), QPoint(89, 89)));
  // With a shorter distance the same press is on nothing: the object selection goes.
  view->PickDistance = 4;
  Drag({32, 37}, {22, 30});
  EXPECT_EQ(Box(h), QRect(QPoint(40, 45), QPoint(89, 89)));
  EXPECT_EQ(view->SelectedObjectsCount(), 0);
  // A box of 12 x 12 pixels: its middle moves it, its corner still resizes it.
  view->PickDistance = 10;
  const int s = AddBox(150, 100, 161, 111, clBlue);
  view->AddToObjectSelection(s);
  Drag({156, 106}, {166, 116});
  EXPECT_EQ(Box(s), QRect(QPoint(160, 110), QPoint(171, 121)));
  Drag({171, 121}, {176, 126});
  EXPECT_EQ(Box(s), QRect(QPoint(160, 110), QPoint(176, 126)));
}

// While a caption box is dragged out the widget shows its outline, dashed, where the box will
// be; the picture's pixels never hold it, and it is gone once the button is up.
TEST_F(ViewObjectPicking, PutCaptionDragShowsARubberBandOnTheWidgetOnly) {
  view->SetMouseInteractVt(miPutMemo);
  const TIEBitmap before(*view->PictureBitmap());
  const QPoint from(20, 20), to(80, 60);
  QTest::mousePress(view->viewport(), Qt::LeftButton, {}, from);
  QTest::mouseMove(view->viewport(), QPoint(50, 40));
  QTest::mouseMove(view->viewport(), to);
  QApplication::processEvents();
  ASSERT_TRUE(view->RubberBand());
  EXPECT_EQ(*view->RubberBand(), QRect(from, to));
  QImage s = Shot();
  auto dashes = [&](const QImage& img, QPoint a, QPoint b) {  // black and white both along a..b
    int black = 0, white = 0;
    for (QPoint p = a; p != b + QPoint(a.x() == b.x() ? 0 : 1, a.y() == b.y() ? 0 : 1);
         p += QPoint(a.x() == b.x() ? 0 : 1, a.y() == b.y() ? 0 : 1)) {
      black += img.pixel(p) == qRgb(0, 0, 0);
      white += img.pixel(p) == qRgb(255, 255, 255);
    }
    return std::pair{black, white};
  };
  for (auto [a, b] : {std::pair{QPoint(20, 20), QPoint(80, 20)}, std::pair{QPoint(20, 60), QPoint(80, 60)},
                      std::pair{QPoint(20, 20), QPoint(20, 60)}, std::pair{QPoint(80, 20), QPoint(80, 60)}}) {
    const auto [black, white] = dashes(s, a, b);
    EXPECT_GT(black, 10) << a.x() << "," << a.y();
    EXPECT_GT(white, 10) << a.x() << "," << a.y();
  }
  // Only the outline: inside and one pixel outside it the picture shows.
  EXPECT_EQ(s.pixel(50, 40), qRgb(255, 255, 255));
  EXPECT_EQ(s.pixel(19, 40), qRgb(255, 255, 255));
  EXPECT_EQ(s.pixel(81, 40), qRgb(255, 255, 255));
  EXPECT_EQ(s.pixel(50, 61), qRgb(255, 255, 255));
  const TIEBitmap& during = *view->PictureBitmap();
  ASSERT_EQ(during.Width(), before.Width());
  for (int y = 0; y < before.Height(); ++y)
    ASSERT_EQ(std::memcmp(during.RowAddress(y), before.RowAddress(y), std::size_t(before.Width()) * 3), 0) << y;

  // The band follows the mouse back over the start.
  QTest::mouseMove(view->viewport(), QPoint(10, 5));
  EXPECT_EQ(*view->RubberBand(), QRect(QPoint(10, 5), QPoint(20, 20)));
  QTest::mouseMove(view->viewport(), to);
  QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, to);
  EXPECT_FALSE(view->RubberBand());
  ASSERT_EQ(view->ObjectsCount(), 1);
  EXPECT_EQ(Box(view->Objects().DrawingOrder().back()), QRect(from, to));
  view->EndTextEdit();
  view->DeselectAllObjects();
  QApplication::processEvents();
  s = Shot();
  // The caption itself is white-framed and empty here, and no longer selected: nothing dark
  // where the band was.
  for (int x = 20; x <= 80; ++x) {
    ASSERT_EQ(s.pixel(x, 20), qRgb(255, 255, 255)) << x;
    ASSERT_EQ(s.pixel(x, 60), qRgb(255, 255, 255)) << x;
  }
}

}  // namespace

namespace {

// A caption with TextAutoSize grows downwards as lines are typed, so its box holds them all
// (at the view's zoom too); one without keeps its box and loses what falls below.
TEST_F(ViewObjects, AutoSizedCaptionGrowsToItsTypedLines) {
  for (const double zoom : {100.0, 200.0})
    for (const bool autoSize : {true, false}) {
      SCOPED_TRACE(std::string(autoSize ? "auto size" : "fixed") + " at " + std::to_string(int(zoom)));
      view->DeleteAllObjects();
      view->SetZoom(zoom);
      view->horizontalScrollBar()->setValue(0);
      view->verticalScrollBar()->setValue(0);
      TImageVect& o = view->Objects();
      o.SetObjectKind(-1, okMemo);
      o.SetObjectRect(-1, 10, 10, 109, 29);
      o.SetObjectText(-1, "A");
      if (TVectObjectRecord* t = o.ObjectRecord(-1)) t->TextAutoSize = autoSize;
      const int h = view->AddObjectFromTemplate();
      view->BeginTextEdit(h);
      for (const char* line : {"One", "Two", "Three", "Four"}) {
        for (const char* c = line; *c; ++c) {
          QKeyEvent key(QEvent::KeyPress, Qt::Key_unknown, {}, QString(QChar(*c)));
          QApplication::sendEvent(view.get(), &key);
        }
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, {});
        QApplication::sendEvent(view.get(), &enter);
      }
      const TVectObjectRecord* r = view->ObjectRecord(h);
      EXPECT_EQ(r->Top, 10);
      EXPECT_EQ(r->Left, 10);
      EXPECT_EQ(r->Right, 109);
      TIETextControl* t = view->TextEditor();
      ASSERT_NE(t, nullptr);
      const int last = t->Length() - 2;  // the "r" of "Four"
      if (autoSize) {
        // Every line laid out, the last one inside the box.
        ASSERT_GE(t->PosY[std::size_t(last)], 0);
        const double bottomOnScreen = (r->Bottom + 1 - 10) * zoom / 100.0;
        EXPECT_LE(t->PosY[std::size_t(last)] + t->Metrics[std::size_t(last)].Height * zoom / 100.0, bottomOnScreen + 1);
        EXPECT_GT(r->Bottom, 29 + 20);
      } else {
        EXPECT_EQ(r->Bottom, 29);
      }
      view->EndTextEdit();
      EXPECT_EQ(view->Objects().GetObjectText(h), "One\nTwo\nThree\nFour\n");
    }
}

}  // namespace
