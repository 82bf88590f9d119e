/*
 * Provides the mouse tools for overlay objects and the view's in-place caption editor. Free
 * helpers turn an object's stored corners into an inclusive picture box and a viewport rectangle,
 * then find the topmost object or the grip near a viewport point. TObjectSelectTool records the
 * boxes at the press and sets every box from that start plus the mouse offset. TPutMemoTool shows
 * a rubber band while dragging and, on release, makes a caption from the template and opens the
 * editor on it. While editing, textEditor_ and layers_.EditedObject are set together: the key and
 * mouse handlers change the control's text, caret and selection, and TextEditChanged writes them
 * back into the object record and grows auto-sized captions.
 */
#include "objecttools.h"

#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "imageview.h"
#include "text/qttextcanvas.h"
#include "text/texteditor.h"

namespace {

// Besides the drawn size, this is also the smallest reach a grip keeps in ObjectGripAt on small
// boxes.
constexpr int kGripHalf = 3;  // a grip is drawn 7 x 7 about its centre

// Either corner may come first: a=(5,9), b=(2,3) gives the inclusive box (2,3)-(5,9), so a drag up
// and left makes the same box as one down and right.
QRect Normalized(QPoint a, QPoint b) {
  return QRect(QPoint(std::min(a.x(), b.x()), std::min(a.y(), b.y())),
               QPoint(std::max(a.x(), b.x()), std::max(a.y(), b.y())));
}

// The grip centres of an inclusive picture box in viewport points, clockwise from the top left.
std::array<QPoint, 8> GripCenters(TImageView& view, const QRect& box) {
  const QPoint a = view.PixelToView(box.topLeft());
  // The last viewport pixel of the bottom-right picture pixel: the first view point of the pixel
  // past the box, minus one. If pixel 2 starts at view column 4, a box ending at pixel 1 ends at
  // column 3.
  const QPoint b = view.PixelToView(box.bottomRight() + QPoint(1, 1)) - QPoint(1, 1);
  // The middle rounds toward a: from a=0 to b=5 it is 2.
  const int mx = a.x() + (b.x() - a.x()) / 2, my = a.y() + (b.y() - a.y()) / 2;
  // Index 0 top-left, 1 top middle, 2 top-right, 3 right middle, 4 bottom-right, 5 bottom middle,
  // 6 bottom-left, 7 left middle; TObjectSelectTool::Move picks the edges to change from this
  // order.
  return {QPoint(a.x(), a.y()), QPoint(mx, a.y()), QPoint(b.x(), a.y()), QPoint(b.x(), my),
          QPoint(b.x(), b.y()), QPoint(mx, b.y()), QPoint(a.x(), b.y()), QPoint(a.x(), my)};
}

}  // namespace

// Searches the bytes 0x20 to 0xFF for the one that Cp1252ToUnicode maps to c. Returns -1 for a
// character that does not print or has no such byte, so a control byte is never returned.
int Windows1252Byte(QChar c) {
  if (!c.isPrint()) return -1;
  for (int b = 0x20; b <= 0xFF; ++b)
    if (Cp1252ToUnicode(std::uint8_t(b)) == c.unicode()) return b;
  return -1;
}

// A record may hold its corners swapped (Left past Right), so they are sorted here. An unknown
// handle gives an empty QRect, which contains no point and is never hit.
QRect ObjectBox(TImageView& view, int hobj) {
  const TVectObjectRecord* r = view.ObjectRecord(hobj);
  if (!r) return {};
  return QRect(QPoint(std::min(r->Left, r->Right), std::min(r->Top, r->Bottom)),
               QPoint(std::max(r->Left, r->Right), std::max(r->Top, r->Bottom)));
}

// The drawing order is walked backwards because the last object drawn is on top. Hidden objects
// are skipped, and the result is -1 when no visible box holds the pixel.
int ObjectAtPixel(TImageView& view, QPoint pixel) {
  const std::vector<int>& order = view.Objects().DrawingOrder();
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    const TVectObjectRecord* r = view.ObjectRecord(*it);
    if (!r || !(r->StyleFlags & ievsVisible)) continue;
    if (ObjectBox(view, *it).contains(pixel)) return *it;
  }
  return -1;
}

QRect ObjectViewRect(TImageView& view, const QRect& box) {
  return QRect(view.PixelToView(box.topLeft()), view.PixelToView(box.bottomRight() + QPoint(1, 1)) - QPoint(1, 1));
}

// A point over a box picks its topmost holder at once. Otherwise the distance is taken in viewport
// pixels as the larger of the x and y gaps to the box, 0 inside it. For a box spanning columns
// 100..150 and a point at x=95 on its rows, d=5, so it is picked with PickDistance 10.
int ObjectAtViewPoint(TImageView& view, QPoint viewPoint) {
  const int inside = ObjectAtPixel(view, view.ViewToPixel(viewPoint));
  if (inside >= 0) return inside;
  // Beside every box: the nearest within the pick distance, the topmost of equals.
  const int reach = std::max(0, view.PickDistance);
  // Starting at reach+1 lets only distances up to reach count. The strict < keeps the first of
  // equal distances, which is the topmost.
  int best = -1, bestDistance = reach + 1;
  const std::vector<int>& order = view.Objects().DrawingOrder();
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    const TVectObjectRecord* r = view.ObjectRecord(*it);
    if (!r || !(r->StyleFlags & ievsVisible)) continue;
    const QRect v = ObjectViewRect(view, ObjectBox(view, *it));
    const int dx = std::max({v.left() - viewPoint.x(), 0, viewPoint.x() - v.right()});
    const int dy = std::max({v.top() - viewPoint.y(), 0, viewPoint.y() - v.bottom()});
    const int d = std::max(dx, dy);
    if (d < bestDistance) best = *it, bestDistance = d;
  }
  return best;
}

// Returns the grip index 0..7 or -1, by the larger of the x and y distances to each grip centre;
// ties go to the lower index.
int ObjectGripAt(TImageView& view, const QRect& box, QPoint viewPoint) {
  const auto centres = GripCenters(view, box);
  // On a box too small for grips that reach the pick distance, they reach a quarter of its
  // shorter side (never less than the grip drawn), so that its middle still moves it.
  const QRect v = ObjectViewRect(view, box);
  // With PickDistance 10, a box 20 x 12 on screen gives 12/4=3, so the reach is 3. A box 80 x 60
  // gives 15, so the reach stays at 10.
  const int reach = std::min(std::max(0, view.PickDistance), std::max(kGripHalf, std::min(v.width(), v.height()) / 4));
  int best = -1, bestDistance = reach + 1;
  for (int g = 0; g < 8; ++g) {
    const QPoint c = centres[std::size_t(g)];
    const int d = std::max(std::abs(c.x() - viewPoint.x()), std::abs(c.y() - viewPoint.y()));
    if (d < bestDistance) best = g, bestDistance = d;
  }
  return best;
}

// ---- object selection ----

bool TObjectSelectTool::Press(TImageView& view, QPoint at, Qt::KeyboardModifiers modifiers) {
  // Each press starts afresh. The start is kept both in viewport points, for the jitter test, and
  // in picture pixels, for the offset.
  startView_ = at;
  startPixel_ = view.ViewToPixel(at);
  moved_ = false;
  grip_ = -1;
  start_.clear();
  const std::vector<int>& selected = view.SelectedObjects();
  // Grips are tried before picking, and only when exactly one sizeable object is selected. start_
  // then holds just that object and its box, so a grip wins over an object lying under it.
  if (selected.size() == 1) {
    const TVectObjectRecord* r = view.ObjectRecord(selected[0]);
    if (r && (r->StyleFlags & ievsSizeable)) grip_ = ObjectGripAt(view, ObjectBox(view, selected[0]), at);
    if (grip_ >= 0) {
      resized_ = selected[0];
      start_.push_back({resized_, ObjectBox(view, resized_)});
      return true;
    }
  }
  const int hit = ObjectAtViewPoint(view, at);
  // A press on nothing clears the selection unless Shift is held. It returns false, so there is no
  // drag.
  if (hit < 0) {
    if (!(modifiers & Qt::ShiftModifier)) view.DeselectAllObjects();
    return false;
  }
  // A click on an object that is already selected keeps the whole selection, so the group drags
  // together.
  if (modifiers & Qt::ShiftModifier) view.AddToObjectSelection(hit);
  else if (!view.Objects().IsObjectSelected(hit)) {
    view.DeselectAllObjects();
    view.AddToObjectSelection(hit);
  }
  view.NotifyObjectClick(hit);
  // Only moveable selected objects are recorded, so the rest stay put during the drag.
  for (int h : view.SelectedObjects()) {
    const TVectObjectRecord* r = view.ObjectRecord(h);
    if (r && (r->StyleFlags & ievsMoveable)) start_.push_back({h, ObjectBox(view, h)});
  }
  return true;
}

void TObjectSelectTool::Move(TImageView& view, QPoint at) {
  // The first move must reach 2 pixels of Manhattan distance, so a click that jitters does not
  // move anything. After that every move counts.
  if (!moved_ && (at - startView_).manhattanLength() < 2) return;
  moved_ = true;
  view.BeginObjectInteraction();
  // The offset is measured from the press, and every box is set from its start box, so repeated
  // moves never add up rounding.
  QPoint d = view.ViewToPixel(at) - startPixel_;
  // The handler hears the grip (-1 for a move) and may change the offsets.
  for (const auto& moving : start_) view.Objects().DoObjectMoveResize(moving.first, grip_, d.rx(), d.ry());
  // Grips 0, 6 and 7 move the left edge, 2 to 4 the right, 0 to 2 the top, and 4 to 6 the bottom.
  // Left 10, right 20, grip 0 and d.x=15 give left=min(25,20)=20, a one-pixel width.
  if (grip_ >= 0) {
    QRect b = start_.front().second;
    // Each grip moves its own edges; a side never goes below one pixel.
    if (grip_ == 0 || grip_ == 6 || grip_ == 7) b.setLeft(std::min(b.left() + d.x(), b.right()));
    if (grip_ >= 2 && grip_ <= 4) b.setRight(std::max(b.right() + d.x(), b.left()));
    if (grip_ <= 2) b.setTop(std::min(b.top() + d.y(), b.bottom()));
    if (grip_ >= 4 && grip_ <= 6) b.setBottom(std::max(b.bottom() + d.y(), b.top()));
    view.Objects().SetObjectRect(resized_, b.left(), b.top(), b.right(), b.bottom());
  } else {
    // A move shifts every recorded box by the same offset.
    for (const auto& [h, b] : start_) {
      const QRect m = b.translated(d);
      view.Objects().SetObjectRect(h, m.left(), m.top(), m.right(), m.bottom());
    }
  }
  view.RefreshView();
}

void TObjectSelectTool::Release(TImageView& view, QPoint) {
  // Only a real drag changed anything to repaint.
  if (moved_) view.RefreshView();
}

// ---- put caption ----

bool TPutMemoTool::Press(TImageView& view, QPoint at, Qt::KeyboardModifiers) {
  // Both ends start on the pressed pixel, and any earlier band is cleared. Returning true keeps
  // the press as a drag.
  startView_ = at;
  startPixel_ = endPixel_ = view.ViewToPixel(at);
  moved_ = false;
  view.SetRubberBand(std::nullopt);
  return true;
}

void TPutMemoTool::Move(TImageView& view, QPoint at) {
  // The first move must reach 3 pixels of Manhattan distance before a box is being drawn.
  if (!moved_ && (at - startView_).manhattanLength() < 3) return;
  moved_ = true;
  // The band shows the viewport pixels the box would cover, pixel for pixel.
  endPixel_ = view.ViewToPixel(at);
  // The box as it would be made now, pixel for pixel.
  view.SetRubberBand(ObjectViewRect(view, Normalized(startPixel_, endPixel_)));
}

void TPutMemoTool::Release(TImageView& view, QPoint at) {
  view.SetRubberBand(std::nullopt);
  if (moved_) endPixel_ = view.ViewToPixel(at);
  TImageVect& objects = view.Objects();
  QRect box;
  // A drag that ends on its starting pixel counts as a click.
  if (moved_ && endPixel_ != startPixel_) {
    box = Normalized(startPixel_, endPixel_);
  } else {
    // A click uses the template's (object -1) size, at least 1 x 1, with its top-left at the
    // click. A 100 x 40 template clicked at (10,20) gives (10,20)-(109,59).
    const int w = std::max(1, objects.GetObjectWidth(-1)), h = std::max(1, objects.GetObjectHeight(-1));
    box = QRect(startPixel_, QSize(w, h));
  }
  // The template is set to a caption with this box before AddObjectFromTemplate copies it. The
  // template keeps these settings afterwards.
  objects.SetObjectKind(-1, okMemo);
  objects.SetObjectRect(-1, box.left(), box.top(), box.right(), box.bottom());
  const int hobj = objects.AddObjectFromTemplate();
  // A negative handle means nothing was added, and the selection stays as it was.
  if (hobj < 0) return;
  view.DeselectAllObjects();
  view.AddToObjectSelection(hobj);
  view.NotifyNewObject(hobj);
  // There is no caret point, so the editor opens with the whole text selected.
  view.BeginTextEdit(hobj);
}

std::unique_ptr<TViewTool> MakeObjectTool(unsigned mouseInteractVt) {
  // Putting captions wins when both bits are set; nullptr when neither is.
  if (mouseInteractVt & miPutMemo) return std::make_unique<TPutMemoTool>();
  if (mouseInteractVt & miObjectSelect) return std::make_unique<TObjectSelectTool>();
  return nullptr;
}

// ---- the rubber band of a drag ----

void TImageView::SetRubberBand(std::optional<QRect> viewRect) {
  // An unchanged band causes no repaint.
  if (viewRect == rubberBand_) return;
  rubberBand_ = viewRect;
  viewport()->update();
}

void TImageView::PaintRubberBand(QPainter& p) {
  // RubberBand() yields nothing once no tool is active, so a band left after a drag is not drawn.
  const std::optional<QRect> band = RubberBand();
  if (!band || band->isEmpty()) return;
  // Black dashes on white, seen on any picture; drawn over the buffer, never into it.
  const QRect outline(band->topLeft(), QSize(band->width() - 1, band->height() - 1));
  p.save();
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setBrush(Qt::NoBrush);
  // The solid white line goes first and the 3-on, 3-off black dashes over it. Width 0 is a
  // one-pixel cosmetic pen.
  p.setPen(QPen(Qt::white, 0));
  p.drawRect(outline);
  QPen dashes(Qt::black, 0, Qt::CustomDashLine);
  dashes.setDashPattern({3, 3});
  p.setPen(dashes);
  p.drawRect(outline);
  p.restore();
}

// ---- the caption editor of the view ----

void TImageView::SetMouseInteractVt(unsigned items) {
  mouseInteractVt_ = items;
  // Turning object selection off closes the editor, and EndTextEdit saves the text first.
  if (!(items & miObjectSelect) && EditedObject() >= 0) EndTextEdit();
}

namespace {

// Lays the editor's text out (positions, caret) without showing it.
void LayOut(TIETextControl& t, const TIERect& rect) {
  // The 1 x 1 scratch image only gives the canvas a painter. PaintText here just computes the
  // positions and the caret.
  QImage scratch(1, 1, QImage::Format_RGB32);
  QPainter p(&scratch);
  TIEQtTextCanvas canvas(p);
  // A zoom of zero or less counts as 1. The editor's size is divided by it, with at least 2 pixels
  // each way.
  const double z = t.Zoom > 0 ? t.Zoom : 1.0;
  t.PaintText(canvas, 0, 0, std::max(2, int(rect.Width() / z)), std::max(2, int(rect.Height() / z)));
}

}  // namespace

void TImageView::BeginTextEdit(int hobj, std::optional<QPoint> caretAt) {
  // Only one caption is edited at a time; the previous one is saved and closed first.
  if (EditedObject() >= 0) EndTextEdit();
  const TVectObjectRecord* r = ObjectRecord(hobj);
  // Unknown handles and non-captions are ignored, after any earlier editor was already closed.
  if (!r || r->Kind != okMemo) return;
  if (!bufferValid_) RenderBuffer();
  layers_.EditedObject = hobj;
  textEditor_ = std::make_unique<TIETextControl>();
  const TIETextEditorPlacement place = PlaceTextEditor(layers_, *textEditor_);
  editorRect_ = place.Rect;
  // This first layout gives the positions that CharIndexAt needs. The point is taken relative to
  // the editor's top-left.
  LayOut(*textEditor_, editorRect_);
  TIETextControl& t = *textEditor_;
  if (caretAt) {
    t.CaretIndex = t.CharIndexAt(caretAt->x() - editorRect_.x1, caretAt->y() - editorRect_.y1);
    t.SelStart = t.SelEnd = t.CaretIndex;
  } else {
    t.SelStart = 0;
    t.SelEnd = t.CaretIndex = t.Length();
  }
  // The text is laid out again so the caret position follows the chosen index.
  LayOut(t, editorRect_);
  // Focus brings the keys to keyPressEvent and the editor.
  setFocus(Qt::OtherFocusReason);
  RefreshView();
  emit ActivateTextEdit();
  emit TextEditCursorMoved();
}

void TImageView::EndTextEdit() {
  if (!textEditor_) return;
  // The text is saved while the control still exists; it is dropped only afterwards.
  TextEditChanged(true);
  textEditor_.reset();
  textSelecting_ = false;
  layers_.EditedObject = -1;
  RefreshView();
  emit DeactivateTextEdit();
}

void TImageView::TextEditChanged(bool textChanged) {
  if (!textEditor_) return;
  TIETextControl& t = *textEditor_;
  TVectObjectRecord* r = ObjectRecord(layers_.EditedObject);
  if (textChanged && r) {
    // Only the first Length() characters of the control's text are stored.
    r->Text = t.Text.substr(0, std::size_t(t.Length()));
    r->CharFormats = t.CharFormats;
    r->CharFormatIndex = t.CharFormatIndex;
  }
  // The layout runs even for caret-only changes, so the caret position stays current.
  LayOut(t, editorRect_);
  // An auto-sized caption grows downwards until its text fits: the layout says how tall the
  // editor wants to be, the box follows in picture pixels, and the text is laid again in the
  // taller box (each round fits at least one more line).
  if (textChanged && r && r->TextAutoSize) {
    const double zoomY = layers_.Mapping.zoomY > 0 ? layers_.Mapping.zoomY : 1.0;
    // The loop runs at most Length()+1 rounds and ends once the laid-out height fits the editor.
    for (int round = 0; round <= t.Length() && t.ControlHeight > editorRect_.Height(); ++round) {
      const std::int64_t top = std::min(r->Top, r->Bottom);
      // A ControlHeight of 41 at zoomY 2 gives ceil(40/2)=20 rows, so the box ends at top+19.
      const auto rows = static_cast<std::int64_t>(std::ceil((t.ControlHeight - 1) / zoomY));
      // The bottom stays at or below the top and at most INT32_MAX/2.
      const std::int64_t bottom = std::clamp<std::int64_t>(top + std::max<std::int64_t>(rows, 1) - 1, top, INT32_MAX / 2);
      // When the box would not grow, the loop stops; an auto-sized caption never shrinks here.
      if (bottom <= std::max(r->Top, r->Bottom)) break;
      // The edge that is lower on the picture moves, whichever field holds it, so the stored
      // corner order is kept.
      if (r->Top <= r->Bottom) r->Bottom = int(bottom);
      else r->Top = int(bottom);
      // The editor ends on the last viewport row of the new bottom pixel and never gets shorter.
      editorRect_.y2 = std::max(editorRect_.y2, layers_.Mapping.YToView(bottom + 1) + 1);
      t.ControlHeight = editorRect_.Height();
      LayOut(t, editorRect_);
    }
  }
  viewport()->update();
}

namespace {

// The editor's edits: each keeps the text, its format index and the selection in step.
void DeleteRange(TIETextControl& t, int from, int to) {
  // The range is clamped into the text with to at least from, so Length 5 and (3,9) become (3,5).
  // An empty range changes nothing.
  from = std::clamp(from, 0, t.Length()), to = std::clamp(to, from, t.Length());
  if (from == to) return;
  t.Text.erase(std::size_t(from), std::size_t(to - from));
  // The per-character format list is cut the same way when it exists and reaches from.
  if (t.CharFormatIndex && t.CharFormatIndex->size() > std::size_t(from))
    t.CharFormatIndex->erase(t.CharFormatIndex->begin() + from,
                             t.CharFormatIndex->begin() + std::min<std::size_t>(std::size_t(to), t.CharFormatIndex->size()));
  // The caret and the selection collapse to the point of the cut.
  t.CaretIndex = t.SelStart = t.SelEnd = from;
  t.InitCharFormats(true);
}

void InsertChar(TIETextControl& t, char ch) {
  // Typing over a selection replaces it.
  if (t.SelEnd > t.SelStart) DeleteRange(t, t.SelStart, t.SelEnd);
  const int at = std::clamp(t.CaretIndex, 0, t.Length());
  // The current format is reused if it is already in the table; otherwise it is appended. Each
  // character records its format index.
  int format = t.FindCharFormat(t.CurrentFormat);
  if (format < 0) {
    t.CharFormats->push_back(t.CurrentFormat);
    format = int(t.CharFormats->size()) - 1;
  }
  t.Text.insert(std::size_t(at), 1, ch);
  t.CharFormatIndex->insert(t.CharFormatIndex->begin() + at, format);
  t.CaretIndex = t.SelStart = t.SelEnd = at + 1;
  t.InitCharFormats(true);
}

// The caret index of the line start or end holding index i, from the laid-out rows.
int LineEdge(const TIETextControl& t, int i, bool end) {
  // Empty text or a text not yet laid out gives 0.
  const int n = t.Length();
  if (n == 0 || t.PosY.empty()) return 0;
  const int probe = std::clamp(i, 0, n - 1);
  // The row is that of character i, or of the last character when i is at the end.
  const std::int64_t row = t.PosY[std::size_t(i < n ? i : std::max(0, n - 1))];
  (void)probe;
  int k = std::clamp(i, 0, n);
  // The scan stops at a newline or a row change, so End lands before the '\n'. In "ab\ncd" with c
  // and d on one row, Home from 4 gives 3.
  if (end) {
    while (k < n && t.PosY[std::size_t(k)] == row && t.Text[std::size_t(k)] != '\n') ++k;
  } else {
    while (k > 0 && t.PosY[std::size_t(k - 1)] == row && t.Text[std::size_t(k - 1)] != '\n') --k;
  }
  return k;
}

// The caret index one row up or down at about the caret's x.
int RowStep(const TIETextControl& t, int down) {
  // Down probes one pixel below the caret line and up one pixel above it. A probe above the text
  // gives 0.
  const std::int64_t x = t.CaretX, y = t.CaretY + (down > 0 ? t.CaretHeight + 1 : -1);
  if (y < 0) return 0;
  return t.CharIndexAt(x, y);
}

}  // namespace

// The result is false only when no editor is open; otherwise every key is consumed.
bool TImageView::TextEditKey(QKeyEvent* e) {
  if (!textEditor_) return false;
  TIETextControl& t = *textEditor_;
  const bool shift = e->modifiers() & Qt::ShiftModifier, ctrl = e->modifiers() & Qt::ControlModifier;
  // The anchor is the end of the selection that is opposite the caret.
  const int anchor = t.CaretIndex == t.SelStart ? t.SelEnd : t.SelStart;
  auto moveTo = [&](int index) {
    index = std::clamp(index, 0, t.Length());
    if (shift) {
      // With no selection the caret itself anchors it: caret 5 and Shift+Right give a selection of
      // 5..6 with the caret at 6.
      const int a = t.SelEnd > t.SelStart ? anchor : t.CaretIndex;
      t.SelStart = std::min(a, index), t.SelEnd = std::max(a, index);
    } else {
      t.SelStart = t.SelEnd = index;
    }
    t.CaretIndex = index;
    TextEditChanged(false);
    emit TextEditCursorMoved();
  };
  switch (e->key()) {
    case Qt::Key_Escape: EndTextEdit(); return true;
    // Without Shift, Left and Right collapse a selection to the matching end instead of stepping.
    case Qt::Key_Left: moveTo(!shift && t.SelEnd > t.SelStart ? t.SelStart : t.CaretIndex - 1); return true;
    case Qt::Key_Right: moveTo(!shift && t.SelEnd > t.SelStart ? t.SelEnd : t.CaretIndex + 1); return true;
    case Qt::Key_Up: moveTo(RowStep(t, -1)); return true;
    case Qt::Key_Down: moveTo(RowStep(t, 1)); return true;
    case Qt::Key_Home: moveTo(ctrl ? 0 : LineEdge(t, t.CaretIndex, false)); return true;
    case Qt::Key_End: moveTo(ctrl ? t.Length() : LineEdge(t, t.CaretIndex, true)); return true;
    case Qt::Key_Backspace:
      // At index 0 with nothing selected nothing is deleted, but the text is still saved and the
      // signal still raised.
      if (t.SelEnd > t.SelStart) DeleteRange(t, t.SelStart, t.SelEnd);
      else if (t.CaretIndex > 0) DeleteRange(t, t.CaretIndex - 1, t.CaretIndex);
      TextEditChanged(true);
      emit TextKeyDown();
      return true;
    case Qt::Key_Delete:
      if (t.SelEnd > t.SelStart) DeleteRange(t, t.SelStart, t.SelEnd);
      else DeleteRange(t, t.CaretIndex, t.CaretIndex + 1);
      TextEditChanged(true);
      emit TextKeyDown();
      return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      InsertChar(t, '\n');
      TextEditChanged(true);
      emit TextKeyDown();
      return true;
    default: break;
  }
  if (ctrl && e->key() == Qt::Key_A) {
    t.SelStart = 0;
    t.SelEnd = t.CaretIndex = t.Length();
    TextEditChanged(false);
    emit TextEditCursorMoved();
    return true;
  }
  const QString typed = e->text();
  // Ctrl combinations other than Ctrl+A are swallowed without typing.
  if (typed.isEmpty() || ctrl) return true;  // the editor keeps every key while it is open
  bool any = false;
  for (QChar c : typed) {
    // Control characters such as tab are not typed.
    if (c.unicode() < 0x20) continue;
    // Characters outside Windows-1252 cannot be held by a caption; they are not typed.
    const int b = Windows1252Byte(c);
    if (b < 0) continue;
    InsertChar(t, char(b));
    any = true;
  }
  if (any) {
    TextEditChanged(true);
    emit TextKeyDown();
  }
  return true;
}

void TImageView::TextEditMouse(QMouseEvent* e, bool press) {
  TIETextControl& t = *textEditor_;
  const QPoint p = e->position().toPoint();
  // The index is taken relative to the editor's top-left.
  const int index = t.CharIndexAt(p.x() - editorRect_.x1, p.y() - editorRect_.y1);
  if (press) {
    textSelecting_ = true;
    // Shift+press extends from the far end of the selection and keeps that end as the anchor for
    // the drag.
    if (e->modifiers() & Qt::ShiftModifier) {
      const int a = t.CaretIndex == t.SelStart ? t.SelEnd : t.SelStart;
      t.SelStart = std::min(a, index), t.SelEnd = std::max(a, index);
      selectAnchor_ = a;
    } else {
      t.SelStart = t.SelEnd = index;
      selectAnchor_ = index;
    }
  } else {
    // While dragging, the selection spans the anchor and the current index, in either direction.
    t.SelStart = std::min(selectAnchor_, index), t.SelEnd = std::max(selectAnchor_, index);
  }
  t.CaretIndex = index;
  TextEditChanged(false);
  emit TextEditCursorMoved();
}

bool TImageView::TextEditHolds(QPoint viewPoint) const {
  // The x2 and y2 edges are outside the editor.
  return textEditor_ && viewPoint.x() >= editorRect_.x1 && viewPoint.x() < editorRect_.x2 &&
         viewPoint.y() >= editorRect_.y1 && viewPoint.y() < editorRect_.y2;
}

void TImageView::PaintTextEditor(QPainter& p) {
  if (!textEditor_) return;
  TIETextControl& t = *textEditor_;
  {
    TIEQtTextCanvas canvas(p);
    const double z = t.Zoom > 0 ? t.Zoom : 1.0;
    t.PaintText(canvas, editorRect_.x1, editorRect_.y1, std::max(2, int(editorRect_.Width() / z)),
                std::max(2, int(editorRect_.Height() / z)));
  }
  // The caret is a black one-pixel line at the editor's origin plus the caret offset, at least 1
  // pixel tall.
  const int x = int(editorRect_.x1 + t.CaretX), y = int(editorRect_.y1 + t.CaretY);
  p.setPen(QPen(Qt::black, 0));
  p.drawLine(x, y, x, y + std::max<int>(1, int(t.CaretHeight)) - 1);
}

void TImageView::TextEditDoubleClick(QMouseEvent* e) {
  const QPoint at = e->position().toPoint();
  const int hit = ObjectAtViewPoint(*this, at);
  // The double-click handler hears every object hit, including ones that are not captions.
  if (hit >= 0) layers_.DoObjectDblClick(hit);
  const TVectObjectRecord* r = hit >= 0 ? ObjectRecord(hit) : nullptr;
  // Editing opens only on a caption, and only while object selection is on.
  if (!r || r->Kind != okMemo || !(mouseInteractVt_ & miObjectSelect)) return;
  // Any drag that is under way is dropped before the editor opens.
  tool_.reset();
  emit ObjectClick(hit);
  // The caret goes to the character that was double-clicked.
  BeginTextEdit(hit, at);
}

void TImageView::keyPressEvent(QKeyEvent* e) {
  if (TextEditKey(e)) return;
  QAbstractScrollArea::keyPressEvent(e);
}

void TImageView::mouseDoubleClickEvent(QMouseEvent* e) {
  // A left double-click with no editor opens one. A double-click inside an open editor acts as a
  // press there.
  if (e->button() == Qt::LeftButton && !textEditor_) return TextEditDoubleClick(e);
  if (textEditor_ && TextEditHolds(e->position().toPoint())) return TextEditMouse(e, true);
  QAbstractScrollArea::mouseDoubleClickEvent(e);
}

bool TImageView::event(QEvent* e) {
  // While a caption is edited its keys are the editor's, not the window's shortcuts (Del,
  // Ctrl+A and the rest).
  if (e->type() == QEvent::ShortcutOverride && textEditor_) {
    // An accepted ShortcutOverride makes Qt send the key to this widget as a key press.
    e->accept();
    return true;
  }
  return QAbstractScrollArea::event(e);
}
