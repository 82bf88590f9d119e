// The picture's selection without a widget: its shape and box in picture pixels, its eight
// grips as they sit on screen, the three drags that change it (a new box, a move, a grip's
// resize) and its mask. The editing view draws it and feeds it the mouse; tests drive it
// alone.
#pragma once

#include <QPoint>
#include <QRect>
#include <cstdint>
#include <functional>

#include "proc/iemask.h"

enum TIESelectionShape : std::uint8_t { iessRectangle = 0, iessEllipse = 1 };

// The eight grips of a selection, corners first; the last four are the extended ones.
enum TIEGrip : int {
  iegNone = -1,
  iegTopLeft = 0,
  iegTopRight = 1,
  iegBottomRight = 2,
  iegBottomLeft = 3,
  iegTop = 4,
  iegRight = 5,
  iegBottom = 6,
  iegLeft = 7,
};

class TSelectionModel {
 public:
  // Where the first screen column and row of a picture pixel are; the grips sit on screen,
  // so their places and reach depend on the view's zoom and scrolling.
  using PixelToScreen = std::function<QPoint(QPoint pixel)>;

  // The picture the selection is drawn on; a selection made on another size means nothing.
  void SetPictureSize(int width, int height);
  int PictureWidth() const { return width_; }
  int PictureHeight() const { return height_; }

  bool HasSelection() const;
  TIESelectionShape Shape() const { return shape_; }
  // The box as drawn (inclusive, picture pixels); false when nothing is selected.
  bool Box(int& x1, int& y1, int& x2, int& y2) const;
  QRect BoxRect() const { return QRect(QPoint(x1_, y1_), QPoint(x2_, y2_)); }
  // Sets the box, corners in any order; a rectangle is clipped to the picture. A box with no
  // pixel of the picture in it selects nothing. False when nothing is selected afterwards.
  bool SetBox(TIESelectionShape shape, int x1, int y1, int x2, int y2);
  void Clear();

  // ---- grips ----
  void SetGrips(int size, bool extended);
  int GripSize() const { return gripSize_; }
  bool GripsExtended() const { return extended_; }
  int GripCount() const { return extended_ ? 8 : 4; }
  // The screen rectangle the selection covers (its last pixel's last screen column included).
  QRect ScreenRect(const PixelToScreen& map) const;
  QPoint GripCenter(int grip, const PixelToScreen& map) const;
  // The grip within reach of a screen point, or iegNone.
  int GripAt(QPoint screen, const PixelToScreen& map) const;

  // ---- drags, in picture pixels clamped to the picture ----
  enum class Drag { None, New, Move, Resize };
  // Which drag a press starts: a grip resizes, a press inside the selection moves it
  // (unless `alwaysNew`, as with Alt held), anything else draws a new box.
  Drag DragFor(QPoint screen, const PixelToScreen& map, bool alwaysNew) const;
  void BeginDrag(Drag drag, QPoint startPixel, TIESelectionShape newShape, int grip = iegNone);
  // Follows the mouse; true when the selection changed.
  bool DragTo(QPoint pixel);
  Drag CurrentDrag() const { return drag_; }
  void EndDrag() { drag_ = Drag::None; }
  QPoint ClampToPicture(QPoint p) const;

  // The mask of the selection, made for the picture's size.
  void BuildMask(TIEMask& mask) const;

 private:
  int width_ = 0, height_ = 0;
  bool selected_ = false;
  TIESelectionShape shape_ = iessRectangle;
  int x1_ = 0, y1_ = 0, x2_ = -1, y2_ = -1;
  int gripSize_ = 4;
  bool extended_ = true;

  Drag drag_ = Drag::None;
  QPoint dragStart_;
  int dragBox_[4] = {0, 0, -1, -1};
  int dragGrip_ = iegNone;
  TIESelectionShape dragShape_ = iessRectangle;
};
