/*
 * A thumbnail view that lays cells out in one horizontal strip or, in grid mode, in rows under a
 * vertical bar; each cell owns a TIEBitmap. Geometry comes from the slot size and the active
 * scroll bar's value; CellRect, CellAt, EnsureVisible, UpdateScrollRange and key handling hand
 * over to their Grid versions when grid_ is set. Cells may name a file: with a loader installed,
 * FetchThumbnails picks the visible cells, then their neighbours outward up to the cache size, and
 * asks the loader for each. Each request carries a shared live flag, and DeliverThumbnail accepts
 * a result only while that flag still matches, evicting held thumbnails to make room. The painted
 * QImage is cached per cell, and UpdateImage clears it.
 */
#include "view/imagemview.h"

#include <QFrame>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>
#include <new>

#include "proc/imageproc.h"
#include "qimage/qimagewrap.h"
#include "resample/resample.h"

namespace {

// num / den rounded halves to even; both positive.
std::int64_t RoundRatio(std::int64_t num, std::int64_t den) {
  // Examples: 7/2 gives q=3 and r2=2, a tie with q odd, so 4; 5/2 is a tie with q even, so 2; 8/3
  // gives r2=4 > 3, so 3.
  std::int64_t q = num / den;
  const std::int64_t r2 = 2 * (num % den);
  if (r2 > den || (r2 == den && (q & 1))) ++q;
  return q;
}

// A copy of bitmap as Qt draws it, alpha premultiplied over nothing.
QImage ToShown(const TIEBitmap& bitmap) {
  if (bitmap.IsEmpty()) return {};
  // A copy, so the 24-bit fallback below never changes the caller's bitmap.
  TIEBitmap copy(bitmap);
  if (copy.IsEmpty()) return {};
  QImage wrapped = WrapAsQImage(copy);
  // A format that cannot be wrapped is converted to 24-bit RGB and tried once more; a second
  // failure gives a null image.
  if (wrapped.isNull()) {
    if (!copy.SetPixelFormat(ie24RGB)) return {};
    wrapped = WrapAsQImage(copy);
    if (wrapped.isNull()) return {};
  }
  // Straight ARGB first, so each pixel's alpha can be set without premultiplying; the
  // premultiplied form comes at the end.
  QImage out = wrapped.convertToFormat(QImage::Format_ARGB32);
  // The alpha channel is applied only when it exists, is not marked full, is 8-bit grey and covers
  // the whole image. Otherwise the alpha from the conversion stays.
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
  // In the strip the bar is always on, so the row height never changes with the number of cells.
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
  // The 2-pixel bottom margin leaves room for the bevel, which resizeEvent places.
  setContentsMargins(0, 0, 0, 2);
  // paintEvent fills the whole exposed area itself.
  viewport()->setAutoFillBackground(false);
  UpdateScrollRange();
  // Scrolling changes which file cells are wanted.
  for (QScrollBar* bar : {horizontalScrollBar(), verticalScrollBar()})
    connect(bar, &QScrollBar::valueChanged, this, [this] {
      // A scroll refetches at once, not deferred like ScheduleFetch.
      if (loader_) FetchThumbnails();
    });
}

TImageMView::~TImageMView() = default;

void TImageMView::Clear() {
  // Clearing the live flags voids requests still in flight, so late results are refused.
  for (Cell& c : cells_) ForgetRequest(c);
  cells_.clear();
  held_.clear();
  wanted_.clear();
  selected_ = -1;
  // The processor must let go of the selected bitmap, which is destroyed here.
  if (proc_) proc_->AttachBitmap(nullptr);
  UpdateScrollRange();
  viewport()->update();
}

void TImageMView::InsertImage(int k) {
  // An index out of range inserts at the front or appends at the end.
  k = std::clamp(k, 0, ImageCount());
  Cell cell;
  cell.bitmap = std::make_unique<TIEBitmap>();
  if (k < ImageCount()) {
    // The cells from k on move up: what is held moves with them, what is asked for is asked
    // again under the new index.
    for (int& i : held_)
      if (i >= k) ++i;
    for (int& i : wanted_)
      if (i >= k) ++i;
    // The requests of moved cells carry their old index, so they are voided. Their state goes back
    // to tsNone, and ScheduleFetch asks again under the new index.
    for (int i = k; i < ImageCount(); ++i) ForgetRequest(cells_[static_cast<std::size_t>(i)]);
  }
  cells_.insert(cells_.begin() + k, std::move(cell));
  // The selection stays on the cell it was on.
  if (selected_ >= k) ++selected_;
  ScheduleFetch();
  UpdateScrollRange();
  viewport()->update();
}

QSize TImageMView::FitSize(int w, int h, int tw, int th) {
  if (w < 1 || h < 1 || tw < 1 || th < 1) return {};
  // Products are taken in 64 bits so large sizes cannot overflow int.
  const std::int64_t W = w, H = h, TW = tw, TH = th;
  // The source is relatively taller, so the height fills and the width scales. Example: 300×400
  // into 160×120 gives 36000 ≤ 64000 and a width of 90, so 90×120. Clamping keeps at least 1
  // pixel.
  if (W * TH <= TW * H) return {static_cast<int>(std::clamp<std::int64_t>(RoundRatio(W * TH, H), 1, TW)), th};
  // The source is relatively wider. Example: 800×100 into 160×120 gives a height of 100·160/800 =
  // 20, so 160×20.
  return {tw, static_cast<int>(std::clamp<std::int64_t>(RoundRatio(H * TW, W), 1, TH))};
}

bool TImageMView::MakeThumbnail(const TIEBitmap& source, int tw, int th, TResampleFilter filter, TIEBitmap& out) {
  // Freed first, so every failure leaves out empty.
  out.FreeStorage(true);
  if (source.IsEmpty()) return false;
  const QSize size = FitSize(source.Width(), source.Height(), tw, th);
  try {
    // A failed allocation takes the same path as a bad_alloc from the resampler; both end with out
    // freed and false.
    if (!out.Allocate(size.width(), size.height(), source.PixelFormat())) throw std::bad_alloc();
    // Same size: the resampler copies the bitmap as it is.
    ResampleBitmap(source, out, filter);
  } catch (const std::bad_alloc&) {
    out.FreeStorage(true);
    return false;
  }
  return true;
}

bool TImageMView::SetImage(int k, const TIEBitmap& bitmap) {
  TIEBitmap* cell = ImageBitmap(k);
  if (!cell) return false;
  const bool ok = MakeThumbnail(bitmap, thumbWidth_, thumbHeight_, ThumbnailResampleFilter, *cell);
  // Repainted even on failure, since the cell was emptied.
  UpdateImage(k);
  return ok;
}

bool TImageMView::SetImageRect(int k, const TIEBitmap& bitmap) {
  TIEBitmap* cell = ImageBitmap(k);
  if (!cell) return false;
  // The cell is emptied first, so an empty source or a failed crop leaves nothing from before.
  cell->FreeStorage(true);
  bool ok = !bitmap.IsEmpty();
  if (ok) {
    // The top-left area up to the thumbnail size, not scaled. Example: a 400×300 bitmap with
    // 160×120 thumbnails keeps its 160×120 corner. The corners passed are w-1 and h-1.
    const int w = std::min(bitmap.Width(), thumbWidth_), h = std::min(bitmap.Height(), thumbHeight_);
    std::unique_ptr<TIEBitmap> area = TIEBitmap::CreateFromArea(bitmap, 0, 0, w - 1, h - 1, bitmap.PixelFormat());
    ok = area && !area->IsEmpty();
    if (ok) {
      if (const TIEBitmap* alpha = bitmap.AlphaChannelIfAny()) {
        // The alpha is cut from the same area and keeps the source's full flag.
        std::unique_ptr<TIEBitmap> a = TIEBitmap::CreateFromArea(*alpha, 0, 0, w - 1, h - 1, ie8g);
        if (a && !a->IsEmpty()) {
          a->SetFull(alpha->Full());
          area->AdoptAlphaBitmap(std::move(a));
        }
      }
      // The cropped bitmap goes into the cell's own bitmap object, which outside code may already
      // point to.
      area->MoveTo(*cell);
    }
  }
  UpdateImage(k);
  return ok;
}

TIEBitmap* TImageMView::ImageBitmap(int k) {
  // The pointer belongs to the cell and lives until Clear drops it.
  if (k < 0 || k >= ImageCount()) return nullptr;
  return cells_[static_cast<std::size_t>(k)].bitmap.get();
}

void TImageMView::UpdateImage(int k) {
  if (k < 0 || k >= ImageCount()) return;
  // Dropping the cached image makes the next paint rebuild it from the bitmap.
  cells_[static_cast<std::size_t>(k)].shown = QImage();
  viewport()->update(CellRect(k));
}

void TImageMView::SetSelectedItem(int k) {
  // Any index out of range means no selection.
  if (k < -1 || k >= ImageCount()) k = -1;
  const int old = selected_;
  selected_ = k;
  // The processor follows the selection, or lets go when there is none. No ImageSelect is emitted
  // here; only ChooseByUser emits it.
  if (proc_) proc_->AttachBitmap(SelectedBitmap());
  if (old >= 0) viewport()->update(CellRect(old));
  if (k >= 0) {
    EnsureVisible(k);
    viewport()->update(CellRect(k));
  }
}

QImage TImageMView::SelectedImageAsQImage() const {
  if (selected_ < 0) return {};
  // A fresh conversion every call, separate from the cell's cached image.
  return ToShown(*cells_[static_cast<std::size_t>(selected_)].bitmap);
}

void TImageMView::SetThumbWidth(int w) {
  thumbWidth_ = std::max(1, w);
  // Held thumbnails and pending requests were made for the old size, so all are dropped and
  // fetched again.
  DropAllThumbnails();
  UpdateScrollRange();
  viewport()->update();
}

void TImageMView::SetThumbHeight(int h) {
  thumbHeight_ = std::max(1, h);
  DropAllThumbnails();
  UpdateScrollRange();
  viewport()->update();
}

void TImageMView::SetBorders(int horiz, int vert, int selectionWidth) {
  horizBorder_ = std::max(0, horiz);
  vertBorder_ = std::max(0, vert);
  // Negative values become 0.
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
  // Example: slot width 100, scroll 250, k=3 gives x=50.
  return {k * SlotWidth() - horizontalScrollBar()->value(), 0, SlotWidth(), SlotHeight()};
}

QRect TImageMView::ImageRect(int k) const {
  const QRect slot = CellRect(k);
  if (slot.isNull()) return {};
  const TIEBitmap& b = *cells_[static_cast<std::size_t>(k)].bitmap;
  // A bitmap larger than the thumbnail is clipped to it, and a smaller one is centred inside the
  // border. Example: thumb 160, width 90, border 4 gives an x offset of 4+35.
  const int w = std::min(b.Width(), thumbWidth_), h = std::min(b.Height(), thumbHeight_);
  return {slot.x() + horizBorder_ + (thumbWidth_ - w) / 2, slot.y() + vertBorder_ + (thumbHeight_ - h) / 2, w, h};
}

int TImageMView::CellAt(QPoint p) const {
  if (grid_) return GridCellAt(p);
  if (p.y() < 0 || p.y() >= SlotHeight()) return -1;
  const int x = p.x() + horizontalScrollBar()->value();
  if (x < 0) return -1;
  // Example: scroll 250, p.x 60 gives x=310 and cell 3 when slots are 100 wide.
  const int k = x / SlotWidth();
  return k < ImageCount() ? k : -1;
}

int TImageMView::RowHeight() const {
  // The cells' own bottom border lies under the bar.
  const QMargins m = contentsMargins();
  // The sum of the top border, thumbnail, bar height and margins; the bevel sits in the bottom
  // margin.
  return vertBorder_ + thumbHeight_ + horizontalScrollBar()->sizeHint().height() + m.top() + m.bottom();
}

TImageProc& TImageMView::Proc() {
  if (!proc_) {
    proc_ = std::make_unique<TImageProc>();
    // Created on first use. When its work finishes, the selected cell is repainted.
    proc_->AutoUndo = false;
    proc_->OnFinishWork = [this](TImageProc*) { UpdateImage(selected_); };
  }
  // Attached again on every call, so it always works on the current selection.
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
  // Example: 10 cells of 100 with 350 visible give a range of 0–650. The total is 64-bit and
  // clamped to int.
  bar->setRange(0, static_cast<int>(std::clamp<std::int64_t>(total - room, 0, 2147483647)));
  bar->setSingleStep(SlotWidth());
  bar->setPageStep(std::max(1, room));
}

void TImageMView::EnsureVisible(int k) {
  if (grid_) return GridEnsureVisible(k);
  const std::int64_t left = static_cast<std::int64_t>(k) * SlotWidth(), right = left + SlotWidth();
  QScrollBar* bar = horizontalScrollBar();
  const int room = viewport()->width();
  // Scrolls the least amount needed: to the cell's left edge when it lies left of the view, or so
  // its right edge meets the view's right edge.
  if (left < bar->value()) bar->setValue(static_cast<int>(left));
  else if (right > bar->value() + room) bar->setValue(static_cast<int>(std::max<std::int64_t>(0, right - room)));
}

const QImage& TImageMView::Shown(int k) {
  Cell& c = cells_[static_cast<std::size_t>(k)];
  // Built on first paint after each UpdateImage.
  if (c.shown.isNull()) c.shown = ToShown(*c.bitmap);
  return c.shown;
}

void TImageMView::paintEvent(QPaintEvent* event) {
  QPainter p(viewport());
  p.fillRect(event->rect(), background_);
  int first = 0, last = -1;
  VisibleCells(first, last);
  // Starts at the first visible cell and stops at the first slot past the exposed area: its right
  // edge in the strip, its bottom in the grid. Grid rows can also hold cells beside the area,
  // hence the extra intersect test.
  for (int k = std::max(0, first); k < ImageCount(); ++k) {
    const QRect slot = CellRect(k);
    if (grid_ ? slot.top() > event->rect().bottom() : slot.left() > event->rect().right()) break;
    if (grid_ && !slot.intersects(event->rect())) continue;
    const QRect img = ImageRect(k);
    const Cell& c = cells_[static_cast<std::size_t>(k)];
    // A file cell with no result yet gets a shaded placeholder; failed and held cells do not.
    if (!c.source.isEmpty() && (c.state == tsNone || c.state == tsAsked)) {
      // A file cell whose thumbnail is on its way.
      const QRect area(slot.x() + horizBorder_, slot.y() + vertBorder_, thumbWidth_, thumbHeight_);
      p.fillRect(area, background_.darker(108));
      p.setPen(background_.darker(135));
      p.drawRect(area.adjusted(0, 0, -1, -1));
    }
    const QImage& shown = Shown(k);
    // Only the part inside the image rect is drawn, which clips bitmaps larger than the thumbnail.
    if (!shown.isNull()) p.drawImage(img.topLeft(), shown, QRect(0, 0, img.width(), img.height()));
    if (k == selected_ && selectionWidth_ > 0) {
      // A flat frame around the cell's image, inside the slot's border where it fits.
      const int s = selectionWidth_;
      // A cell with no image gets a frame around its whole slot.
      const QRect frame = img.isEmpty() ? slot : img.adjusted(-s, -s, s, s);
      QPainterPath path;
      path.addRect(frame);
      path.addRect(frame.adjusted(s, s, -s, -s));
      // QPainterPath fills odd-even by default, so the inner rectangle stays hollow and only a
      // band s pixels wide is painted.
      p.fillPath(path, selectionColor_);
    }
  }
}

void TImageMView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  // The scroll range depends on the viewport size, so it is recomputed before the visible cells
  // are refetched.
  UpdateScrollRange();
  if (loader_) FetchThumbnails();
  // The bevel spans the widget's bottom 2 pixels and is raised above the viewport and bar.
  bevel_->setGeometry(0, height() - 2, width(), 2);
  bevel_->raise();
}

void TImageMView::ChooseByUser(int k) {
  SetSelectedItem(k);
  // Only user choices emit ImageSelect; SetSelectedItem alone never does.
  emit ImageSelect(k);
}

void TImageMView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mousePressEvent(event);
  const int k = CellAt(event->position().toPoint());
  // A click outside every cell leaves the selection as it is.
  if (k >= 0) ChooseByUser(k);
  event->accept();
}

void TImageMView::mouseReleaseEvent(QMouseEvent* event) { event->accept(); }

void TImageMView::keyPressEvent(QKeyEvent* event) {
  if (grid_) return GridKey(event);
  const int step = event->key() == Qt::Key_Left ? -1 : event->key() == Qt::Key_Right ? 1 : 0;
  if (step == 0 || event->modifiers() != Qt::NoModifier) return QAbstractScrollArea::keyPressEvent(event);
  // With nothing selected, either arrow picks the first cell; at either end nothing changes, but
  // the key is still taken.
  const int k = selected_ < 0 ? 0 : selected_ + step;
  if (k >= 0 && k < ImageCount() && k != selected_) ChooseByUser(k);
  event->accept();
}

void TImageMView::wheelEvent(QWheelEvent* event) {
  const int delta = event->angleDelta().y();
  if (delta == 0 || grid_) return QAbstractScrollArea::wheelEvent(event);
  bool handled = false;
  // Any vertical wheel turn in the strip goes to the owner through MouseWheel, and the strip
  // itself never scrolls. In the grid, Qt's own handling scrolls the bar.
  emit MouseWheel(event->modifiers(), delta, event->position().toPoint(), &handled);
  event->accept();
}

// ---- the grid use: rows of cells under a vertical scroll bar, cells read from files ----

void TImageMView::SetGridLayout(bool on) {
  grid_ = on;
  setHorizontalScrollBarPolicy(on ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAlwaysOn);
  setVerticalScrollBarPolicy(on ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
  bevel_->setVisible(!on);
  // The bevel and its 2-pixel margin belong to the strip only. Held thumbnails are kept when
  // switching.
  setContentsMargins(0, 0, 0, on ? 0 : 2);
  UpdateScrollRange();
  viewport()->update();
}

// At least one column, even when the viewport is narrower than a slot.
int TImageMView::GridColumns() const { return std::max(1, viewport()->width() / std::max(1, SlotWidth())); }

QRect TImageMView::GridCellRect(int k) const {
  const int cols = GridColumns();
  // Example: 3 columns, k=7 gives column 1 of row 2.
  return {(k % cols) * SlotWidth(), (k / cols) * SlotHeight() - verticalScrollBar()->value(), SlotWidth(), SlotHeight()};
}

int TImageMView::GridCellAt(QPoint p) const {
  const int cols = GridColumns();
  const int y = p.y() + verticalScrollBar()->value();
  // A point right of the last whole column hits no cell.
  if (p.x() < 0 || y < 0 || p.x() >= cols * SlotWidth()) return -1;
  const std::int64_t k = static_cast<std::int64_t>(y / SlotHeight()) * cols + p.x() / SlotWidth();
  return k < ImageCount() ? static_cast<int>(k) : -1;
}

void TImageMView::GridUpdateScrollRange() {
  QScrollBar* bar = verticalScrollBar();
  const int cols = GridColumns();
  // Rows are rounded up: 7 cells in 3 columns take 3 rows.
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
  if (k < 0 || k >= ImageCount()) return;
  Cell& c = cells_[static_cast<std::size_t>(k)];
  // The same path is a no-op and keeps what the cell holds.
  if (c.source == path) return;
  // Another file: what the cell held or asked for was the old one's.
  if (c.state == tsHeld) DropThumbnail(k);
  ForgetRequest(c);
  // Also clears tsFailed, so the new file is tried.
  c.state = tsNone;
  c.source = path;
  ScheduleFetch();
}

void TImageMView::mouseDoubleClickEvent(QMouseEvent* event) {
  // A double click outside every cell emits nothing.
  if (event->button() == Qt::LeftButton && CellAt(event->position().toPoint()) >= 0) emit ImageDblClick();
  event->accept();
}

// Up and Down go a row, Left and Right a cell, Home and End to the ends, Page Up and Page Down
// by the rows in view; Enter acts as a double click on the selected cell.
void TImageMView::GridKey(QKeyEvent* event) {
  // The keypad flag is ignored so number-pad arrows work; any other modifier goes to the base
  // class.
  const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
  const int n = ImageCount();
  if (mods != Qt::NoModifier || n == 0) return QAbstractScrollArea::keyPressEvent(event);
  const int key = event->key();
  if (key == Qt::Key_Return || key == Qt::Key_Enter) {
    // With nothing selected the key goes on, to the window's default button.
    if (selected_ < 0) return event->ignore();
    emit ImageDblClick();
    return event->accept();
  }
  const int cols = GridColumns();
  const int page = std::max(1, viewport()->height() / std::max(1, SlotHeight())) * cols;
  const int cur = selected_;
  // Example: n=10 with 4 columns gives 8.
  const int lastRowStart = (n - 1) / cols * cols;
  int k = -1;
  switch (key) {
    // Left and Right wrap across row ends by index. Moves that land outside 0..n-1, like Up from
    // the first row, are dropped below.
    case Qt::Key_Left: k = cur < 0 ? 0 : cur - 1; break;
    case Qt::Key_Right: k = cur < 0 ? 0 : cur + 1; break;
    case Qt::Key_Up: k = cur < 0 ? 0 : cur - cols; break;
    case Qt::Key_Down:
      k = cur < 0 ? 0 : cur + cols;
      // Into a shorter last row: its last cell.
      if (k >= n && cur < lastRowStart) k = n - 1;
      break;
    case Qt::Key_Home: k = 0; break;
    case Qt::Key_End: k = n - 1; break;
    case Qt::Key_PageUp:
      // Past the top: the same column in the first row.
      k = cur < 0 ? 0 : cur - page < 0 ? cur % cols : cur - page;
      break;
    case Qt::Key_PageDown:
      if (cur < 0) k = 0;
      else if (cur + page < n) k = cur + page;
      else k = std::max(cur, std::min(n - 1, lastRowStart + cur % cols));
      break;
    default: return QAbstractScrollArea::keyPressEvent(event);
  }
  // Nothing happens when k is out of range or equal to the current cell.
  if (k >= 0 && k < n && k != cur) ChooseByUser(k);
  event->accept();
}

// ---- the thumbnail cache ----

void TImageMView::SetThumbnailLoader(ThumbnailLoader loader) {
  loader_ = std::move(loader);
  // Deferred, so a loader set just before the cells are filled gets one fetch.
  ScheduleFetch();
}

void TImageMView::SetThumbnailCacheSize(int n) {
  cacheSize_ = std::max(1, n);
  // Fetching first refreshes the wanted list and the lastShown stamps that eviction below
  // compares.
  FetchThumbnails();
  // Fewer places: the least recently shown go first.
  while (HeldThumbnails() > cacheSize_) {
    // Here only lastShown decides, wanted or not.
    auto oldest = std::min_element(held_.begin(), held_.end(), [this](int a, int b) {
      return cells_[static_cast<std::size_t>(a)].lastShown < cells_[static_cast<std::size_t>(b)].lastShown;
    });
    DropThumbnail(*oldest);
  }
}

int TImageMView::PendingThumbnails() const {
  return static_cast<int>(std::count_if(wanted_.begin(), wanted_.end(), [this](int k) {
    // Counts wanted cells whose request is still out.
    return cells_[static_cast<std::size_t>(k)].state == tsAsked;
  }));
}

bool TImageMView::ThumbnailHeld(int k) const {
  return k >= 0 && k < ImageCount() && cells_[static_cast<std::size_t>(k)].state == tsHeld;
}

void TImageMView::VisibleCells(int& first, int& last) const {
  first = 0;
  last = -1;
  const int n = ImageCount();
  if (n == 0) return;
  if (grid_) {
    const int cols = GridColumns(), slot = std::max(1, SlotHeight());
    const int top = verticalScrollBar()->value(), room = std::max(1, viewport()->height());
    // Whole rows touching the viewport count. Example: slot height 100, scroll 150, room 300 gives
    // rows 1 to 4.
    const std::int64_t row0 = top / slot, row1 = (static_cast<std::int64_t>(top) + room - 1) / slot;
    first = static_cast<int>(std::min<std::int64_t>(row0 * cols, n));
    last = static_cast<int>(std::min<std::int64_t>((row1 + 1) * cols - 1, n - 1));
  } else {
    const int slot = std::max(1, SlotWidth());
    const int left = horizontalScrollBar()->value(), room = std::max(1, viewport()->width());
    first = std::min(n, left / slot);
    last = static_cast<int>(std::min<std::int64_t>((static_cast<std::int64_t>(left) + room - 1) / slot, n - 1));
  }
  // No cell in view gives the empty range first=0, last=-1.
  if (first > last) first = 0, last = -1;
}

void TImageMView::ForgetRequest(Cell& c) {
  // The loader holds the same flag, so setting it false voids the request on both sides.
  if (c.live) c.live->store(false);
  c.live.reset();
  // An asked cell can be asked again; held and failed cells keep their state.
  if (c.state == tsAsked) c.state = tsNone;
}

void TImageMView::DropThumbnail(int k) {
  Cell& c = cells_[static_cast<std::size_t>(k)];
  // Only the pixel storage is freed; the bitmap object stays.
  c.bitmap->FreeStorage(true);
  c.shown = QImage();
  // Back to tsNone, so the cell is fetched again when wanted.
  c.state = tsNone;
  held_.erase(std::remove(held_.begin(), held_.end(), k), held_.end());
  viewport()->update(CellRect(k));
}

void TImageMView::DropAllThumbnails() {
  while (!held_.empty()) DropThumbnail(held_.back());
  for (Cell& c : cells_) ForgetRequest(c);
  ScheduleFetch();
}

void TImageMView::ScheduleFetch() {
  // Many changes within one event loop turn lead to one fetch, and nothing happens without a
  // loader.
  if (fetchScheduled_ || !loader_) return;
  fetchScheduled_ = true;
  QTimer::singleShot(0, this, [this] {
    fetchScheduled_ = false;
    FetchThumbnails();
  });
}

void TImageMView::FetchThumbnails() {
  if (!loader_) return;
  const std::vector<int> before = std::move(wanted_);
  wanted_.clear();
  // The wanted flags are cleared and rebuilt from the new list.
  for (int k : before) cells_[static_cast<std::size_t>(k)].wanted = false;
  int first = 0, last = -1;
  VisibleCells(first, last);
  const int n = ImageCount();
  if (last >= first) {
    // One clock tick per fetch; the visible cells are stamped with it, and eviction reads the
    // stamps as ages.
    ++showClock_;
    const std::size_t room = static_cast<std::size_t>(cacheSize_);
    auto take = [&](int k) {
      Cell& c = cells_[static_cast<std::size_t>(k)];
      // Cells without a file are skipped and not counted; once the cache size is reached, nothing
      // more is taken, visible or not.
      if (wanted_.size() >= room || c.source.isEmpty()) return;
      c.wanted = true;
      wanted_.push_back(k);
    };
    for (int k = first; k <= last; ++k) {
      cells_[static_cast<std::size_t>(k)].lastShown = showClock_;
      take(k);
    }
    // Then a row below, a row above, and so on outwards.
    const int step = grid_ ? GridColumns() : 1;
    int below = last + 1, above = first - 1;
    while (wanted_.size() < room && (below < n || above >= 0)) {
      // Example in the strip, with visible cells 5–9 and a cache of 8: 5–9, then 10, 4, 11. In the
      // grid each step is a whole row.
      for (int i = 0; i < step && below < n; ++i) take(below++);
      for (int i = 0; i < step && above >= 0; ++i) take(above--);
    }
  }
  // A cell that left the wanted ones no longer waits for its read.
  for (int k : before)
    if (!cells_[static_cast<std::size_t>(k)].wanted) ForgetRequest(cells_[static_cast<std::size_t>(k)]);
  const std::vector<int> ask = wanted_;
  for (std::size_t rank = 0; rank < ask.size(); ++rank) {
    const int k = ask[rank];
    Cell& c = cells_[static_cast<std::size_t>(k)];
    // Only cells in tsNone get a request. A failed file is not asked again until SetImageFileName
    // names another.
    if (c.state != tsNone) continue;
    c.state = tsAsked;
    // A new flag for each request, shared with the loader and kept by the cell to match the result
    // against.
    c.live = std::make_shared<std::atomic<bool>>(true);
    TThumbRequest r;
    r.index = k;
    r.path = c.source;
    r.width = thumbWidth_;
    r.height = thumbHeight_;
    r.filter = ThumbnailResampleFilter;
    // Earlier ranks come first. Example: a cache of 8 gives priorities 8 down to 1.
    r.priority = cacheSize_ - static_cast<int>(rank);
    r.live = c.live;
    loader_(r);
  }
}

void TImageMView::DeliverThumbnail(const TThumbRequest& request, TIEBitmap& thumbnail) {
  const int k = request.index;
  if (k < 0 || k >= ImageCount() || !request.live) return;
  Cell& c = cells_[static_cast<std::size_t>(k)];
  // Accepted only while the cell still waits on this very request, with the same flag still set;
  // results of forgotten or replaced requests are dropped.
  if (c.state != tsAsked || c.live != request.live || !c.live->load()) return;
  c.live.reset();
  if (thumbnail.IsEmpty() || request.width != thumbWidth_ || request.height != thumbHeight_) {
    // An empty result marks the file failed. A result made for an older thumbnail size goes back
    // to tsNone to be asked again.
    c.state = thumbnail.IsEmpty() ? tsFailed : tsNone;
    UpdateImage(k);
    return;
  }
  // Room first: the least recently shown of the cells no longer wanted goes.
  while (HeldThumbnails() >= cacheSize_) {
    auto older = [this](int a, int b) {
      const Cell &ca = cells_[static_cast<std::size_t>(a)], &cb = cells_[static_cast<std::size_t>(b)];
      if (ca.wanted != cb.wanted) return !ca.wanted;
      return ca.lastShown < cb.lastShown;
    };
    DropThumbnail(*std::min_element(held_.begin(), held_.end(), older));
  }
  thumbnail.MoveTo(*c.bitmap);
  c.state = tsHeld;
  held_.push_back(k);
  UpdateImage(k);
  // Emitted after the cell holds the thumbnail and is marked for repaint.
  emit ThumbnailLoaded(k);
}
