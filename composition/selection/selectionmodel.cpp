/*
 * Keeps a selection box in picture pixels and maps it to screen only through the caller's
 * PixelToScreen, so zoom and scrolling never reach the stored state. Every change of the box goes
 * through SetBox, which orders the corners, clips rectangles and decides whether anything is
 * selected. BeginDrag snapshots the box and the start point; each DragTo recomputes from that
 * snapshot rather than from the last step, so repeated mouse moves do not pile up. A change of
 * picture size drops both the selection and any drag.
 */
#include "selectionmodel.h"

#include <algorithm>
#include <cstdlib>

#include "core/ietypes.h"

void TSelectionModel::SetPictureSize(int width, int height) {
  if (width == width_ && height == height_) return;
  // Negative sizes become 0, which makes HasSelection false.
  width_ = std::max(0, width);
  height_ = std::max(0, height);
  selected_ = false;
  drag_ = Drag::None;
}

bool TSelectionModel::HasSelection() const {
  // The box and the picture size are checked again here, so a box left inverted or a zero-sized
  // picture never counts as selected.
  return selected_ && x2_ >= x1_ && y2_ >= y1_ && width_ > 0 && height_ > 0;
}

bool TSelectionModel::Box(int& x1, int& y1, int& x2, int& y2) const {
  if (!HasSelection()) return false;
  x1 = x1_;
  y1 = y1_;
  x2 = x2_;
  y2 = y2_;
  return true;
}

bool TSelectionModel::SetBox(TIESelectionShape shape, int x1, int y1, int x2, int y2) {
  OrderRect(x1, y1, x2, y2);
  // An ellipse may reach beyond the picture (its mask is clipped); a rectangle may not.
  if (shape == iessRectangle) {
    x1 = std::max(x1, 0);
    y1 = std::max(y1, 0);
    x2 = std::min(x2, width_ - 1);
    y2 = std::min(y2, height_ - 1);
  }
  shape_ = shape;
  x1_ = x1;
  y1_ = y1;
  x2_ = x2;
  y2_ = y2;
  // The box must share at least one pixel with the picture; an ellipse of (-10, -10, -1, 5)
  // selects nothing because x2 is below 0.
  selected_ = x1 <= x2 && y1 <= y2 && x2 >= 0 && y2 >= 0 && x1 < width_ && y1 < height_;
  return selected_;
}

void TSelectionModel::Clear() { selected_ = false; }

void TSelectionModel::SetGrips(int size, bool extended) {
  gripSize_ = std::clamp(size, 1, 64);
  extended_ = extended;
}

QRect TSelectionModel::ScreenRect(const PixelToScreen& map) const {
  const QPoint a = map(QPoint(x1_, y1_));
  const QPoint b = map(QPoint(x2_ + 1, y2_ + 1));
  // With a zoom of 2, pixels 0..3 map to screen 0 and 8, giving the rectangle 0..7.
  return QRect(a, QPoint(b.x() - 1, b.y() - 1));
}

QPoint TSelectionModel::GripCenter(int grip, const PixelToScreen& map) const {
  const QRect r = ScreenRect(map);
  const int l = r.left(), t = r.top(), rt = r.right(), b = r.bottom();
  // The middle rounds toward the left or top: for l = 10 and rt = 21, mx is 15.
  const int mx = l + (rt - l) / 2, my = t + (b - t) / 2;
  switch (grip) {
    case iegTopLeft: return {l, t};
    case iegTopRight: return {rt, t};
    case iegBottomRight: return {rt, b};
    case iegBottomLeft: return {l, b};
    case iegTop: return {mx, t};
    case iegRight: return {rt, my};
    case iegBottom: return {mx, b};
    case iegLeft: return {l, my};
    default: return {};
  }
}

int TSelectionModel::GripAt(QPoint p, const PixelToScreen& map) const {
  if (!HasSelection()) return iegNone;
  // A point counts as on a grip when it is within gripSize + 1 screen pixels of the grip's centre
  // on both axes. Grips are tried corners first, so where grips overlap on a small box a corner
  // wins.
  const int reach = gripSize_ + 1;
  for (int g = 0; g < GripCount(); ++g) {
    const QPoint c = GripCenter(g, map);
    if (std::abs(p.x() - c.x()) <= reach && std::abs(p.y() - c.y()) <= reach) return g;
  }
  return iegNone;
}

TSelectionModel::Drag TSelectionModel::DragFor(QPoint screen, const PixelToScreen& map, bool alwaysNew) const {
  // A grip is tested before the box's inside, so pressing a grip inside the box resizes instead of
  // moving it.
  if (GripAt(screen, map) != iegNone) return Drag::Resize;
  if (!alwaysNew && HasSelection() && ScreenRect(map).contains(screen)) return Drag::Move;
  return Drag::New;
}

QPoint TSelectionModel::ClampToPicture(QPoint p) const {
  // The max with 0 keeps the clamp's upper bound valid for an empty picture, where every point
  // goes to (0, 0).
  return QPoint(std::clamp(p.x(), 0, std::max(0, width_ - 1)), std::clamp(p.y(), 0, std::max(0, height_ - 1)));
}

void TSelectionModel::BeginDrag(Drag drag, QPoint startPixel, TIESelectionShape newShape, int grip) {
  drag_ = drag;
  dragStart_ = ClampToPicture(startPixel);
  dragShape_ = newShape;
  dragGrip_ = grip;
  dragBox_[0] = x1_;
  dragBox_[1] = y1_;
  dragBox_[2] = x2_;
  dragBox_[3] = y2_;
}

bool TSelectionModel::DragTo(QPoint pixel) {
  const QPoint cur = ClampToPicture(pixel);
  switch (drag_) {
    case Drag::New: SetBox(dragShape_, dragStart_.x(), dragStart_.y(), cur.x(), cur.y()); return true;
    case Drag::Move: {
      // The whole box moves, and stops at the picture's edges.
      const int dx = std::clamp(cur.x() - dragStart_.x(), -dragBox_[0], width_ - 1 - dragBox_[2]);
      const int dy = std::clamp(cur.y() - dragStart_.y(), -dragBox_[1], height_ - 1 - dragBox_[3]);
      SetBox(shape_, dragBox_[0] + dx, dragBox_[1] + dy, dragBox_[2] + dx, dragBox_[3] + dy);
      return true;
    }
    case Drag::Resize: {
      // Only the edges the grip owns follow the mouse. Dragging past the opposite edge flips the
      // box, because SetBox reorders the corners.
      int b[4] = {dragBox_[0], dragBox_[1], dragBox_[2], dragBox_[3]};
      const int g = dragGrip_;
      if (g == iegTopLeft || g == iegBottomLeft || g == iegLeft) b[0] = cur.x();
      if (g == iegTopRight || g == iegBottomRight || g == iegRight) b[2] = cur.x();
      if (g == iegTopLeft || g == iegTopRight || g == iegTop) b[1] = cur.y();
      if (g == iegBottomLeft || g == iegBottomRight || g == iegBottom) b[3] = cur.y();
      SetBox(shape_, b[0], b[1], b[2], b[3]);
      return true;
    }
    case Drag::None: break;
  }
  return false;
}

void TSelectionModel::BuildMask(TIEMask& mask) const {
  // The mask is made at the picture's size even when nothing is selected, so callers always get a
  // mask they can use.
  mask.Allocate(width_, height_, 1);
  if (!HasSelection()) return;
  if (shape_ == iessEllipse) mask.SelectEllipse(x1_, y1_, x2_, y2_, 1);
  else mask.SelectRect(x1_, y1_, x2_, y2_, 1);
}
