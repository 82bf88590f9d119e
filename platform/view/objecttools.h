// The editing view's object tools: picking, moving and resizing the overlay objects, and
// putting a new caption box on the picture.
#pragma once

#include <QChar>
#include <QPoint>
#include <QRect>
#include <memory>
#include <vector>

#include "viewtools.h"

class TImageView;

// Object selection: a click picks the object under the mouse (Shift adds it), a drag moves
// the selected objects, a drag on a grip of the one selected object resizes it. A click on
// no object takes the object selection away.
class TObjectSelectTool : public TViewTool {
 public:
  bool Press(TImageView& view, QPoint at, Qt::KeyboardModifiers modifiers) override;
  void Move(TImageView& view, QPoint at) override;
  void Release(TImageView& view, QPoint at) override;
  bool Serves(unsigned) const override { return true; }

 private:
  QPoint startPixel_, startView_;
  int grip_ = -1;  // 0..7 clockwise from the top left, -1 for a move
  int resized_ = -1;
  std::vector<std::pair<int, QRect>> start_;  // handle and box (inclusive) at the press
  bool moved_ = false;
};

// Put caption: a click makes a box of the template's size at the click, a drag the dragged
// box; the new object is made from the template and its editing begins.
class TPutMemoTool : public TViewTool {
 public:
  bool Press(TImageView& view, QPoint at, Qt::KeyboardModifiers modifiers) override;
  void Move(TImageView& view, QPoint at) override;
  void Release(TImageView& view, QPoint at) override;
  bool Serves(unsigned) const override { return true; }

 private:
  QPoint startPixel_, startView_, endPixel_;
  bool moved_ = false;
};

// An object's box in picture pixels, inclusive, edges in order.
QRect ObjectBox(TImageView& view, int hobj);
// The topmost visible object whose box holds the picture pixel, or -1.
int ObjectAtPixel(TImageView& view, QPoint pixel);
// The object a click at a viewport point picks: the topmost whose box holds it, else the
// nearest within the view's pick distance; -1 when none is.
int ObjectAtViewPoint(TImageView& view, QPoint viewPoint);
// An inclusive picture box as the viewport shows it, inclusive.
QRect ObjectViewRect(TImageView& view, const QRect& box);
// The grip (0..7 clockwise from the top left) of the box nearest a viewport point within the
// view's pick distance, or -1.
int ObjectGripAt(TImageView& view, const QRect& box, QPoint viewPoint);

// The Windows-1252 byte of a printable character, or -1 when the code page has none.
int Windows1252Byte(QChar c);

// The object tool of the view's object mouse modes; nullptr when they name none.
std::unique_ptr<TViewTool> MakeObjectTool(unsigned mouseInteractVt);
