#include "imageview.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <istream>
#include <ostream>


namespace {

// Keeps the displayed size of even a very large picture inside int and the scroll bars' range.
constexpr double kMaxDisplayExtent = 1 << 28;

std::int64_t FloorToInt64(double v) {
  const double f = std::floor(v);
  if (!(f == f)) return 0;
  if (f >= 9.0e18) return std::int64_t(9000000000000000000LL);
  if (f <= -9.0e18) return -std::int64_t(9000000000000000000LL);
  return static_cast<std::int64_t>(f);
}

constexpr std::uint32_t kSelectionMagic = 0x4C455350;  // "PSEL"

}  // namespace

TImageView::TImageView(QWidget* parent) : QAbstractScrollArea(parent) {
  setObjectName("ImageView1");
  layers_.OnRefresh = [this] {
    SyncMaskSize();
    InvalidateDisplay(true);
    UpdateScrollBars();
  };
  // The processing component holds the picture bitmap: it hears of every new one at once.
  layers_.OnPictureReplaced = [this] {
    auto cbs = callbacks_;
    for (auto& [h, cb] : cbs) cb(0);
  };
  viewport()->setMouseTracking(true);
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  marchTimer_.setInterval(120);
  connect(&marchTimer_, &QTimer::timeout, this, [this] {
    marchPhase_ = (marchPhase_ + 1) % 8;
    viewport()->update();
  });
  ResetPicture();
}

TImageView::~TImageView() {
  // Whoever still listens must forget this view before it goes.
  auto cbs = callbacks_;
  callbacks_.clear();
  for (auto& [h, cb] : cbs) cb(1);
}

// ---- the view interface ----

bool TImageView::HasSelection() const {
  return selected_ && selX2_ >= selX1_ && selY2_ >= selY1_ && !Pic()->IsEmpty() &&
         mask_.Width() == Pic()->Width() && mask_.Height() == Pic()->Height();
}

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

int TImageView::RegisterChangeCallback(ChangeCallback cb) {
  callbacks_.emplace_back(nextHandle_, std::move(cb));
  return nextHandle_++;
}

void TImageView::UnregisterChangeCallback(int handle) {
  callbacks_.erase(std::remove_if(callbacks_.begin(), callbacks_.end(), [&](auto& p) { return p.first == handle; }),
                   callbacks_.end());
}

bool TImageView::SaveSelection(std::ostream& s) {
  const std::int32_t rec[9] = {static_cast<std::int32_t>(kSelectionMagic), HasSelection() ? 1 : 0, selShape_,
                               selX1_, selY1_, selX2_, selY2_, Pic()->Width(), Pic()->Height()};
  s.write(reinterpret_cast<const char*>(rec), sizeof(rec));
  return bool(s);
}

bool TImageView::LoadSelection(std::istream& s) {
  std::int32_t rec[9];
  if (!s.read(reinterpret_cast<char*>(rec), sizeof(rec)) || rec[0] != static_cast<std::int32_t>(kSelectionMagic))
    return false;
  if (rec[1] == 0 || rec[7] != Pic()->Width() || rec[8] != Pic()->Height()) {
    Deselect();
    return true;
  }
  const auto shape = rec[2] == iessEllipse ? iessEllipse : iessRectangle;
  SetSelectionBox(shape, rec[3], rec[4], rec[5], rec[6], shape == iessRectangle);
  SelectionMoved();
  return true;
}

// ---- the picture ----

std::unique_ptr<TIEBitmap> TImageView::ReplacePicture(std::unique_ptr<TIEBitmap> picture) {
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
  Pic()->Allocate(width, height, ie24RGB);
  Pic()->RemoveAlphaChannel();
  Pic()->FillAll(static_cast<double>(ResolveSystemColor(background_)));
  const bool had = selected_;
  selected_ = false;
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
  return FloorToInt64(static_cast<double>(c) * 100.0 / zoom_);
}

std::int64_t TImageView::PixelToContent(std::int64_t p) const {
  std::int64_t c = FloorToInt64(std::ceil(static_cast<double>(p) * zoom_ / 100.0));
  // The product above may land one off the rule of ContentToPixel; settle on the rule itself.
  while (ContentToPixel(c - 1) >= p) --c;
  while (ContentToPixel(c) < p) ++c;
  return c;
}

QSize TImageView::DisplaySize() const {
  const TIEBitmap* base = Base();
  if (!base || base->IsEmpty()) return QSize(0, 0);
  const auto extent = [this](int n) {
    return static_cast<int>(std::clamp<std::int64_t>(PixelToContent(n), 1, static_cast<std::int64_t>(kMaxDisplayExtent)));
  };
  return QSize(extent(base->Width()), extent(base->Height()));
}

QPoint TImageView::CenteringOffset() const {
  const QSize d = DisplaySize();
  const QSize v = viewport()->size();
  return QPoint(d.width() < v.width() ? (v.width() - d.width()) / 2 : 0,
                d.height() < v.height() ? (v.height() - d.height()) / 2 : 0);
}

QPoint TImageView::DisplayOrigin() const {
  const QPoint o = CenteringOffset();
  return QPoint(o.x() - horizontalScrollBar()->value(), o.y() - verticalScrollBar()->value());
}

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
  if (!(percent > 0) || !std::isfinite(percent)) return;
  percent = std::clamp(percent, kMinZoom, kMaxZoom);
  const int longest = std::max(Pic()->Width(), Pic()->Height());
  if (longest > 0) percent = std::min(percent, kMaxDisplayExtent * 100.0 / longest);
  // The picture point at the middle of the viewport stays there.
  const QPointF mid(viewport()->width() / 2.0, viewport()->height() / 2.0);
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
  const QSize avail = maximumViewportSize();
  if (avail.width() < 1 || avail.height() < 1) return;
  const double w = Pic()->Width(), h = Pic()->Height();
  double z = std::min(avail.width() * 100.0 / w, avail.height() * 100.0 / h);
  z = std::clamp(z, kMinZoom, kMaxZoom);
  // The division may overshoot by a hair, which would bring up a scroll bar for one pixel.
  const double saved = zoom_;
  for (int i = 0; i < 64; ++i) {
    zoom_ = z;
    const QSize d = DisplaySize();
    if (d.width() <= avail.width() && d.height() <= avail.height()) break;
    z = std::nextafter(z, 0.0);
  }
  zoom_ = saved;
  SetZoom(z);
}

void TImageView::UpdateScrollBars() {
  const QSize d = DisplaySize();
  const QSize v = viewport()->size();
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
  if (!(items & (miSelect | miSelectCircle))) drag_ = Drag::None;
}

void TImageView::SyncMaskSize() {
  if (mask_.Width() == Pic()->Width() && mask_.Height() == Pic()->Height()) return;
  // The selection was drawn on a picture of another size: it no longer means anything.
  const bool had = selected_;
  selected_ = false;
  mask_.Allocate(Pic()->Width(), Pic()->Height(), 1);
  maskDirty_ = false;
  UpdateMarching();
  if (had) emit SelectionChanged();
}

void TImageView::BuildMask() {
  mask_.Allocate(Pic()->Width(), Pic()->Height(), 1);
  if (selected_) {
    if (selShape_ == iessEllipse) mask_.SelectEllipse(selX1_, selY1_, selX2_, selY2_, 1);
    else mask_.SelectRect(selX1_, selY1_, selX2_, selY2_, 1);
  }
  maskDirty_ = false;
}

void TImageView::SetSelectionBox(TIESelectionShape shape, int x1, int y1, int x2, int y2, bool clipToPicture) {
  OrderRect(x1, y1, x2, y2);
  const int w = Pic()->Width(), h = Pic()->Height();
  if (clipToPicture) {
    x1 = std::max(x1, 0);
    y1 = std::max(y1, 0);
    x2 = std::min(x2, w - 1);
    y2 = std::min(y2, h - 1);
  }
  selShape_ = shape;
  selX1_ = x1;
  selY1_ = y1;
  selX2_ = x2;
  selY2_ = y2;
  // Nothing of the picture inside: nothing is selected.
  selected_ = x1 <= x2 && y1 <= y2 && x2 >= 0 && y2 >= 0 && x1 < w && y1 < h;
  if (mask_.Width() != w || mask_.Height() != h) mask_.Allocate(w, h, 1);
  maskDirty_ = true;
}

void TImageView::SelectionMoved() {
  UpdateMarching();
  viewport()->update();
  emit SelectionChanged();
}

void TImageView::Select(int x1, int y1, int x2, int y2) {
  SetSelectionBox(iessRectangle, x1, y1, x2, y2, true);
  SelectionMoved();
}

void TImageView::SelectEllipse(int x1, int y1, int x2, int y2) {
  SetSelectionBox(iessEllipse, x1, y1, x2, y2, false);
  SelectionMoved();
}

void TImageView::Deselect() {
  const bool had = selected_;
  selected_ = false;
  mask_.Allocate(Pic()->Width(), Pic()->Height(), 1);
  maskDirty_ = false;
  UpdateMarching();
  viewport()->update();
  if (had) emit SelectionChanged();
}

bool TImageView::SelectionBox(int& x1, int& y1, int& x2, int& y2) const {
  if (!HasSelection()) return false;
  x1 = selX1_;
  y1 = selY1_;
  x2 = selX2_;
  y2 = selY2_;
  return true;
}

void TImageView::SetSelectionGrips(QColor c1, QColor c2, int size, bool extended, int shape) {
  SetSelectionGrips(c1, c2, gripBrush_, size, extended, shape);
}

void TImageView::SetSelectionGrips(QColor c1, QColor c2, Qt::BrushStyle brush, int size, bool extended, int shape) {
  gripColor1_ = c1;
  gripColor2_ = c2;
  gripBrush_ = brush;
  gripSize_ = std::clamp(size, 1, 64);
  gripsExtended_ = extended;
  gripShape_ = shape;
  viewport()->update();
}

QRect TImageView::SelectionViewRect() const {
  const QPoint a = PixelToView(QPoint(selX1_, selY1_));
  const QPoint b = PixelToView(QPoint(selX2_ + 1, selY2_ + 1));
  return QRect(a, QPoint(b.x() - 1, b.y() - 1));
}

QPoint TImageView::GripCenter(int grip) const {
  const QRect r = SelectionViewRect();
  const int l = r.left(), t = r.top(), rt = r.right(), b = r.bottom();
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

int TImageView::GripAt(QPoint p) const {
  if (!HasSelection()) return iegNone;
  const int reach = gripSize_ + 1;
  const int count = gripsExtended_ ? 8 : 4;
  for (int g = 0; g < count; ++g) {
    const QPoint c = GripCenter(g);
    if (std::abs(p.x() - c.x()) <= reach && std::abs(p.y() - c.y()) <= reach) return g;
  }
  return iegNone;
}

void TImageView::UpdateMarching() {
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

// ---- mouse ----

QPoint TImageView::ClampToPicture(QPoint p) const {
  return QPoint(std::clamp(p.x(), 0, std::max(0, Pic()->Width() - 1)),
                std::clamp(p.y(), 0, std::max(0, Pic()->Height() - 1)));
}

void TImageView::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton || Pic()->IsEmpty()) return;
  const QPoint vp = e->position().toPoint();
  dragViewStart_ = vp;
  dragMoved_ = false;
  if (mouseInteract_ & (miSelect | miSelectCircle)) {
    dragStart_ = ClampToPicture(ViewToPixel(vp));
    dragShape_ = (mouseInteract_ & miSelectCircle) ? iessEllipse : iessRectangle;
    dragBox_[0] = selX1_;
    dragBox_[1] = selY1_;
    dragBox_[2] = selX2_;
    dragBox_[3] = selY2_;
    const int grip = GripAt(vp);
    const bool alt = AlwaysAltSelection || (e->modifiers() & Qt::AltModifier);
    if (grip != iegNone) {
      drag_ = Drag::Resize;
      dragGrip_ = grip;
    } else if (!alt && HasSelection() && SelectionViewRect().contains(vp)) {
      drag_ = Drag::Move;
    } else {
      drag_ = Drag::New;
    }
  } else if (mouseInteract_ & miScroll) {
    drag_ = Drag::Scroll;
    dragScrollStart_ = QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value());
  }
}

void TImageView::mouseMoveEvent(QMouseEvent* e) {
  const QPoint vp = e->position().toPoint();
  const QPoint px = ViewToPixel(vp);
  emit MouseMovedOnPicture(px.x(), px.y());
  if (drag_ == Drag::None) return;
  const QPoint cur = ClampToPicture(px);
  if ((vp - dragViewStart_).manhattanLength() >= 2 || cur != dragStart_) dragMoved_ = true;
  if (!dragMoved_) return;
  switch (drag_) {
    case Drag::New:
      SetSelectionBox(dragShape_, dragStart_.x(), dragStart_.y(), cur.x(), cur.y(), true);
      SelectionMoved();
      break;
    case Drag::Move: {
      const int w = Pic()->Width(), h = Pic()->Height();
      const int dx = std::clamp(cur.x() - dragStart_.x(), -dragBox_[0], w - 1 - dragBox_[2]);
      const int dy = std::clamp(cur.y() - dragStart_.y(), -dragBox_[1], h - 1 - dragBox_[3]);
      SetSelectionBox(selShape_, dragBox_[0] + dx, dragBox_[1] + dy, dragBox_[2] + dx, dragBox_[3] + dy,
                      selShape_ == iessRectangle);
      SelectionMoved();
      break;
    }
    case Drag::Resize: {
      int b[4] = {dragBox_[0], dragBox_[1], dragBox_[2], dragBox_[3]};
      const bool left = dragGrip_ == iegTopLeft || dragGrip_ == iegBottomLeft || dragGrip_ == iegLeft;
      const bool right = dragGrip_ == iegTopRight || dragGrip_ == iegBottomRight || dragGrip_ == iegRight;
      const bool top = dragGrip_ == iegTopLeft || dragGrip_ == iegTopRight || dragGrip_ == iegTop;
      const bool bottom = dragGrip_ == iegBottomLeft || dragGrip_ == iegBottomRight || dragGrip_ == iegBottom;
      if (left) b[0] = cur.x();
      if (right) b[2] = cur.x();
      if (top) b[1] = cur.y();
      if (bottom) b[3] = cur.y();
      SetSelectionBox(selShape_, b[0], b[1], b[2], b[3], selShape_ == iessRectangle);
      SelectionMoved();
      break;
    }
    case Drag::Scroll: {
      const QPoint d = vp - dragViewStart_;
      horizontalScrollBar()->setValue(dragScrollStart_.x() - d.x());
      verticalScrollBar()->setValue(dragScrollStart_.y() - d.y());
      break;
    }
    case Drag::None: break;
  }
}

void TImageView::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  // A click without a drag takes the selection away.
  if (drag_ == Drag::New && !dragMoved_) Deselect();
  drag_ = Drag::None;
}

// ---- painting ----

void TImageView::resizeEvent(QResizeEvent*) { UpdateScrollBars(); }

void TImageView::scrollContentsBy(int, int) {
  bufferValid_ = false;
  viewport()->update();
}

// Draws the layers into a viewport-sized buffer through the layer painter, with the view's
// zoom, scroll and centring; the column and row tables follow the rule the mouse uses, so
// what is under the mouse is what is shown.
void TImageView::RenderBuffer() {
  const QSize vs = viewport()->size();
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
  const QRect outline(r.topLeft(), QSize(std::max(0, r.width() - 1), std::max(0, r.height() - 1)));
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setBrush(Qt::NoBrush);
  QPen under(Qt::white, 0);
  QPen ants(Qt::black, 0, Qt::CustomDashLine);
  ants.setDashPattern({4, 4});
  ants.setDashOffset(-marchPhase_);
  for (const QPen& pen : {under, ants}) {
    p.setPen(pen);
    if (selShape_ == iessEllipse) p.drawEllipse(outline);
    else p.drawRect(outline);
  }
  const int count = gripsExtended_ ? 8 : 4;
  const int s = gripSize_;
  for (int g = 0; g < count; ++g) {
    const QPoint c = GripCenter(g);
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
  if (!bufferValid_ || back_.Width() != viewport()->width() || back_.Height() != viewport()->height()) RenderBuffer();
  QPainter p(viewport());
  if (!back_.IsEmpty() && back_.EnsureContiguous())
    p.drawImage(0, 0, QImage(back_.ContiguousBits(), back_.Width(), back_.Height(), back_.RowLength(), QImage::Format_BGR888));
  PaintSelection(p);
}
