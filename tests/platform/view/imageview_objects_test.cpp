#include <gtest/gtest.h>

#include <QScrollBar>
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
