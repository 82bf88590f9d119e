/*
 * Tests the selection model, which holds one box in picture pixels. SetBox orders the box and
 * clips it, ScreenRect and the grips map it to the screen through kMap, DragFor picks a drag from
 * a press, and BeginDrag, DragTo and EndDrag reshape the box inside the picture. Each test first
 * sets a picture size through Model, because clipping and whether the selection is kept depend on
 * it. BuildMask turns the shape into a mask the size of the picture.
 */
#include "selection/selectionmodel.h"

#include <gtest/gtest.h>

namespace {
// A view at 200 % whose picture starts at (10, 20) on screen.
const TSelectionModel::PixelToScreen kMap = [](QPoint p) { return QPoint(10 + 2 * p.x(), 20 + 2 * p.y()); };

// The default 100 × 80 picture spans pixels 0..99 and 0..79, the bounds the clipping cases expect,
// e.g. a y of 200 clips to 79.
TSelectionModel Model(int w = 100, int h = 80) {
  TSelectionModel m;
  m.SetPictureSize(w, h);
  return m;
}

// When Box returns false the helper gives a null QRect, so "nothing selected" compares equal to
// the cases' null expectations; the two QPoints are inclusive corners.
QRect Box(const TSelectionModel& m) {
  int x1, y1, x2, y2;
  return m.Box(x1, y1, x2, y2) ? QRect(QPoint(x1, y1), QPoint(x2, y2)) : QRect();
}
}  // namespace

TEST(SelectionModel, BoxesAreOrderedAndRectanglesClippedToThePicture) {
  struct Case {
    TIESelectionShape shape;
    int x1, y1, x2, y2;
    QRect expected;  // null: nothing selected
  } cases[] = {
      {iessRectangle, 30, 20, 10, 5, QRect(QPoint(10, 5), QPoint(30, 20))},
      {iessRectangle, -10, -10, 5, 200, QRect(QPoint(0, 0), QPoint(5, 79))},
      {iessRectangle, 100, 0, 120, 10, QRect()},  // right of the picture
      {iessRectangle, -5, -5, -1, -1, QRect()},
      {iessEllipse, -10, -10, 120, 90, QRect(QPoint(-10, -10), QPoint(120, 90))},  // an ellipse may reach out
      {iessEllipse, 200, 200, 300, 300, QRect()},
  };
  // SetBox's result and HasSelection must both match whether a box survived clipping, yet the
  // shape is recorded even when nothing is selected.
  for (const Case& c : cases) {
    TSelectionModel m = Model();
    EXPECT_EQ(m.SetBox(c.shape, c.x1, c.y1, c.x2, c.y2), !c.expected.isNull());
    EXPECT_EQ(m.HasSelection(), !c.expected.isNull());
    EXPECT_EQ(Box(m), c.expected) << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2;
    EXPECT_EQ(m.Shape(), c.shape);
  }
  TSelectionModel m = Model();
  m.SetBox(iessRectangle, 1, 1, 5, 5);
  m.SetPictureSize(100, 80);  // the same size keeps it
  EXPECT_TRUE(m.HasSelection());
  m.SetPictureSize(50, 50);  // another size: it means nothing now
  EXPECT_FALSE(m.HasSelection());
}

TEST(SelectionModel, GripsSitOnTheScreenBoxAndReachTheirSize) {
  TSelectionModel m = Model();
  m.SetBox(iessRectangle, 10, 10, 29, 39);  // screen 30..69 × 40..99
  // Each picture pixel covers two screen pixels, so the far edge is the mapped next pixel minus
  // one: x 29 + 1 = 30 maps to 70, giving 69.
  EXPECT_EQ(m.ScreenRect(kMap), QRect(QPoint(30, 40), QPoint(69, 99)));
  // Edge grips sit at integer midpoints: (30 + 69) / 2 = 49 and (40 + 99) / 2 = 69.
  const std::pair<int, QPoint> grips[] = {{iegTopLeft, {30, 40}},     {iegTopRight, {69, 40}}, {iegBottomRight, {69, 99}},
                                          {iegBottomLeft, {30, 99}},  {iegTop, {49, 40}},      {iegRight, {69, 69}},
                                          {iegBottom, {49, 99}},      {iegLeft, {30, 69}}};
  for (auto [grip, at] : grips) {
    EXPECT_EQ(m.GripCenter(grip, kMap), at) << grip;
    EXPECT_EQ(m.GripAt(at + QPoint(5, -5), kMap), grip) << grip;  // size 4 reaches 5 pixels
    EXPECT_NE(m.GripAt(at + QPoint(6, 0), kMap), grip) << grip;
  }
  m.SetGrips(4, false);  // corners only
  EXPECT_EQ(m.GripAt({49, 40}, kMap), iegNone);
  EXPECT_EQ(m.GripAt({69, 40}, kMap), iegTopRight);
  m.Clear();
  EXPECT_EQ(m.GripAt({69, 40}, kMap), iegNone);
}

TEST(SelectionModel, APressPicksTheDrag) {
  TSelectionModel m = Model();
  m.SetBox(iessRectangle, 10, 10, 29, 19);
  using D = TSelectionModel::Drag;
  // The box covers screen 30..69 × 40..59, so (30, 40) is the top-left grip, (50, 50) lies inside
  // the box and (150, 150) lies outside it.
  EXPECT_EQ(m.DragFor({30, 40}, kMap, false), D::Resize);
  EXPECT_EQ(m.DragFor({30, 40}, kMap, true), D::Resize);  // grips resize even with Alt
  EXPECT_EQ(m.DragFor({50, 50}, kMap, false), D::Move);
  EXPECT_EQ(m.DragFor({50, 50}, kMap, true), D::New);
  EXPECT_EQ(m.DragFor({150, 150}, kMap, false), D::New);
}

TEST(SelectionModel, DragsDrawMoveAndResizeInsideThePicture) {
  using D = TSelectionModel::Drag;
  struct Case {
    const char* name;
    D drag;
    int grip;
    QPoint from, to;
    QRect expected;
  } cases[] = {
      {"new, drawn backwards", D::New, iegNone, {50, 40}, {20, 10}, QRect(QPoint(20, 10), QPoint(50, 40))},
      {"new, past the edge", D::New, iegNone, {90, 70}, {500, -30}, QRect(QPoint(90, 0), QPoint(99, 70))},
      {"move", D::Move, iegNone, {15, 15}, {25, 20}, QRect(QPoint(20, 15), QPoint(39, 24))},
      {"move stops at the edge", D::Move, iegNone, {15, 15}, {300, -300}, QRect(QPoint(80, 0), QPoint(99, 9))},
      {"right grip", D::Resize, iegRight, {29, 15}, {60, 70}, QRect(QPoint(10, 10), QPoint(60, 19))},
      {"top-left grip", D::Resize, iegTopLeft, {10, 10}, {0, 5}, QRect(QPoint(0, 5), QPoint(29, 19))},
      {"bottom grip past the top", D::Resize, iegBottom, {20, 19}, {20, 2}, QRect(QPoint(10, 2), QPoint(29, 10))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TSelectionModel m = Model();
    m.SetBox(iessRectangle, 10, 10, 29, 19);
    // Here the press and the target are picture points. A move shifts the box by their difference:
    // (15, 15) to (25, 20) adds (10, 5). When the move is stopped at the edge, the 20 × 10 box
    // keeps its size and lands at 80..99 × 0..9.
    m.BeginDrag(c.drag, c.from, iessRectangle, c.grip);
    EXPECT_EQ(m.CurrentDrag(), c.drag);
    EXPECT_TRUE(m.DragTo(c.to));
    EXPECT_EQ(Box(m), c.expected);
    m.EndDrag();
    EXPECT_FALSE(m.DragTo(c.from));  // no drag: nothing changes
    EXPECT_EQ(Box(m), c.expected);
  }
  // A new ellipse drag makes an ellipse whatever was selected before.
  TSelectionModel m = Model();
  m.SetBox(iessRectangle, 10, 10, 29, 19);
  m.BeginDrag(D::New, {0, 0}, iessEllipse);
  m.DragTo({9, 9});
  EXPECT_EQ(m.Shape(), iessEllipse);
}

TEST(SelectionModel, MaskHoldsTheShape) {
  TSelectionModel m = Model(20, 20);
  TIEMask mask;
  // Without a box the mask still takes the picture's size but stays empty.
  m.BuildMask(mask);
  EXPECT_EQ(mask.Width(), 20);
  EXPECT_TRUE(mask.IsEmpty());
  m.SetBox(iessEllipse, 0, 0, 19, 19);
  m.BuildMask(mask);
  EXPECT_NE(mask.Value(10, 10), 0);
  EXPECT_EQ(mask.Value(0, 0), 0);  // a corner lies outside the ellipse
  m.SetBox(iessRectangle, 0, 0, 19, 19);
  m.BuildMask(mask);
  EXPECT_NE(mask.Value(0, 0), 0);
}
