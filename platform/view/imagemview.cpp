#include "view/imagemview.h"

#include <QFrame>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStyle>
#include <QWheelEvent>
#include <algorithm>
#include <new>

#include "proc/imageproc.h"
#include "qimage/qimagewrap.h"
#include "resample/resample.h"

namespace {

// num / den rounded halves to even; both positive.
std::int64_t RoundRatio(std::int64_t num, std::int64_t den) {
  std::int64_t q = num / den;
  const std::int64_t r2 = 2 * (num % den);
  if (r2 > den || (r2 == den && (q & 1))) ++q;
  return q;
}

// A copy of bitmap as Qt draws it, alpha premultiplied over nothing.
QImage ToShown(const TIEBitmap& bitmap) {
  if (bitmap.IsEmpty()) return {};
  TIEBitmap copy(bitmap);
  if (copy.IsEmpty()) return {};
  QImage wrapped = WrapAsQImage(copy);
  if (wrapped.isNull()) {
    if (!copy.SetPixelFormat(ie24RGB)) return {};
    wrapped = WrapAsQImage(copy);
    if (wrapped.isNull()) return {};
  }
  QImage out = wrapped.convertToFormat(QImage::Format_ARGB32);
  if (const TIEBitmap* alpha = bitmap.AlphaChannelIfAny(); alpha && !alpha->Full() && alpha->PixelFormat() == ie8g &&
                                                            alpha->Width() >= out.width() && alpha->Height() >= out.height()) {
    for (int y = 0; y < out.height(); ++y) {
      auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
      const std::uint8_t* a = alpha->RowAddress(y);
      for (int x = 0; x < out.width(); ++x) line[x] = qRgba(qRed(line[x]), qGreen(line[x]), qBlue(line[x]), a[x]);
    }
  }
  return out.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

}  // namespace

TImageMView::TImageMView(QWidget* parent) : QAbstractScrollArea(parent) {
  setObjectName("ImageMView1");
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setFocusPolicy(Qt::StrongFocus);
  background_ = palette().color(QPalette::Button);
  selectionColor_ = palette().color(QPalette::Highlight);
  // The bevel is a bottom line of two pixels under the scroll bar.
  bevel_ = new QFrame(this);
  bevel_->setObjectName("Bevel1");
  bevel_->setFrameShape(QFrame::HLine);
  bevel_->setFrameShadow(QFrame::Sunken);
  bevel_->setLineWidth(1);
  // Flat and thin, so one row of cells, the bar and the bevel fit the design height.
  horizontalScrollBar()->setStyleSheet(
      "QScrollBar:horizontal { height: 5px; border: none; background: palette(button); margin: 0; }"
      "QScrollBar::handle:horizontal { background: palette(mid); min-width: 24px; }"
      "QScrollBar::add-line:horizontal, QScrollBar::sub-line:horizontal { width: 0; border: none; }"
      "QScrollBar::add-page:horizontal, QScrollBar::sub-page:horizontal { background: none; }");
  setContentsMargins(0, 0, 0, 2);
  viewport()->setAutoFillBackground(false);
  UpdateScrollRange();
}

TImageMView::~TImageMView() = default;

void TImageMView::Clear() {
  cells_.clear();
  selected_ = -1;
  if (proc_) proc_->AttachBitmap(nullptr);
  UpdateScrollRange();
  viewport()->update();
}

void TImageMView::InsertImage(int k) {
  k = std::clamp(k, 0, ImageCount());
  Cell cell;
  cell.bitmap = std::make_unique<TIEBitmap>();
  cells_.insert(cells_.begin() + k, std::move(cell));
  if (selected_ >= k) ++selected_;
  UpdateScrollRange();
  viewport()->update();
}

QSize TImageMView::FitSize(int w, int h, int tw, int th) {
  if (w < 1 || h < 1 || tw < 1 || th < 1) return {};
  const std::int64_t W = w, H = h, TW = tw, TH = th;
  if (W * TH <= TW * H) return {static_cast<int>(std::clamp<std::int64_t>(RoundRatio(W * TH, H), 1, TW)), th};
  return {tw, static_cast<int>(std::clamp<std::int64_t>(RoundRatio(H * TW, W), 1, TH))};
}

bool TImageMView::SetImage(int k, const TIEBitmap& bitmap) {
  TIEBitmap* cell = ImageBitmap(k);
  if (!cell) return false;
  cell->FreeStorage(true);
  bool ok = !bitmap.IsEmpty();
  if (ok) {
    const QSize size = FitSize(bitmap.Width(), bitmap.Height(), thumbWidth_, thumbHeight_);
    try {
      if (!cell->Allocate(size.width(), size.height(), bitmap.PixelFormat())) throw std::bad_alloc();
      // Same size: the resampler copies the bitmap as it is.
      ResampleBitmap(bitmap, *cell, ThumbnailResampleFilter);
    } catch (const std::bad_alloc&) {
      cell->FreeStorage(true);
      ok = false;
    }
  }
  UpdateImage(k);
  return ok;
}

bool TImageMView::SetImageRect(int k, const TIEBitmap& bitmap) {
  TIEBitmap* cell = ImageBitmap(k);
  if (!cell) return false;
  cell->FreeStorage(true);
  bool ok = !bitmap.IsEmpty();
  if (ok) {
    const int w = std::min(bitmap.Width(), thumbWidth_), h = std::min(bitmap.Height(), thumbHeight_);
    std::unique_ptr<TIEBitmap> area = TIEBitmap::CreateFromArea(bitmap, 0, 0, w - 1, h - 1, bitmap.PixelFormat());
    ok = area && !area->IsEmpty();
    if (ok) {
      if (const TIEBitmap* alpha = bitmap.AlphaChannelIfAny()) {
        std::unique_ptr<TIEBitmap> a = TIEBitmap::CreateFromArea(*alpha, 0, 0, w - 1, h - 1, ie8g);
        if (a && !a->IsEmpty()) {
          a->SetFull(alpha->Full());
          area->AdoptAlphaBitmap(std::move(a));
        }
      }
      area->MoveTo(*cell);
    }
  }
  UpdateImage(k);
  return ok;
}

TIEBitmap* TImageMView::ImageBitmap(int k) {
  if (k < 0 || k >= ImageCount()) return nullptr;
  return cells_[static_cast<std::size_t>(k)].bitmap.get();
}

void TImageMView::UpdateImage(int k) {
  if (k < 0 || k >= ImageCount()) return;
  cells_[static_cast<std::size_t>(k)].shown = QImage();
  viewport()->update(CellRect(k));
}

void TImageMView::SetSelectedItem(int k) {
  if (k < -1 || k >= ImageCount()) k = -1;
  const int old = selected_;
  selected_ = k;
  if (proc_) proc_->AttachBitmap(SelectedBitmap());
  if (old >= 0) viewport()->update(CellRect(old));
  if (k >= 0) {
    EnsureVisible(k);
    viewport()->update(CellRect(k));
  }
}

QImage TImageMView::SelectedImageAsQImage() const {
  if (selected_ < 0) return {};
  return ToShown(*cells_[static_cast<std::size_t>(selected_)].bitmap);
}

void TImageMView::SetThumbWidth(int w) {
  thumbWidth_ = std::max(1, w);
  UpdateScrollRange();
  viewport()->update();
}

void TImageMView::SetThumbHeight(int h) {
  thumbHeight_ = std::max(1, h);
  UpdateScrollRange();
  viewport()->update();
}

void TImageMView::SetBorders(int horiz, int vert, int selectionWidth) {
  horizBorder_ = std::max(0, horiz);
  vertBorder_ = std::max(0, vert);
  selectionWidth_ = std::max(0, selectionWidth);
  UpdateScrollRange();
  viewport()->update();
}

void TImageMView::SetBackground(QColor c) {
  background_ = c;
  viewport()->update();
}

void TImageMView::SetSelectionColor(QColor c) {
  selectionColor_ = c;
  viewport()->update();
}

QRect TImageMView::CellRect(int k) const {
  if (k < 0 || k >= ImageCount()) return {};
  if (grid_) return GridCellRect(k);
  return {k * SlotWidth() - horizontalScrollBar()->value(), 0, SlotWidth(), SlotHeight()};
}

QRect TImageMView::ImageRect(int k) const {
  const QRect slot = CellRect(k);
  if (slot.isNull()) return {};
  const TIEBitmap& b = *cells_[static_cast<std::size_t>(k)].bitmap;
  const int w = std::min(b.Width(), thumbWidth_), h = std::min(b.Height(), thumbHeight_);
  return {slot.x() + horizBorder_ + (thumbWidth_ - w) / 2, slot.y() + vertBorder_ + (thumbHeight_ - h) / 2, w, h};
}

int TImageMView::CellAt(QPoint p) const {
  if (grid_) return GridCellAt(p);
  if (p.y() < 0 || p.y() >= SlotHeight()) return -1;
  const int x = p.x() + horizontalScrollBar()->value();
  if (x < 0) return -1;
  const int k = x / SlotWidth();
  return k < ImageCount() ? k : -1;
}

int TImageMView::RowHeight() const {
  // The cells' own bottom border lies under the bar.
  const QMargins m = contentsMargins();
  return vertBorder_ + thumbHeight_ + horizontalScrollBar()->sizeHint().height() + m.top() + m.bottom();
}

TImageProc& TImageMView::Proc() {
  if (!proc_) {
    proc_ = std::make_unique<TImageProc>();
    proc_->AutoUndo = false;
    proc_->OnFinishWork = [this](TImageProc*) { UpdateImage(selected_); };
  }
  proc_->AttachBitmap(SelectedBitmap());
  return *proc_;
}

void TImageMView::ScrollLine(int direction) {
  if (direction < 0) horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
  else if (direction > 0) horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
}

void TImageMView::UpdateScrollRange() {
  if (grid_) return GridUpdateScrollRange();
  QScrollBar* bar = horizontalScrollBar();
  const std::int64_t total = static_cast<std::int64_t>(ImageCount()) * SlotWidth();
  const int room = viewport()->width();
  bar->setRange(0, static_cast<int>(std::clamp<std::int64_t>(total - room, 0, 2147483647)));
  bar->setSingleStep(SlotWidth());
  bar->setPageStep(std::max(1, room));
}

void TImageMView::EnsureVisible(int k) {
  if (grid_) return GridEnsureVisible(k);
  const std::int64_t left = static_cast<std::int64_t>(k) * SlotWidth(), right = left + SlotWidth();
  QScrollBar* bar = horizontalScrollBar();
  const int room = viewport()->width();
  if (left < bar->value()) bar->setValue(static_cast<int>(left));
  else if (right > bar->value() + room) bar->setValue(static_cast<int>(std::max<std::int64_t>(0, right - room)));
}

const QImage& TImageMView::Shown(int k) {
  Cell& c = cells_[static_cast<std::size_t>(k)];
  if (c.shown.isNull()) c.shown = ToShown(*c.bitmap);
  return c.shown;
}

void TImageMView::paintEvent(QPaintEvent* event) {
  QPainter p(viewport());
  p.fillRect(event->rect(), background_);
  const int first = grid_ ? 0 : std::max(0, CellAt(QPoint(event->rect().left(), 0)));
  for (int k = first; k < ImageCount(); ++k) {
    const QRect slot = CellRect(k);
    if (grid_ ? slot.top() > event->rect().bottom() : slot.left() > event->rect().right()) break;
    if (grid_ && !slot.intersects(event->rect())) continue;
    const QRect img = ImageRect(k);
    const QImage& shown = Shown(k);
    if (!shown.isNull()) p.drawImage(img.topLeft(), shown, QRect(0, 0, img.width(), img.height()));
    if (k == selected_ && selectionWidth_ > 0) {
      // A flat frame around the cell's image, inside the slot's border where it fits.
      const int s = selectionWidth_;
      const QRect frame = img.isEmpty() ? slot : img.adjusted(-s, -s, s, s);
      QPainterPath path;
      path.addRect(frame);
      path.addRect(frame.adjusted(s, s, -s, -s));
      p.fillPath(path, selectionColor_);
    }
  }
}

void TImageMView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  UpdateScrollRange();
  bevel_->setGeometry(0, height() - 2, width(), 2);
  bevel_->raise();
}

void TImageMView::ChooseByUser(int k) {
  SetSelectedItem(k);
  emit ImageSelect(k);
}

void TImageMView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mousePressEvent(event);
  const int k = CellAt(event->position().toPoint());
  if (k >= 0) ChooseByUser(k);
  event->accept();
}

void TImageMView::mouseReleaseEvent(QMouseEvent* event) { event->accept(); }

void TImageMView::keyPressEvent(QKeyEvent* event) {
  const int step = event->key() == Qt::Key_Left ? -1 : event->key() == Qt::Key_Right ? 1 : 0;
  if (step == 0 || event->modifiers() != Qt::NoModifier) return QAbstractScrollArea::keyPressEvent(event);
  const int k = selected_ < 0 ? 0 : selected_ + step;
  if (k >= 0 && k < ImageCount() && k != selected_) ChooseByUser(k);
  event->accept();
}

void TImageMView::wheelEvent(QWheelEvent* event) {
  const int delta = event->angleDelta().y();
  if (delta == 0 || grid_) return QAbstractScrollArea::wheelEvent(event);
  bool handled = false;
  emit MouseWheel(event->modifiers(), delta, event->position().toPoint(), &handled);
  event->accept();
}

// ---- the grid use: rows of cells under a vertical scroll bar, cells read from files ----

void TImageMView::SetGridLayout(bool on) {
  grid_ = on;
  setHorizontalScrollBarPolicy(on ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAlwaysOn);
  setVerticalScrollBarPolicy(on ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
  bevel_->setVisible(!on);
  setContentsMargins(0, 0, 0, on ? 0 : 2);
  UpdateScrollRange();
  viewport()->update();
}

int TImageMView::GridColumns() const { return std::max(1, viewport()->width() / std::max(1, SlotWidth())); }

QRect TImageMView::GridCellRect(int k) const {
  const int cols = GridColumns();
  return {(k % cols) * SlotWidth(), (k / cols) * SlotHeight() - verticalScrollBar()->value(), SlotWidth(), SlotHeight()};
}

int TImageMView::GridCellAt(QPoint p) const {
  const int cols = GridColumns();
  const int y = p.y() + verticalScrollBar()->value();
  if (p.x() < 0 || y < 0 || p.x() >= cols * SlotWidth()) return -1;
  const std::int64_t k = static_cast<std::int64_t>(y / SlotHeight()) * cols + p.x() / SlotWidth();
  return k < ImageCount() ? static_cast<int>(k) : -1;
}

void TImageMView::GridUpdateScrollRange() {
  QScrollBar* bar = verticalScrollBar();
  const int cols = GridColumns();
  const std::int64_t rows = (static_cast<std::int64_t>(ImageCount()) + cols - 1) / cols;
  const int room = viewport()->height();
  bar->setRange(0, static_cast<int>(std::clamp<std::int64_t>(rows * SlotHeight() - room, 0, 2147483647)));
  bar->setSingleStep(SlotHeight());
  bar->setPageStep(std::max(1, room));
}

void TImageMView::GridEnsureVisible(int k) {
  const std::int64_t top = static_cast<std::int64_t>(k / GridColumns()) * SlotHeight(), bottom = top + SlotHeight();
  QScrollBar* bar = verticalScrollBar();
  const int room = viewport()->height();
  if (top < bar->value()) bar->setValue(static_cast<int>(top));
  else if (bottom > bar->value() + room) bar->setValue(static_cast<int>(std::max<std::int64_t>(0, bottom - room)));
}

QString TImageMView::ImageFileName(int k) const {
  if (k < 0 || k >= ImageCount()) return {};
  return cells_[static_cast<std::size_t>(k)].source;
}

void TImageMView::SetImageFileName(int k, const QString& path) {
  if (k >= 0 && k < ImageCount()) cells_[static_cast<std::size_t>(k)].source = path;
}

void TImageMView::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && CellAt(event->position().toPoint()) >= 0) emit ImageDblClick();
  event->accept();
}
