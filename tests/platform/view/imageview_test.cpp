#include "view/imageview.h"

#include <gtest/gtest.h>

#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <cmath>
#include <sstream>

#include "proc/imageproc.h"
#include "resample/resample.h"
#include "screenshot.h"
#include "testapp.h"

namespace {

// Every pixel tells where it is: red = x mod 256, green = y mod 256, blue = (x + y) / 256 mod 256.
void FillPattern(TIEBitmap& b) {
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x)
      b.SetRGBPixel(x, y, MakeRGB(std::uint8_t(x & 255), std::uint8_t(y & 255), std::uint8_t(((x + y) >> 8) & 255)));
}

QRgb PatternColor(int x, int y) { return qRgb(x & 255, y & 255, ((x + y) >> 8) & 255); }

class ImageViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestApp();
    view = std::make_unique<TImageView>();
    view->setFrameShape(QFrame::NoFrame);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->resize(300, 200);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
  }
  void Load(int w, int h) {
    view->PictureBitmap()->Allocate(w, h, ie24RGB);
    FillPattern(*view->PictureBitmap());
    view->RefreshView();
    view->PictureChanged();
  }
  QWidget* vp() { return view->viewport(); }
  void Scroll(int x, int y) {
    view->horizontalScrollBar()->setValue(x);
    view->verticalScrollBar()->setValue(y);
  }
  // A drag with the left button between two viewport points.
  void Drag(QPoint from, QPoint to, Qt::KeyboardModifiers mods = {}) {
    QTest::mousePress(vp(), Qt::LeftButton, mods, from);
    QTest::mouseMove(vp(), (from + to) / 2);
    QTest::mouseMove(vp(), to);
    QTest::mouseRelease(vp(), Qt::LeftButton, mods, to);
  }
  // The selection's box, or an empty rectangle when nothing is selected.
  QRect SelBox() const {
    int x1, y1, x2, y2;
    return view->SelectionBox(x1, y1, x2, y2) ? QRect(QPoint(x1, y1), QPoint(x2, y2)) : QRect();
  }
  QImage Shot() { return vp()->grab().toImage().convertToFormat(QImage::Format_RGB32); }
  std::unique_ptr<TImageView> view;
};

TEST_F(ImageViewTest, StartsWithAnEmptyOnePixelPictureAndItsName) {
  EXPECT_EQ(view->objectName(), "ImageView1");
  EXPECT_EQ(view->PictureBitmap()->Width(), 1);
  EXPECT_EQ(view->PictureBitmap()->Height(), 1);
  EXPECT_FALSE(view->HasSelection());
  EXPECT_EQ(view->BackgroundColor(), clAppWorkSpace);
  EXPECT_EQ(view->ZoomFilter, rfFastLinear);
}

struct MappingCase {
  double zoom;
  int scrollX, scrollY;
};

// What the mouse points at is the pixel that is shown there, at any zoom and scroll.
TEST_F(ImageViewTest, ViewAndPictureCoordinatesAgreeWithThePaintedPixels) {
  Load(1000, 800);
  const MappingCase cases[] = {{100, 0, 0}, {100, 37, 11}, {250, 130, 95}, {333.3333, 1017, 555},
                               {137.5, 3, 800}, {75, 0, 0},   {30, 5, 7}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "zoom " << c.zoom << " scroll " << c.scrollX << "," << c.scrollY);
    view->ZoomFilter = rfNearest;  // the shown pixel is then a picture pixel, not an average
    view->SetZoom(c.zoom);
    Scroll(c.scrollX, c.scrollY);
    const QImage shot = Shot();
    for (int vy = 0; vy < 200; vy += 7)
      for (int vx = 0; vx < 300; vx += 5) {
        const QPoint px = view->ViewToPixel(QPoint(vx, vy));
        // The pixel's first view column and row lie at or before the point, the next pixel's after it.
        const QPoint start = view->PixelToView(px), next = view->PixelToView(px + QPoint(1, 1));
        ASSERT_LE(start.x(), vx);
        ASSERT_GT(next.x(), vx);
        ASSERT_LE(start.y(), vy);
        ASSERT_GT(next.y(), vy);
        ASSERT_EQ(view->ViewToPixel(start), px);
        // The continuous conversions are each other's inverse.
        const QPointF back = view->PictureToView(view->ViewToPicture(QPointF(vx + 0.25, vy + 0.5)));
        ASSERT_NEAR(back.x(), vx + 0.25, 1e-9);
        ASSERT_NEAR(back.y(), vy + 0.5, 1e-9);
        if (px.x() >= 0 && px.y() >= 0 && px.x() < 1000 && px.y() < 800) {
          ASSERT_EQ(shot.pixel(vx, vy), PatternColor(px.x(), px.y())) << vx << "," << vy;
        }
      }
  }
}

TEST_F(ImageViewTest, SmallPictureIsCentredOnTheBackground) {
  Load(100, 80);
  EXPECT_EQ(view->DisplayOrigin(), QPoint(100, 60));
  EXPECT_EQ(view->ViewToPixel(QPoint(100, 60)), QPoint(0, 0));
  EXPECT_EQ(view->ViewToPixel(QPoint(99, 59)), QPoint(-1, -1));
  const QImage shot = Shot();
  const TColor bg = ResolveSystemColor(clAppWorkSpace);
  EXPECT_EQ(shot.pixel(5, 5), qRgb(bg & 0xFF, (bg >> 8) & 0xFF, (bg >> 16) & 0xFF));
  EXPECT_EQ(shot.pixel(100, 60), PatternColor(0, 0));
  EXPECT_EQ(shot.pixel(199, 139), PatternColor(99, 79));
  view->SetBackgroundColor(clRed);
  EXPECT_EQ(Shot().pixel(5, 5), qRgb(255, 0, 0));
}

TEST_F(ImageViewTest, FitShowsTheWholePictureAsLargeAsPossible) {
  QSignalSpy zoomed(view.get(), &TImageView::ZoomChanged);
  const QSize sizes[] = {{1000, 800}, {997, 613}, {6000, 4000}, {30, 20}, {3, 1}};
  for (QSize s : sizes) {
    SCOPED_TRACE(testing::Message() << s.width() << "x" << s.height());
    Load(s.width(), s.height());
    view->Fit();
    const QSize d = view->DisplaySize();
    EXPECT_LE(d.width(), 300);
    EXPECT_LE(d.height(), 200);
    EXPECT_TRUE(d.width() >= 299 || d.height() >= 199) << d.width() << "x" << d.height();
    EXPECT_EQ(view->horizontalScrollBar()->maximum(), 0);
    EXPECT_EQ(view->verticalScrollBar()->maximum(), 0);
  }
  EXPECT_GT(zoomed.count(), 0);
  Load(1000, 800);
  view->Fit();
  EXPECT_DOUBLE_EQ(view->Zoom(), 25.0);
  Load(1, 1);  // as large as the zoom goes
  view->Fit();
  EXPECT_DOUBLE_EQ(view->Zoom(), TImageView::kMaxZoom);
}

TEST_F(ImageViewTest, ZoomKeepsTheMiddleOfTheViewAndLimitsItsRange) {
  Load(1000, 800);
  view->SetZoom(200);
  Scroll(600, 500);
  const QPointF mid = view->ViewToPicture(QPointF(150, 100));
  view->SetZoom(300);
  const QPointF after = view->ViewToPicture(QPointF(150, 100));
  EXPECT_NEAR(after.x(), mid.x(), 1.0);
  EXPECT_NEAR(after.y(), mid.y(), 1.0);
  view->SetZoom(0);  // ignored
  EXPECT_DOUBLE_EQ(view->Zoom(), 300);
  view->SetZoom(1e9);
  EXPECT_DOUBLE_EQ(view->Zoom(), TImageView::kMaxZoom);
  view->SetZoom(1e-9);
  EXPECT_DOUBLE_EQ(view->Zoom(), TImageView::kMinZoom);
  EXPECT_EQ(view->DisplaySize(), QSize(1, 1));
}

// Zoomed out, the screen shows the picture brought to its displayed size by the view's filter
// (the resampler's own result), not every other pixel.
TEST_F(ImageViewTest, ZoomedOutPictureIsResampledByTheZoomFilter) {
  Load(400, 300);
  TIEBitmap& b = *view->PictureBitmap();
  for (int y = 0; y < 300; ++y)
    for (int x = 0; x < 400; ++x) b.SetRGBPixel(x, y, ((x + y) & 1) ? MakeRGB(255, 0, 10) : MakeRGB(0, 255, 11));
  view->RefreshView();
  view->SetZoom(50);
  const QPoint o = view->DisplayOrigin();
  QImage shot = Shot();
  ASSERT_EQ(view->DisplaySize(), QSize(200, 150));
  TIEBitmap reduced(200, 150, ie24RGB);
  ResampleEx(b, reduced, nullptr, view->ZoomFilter);
  for (const QPoint p : {QPoint(10, 10), QPoint(0, 0), QPoint(199, 149), QPoint(73, 41)}) {
    const TColorBGR c = reduced.RGBPixel(p.x(), p.y());
    EXPECT_EQ(shot.pixel(o + p), qRgb(c.r, c.g, c.b)) << p.x() << "," << p.y();
  }
  const QRgb m = shot.pixel(o.x() + 10, o.y() + 10);
  EXPECT_TRUE(m != qRgb(255, 0, 10) && m != qRgb(0, 255, 11));  // a mix of the two
  view->ZoomFilter = rfNearest;
  view->RefreshView();
  shot = Shot();
  const QRgb n = shot.pixel(o.x() + 10, o.y() + 10);
  EXPECT_TRUE(n == qRgb(255, 0, 10) || n == qRgb(0, 255, 11));
}

TEST_F(ImageViewTest, LargePictureShowsItsFarCornerAfterScrolling) {
  Load(6000, 4000);
  view->SetZoom(100);
  Scroll(view->horizontalScrollBar()->maximum(), view->verticalScrollBar()->maximum());
  EXPECT_EQ(view->ViewToPixel(QPoint(299, 199)), QPoint(5999, 3999));
  EXPECT_EQ(Shot().pixel(299, 199), PatternColor(5999, 3999));
  view->SetZoom(7);
  const QPoint o = view->DisplayOrigin();
  EXPECT_EQ(view->DisplaySize(), QSize(420, 280));
  EXPECT_LE(o.x(), 0);
}

TEST_F(ImageViewTest, RectangleDragSelectsThePixelsUnderBothEnds) {
  Load(400, 300);
  view->SetZoom(250);
  Scroll(40, 30);
  view->SetMouseInteract(miSelect);
  QSignalSpy changed(view.get(), &TImageView::SelectionChanged);
  const QPoint a(20, 30), b(170, 120);
  Drag(a, b);
  ASSERT_TRUE(view->HasSelection());
  EXPECT_GT(changed.count(), 0);
  const QPoint pa = view->ViewToPixel(a), pb = view->ViewToPixel(b);
  TIEMask* m = view->SelectionMask();
  EXPECT_EQ(m->Width(), 400);
  EXPECT_EQ(m->Height(), 300);
  EXPECT_EQ(m->X1(), pa.x());
  EXPECT_EQ(m->Y1(), pa.y());
  EXPECT_EQ(m->X2(), pb.x());
  EXPECT_EQ(m->Y2(), pb.y());
  EXPECT_EQ(m->Value(pa.x(), pa.y()), 1);
  EXPECT_EQ(m->Value(pb.x() + 1, pb.y()), 0);
  EXPECT_EQ(view->SelectionShape(), iessRectangle);
  // Dragging backwards gives the same box.
  view->Deselect();
  Drag(b, a);
  m = view->SelectionMask();
  EXPECT_EQ(QRect(QPoint(m->X1(), m->Y1()), QPoint(m->X2(), m->Y2())), QRect(pa, pb));
  // A click without a drag takes the selection away.
  QTest::mouseClick(vp(), Qt::LeftButton, {}, QPoint(250, 150));
  EXPECT_FALSE(view->HasSelection());
  EXPECT_TRUE(view->SelectionMask()->IsEmpty());
}

TEST_F(ImageViewTest, EllipseDragSelectsAnEllipseInItsBox) {
  Load(100, 80);  // centred: the picture starts at (100, 60)
  view->SetMouseInteract(miSelectCircle);
  Drag(QPoint(110, 70), QPoint(149, 109));
  ASSERT_TRUE(view->HasSelection());
  EXPECT_EQ(view->SelectionShape(), iessEllipse);
  TIEMask* m = view->SelectionMask();
  EXPECT_EQ(m->X1(), 10);
  EXPECT_EQ(m->Y1(), 10);
  EXPECT_EQ(m->X2(), 49);
  EXPECT_EQ(m->Y2(), 49);
  EXPECT_EQ(m->Value(30, 30), 1);
  EXPECT_EQ(m->Value(10, 10), 0);  // the box's corner lies outside the ellipse
  EXPECT_EQ(m->Value(49, 49), 0);
}

TEST_F(ImageViewTest, DragFromTheMarginStopsAtThePictureEdge) {
  Load(100, 80);
  view->SetMouseInteract(miSelect);
  Drag(QPoint(2, 3), QPoint(150, 100));
  TIEMask* m = view->SelectionMask();
  EXPECT_EQ(m->X1(), 0);
  EXPECT_EQ(m->Y1(), 0);
  EXPECT_EQ(m->X2(), 50);
  EXPECT_EQ(m->Y2(), 40);
  Drag(QPoint(150, 100), QPoint(299, 199));
  m = view->SelectionMask();
  EXPECT_EQ(m->X2(), 99);
  EXPECT_EQ(m->Y2(), 79);
}

TEST_F(ImageViewTest, NoToolNoSelection) {
  Load(100, 80);
  view->SetMouseInteract(miNone);
  Drag(QPoint(110, 70), QPoint(150, 100));
  EXPECT_FALSE(view->HasSelection());
}

struct GripCase {
  int grip;
  QPoint toPixel;
  QRect expected;  // from the box (10, 10)-(49, 39)
};

TEST_F(ImageViewTest, GripsResizeTheSelection) {
  Load(400, 300);
  view->SetZoom(200);
  Scroll(10, 10);
  view->SetMouseInteract(miSelect);
  view->SetSelectionGrips(Qt::black, Qt::white, Qt::NoBrush, 4, true, 0);
  const GripCase cases[] = {
      {iegBottomRight, {69, 59}, QRect(QPoint(10, 10), QPoint(69, 59))},
      {iegTopLeft, {5, 3}, QRect(QPoint(5, 3), QPoint(49, 39))},
      {iegRight, {60, 90}, QRect(QPoint(10, 10), QPoint(60, 39))},
      {iegBottom, {80, 20}, QRect(QPoint(10, 10), QPoint(49, 20))},
      {iegLeft, {70, 0}, QRect(QPoint(49, 10), QPoint(70, 39))},  // crossing over flips the box
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.grip);
    view->Select(10, 10, 49, 39);
    const QPoint at = view->GripCenter(c.grip);
    ASSERT_EQ(view->GripAt(at), c.grip);
    const QPoint to = view->PixelToView(c.toPixel);
    Drag(at, to);
    EXPECT_EQ(SelBox(), c.expected);
    TIEMask* m = view->SelectionMask();
    EXPECT_EQ(QRect(QPoint(m->X1(), m->Y1()), QPoint(m->X2(), m->Y2())), c.expected);
  }
  view->Select(10, 10, 49, 39);
  EXPECT_EQ(view->GripAt(view->PixelToView(QPoint(30, 25))), iegNone);
  // Without extended grips the edge middles do nothing.
  view->SetSelectionGrips(Qt::black, Qt::white, 4, false, 0);
  EXPECT_EQ(view->GripAt(view->GripCenter(iegTop)), iegNone);
  EXPECT_EQ(view->GripAt(view->GripCenter(iegTopRight)), iegTopRight);
}

TEST_F(ImageViewTest, DragInsideMovesTheSelectionUnlessAltIsAlwaysOn) {
  Load(400, 300);
  view->SetMouseInteract(miSelect);
  view->Select(100, 100, 139, 129);
  const QPoint inside = view->PixelToView(QPoint(120, 115));
  Drag(inside, inside + QPoint(10, -5));
  EXPECT_EQ(SelBox(), QRect(QPoint(110, 95), QPoint(149, 124)));
  // Moved against the edge it stops there, keeping its size.
  Drag(view->PixelToView(QPoint(120, 110)), view->PixelToView(QPoint(2, 2)));
  EXPECT_EQ(SelBox(), QRect(0, 0, 40, 30));
  view->AlwaysAltSelection = true;
  const QPoint from = view->PixelToView(QPoint(10, 10));
  Drag(from, view->PixelToView(QPoint(20, 25)));
  EXPECT_EQ(SelBox(), QRect(QPoint(10, 10), QPoint(20, 25)));
}

TEST_F(ImageViewTest, SelectionOutsideThePictureSelectsNothing) {
  Load(100, 80);
  view->Select(200, 200, 300, 300);
  EXPECT_FALSE(view->HasSelection());
  view->Select(-10, -10, 5, 200);
  EXPECT_EQ(SelBox(), QRect(QPoint(0, 0), QPoint(5, 79)));
}

TEST_F(ImageViewTest, MaskFollowsThePictureSize) {
  Load(100, 80);
  view->Select(10, 10, 20, 20);
  ASSERT_TRUE(view->HasSelection());
  QSignalSpy changed(view.get(), &TImageView::SelectionChanged);
  view->PictureBitmap()->Allocate(50, 40, ie24RGB);
  EXPECT_FALSE(view->HasSelection());  // a selection of another picture size is no selection
  view->PictureChanged();
  EXPECT_EQ(changed.count(), 1);
  TIEMask* m = view->SelectionMask();
  EXPECT_EQ(m->Width(), 50);
  EXPECT_EQ(m->Height(), 40);
  EXPECT_TRUE(m->IsEmpty());
  view->ResetPicture();
  EXPECT_EQ(view->SelectionMask()->Width(), 1);
}

// The frame hands the routine the selection's box only and merges back through the mask.
TEST_F(ImageViewTest, ProcessingIsLimitedToTheSelection) {
  Load(100, 80);
  TImageProc proc;
  proc.SetAttachedImageView(view.get());
  auto invert = [](TIEBitmap& b, int x1, int y1, int x2, int y2, const TIEProgressRec&) {
    for (int y = y1; y < y2; ++y)
      for (int x = x1; x < x2; ++x) {
        const TColorBGR c = b.RGBPixel(x, y);
        b.SetRGBPixel(x, y, TColorBGR{std::uint8_t(255 - c.b), std::uint8_t(255 - c.g), std::uint8_t(255 - c.r)});
      }
  };
  view->SetMouseInteract(miSelectCircle);
  Drag(view->PixelToView(QPoint(20, 10)), view->PixelToView(QPoint(59, 49)));
  ASSERT_TRUE(view->HasSelection());
  ASSERT_TRUE(proc.RunFrame({ie24RGB}, "Invert", invert));
  const TIEBitmap& b = *view->PictureBitmap();
  auto inverted = [&](int x, int y) {
    const TColorBGR c = b.RGBPixel(x, y);
    const QRgb p = PatternColor(x, y);
    return c.r == 255 - qRed(p) && c.g == 255 - qGreen(p) && c.b == 255 - qBlue(p);
  };
  auto original = [&](int x, int y) { return qRgb(b.RGBPixel(x, y).r, b.RGBPixel(x, y).g, b.RGBPixel(x, y).b) == PatternColor(x, y); };
  EXPECT_TRUE(inverted(40, 30));  // the middle
  EXPECT_TRUE(original(20, 10));  // the box's corner, outside the ellipse
  EXPECT_TRUE(original(19, 30));
  EXPECT_TRUE(original(60, 30));
  EXPECT_TRUE(original(0, 0));
  EXPECT_TRUE(original(99, 79));
  // Shown as changed, too.
  const QPoint mid = view->PixelToView(QPoint(40, 30));
  const TColorBGR c = b.RGBPixel(40, 30);
  EXPECT_EQ(Shot().pixel(mid), qRgb(c.r, c.g, c.b));
  proc.Undo();
  EXPECT_TRUE(original(40, 30));
  // Without a selection the whole picture is processed.
  view->Deselect();
  ASSERT_TRUE(proc.RunFrame({ie24RGB}, "Invert", invert));
  EXPECT_TRUE(inverted(0, 0));
  EXPECT_TRUE(inverted(99, 79));
}

TEST_F(ImageViewTest, ChangeCallbacksHearReplacementAndTheEnd) {
  std::vector<int> kinds;
  auto other = std::make_unique<TImageView>();
  const int h = other->RegisterChangeCallback([&](int k) { kinds.push_back(k); });
  const int dropped = other->RegisterChangeCallback([&](int k) { kinds.push_back(100 + k); });
  other->UnregisterChangeCallback(dropped);
  TImageProc proc;
  proc.SetAttachedImageView(other.get());
  auto pic = std::make_unique<TIEBitmap>(30, 20, ie24RGB);
  TIEBitmap* raw = pic.get();
  auto old = other->ReplacePicture(std::move(pic));
  ASSERT_TRUE(old);
  EXPECT_EQ(other->PictureBitmap(), raw);
  EXPECT_EQ(proc.Image(), raw);  // the component follows the new picture object
  EXPECT_EQ(other->SelectionMask()->Width(), 30);
  other->ResetPicture(2, 2);
  EXPECT_EQ(kinds, (std::vector<int>{0, 0}));
  (void)h;
  other.reset();
  ASSERT_EQ(kinds.size(), 3u);
  EXPECT_NE(kinds.back(), 0);
  EXPECT_EQ(proc.AttachedImageView(), nullptr);  // forgotten, and its own bitmap is safe to use
  EXPECT_NE(proc.Image(), nullptr);
}

TEST_F(ImageViewTest, SelectionSurvivesASaveAndLoad) {
  Load(100, 80);
  view->SelectEllipse(5, 6, 40, 30);
  std::stringstream s;
  ASSERT_TRUE(view->SaveSelection(s));
  view->Deselect();
  ASSERT_TRUE(view->LoadSelection(s));
  EXPECT_EQ(SelBox(), QRect(QPoint(5, 6), QPoint(40, 30)));
  EXPECT_EQ(view->SelectionShape(), iessEllipse);
  std::stringstream junk("not a selection at all, no");
  EXPECT_FALSE(view->LoadSelection(junk));
}

TEST_F(ImageViewTest, ShowsKindsWithoutAQtFormatAndTransparency) {
  Load(100, 80);
  TIEBitmap& b = *view->PictureBitmap();
  b.Allocate(100, 80, ieRGB48);
  b.FillAll(static_cast<double>(clWhite));
  view->RefreshView();
  EXPECT_EQ(Shot().pixel(view->PixelToView(QPoint(50, 40))), qRgb(255, 255, 255));
  b.Allocate(100, 80, ie24RGB);
  b.FillAll(static_cast<double>(clWhite));
  TIEBitmap* a = b.AlphaBitmap();
  ASSERT_NE(a, nullptr);
  a->FillAll(0);
  a->SetFull(false);
  view->SetBackgroundColor(clBlack);
  view->RefreshView();
  EXPECT_EQ(Shot().pixel(view->PixelToView(QPoint(50, 40))), qRgb(0, 0, 0));
}

// A decoration laid as a layer is shown over the picture by the layer painter, the processing
// component follows the current layer, and the merge leaves the picture holding both.
TEST_F(ImageViewTest, LayersAreShownAndMerged) {
  Load(100, 80);
  TImageProc proc;
  proc.SetAttachedImageView(view.get());
  TIEBitmap deco(100, 80, ie24RGB);
  deco.FillAll(static_cast<double>(clWhite));
  TIEBitmap* a = deco.AlphaBitmap();
  for (int y = 0; y < 80; ++y)
    for (int x = 0; x < 100; ++x) a->SetBytePixel(x, y, x < 50 ? 0 : 128);
  EXPECT_EQ(view->Layers().AddLayer(deco), 1);
  EXPECT_EQ(proc.Image(), view->Layers().LayerBitmap(1));
  auto mixed = [](int v) { return v + (((255 - v) * 128) >> 8); };
  const QImage shot = Shot();
  EXPECT_EQ(shot.pixel(view->PixelToView(QPoint(10, 10))), PatternColor(10, 10));
  EXPECT_EQ(shot.pixel(view->PixelToView(QPoint(70, 12))), qRgb(mixed(70), mixed(12), mixed(0)));
  view->Layers().MergeAllLayers();
  EXPECT_EQ(view->LayerCount(), 1);
  EXPECT_EQ(proc.Image(), view->PictureBitmap());
  EXPECT_EQ(view->PictureBitmap()->RGBPixel(70, 12), MakeRGB(mixed(70), mixed(12), mixed(0)));
  EXPECT_EQ(view->PictureBitmap()->RGBPixel(10, 10), MakeRGB(10, 10, 0));
}

// The view as the user sees it: a large picture fitted with a rectangle selected, then at 300 %
// with an ellipse. The picture's own colours stand where the mapping says, the background
// fills what the picture leaves, and the outline and grips are drawn on the selection.
TEST_F(ImageViewTest, Screenshot) {
  view->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  view->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  view->resize(640, 420);
  TIEBitmap& b = *view->PictureBitmap();
  b.Allocate(6000, 4000, ie24RGB);
  const auto colour = [](int x, int y) {
    const bool check = ((x / 250) + (y / 250)) & 1;
    return qRgb(x * 255 / 6000, y * 255 / 4000, check ? 200 : 60);
  };
  for (int y = 0; y < 4000; ++y)
    for (int x = 0; x < 6000; ++x) {
      const QRgb c = colour(x, y);
      b.SetRGBPixel(x, y, MakeRGB(std::uint8_t(qRed(c)), std::uint8_t(qGreen(c)), std::uint8_t(qBlue(c))));
    }
  view->RefreshView();
  view->PictureChanged();
  view->SetSelectionGrips(Qt::black, Qt::white, Qt::NoBrush, 4, true, 0);
  const QPoint origin = vp()->mapTo(view.get(), QPoint(0, 0));
  const auto at = [&](int x, int y) { return view->PixelToView(QPoint(x, y)) + origin; };
  const auto near = [](QRgb got, QRgb want) {
    return std::abs(qRed(got) - qRed(want)) <= 12 && std::abs(qGreen(got) - qGreen(want)) <= 12 &&
           std::abs(qBlue(got) - qBlue(want)) <= 12;
  };
  // The middle of every check that shows, against the picture's colour there.
  const auto expectChecks = [&](const QImage& shot, const char* which) {
    int seen = 0;
    for (int cy = 125; cy < 4000; cy += 250)
      for (int cx = 125; cx < 6000; cx += 250) {
        const QPoint p = at(cx, cy);
        if (!shot.rect().contains(p)) continue;
        ++seen;
        EXPECT_TRUE(near(shot.pixel(p), colour(cx, cy)))
            << which << " check at " << cx << "," << cy << ": " << std::hex << shot.pixel(p);
      }
    return seen;
  };
  // A grip is a small white square framed in black (the picture has no white of its own).
  const auto expectGrip = [&](const QImage& shot, QPoint centre, const char* which) {
    const QRect around(centre - QPoint(5, 5), QSize(11, 11));
    EXPECT_GE(CountPixels(shot, around, IsDark), 12) << which << " grip at " << centre.x() << "," << centre.y();
    EXPECT_GE(CountPixels(shot, around, IsWhite), 4) << which << " grip at " << centre.x() << "," << centre.y();
  };

  view->Fit();
  view->Select(1000, 800, 3999, 2999);
  const QImage fit = Screenshot(view.get(), "view-fit-rect");
  ASSERT_EQ(fit.size(), QSize(640, 420));
  // The whole picture shows, as large as the view allows, its proportions kept.
  const QRect shown(at(0, 0), at(5999, 3999));
  EXPECT_LE(std::abs(shown.height() - 420), 2) << shown.height();
  EXPECT_LE(std::abs(shown.width() - 630), 3) << shown.width();
  EXPECT_EQ(expectChecks(fit, "fitted"), 24 * 16);
  // What the picture leaves at the right is the view's background, one grey.
  const QRect beside(QPoint(shown.right() + 2, 0), QPoint(fit.width() - 1, fit.height() - 1));
  ASSERT_FALSE(beside.isEmpty());
  const QRgb background = fit.pixel(beside.center());
  EXPECT_TRUE(qRed(background) == qGreen(background) && qGreen(background) == qBlue(background));
  EXPECT_EQ(CountPixels(fit, beside, [&](QRgb c) { return c == background; }), beside.width() * beside.height());
  // The rectangle's outline runs black and white along its edges, and the eight grips sit
  // on its corners and the middles of its edges.
  const QRect sel(at(1000, 800), at(3999, 2999));
  for (const QRect& edge : {QRect(sel.left() + 8, sel.top(), sel.width() / 2 - 16, 1),
                            QRect(sel.left(), sel.top() + 8, 1, sel.height() / 2 - 16)}) {
    const int length = edge.width() * edge.height();
    EXPECT_GE(CountPixels(fit, edge, IsDark), length / 4) << "dashes on the outline";
    EXPECT_GE(CountPixels(fit, edge, IsWhite), length / 4) << "gaps on the outline";
  }
  for (const QPoint& g : {sel.topLeft(), sel.topRight(), sel.bottomLeft(), sel.bottomRight(),
                          QPoint(sel.center().x(), sel.top()), QPoint(sel.center().x(), sel.bottom()),
                          QPoint(sel.left(), sel.center().y()), QPoint(sel.right(), sel.center().y())})
    expectGrip(fit, g, "rectangle");
  // Away from the outline the picture is untouched: no white in the middle of the selection.
  EXPECT_EQ(CountPixels(fit, QRect(sel.center() - QPoint(40, 30), QSize(80, 60)), IsWhite), 0);

  view->SetZoom(300);
  view->SelectEllipse(2950, 1960, 3040, 2030);
  const QImage zoomed = Screenshot(view.get(), "view-300-ellipse");
  ASSERT_EQ(zoomed.size(), QSize(640, 420));
  // Three screen pixels a picture pixel; the four checks around 3000, 2000 show.
  EXPECT_EQ(at(3100, 2000).x() - at(3000, 2000).x(), 300);
  for (const QPoint& p : {QPoint(2920, 1950), QPoint(3080, 1950), QPoint(2920, 2050), QPoint(3080, 2050)}) {
    ASSERT_TRUE(zoomed.rect().contains(at(p.x(), p.y()))) << p.x() << "," << p.y();
    EXPECT_TRUE(near(zoomed.pixel(at(p.x(), p.y())), colour(p.x(), p.y()))) << p.x() << "," << p.y();
  }
  // The ellipse's outline: black or white near every point of its edge, none inside.
  const QPoint centre = at(2995, 1995);
  const double rx = (at(3040, 1995).x() - at(2950, 1995).x()) / 2.0, ry = (at(2995, 2030).y() - at(2995, 1960).y()) / 2.0;
  int onEdge = 0;
  for (int i = 0; i < 72; ++i) {
    const double a = i * 3.14159265358979 / 36;
    const QPoint e(centre.x() + int(std::lround(rx * std::cos(a))), centre.y() + int(std::lround(ry * std::sin(a))));
    onEdge += CountPixels(zoomed, QRect(e - QPoint(2, 2), QSize(5, 5)), [](QRgb c) { return IsDark(c) || IsWhite(c); }) > 0;
  }
  EXPECT_GE(onEdge, 70) << "of 72 points on the ellipse";
  EXPECT_EQ(CountPixels(zoomed, QRect(centre - QPoint(int(rx * 0.6), int(ry * 0.6)), QSize(int(rx * 1.2), int(ry * 1.2))),
                        [](QRgb c) { return IsDark(c) || IsWhite(c); }),
            0);
  // Its grips stand on the box around it.
  const QRect box(at(2950, 1960), at(3040, 2030));
  for (const QPoint& g : {box.topLeft(), box.topRight(), box.bottomLeft(), box.bottomRight(),
                          QPoint(box.center().x(), box.top()), QPoint(box.center().x(), box.bottom()),
                          QPoint(box.left(), box.center().y()), QPoint(box.right(), box.center().y())})
    expectGrip(zoomed, g, "ellipse");
}

}  // namespace

namespace {
// The hand tool drags the picture under the scroll bars; switching tools mid-drag ends the drag.
TEST_F(ImageViewTest, ScrollToolDragsThePictureAndAToolChangeEndsTheDrag) {
  Load(1000, 800);
  view->SetMouseInteract(miScroll);
  Scroll(100, 100);
  Drag(QPoint(150, 100), QPoint(110, 70));
  EXPECT_EQ(view->horizontalScrollBar()->value(), 140);
  EXPECT_EQ(view->verticalScrollBar()->value(), 130);
  EXPECT_FALSE(view->HasSelection());  // scrolling selects nothing

  view->SetMouseInteract(miSelect);
  QTest::mousePress(vp(), Qt::LeftButton, {}, QPoint(10, 10));
  QTest::mouseMove(vp(), QPoint(40, 40));
  ASSERT_TRUE(view->HasSelection());
  const QRect drawn = SelBox();
  view->SetMouseInteract(miNone);  // the Arrow tool is chosen while the button is down
  QTest::mouseMove(vp(), QPoint(90, 90));
  QTest::mouseRelease(vp(), Qt::LeftButton, {}, QPoint(90, 90));
  EXPECT_EQ(SelBox(), drawn);
}
}  // namespace
