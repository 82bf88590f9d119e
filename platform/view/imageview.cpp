/*
 * Shows a picture in a scroll area at a zoom percentage and maps between viewport points and
 * picture pixels. It also keeps a rectangle or ellipse selection with its mask, and gives each
 * left-button drag to a tool. ContentToPixel and PixelToContent are the one rounding rule: display
 * size, scroll ranges, mouse positions and the render tables are all derived from it, so what is
 * under the mouse is what is drawn. Changes only clear bufferValid_ and ask for a repaint.
 * paintEvent then rebuilds the viewport-sized buffer through the layer painter and draws the
 * selection, text editor and rubber band over it on every paint. Registered change callbacks hear
 * kind 0 when the picture is replaced or reset, and kind 1 when the view is destroyed.
 */
#include "imageview.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <istream>
#include <ostream>

#include "qimage/qimagewrap.h"
#include "objecttools.h"
#include "viewtools.h"

namespace {

// Keeps the displayed size of even a very large picture inside int and the scroll bars' range.
constexpr double kMaxDisplayExtent = 1 << 28;

// Floors v into int64. A NaN (the only value where f == f is false) gives 0, and magnitudes past
// ±9e18 are clamped so the cast stays below the int64 limit of about 9.22e18.
std::int64_t FloorToInt64(double v) {
  const double f = std::floor(v);
  if (!(f == f)) return 0;
  if (f >= 9.0e18) return std::int64_t(9000000000000000000LL);
  if (f <= -9.0e18) return -std::int64_t(9000000000000000000LL);
  return static_cast<std::int64_t>(f);
}

// The first int32 of every record SaveSelection writes; LoadSelection rejects a record that does
// not start with it.
constexpr std::uint32_t kSelectionMagic = 0x4C455350;  // "PSEL"

}  // namespace

// OnRefresh redoes the three steps RefreshView does, so a change made inside the layers resizes
// the mask, redraws and resets the scroll ranges.
TImageView::TImageView(QWidget* parent) : QAbstractScrollArea(parent) {
  setObjectName("ImageView1");
  layers_.OnRefresh = [this] {
    SyncMaskSize();
    InvalidateDisplay(true);
    UpdateScrollBars();
  };
  // The processing component holds the picture bitmap: it hears of every new one at once.
  layers_.OnPictureReplaced = [this] {
    // The loop runs over a copy, so a callback may register or unregister callbacks without
    // breaking the iteration.
    auto cbs = callbacks_;
    for (auto& [h, cb] : cbs) cb(0);
  };
  viewport()->setMouseTracking(true);
  // The buffer is filled with the background before the picture is drawn into it, so Qt need not
  // clear the viewport before each paint.
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  // The state of an object drag ends once the left button is up, checked every 50 ms.
  interactionTimer_.setInterval(50);
  // While the left button is down the drag state stays on; on the first tick after release the
  // timer stops, Interacting is cleared and the view is drawn anew.
  connect(&interactionTimer_, &QTimer::timeout, this, [this] {
    if (QGuiApplication::mouseButtons() & Qt::LeftButton) return;
    interactionTimer_.stop();
    layers_.Interacting = false;
    InvalidateDisplay(true);
  });
  marchTimer_.setInterval(120);
  connect(&marchTimer_, &QTimer::timeout, this, [this] {
    // The phase cycles 0..7, one full period of the 4-on/4-off dash pattern, so the marching ants
    // wrap without a jump.
    marchPhase_ = (marchPhase_ + 1) % 8;
    viewport()->update();
  });
  ResetPicture();
}

// callbacks_ is emptied before the copy is called, so a listener that unregisters during its
// kind-1 call finds nothing left to remove.
TImageView::~TImageView() {
  // Whoever still listens must forget this view before it goes.
  auto cbs = callbacks_;
  callbacks_.clear();
  for (auto& [h, cb] : cbs) cb(1);
}

// ---- objects ----

bool TImageView::MergeAllLayers() {
  const bool merged = layers_.MergeAllLayers();
  RefreshView();
  return merged;
}

// Interacting stays true until interactionTimer_ sees the left button up.
void TImageView::BeginObjectInteraction() {
  layers_.Interacting = true;
  interactionTimer_.start();
}

// ---- the view interface ----

bool TImageView::HasSelection() const {
  // A selection counts only while the mask matches the picture size; after a picture resize, and
  // before SyncMaskSize runs, this reports none.
  return selection_.HasSelection() && !Pic()->IsEmpty() &&
         mask_.Width() == Pic()->Width() && mask_.Height() == Pic()->Height();
}

// The mask is rebuilt lazily: only when an edit has marked it dirty since the last build.
TIEMask* TImageView::SelectionMask() {
  SyncMaskSize();
  if (maskDirty_) BuildMask();
  return &mask_;
}

void TImageView::SetBackgroundColor(TColor c) {
  background_ = c;
  // A picture with transparency is shown over the background, so its reduced copy changes.
  InvalidateDisplay(Pic()->HasAlpha());
}

void TImageView::RefreshView() {
  SyncMaskSize();
  InvalidateDisplay(true);
  UpdateScrollBars();
}

void TImageView::PictureChanged() {
  SyncMaskSize();
  InvalidateDisplay(true);
  emit PictureWasChanged();
}

// Handles increase from nextHandle_ and are never reused, so removing one handle cannot remove a
// later registration.
int TImageView::RegisterChangeCallback(ChangeCallback cb) {
  callbacks_.emplace_back(nextHandle_, std::move(cb));
  return nextHandle_++;
}

void TImageView::UnregisterChangeCallback(int handle) {
  callbacks_.erase(std::remove_if(callbacks_.begin(), callbacks_.end(), [&](auto& p) { return p.first == handle; }),
                   callbacks_.end());
}

// Writes nine int32 in host byte order: tag, has-selection flag, shape, box left/top/right/bottom,
// and picture width/height. QRect right and bottom are inclusive, so a 10×10 box at (5,5) stores
// 5,5,14,14.
bool TImageView::SaveSelection(std::ostream& s) {
  const QRect box = selection_.BoxRect();
  const std::int32_t rec[9] = {static_cast<std::int32_t>(kSelectionMagic), HasSelection() ? 1 : 0, selection_.Shape(),
                               box.left(), box.top(), box.right(), box.bottom(), Pic()->Width(), Pic()->Height()};
  s.write(reinterpret_cast<const char*>(rec), sizeof(rec));
  return bool(s);
}

// Returns false only when the read fails or the tag differs. A record with no selection, or one
// made for a picture of another size, deselects and still returns true.
bool TImageView::LoadSelection(std::istream& s) {
  std::int32_t rec[9];
  if (!s.read(reinterpret_cast<char*>(rec), sizeof(rec)) || rec[0] != static_cast<std::int32_t>(kSelectionMagic))
    return false;
  if (rec[1] == 0 || rec[7] != Pic()->Width() || rec[8] != Pic()->Height()) {
    Deselect();
    return true;
  }
  // Any stored shape other than the ellipse value is read as a rectangle.
  const auto shape = rec[2] == iessEllipse ? iessEllipse : iessRectangle;
  SetSelectionBox(shape, rec[3], rec[4], rec[5], rec[6]);
  SelectionEdited();
  return true;
}

// ---- the picture ----

std::unique_ptr<TIEBitmap> TImageView::ReplacePicture(std::unique_ptr<TIEBitmap> picture) {
  // The old bitmap is taken out before the new one goes in; when the layer held none, a new empty
  // bitmap is returned, so the caller always gets a non-null pointer.
  std::unique_ptr<TIEBitmap> old = layers_.Layer(0).ReleaseBitmap();
  layers_.ReplacePicture(std::move(picture));  // the change callbacks hear kind 0
  RefreshView();
  PictureChanged();
  return old ? std::move(old) : std::make_unique<TIEBitmap>();
}

void TImageView::AssignPicture(const TIEBitmap& source) {
  Pic()->AssignFrom(source);
  RefreshView();
  PictureChanged();
}

void TImageView::ResetPicture(int width, int height) {
  // The reset picture is 24-bit RGB with no alpha, filled with the background. The selection and
  // mask start fresh, listeners hear kind 0, and SelectionChanged fires only if a selection
  // existed.
  Pic()->Allocate(width, height, ie24RGB);
  Pic()->RemoveAlphaChannel();
  Pic()->FillAll(static_cast<double>(ResolveSystemColor(background_)));
  const bool had = selection_.HasSelection();
  selection_.Clear();
  selection_.SetPictureSize(Pic()->Width(), Pic()->Height());
  mask_.Allocate(Pic()->Width(), Pic()->Height(), 1);
  maskDirty_ = false;
  auto cbs = callbacks_;
  for (auto& [h, cb] : cbs) cb(0);
  RefreshView();
  UpdateMarching();
  if (had) emit SelectionChanged();
}

// ---- display mapping ----

std::int64_t TImageView::ContentToPixel(std::int64_t c) const {
  // Maps a display coordinate to a picture pixel by floor(c * 100 / zoom). At 200%, c = 5 gives
  // floor(2.5) = 2.
  return FloorToInt64(static_cast<double>(c) * 100.0 / zoom_);
}

std::int64_t TImageView::PixelToContent(std::int64_t p) const {
  // Returns the smallest display coordinate whose pixel is at least p. At 200% and p = 3, ceil(6)
  // = 6; ContentToPixel(5) = 2 < 3 and ContentToPixel(6) = 3, so the result is 6.
  std::int64_t c = FloorToInt64(std::ceil(static_cast<double>(p) * zoom_ / 100.0));
  // The product above may land one off the rule of ContentToPixel; settle on the rule itself.
  while (ContentToPixel(c - 1) >= p) --c;
  while (ContentToPixel(c) < p) ++c;
  return c;
}

QSize TImageView::DisplaySize() const {
  const TIEBitmap* base = Base();
  if (!base || base->IsEmpty()) return QSize(0, 0);
  // Each side is the display coordinate where pixel n would begin, clamped to
  // 1..kMaxDisplayExtent; an empty or missing base gives 0×0.
  const auto extent = [this](int n) {
    return static_cast<int>(std::clamp<std::int64_t>(PixelToContent(n), 1, static_cast<std::int64_t>(kMaxDisplayExtent)));
  };
  return QSize(extent(base->Width()), extent(base->Height()));
}

QPoint TImageView::CenteringOffset() const {
  const QSize d = DisplaySize();
  const QSize v = viewport()->size();
  // Only a side shorter than the viewport is centred, by half the slack with integer division: a
  // 500-wide display in an 800-wide viewport starts at 150.
  return QPoint(d.width() < v.width() ? (v.width() - d.width()) / 2 : 0,
                d.height() < v.height() ? (v.height() - d.height()) / 2 : 0);
}

QPoint TImageView::DisplayOrigin() const {
  const QPoint o = CenteringOffset();
  return QPoint(o.x() - horizontalScrollBar()->value(), o.y() - verticalScrollBar()->value());
}

// Fractional mapping with plain zoom arithmetic; ViewToPixel instead floors through
// ContentToPixel.
QPointF TImageView::ViewToPicture(QPointF p) const {
  const QPoint o = DisplayOrigin();
  return QPointF((p.x() - o.x()) * 100.0 / zoom_, (p.y() - o.y()) * 100.0 / zoom_);
}

QPointF TImageView::PictureToView(QPointF p) const {
  const QPoint o = DisplayOrigin();
  return QPointF(p.x() * zoom_ / 100.0 + o.x(), p.y() * zoom_ / 100.0 + o.y());
}

QPoint TImageView::ViewToPixel(QPoint p) const {
  const QPoint o = DisplayOrigin();
  // Results are kept within half the int range, so callers can add offsets to them without
  // overflow.
  auto clampInt = [](std::int64_t v) { return static_cast<int>(std::clamp<std::int64_t>(v, INT32_MIN / 2, INT32_MAX / 2)); };
  return QPoint(clampInt(ContentToPixel(p.x() - o.x())), clampInt(ContentToPixel(p.y() - o.y())));
}

QPoint TImageView::PixelToView(QPoint p) const {
  const QPoint o = DisplayOrigin();
  auto clampInt = [](std::int64_t v) { return static_cast<int>(std::clamp<std::int64_t>(v, INT32_MIN / 2, INT32_MAX / 2)); };
  return QPoint(clampInt(PixelToContent(p.x()) + o.x()), clampInt(PixelToContent(p.y()) + o.y()));
}

// ---- zoom ----

void TImageView::SetZoom(double percent) {
  // The check rejects zero, negatives, NaN and infinity. Zoom is then capped so the longest side
  // stays within 2^28 display pixels; a 100000-pixel side allows about 268435%.
  if (!(percent > 0) || !std::isfinite(percent)) return;
  percent = std::clamp(percent, kMinZoom, kMaxZoom);
  const int longest = std::max(Pic()->Width(), Pic()->Height());
  if (longest > 0) percent = std::min(percent, kMaxDisplayExtent * 100.0 / longest);
  // The picture point at the middle of the viewport stays there.
  const QPointF mid(viewport()->width() / 2.0, viewport()->height() / 2.0);
  // The kept point is read while zoom_ still has its old value. The scroll values are set only
  // after UpdateScrollBars, so the new ranges accept them; the scroll bars clamp values that fall
  // outside.
  const QPointF keep = ViewToPicture(mid);
  const bool changed = percent != zoom_;
  zoom_ = percent;
  InvalidateDisplay(true);
  UpdateScrollBars();
  const QPoint o = CenteringOffset();
  horizontalScrollBar()->setValue(static_cast<int>(std::lround(keep.x() * zoom_ / 100.0 + o.x() - mid.x())));
  verticalScrollBar()->setValue(static_cast<int>(std::lround(keep.y() * zoom_ / 100.0 + o.y() - mid.y())));
  if (changed) emit ZoomChanged(zoom_);
}

void TImageView::Fit() {
  if (Pic()->IsEmpty()) return;
  // maximumViewportSize is the area the viewport would have without scroll bars.
  const QSize avail = maximumViewportSize();
  if (avail.width() < 1 || avail.height() < 1) return;
  const double w = Pic()->Width(), h = Pic()->Height();
  double z = std::min(avail.width() * 100.0 / w, avail.height() * 100.0 / h);
  z = std::clamp(z, kMinZoom, kMaxZoom);
  // The division may overshoot by a hair, which would bring up a scroll bar for one pixel.
  const double saved = zoom_;
  // The zoom is stepped down by one representable double per try, at most 64 times, until the
  // rounded display size fits.
  for (int i = 0; i < 64; ++i) {
    zoom_ = z;
    const QSize d = DisplaySize();
    if (d.width() <= avail.width() && d.height() <= avail.height()) break;
    z = std::nextafter(z, 0.0);
  }
  // zoom_ is restored before SetZoom, so SetZoom keeps the centre point under the old zoom and
  // reports a change correctly.
  zoom_ = saved;
  SetZoom(z);
}

void TImageView::UpdateScrollBars() {
  const QSize d = DisplaySize();
  const QSize v = viewport()->size();
  // Scroll ranges are the overhang of the display over the viewport. A line step is 1/20 of the
  // viewport, and every step is at least 1.
  horizontalScrollBar()->setRange(0, std::max(0, d.width() - v.width()));
  verticalScrollBar()->setRange(0, std::max(0, d.height() - v.height()));
  horizontalScrollBar()->setPageStep(std::max(1, v.width()));
  verticalScrollBar()->setPageStep(std::max(1, v.height()));
  horizontalScrollBar()->setSingleStep(std::max(1, v.width() / 20));
  verticalScrollBar()->setSingleStep(std::max(1, v.height() / 20));
  bufferValid_ = false;
  viewport()->update();
}

void TImageView::InvalidateDisplay(bool pictureToo) {
  (void)pictureToo;  // every draw reads the layers afresh
  bufferValid_ = false;
  viewport()->update();
}

// ---- selection ----

void TImageView::SetMouseInteract(unsigned items) {
  mouseInteract_ = items;
  // A drag of a tool that is gone ends with it.
  if (tool_ && !tool_->Serves(items)) {
    tool_.reset();
    selection_.EndDrag();
  }
}

void TImageView::SyncMaskSize() {
  // A size mismatch in either the mask or the selection model clears the selection and reallocates
  // the mask.
  if (mask_.Width() == Pic()->Width() && mask_.Height() == Pic()->Height() &&
      selection_.PictureWidth() == Pic()->Width() && selection_.PictureHeight() == Pic()->Height())
    return;
  // The selection was drawn on a picture of another size: it no longer means anything.
  const bool had = selection_.HasSelection();
  selection_.SetPictureSize(Pic()->Width(), Pic()->Height());
  selection_.Clear();
  mask_.Allocate(Pic()->Width(), Pic()->Height(), 1);
  maskDirty_ = false;
  UpdateMarching();
  if (had) emit SelectionChanged();
}

void TImageView::BuildMask() {
  selection_.BuildMask(mask_);
  maskDirty_ = false;
}

void TImageView::SetSelectionBox(TIESelectionShape shape, int x1, int y1, int x2, int y2) {
  SyncMaskSize();
  // The mask is only marked dirty here and no signal is sent; Select, SelectEllipse and
  // LoadSelection follow this with SelectionEdited.
  selection_.SetBox(shape, x1, y1, x2, y2);
  maskDirty_ = true;
}

void TImageView::SelectionEdited() {
  maskDirty_ = true;
  UpdateMarching();
  viewport()->update();
  emit SelectionChanged();
}

void TImageView::Select(int x1, int y1, int x2, int y2) {
  SetSelectionBox(iessRectangle, x1, y1, x2, y2);
  SelectionEdited();
}

void TImageView::SelectEllipse(int x1, int y1, int x2, int y2) {
  SetSelectionBox(iessEllipse, x1, y1, x2, y2);
  SelectionEdited();
}

void TImageView::Deselect() {
  const bool had = selection_.HasSelection();
  selection_.Clear();
  mask_.Allocate(Pic()->Width(), Pic()->Height(), 1);
  maskDirty_ = false;
  UpdateMarching();
  viewport()->update();
  if (had) emit SelectionChanged();
}

bool TImageView::SelectionBox(int& x1, int& y1, int& x2, int& y2) const {
  if (!HasSelection()) return false;
  return selection_.Box(x1, y1, x2, y2);
}

void TImageView::SetSelectionGrips(QColor c1, QColor c2, int size, bool extended, int shape) {
  // This overload keeps the current grip brush.
  SetSelectionGrips(c1, c2, gripBrush_, size, extended, shape);
}

void TImageView::SetSelectionGrips(QColor c1, QColor c2, Qt::BrushStyle brush, int size, bool extended, int shape) {
  gripColor1_ = c1;
  gripColor2_ = c2;
  gripBrush_ = brush;
  selection_.SetGrips(size, extended);
  gripShape_ = shape;
  viewport()->update();
}

TSelectionModel::PixelToScreen TImageView::PixelMap() const {
  // The returned mapping captures this view and is valid only while the view exists.
  return [this](QPoint p) { return PixelToView(p); };
}

QRect TImageView::SelectionViewRect() const { return selection_.ScreenRect(PixelMap()); }

QPoint TImageView::GripCenter(int grip) const { return selection_.GripCenter(grip, PixelMap()); }

int TImageView::GripAt(QPoint p) const { return HasSelection() ? selection_.GripAt(p, PixelMap()) : iegNone; }

void TImageView::UpdateMarching() {
  // The ants timer runs only while a selection exists and the widget is visible.
  const bool want = HasSelection() && isVisible();
  if (want && !marchTimer_.isActive()) marchTimer_.start();
  else if (!want && marchTimer_.isActive()) marchTimer_.stop();
}

void TImageView::showEvent(QShowEvent* e) {
  QAbstractScrollArea::showEvent(e);
  UpdateMarching();
}

void TImageView::hideEvent(QHideEvent* e) {
  QAbstractScrollArea::hideEvent(e);
  marchTimer_.stop();
}

// ---- mouse: each drag belongs to the tool that the press started ----

void TImageView::mousePressEvent(QMouseEvent* e) {
  // A click in the caption under edit places its caret; anywhere else ends the editing.
  if (textEditor_ && e->button() == Qt::LeftButton) {
    if (TextEditHolds(e->position().toPoint())) return TextEditMouse(e, true);
    EndTextEdit();
  }
  // From here on only left presses on a non-empty picture start anything.
  if (e->button() != Qt::LeftButton || Pic()->IsEmpty()) return;
  SyncMaskSize();
  tool_.reset();
  // A selection tool that is on wins over the object tools.
  if (!(mouseInteract_ & (miSelect | miSelectCircle))) tool_ = MakeObjectTool(mouseInteractVt_);
  if (!tool_) tool_ = MakeViewTool(mouseInteract_);
  if (tool_ && !tool_->Press(*this, e->position().toPoint(), e->modifiers())) tool_.reset();
}

void TImageView::mouseMoveEvent(QMouseEvent* e) {
  const QPoint vp = e->position().toPoint();
  // The pixel is reported even when the mouse is off the picture, so it may be negative or past
  // the picture's size.
  const QPoint px = ViewToPixel(vp);
  emit MouseMovedOnPicture(px.x(), px.y());
  if (e->buttons() == Qt::NoButton && layers_.OnObjectOver) {
    if (const int hit = ObjectAtViewPoint(*this, vp); hit >= 0) layers_.DoObjectOver(hit);
  }
  if (textSelecting_ && textEditor_ && (e->buttons() & Qt::LeftButton)) return TextEditMouse(e, false);
  if (tool_) tool_->Move(*this, vp);
}

void TImageView::mouseReleaseEvent(QMouseEvent* e) {
  // ViewMouseUp fires for every button before any tool handling.
  emit ViewMouseUp(e->button(), e->position().toPoint().x(), e->position().toPoint().y());
  if (e->button() == Qt::LeftButton) textSelecting_ = false;
  if (e->button() != Qt::LeftButton || !tool_) return;
  tool_->Release(*this, e->position().toPoint());
  tool_.reset();
}

// ---- painting ----

void TImageView::resizeEvent(QResizeEvent*) { UpdateScrollBars(); }

void TImageView::scrollContentsBy(int, int) {
  // No pixels are shifted on scrolling; the whole buffer is re-rendered.
  bufferValid_ = false;
  viewport()->update();
}

// Draws the layers into a viewport-sized buffer through the layer painter, with the view's
// zoom, scroll and centring; the column and row tables follow the rule the mouse uses, so
// what is under the mouse is what is shown.
void TImageView::RenderBuffer() {
  const QSize vs = viewport()->size();
  // The buffer is marked valid first, so an empty viewport is not re-rendered on every paint.
  bufferValid_ = true;
  if (vs.isEmpty()) return;
  if (back_.Width() != vs.width() || back_.Height() != vs.height() || back_.PixelFormat() != ie24RGB) {
    if (!back_.Allocate(vs.width(), vs.height(), ie24RGB)) return;
  }
  back_.FillAll(static_cast<double>(ResolveSystemColor(background_)));
  const TIEBitmap* base = Base();
  if (!base || base->IsEmpty()) return;
  const QPoint o = DisplayOrigin(), c = CenteringOffset();
  const QSize d = DisplaySize();
  TIEDisplayMapping& m = layers_.Mapping;
  m.zoomX = m.zoomY = zoom_ / 100.0;
  m.originX = c.x(), m.originY = c.y();
  m.scrollX = c.x() - o.x(), m.scrollY = c.y() - o.y();
  m.displayWidth = d.width(), m.displayHeight = d.height();
  displayTables_.xs.resize(static_cast<std::size_t>(vs.width()));
  displayTables_.ys.resize(static_cast<std::size_t>(vs.height()));
  displayTables_.xFirst = displayTables_.yFirst = 0;
  // Each viewport column gets the picture column under it by the mouse's rule, clamped to the
  // picture. At 200% with an origin of 150, columns 150, 151 and 152 give 0, 0 and 1.
  for (int v = 0; v < vs.width(); ++v)
    displayTables_.xs[static_cast<std::size_t>(v)] =
        static_cast<int>(std::clamp<std::int64_t>(ContentToPixel(v - o.x()), 0, base->Width() - 1));
  for (int v = 0; v < vs.height(); ++v)
    displayTables_.ys[static_cast<std::size_t>(v)] =
        static_cast<int>(std::clamp<std::int64_t>(ContentToPixel(v - o.y()), 0, base->Height() - 1));
  layers_.CachedTables = &displayTables_;
  layers_.Background = background_;
  // Nearest-pixel display is the table draw itself, with the mouse's own rule.
  layers_.ZoomFilter = ZoomFilter == rfNearest ? rfNone : ZoomFilter;
  layers_.DrawLayers(back_, nullptr, nullptr, true, true);
  layers_.CachedTables = nullptr;
}

void TImageView::PaintSelection(QPainter& p) {
  if (!HasSelection()) return;
  const QRect r = SelectionViewRect();
  // The outline is one pixel smaller, so its right and bottom edges lie inside the selection
  // rectangle.
  const QRect outline(r.topLeft(), QSize(std::max(0, r.width() - 1), std::max(0, r.height() - 1)));
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setBrush(Qt::NoBrush);
  QPen under(Qt::white, 0);
  QPen ants(Qt::black, 0, Qt::CustomDashLine);
  ants.setDashPattern({4, 4});
  // A white solid pen goes under a black dashed one; shifting the dash offset by marchPhase_ makes
  // the dashes move.
  ants.setDashOffset(-marchPhase_);
  for (const QPen& pen : {under, ants}) {
    p.setPen(pen);
    if (selection_.Shape() == iessEllipse) p.drawEllipse(outline);
    else p.drawRect(outline);
  }
  const int count = selection_.GripCount();
  const int s = selection_.GripSize();
  for (int g = 0; g < count; ++g) {
    const QPoint c = GripCenter(g);
    // Each grip is a 2s-square around its centre, drawn in colour 1 with an optional colour-2
    // brush. Inside it, inset by one pixel, comes a colour-2 outline. Shape 1 draws circles and
    // any other value draws squares.
    const QRect outer(c.x() - s, c.y() - s, 2 * s, 2 * s);
    const QRect inner = outer.adjusted(1, 1, -1, -1);
    p.setBrush(gripBrush_ == Qt::NoBrush ? QBrush(Qt::NoBrush) : QBrush(gripColor2_, gripBrush_));
    p.setPen(QPen(gripColor1_, 0));
    if (gripShape_ == 1) p.drawEllipse(outer);
    else p.drawRect(outer);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(gripColor2_, 0));
    if (gripShape_ == 1) p.drawEllipse(inner);
    else p.drawRect(inner);
  }
}

void TImageView::paintEvent(QPaintEvent*) {
  // The buffer is rebuilt only when invalid or when the viewport size changed. The overlays are
  // drawn fresh on every paint, so a marching-ants tick just repaints without re-rendering.
  if (!bufferValid_ || back_.Width() != viewport()->width() || back_.Height() != viewport()->height()) RenderBuffer();
  QPainter p(viewport());
  if (!back_.IsEmpty()) p.drawImage(0, 0, WrapAsQImage(back_));
  PaintSelection(p);
  PaintTextEditor(p);
  PaintRubberBand(p);
}
