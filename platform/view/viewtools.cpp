/*
 * Mouse tools of the editing view. TSelectTool hands a press, its moves and the release to the
 * view's selection model as one drag. TScrollTool moves the view's scroll bars with the mouse.
 * MakeViewTool picks a tool from the view's mouse-mode bits, and Serves tells whether a running
 * tool still fits them.
 */
#include "viewtools.h"

#include <QScrollBar>

#include "imageview.h"

bool TSelectTool::Press(TImageView& view, QPoint at, Qt::KeyboardModifiers modifiers) {
  TSelectionModel& sel = view.Selection();
  start_ = at;
  moved_ = false;
  const bool alwaysNew = view.AlwaysAltSelection || (modifiers & Qt::AltModifier);
  const auto map = view.PixelMap();
  // With no selection every press starts a new box, and a grip is looked up only for a resize
  // drag.
  const TSelectionModel::Drag drag = view.HasSelection() ? sel.DragFor(at, map, alwaysNew) : TSelectionModel::Drag::New;
  sel.BeginDrag(drag, view.ViewToPixel(at), shape_, drag == TSelectionModel::Drag::Resize ? sel.GripAt(at, map) : iegNone);
  return true;
}

void TSelectTool::Move(TImageView& view, QPoint at) {
  TSelectionModel& sel = view.Selection();
  const QPoint pixel = view.ViewToPixel(at);
  // A hand that shakes by a pixel on a click has not dragged.
  if (!moved_ && (at - start_).manhattanLength() < 2 && sel.ClampToPicture(pixel) == sel.ClampToPicture(view.ViewToPixel(start_)))
    return;
  // Once one move has got through, later moves are never filtered, so a drag that comes back to
  // its start still counts as a drag.
  moved_ = true;
  if (sel.DragTo(pixel)) view.SelectionEdited();
}

void TSelectTool::Release(TImageView& view, QPoint) {
  // Read before EndDrag: a press that started a new box and never moved is a click, and that click
  // removes the selection.
  const bool clicked = view.Selection().CurrentDrag() == TSelectionModel::Drag::New && !moved_;
  view.Selection().EndDrag();
  if (clicked) view.Deselect();
}

bool TSelectTool::Serves(unsigned mouseInteract) const {
  return (mouseInteract & (miSelect | miSelectCircle)) != 0;
}

bool TScrollTool::Press(TImageView& view, QPoint at, Qt::KeyboardModifiers) {
  start_ = at;
  scrollStart_ = QPoint(view.horizontalScrollBar()->value(), view.verticalScrollBar()->value());
  return true;
}

void TScrollTool::Move(TImageView& view, QPoint at) {
  // The scroll values go against the drag so the picture follows the mouse: from 100, a drag 30
  // pixels to the right sets 70.
  const QPoint d = at - start_;
  view.horizontalScrollBar()->setValue(scrollStart_.x() - d.x());
  view.verticalScrollBar()->setValue(scrollStart_.y() - d.y());
}

bool TScrollTool::Serves(unsigned mouseInteract) const { return (mouseInteract & miScroll) != 0; }

std::unique_ptr<TViewTool> MakeViewTool(unsigned mouseInteract) {
  if (mouseInteract & miSelectCircle) return std::make_unique<TSelectTool>(iessEllipse);
  if (mouseInteract & miSelect) return std::make_unique<TSelectTool>(iessRectangle);
  if (mouseInteract & miScroll) return std::make_unique<TScrollTool>();
  return nullptr;
}
