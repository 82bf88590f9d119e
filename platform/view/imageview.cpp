#include "imageview.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <cmath>

#include "qimagewrap.h"

TImageView::TImageView(QWidget* parent) : QAbstractScrollArea(parent), bitmap_(std::make_unique<TIEBitmap>()) {
  setObjectName("ImageView1");
  viewport()->setMouseTracking(true);
  ResetPicture();
}

TImageView::~TImageView() {
  auto cbs = callbacks_;
  for (auto& [h, cb] : cbs) cb(1);
}

bool TImageView::HasSelection() const { return selected_ && !mask_.IsEmpty(); }

void TImageView::SetBackgroundColor(TColor c) {
  background_ = c;
  viewport()->update();
}

void TImageView::RefreshView() {
  UpdateScrollBars();
  viewport()->update();
}

void TImageView::PictureChanged() {
  if (mask_.Width() != bitmap_->Width() || mask_.Height() != bitmap_->Height()) {
    mask_.Allocate(bitmap_->Width(), bitmap_->Height(), 1);
    selected_ = false;
  }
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

void TImageView::SetZoom(double percent) {
  if (!(percent > 0)) return;
  zoom_ = percent;
  RefreshView();
  emit ZoomChanged(zoom_);
}

void TImageView::Fit() {
  if (bitmap_->IsEmpty()) return;
  const double zx = viewport()->width() * 100.0 / bitmap_->Width();
  const double zy = viewport()->height() * 100.0 / bitmap_->Height();
  SetZoom(std::min(zx, zy));
}

void TImageView::SetMouseInteract(unsigned items) { mouseInteract_ = items; }

void TImageView::Select(int x1, int y1, int x2, int y2) {
  mask_.Allocate(bitmap_->Width(), bitmap_->Height(), 1);
  mask_.SelectRect(x1, y1, x2, y2, 1);
  selected_ = !mask_.IsEmpty();
  viewport()->update();
  emit SelectionChanged();
}

void TImageView::SelectEllipse(int x1, int y1, int x2, int y2) {
  mask_.Allocate(bitmap_->Width(), bitmap_->Height(), 1);
  mask_.SelectEllipse(x1, y1, x2, y2, 1);
  selected_ = !mask_.IsEmpty();
  viewport()->update();
  emit SelectionChanged();
}

void TImageView::Deselect() {
  mask_.Clear();
  selected_ = false;
  viewport()->update();
  emit SelectionChanged();
}

void TImageView::SetSelectionGrips(QColor c1, QColor c2, int size, bool extended, int shape) {
  gripColor1_ = c1;
  gripColor2_ = c2;
  gripSize_ = size;
  gripsExtended_ = extended;
  gripShape_ = shape;
}

void TImageView::ResetPicture(int width, int height) {
  bitmap_->Allocate(width, height, ie24RGB);
  bitmap_->FillAll(ResolveSystemColor(background_));
  mask_.Allocate(bitmap_->Width(), bitmap_->Height(), 1);
  selected_ = false;
  for (auto& [h, cb] : callbacks_) cb(0);
  RefreshView();
}

QPointF TImageView::ViewToPicture(QPointF p) const {
  const double z = zoom_ / 100.0;
  return QPointF((p.x() + horizontalScrollBar()->value()) / z, (p.y() + verticalScrollBar()->value()) / z);
}

QPointF TImageView::PictureToView(QPointF p) const {
  const double z = zoom_ / 100.0;
  return QPointF(p.x() * z - horizontalScrollBar()->value(), p.y() * z - verticalScrollBar()->value());
}

void TImageView::UpdateScrollBars() {
  const double z = zoom_ / 100.0;
  const int w = static_cast<int>(bitmap_->Width() * z), h = static_cast<int>(bitmap_->Height() * z);
  horizontalScrollBar()->setRange(0, std::max(0, w - viewport()->width()));
  verticalScrollBar()->setRange(0, std::max(0, h - viewport()->height()));
  horizontalScrollBar()->setPageStep(viewport()->width());
  verticalScrollBar()->setPageStep(viewport()->height());
}

void TImageView::paintEvent(QPaintEvent*) {
  QPainter p(viewport());
  const TColor bg = ResolveSystemColor(background_);
  p.fillRect(viewport()->rect(), QColor(bg & 0xFF, (bg >> 8) & 0xFF, (bg >> 16) & 0xFF));
  QImage img = WrapAsQImage(*bitmap_);
  if (img.isNull()) return;
  const QPointF o = PictureToView(QPointF(0, 0));
  const double z = zoom_ / 100.0;
  p.setRenderHint(QPainter::SmoothPixmapTransform, z < 1.0);
  p.drawImage(QRectF(o.x(), o.y(), bitmap_->Width() * z, bitmap_->Height() * z), img);
  if (HasSelection()) {
    const QPointF a = PictureToView(QPointF(mask_.X1(), mask_.Y1()));
    const QPointF b = PictureToView(QPointF(mask_.X2() + 1, mask_.Y2() + 1));
    p.setPen(QPen(gripColor1_, 1, Qt::DashLine));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(a, b));
  }
}

void TImageView::resizeEvent(QResizeEvent*) { UpdateScrollBars(); }

void TImageView::scrollContentsBy(int, int) { viewport()->update(); }

void TImageView::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton && (mouseInteract_ & (miSelect | miSelectCircle))) {
    dragStart_ = ViewToPicture(e->position()).toPoint();
    dragging_ = true;
  }
}

void TImageView::mouseMoveEvent(QMouseEvent* e) {
  const QPoint p = ViewToPicture(e->position()).toPoint();
  emit MouseMovedOnPicture(p.x(), p.y());
  if (!dragging_) return;
  if (mouseInteract_ & miSelectCircle) SelectEllipse(dragStart_.x(), dragStart_.y(), p.x(), p.y());
  else Select(dragStart_.x(), dragStart_.y(), p.x(), p.y());
}

void TImageView::mouseReleaseEvent(QMouseEvent*) { dragging_ = false; }
