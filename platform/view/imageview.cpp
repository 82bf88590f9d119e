#include "imageview.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <istream>
#include <ostream>

#include "qimage/qimagewrap.h"
#include "viewtools.h"

namespace {

// Keeps the displayed size of even a very large picture inside int and the scroll bars' range.
constexpr double kMaxDisplayExtent = 1 << 28;

QColor ToQColor(TColor c) {
  const TColor v = ResolveSystemColor(c);
  return QColor(v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF);
}

std::int64_t FloorToInt64(double v) {
  const double f = std::floor(v);
  if (!(f == f)) return 0;
  if (f >= 9.0e18) return std::int64_t(9000000000000000000LL);
  if (f <= -9.0e18) return -std::int64_t(9000000000000000000LL);
  return static_cast<std::int64_t>(f);
}

std::uint32_t Blend(std::uint32_t c, std::uint32_t bg, unsigned a) {
  const unsigned na = 255 - a;
  auto ch = [&](int shift) {
    return (((c >> shift) & 0xFF) * a + ((bg >> shift) & 0xFF) * na + 127) / 255;
  };
  return 0xFF000000u | (ch(16) << 16) | (ch(8) << 8) | ch(0);
}

constexpr std::uint32_t kSelectionMagic = 0x4C455350;  // "PSEL"

}  // namespace

TImageView::TImageView(QWidget* parent) : QAbstractScrollArea(parent), bitmap_(std::make_unique<TIEBitmap>()) {
  setObjectName("ImageView1");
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
  return selection_.HasSelection() && !bitmap_->IsEmpty() &&
         mask_.Width() == bitmap_->Width() && mask_.Height() == bitmap_->Height();
}

TIEMask* TImageView::SelectionMask() {
  SyncMaskSize();
  if (maskDirty_) BuildMask();
  return &mask_;
}

void TImageView::SetBackgroundColor(TColor c) {
  background_ = c;
  // A picture with transparency is shown over the background, so its reduced copy changes.
  InvalidateDisplay(bitmap_->HasAlpha());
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
  const QRect box = selection_.BoxRect();
  const std::int32_t rec[9] = {static_cast<std::int32_t>(kSelectionMagic), HasSelection() ? 1 : 0, selection_.Shape(),
                               box.left(), box.top(), box.right(), box.bottom(), bitmap_->Width(), bitmap_->Height()};
  s.write(reinterpret_cast<const char*>(rec), sizeof(rec));
  return bool(s);
}

bool TImageView::LoadSelection(std::istream& s) {
  std::int32_t rec[9];
  if (!s.read(reinterpret_cast<char*>(rec), sizeof(rec)) || rec[0] != static_cast<std::int32_t>(kSelectionMagic))
    return false;
  if (rec[1] == 0 || rec[7] != bitmap_->Width() || rec[8] != bitmap_->Height()) {
    Deselect();
    return true;
  }
  const auto shape = rec[2] == iessEllipse ? iessEllipse : iessRectangle;
  SetSelectionBox(shape, rec[3], rec[4], rec[5], rec[6]);
  SelectionEdited();
  return true;
}

// ---- the picture ----

std::unique_ptr<TIEBitmap> TImageView::ReplacePicture(std::unique_ptr<TIEBitmap> picture) {
  if (!picture) picture = std::make_unique<TIEBitmap>();
  std::swap(picture, bitmap_);
  auto cbs = callbacks_;
  for (auto& [h, cb] : cbs) cb(0);
  RefreshView();
  PictureChanged();
  return picture;
}

void TImageView::AssignPicture(const TIEBitmap& source) {
  bitmap_->AssignFrom(source);
  RefreshView();
  PictureChanged();
}

void TImageView::ResetPicture(int width, int height) {
  bitmap_->Allocate(width, height, ie24RGB);
  bitmap_->RemoveAlphaChannel();
  bitmap_->FillAll(static_cast<double>(ResolveSystemColor(background_)));
  const bool had = selection_.HasSelection();
  selection_.Clear();
  selection_.SetPictureSize(bitmap_->Width(), bitmap_->Height());
  mask_.Allocate(bitmap_->Width(), bitmap_->Height(), 1);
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
  if (bitmap_->IsEmpty()) return QSize(0, 0);
  const auto extent = [this](int n) {
    return static_cast<int>(std::clamp<std::int64_t>(PixelToContent(n), 1, static_cast<std::int64_t>(kMaxDisplayExtent)));
  };
  return QSize(extent(bitmap_->Width()), extent(bitmap_->Height()));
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
  const int longest = std::max(bitmap_->Width(), bitmap_->Height());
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
  if (bitmap_->IsEmpty()) return;
  const QSize avail = maximumViewportSize();
  if (avail.width() < 1 || avail.height() < 1) return;
  const double w = bitmap_->Width(), h = bitmap_->Height();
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
  if (pictureToo) {
    convertedValid_ = false;
    reducedValid_ = false;
    converted_ = QImage();
    reduced_ = QImage();
  }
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
  if (mask_.Width() == bitmap_->Width() && mask_.Height() == bitmap_->Height() &&
      selection_.PictureWidth() == bitmap_->Width() && selection_.PictureHeight() == bitmap_->Height())
    return;
  // The selection was drawn on a picture of another size: it no longer means anything.
  const bool had = selection_.HasSelection();
  selection_.SetPictureSize(bitmap_->Width(), bitmap_->Height());
  selection_.Clear();
  mask_.Allocate(bitmap_->Width(), bitmap_->Height(), 1);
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
  mask_.Allocate(bitmap_->Width(), bitmap_->Height(), 1);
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
  return [this](QPoint p) { return PixelToView(p); };
}

QRect TImageView::SelectionViewRect() const { return selection_.ScreenRect(PixelMap()); }

QPoint TImageView::GripCenter(int grip) const { return selection_.GripCenter(grip, PixelMap()); }

int TImageView::GripAt(QPoint p) const { return HasSelection() ? selection_.GripAt(p, PixelMap()) : iegNone; }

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

// ---- mouse: each drag belongs to the tool that the press started ----

void TImageView::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton || bitmap_->IsEmpty()) return;
  SyncMaskSize();
  tool_ = MakeViewTool(mouseInteract_);
  if (tool_ && !tool_->Press(*this, e->position().toPoint(), e->modifiers())) tool_.reset();
}

void TImageView::mouseMoveEvent(QMouseEvent* e) {
  const QPoint vp = e->position().toPoint();
  const QPoint px = ViewToPixel(vp);
  emit MouseMovedOnPicture(px.x(), px.y());
  if (tool_) tool_->Move(*this, vp);
}

void TImageView::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton || !tool_) return;
  tool_->Release(*this, e->position().toPoint());
  tool_.reset();
}

// ---- painting ----

void TImageView::resizeEvent(QResizeEvent*) { UpdateScrollBars(); }

void TImageView::scrollContentsBy(int, int) {
  bufferValid_ = false;
  viewport()->update();
}

const QImage& TImageView::DisplaySource() {
  wrap_ = WrapAsQImage(*bitmap_);
  if (!wrap_.isNull()) return wrap_;
  // Kinds without a Qt format are converted once per change of the picture.
  if (!convertedValid_) {
    const int w = bitmap_->Width(), h = bitmap_->Height();
    converted_ = QImage(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
      auto* out = reinterpret_cast<std::uint32_t*>(converted_.scanLine(y));
      for (int x = 0; x < w; ++x) {
        const TColorBGR c = bitmap_->PixelColor(x, y);
        out[x] = 0xFF000000u | (std::uint32_t(c.r) << 16) | (std::uint32_t(c.g) << 8) | c.b;
      }
    }
    convertedValid_ = true;
  }
  return converted_;
}

// One row of the picture, columns x0..x1, as opaque RGB32; transparency is laid over the
// background colour.
void TImageView::FetchRow(const QImage& src, int y, int x0, int x1, std::uint32_t* out) const {
  const uchar* row = src.constScanLine(y);
  const int n = x1 - x0 + 1;
  switch (src.format()) {
    case QImage::Format_BGR888: {
      const uchar* p = row + static_cast<std::ptrdiff_t>(x0) * 3;
      for (int i = 0; i < n; ++i, p += 3)
        out[i] = 0xFF000000u | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[1]) << 8) | p[0];
      break;
    }
    case QImage::Format_Grayscale8:
      for (int i = 0; i < n; ++i) out[i] = 0xFF000000u | (std::uint32_t(row[x0 + i]) * 0x010101u);
      break;
    case QImage::Format_Indexed8: {
      const QList<QRgb> table = src.colorTable();
      for (int i = 0; i < n; ++i) out[i] = 0xFF000000u | table[row[x0 + i]];
      break;
    }
    case QImage::Format_Mono:
      for (int i = 0; i < n; ++i) {
        const int x = x0 + i;
        out[i] = (row[x >> 3] & (0x80 >> (x & 7))) ? 0xFFFFFFFFu : 0xFF000000u;
      }
      break;
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32: {
      const auto* p = reinterpret_cast<const std::uint32_t*>(row) + x0;
      for (int i = 0; i < n; ++i) out[i] = 0xFF000000u | p[i];
      break;
    }
    default:
      for (int i = 0; i < n; ++i) out[i] = 0xFF000000u | src.pixel(x0 + i, y);
      break;
  }
  const TIEBitmap* alpha = bitmap_->AlphaChannelIfAny();
  if (alpha && !alpha->Full() && alpha->Width() == bitmap_->Width() && alpha->Height() == bitmap_->Height() &&
      alpha->PixelFormat() == ie8g) {
    const std::uint32_t bg = ToQColor(background_).rgb();
    const std::uint8_t* a = alpha->RowAddress(y) + x0;
    for (int i = 0; i < n; ++i)
      if (a[i] != 255) out[i] = Blend(out[i], bg, a[i]);
  }
}

// The box average of every block of picture pixels that one screen pixel covers, so that a
// zoomed-out picture keeps its detail smoothly instead of dropping rows and columns.
void TImageView::BuildReduced() {
  const QImage& src = DisplaySource();
  const int w = bitmap_->Width(), h = bitmap_->Height();
  const QSize d = DisplaySize();
  const int dw = d.width(), dh = d.height();
  std::vector<int> destCol(static_cast<std::size_t>(w));
  std::vector<int> colCount(static_cast<std::size_t>(dw), 0);
  for (int x = 0; x < w; ++x) {
    destCol[static_cast<std::size_t>(x)] = static_cast<int>(std::clamp<std::int64_t>(PixelToContent(x + 1) - 1, 0, dw - 1));
    ++colCount[static_cast<std::size_t>(destCol[static_cast<std::size_t>(x)])];
  }
  reduced_ = QImage(dw, dh, QImage::Format_RGB32);
  reduced_.fill(ToQColor(background_));
  std::vector<std::uint64_t> acc(static_cast<std::size_t>(dw) * 3);
  std::vector<std::uint32_t> line(static_cast<std::size_t>(w));
  int y = 0;
  for (int cy = 0; cy < dh && y < h; ++cy) {
    const int yEnd = static_cast<int>(std::clamp<std::int64_t>(ContentToPixel(cy + 1), y + 1, h));
    std::fill(acc.begin(), acc.end(), 0);
    for (int sy = y; sy < yEnd; ++sy) {
      FetchRow(src, sy, 0, w - 1, line.data());
      for (int x = 0; x < w; ++x) {
        const std::uint32_t c = line[static_cast<std::size_t>(x)];
        std::uint64_t* a = acc.data() + static_cast<std::size_t>(destCol[static_cast<std::size_t>(x)]) * 3;
        a[0] += (c >> 16) & 0xFF;
        a[1] += (c >> 8) & 0xFF;
        a[2] += c & 0xFF;
      }
    }
    const std::uint64_t rows = static_cast<std::uint64_t>(yEnd - y);
    auto* out = reinterpret_cast<std::uint32_t*>(reduced_.scanLine(cy));
    for (int cx = 0; cx < dw; ++cx) {
      const std::uint64_t n = rows * static_cast<std::uint64_t>(colCount[static_cast<std::size_t>(cx)]);
      if (n == 0) continue;
      const std::uint64_t* a = acc.data() + static_cast<std::size_t>(cx) * 3;
      out[cx] = 0xFF000000u | static_cast<std::uint32_t>(((a[0] + n / 2) / n) << 16) |
                static_cast<std::uint32_t>(((a[1] + n / 2) / n) << 8) | static_cast<std::uint32_t>((a[2] + n / 2) / n);
    }
    y = yEnd;
  }
  reducedValid_ = true;
}

// Renders the visible part of the picture into a viewport-sized buffer; only the pixels on
// screen are read, so a large picture costs no more than a small one at the same zoom.
void TImageView::RenderBuffer() {
  const QSize vs = viewport()->size();
  if (buffer_.size() != vs) buffer_ = QImage(vs, QImage::Format_RGB32);
  buffer_.fill(ToQColor(background_));
  bufferValid_ = true;
  if (bitmap_->IsEmpty() || vs.isEmpty()) return;
  const QPoint o = DisplayOrigin();
  const QRect vis = QRect(o, DisplaySize()) & QRect(QPoint(0, 0), vs);
  if (vis.isEmpty()) return;
  const bool boxed = zoom_ < 100.0 && ZoomFilter != rfNone && ZoomFilter != rfNearest;
  if (boxed) {
    if (!reducedValid_) BuildReduced();
    QPainter p(&buffer_);
    p.drawImage(vis.topLeft(), reduced_, vis.translated(-o));
    return;
  }
  const QImage& src = DisplaySource();
  const int w = bitmap_->Width(), h = bitmap_->Height();
  std::vector<int> cols(static_cast<std::size_t>(vis.width()));
  for (int i = 0; i < vis.width(); ++i)
    cols[static_cast<std::size_t>(i)] =
        static_cast<int>(std::clamp<std::int64_t>(ContentToPixel(vis.left() + i - o.x()), 0, w - 1));
  const int x0 = cols.front(), x1 = cols.back();
  std::vector<std::uint32_t> line(static_cast<std::size_t>(x1 - x0 + 1));
  int prev = -1;
  std::uint32_t* prevOut = nullptr;
  for (int vy = vis.top(); vy <= vis.bottom(); ++vy) {
    const int sy = static_cast<int>(std::clamp<std::int64_t>(ContentToPixel(vy - o.y()), 0, h - 1));
    auto* out = reinterpret_cast<std::uint32_t*>(buffer_.scanLine(vy)) + vis.left();
    if (sy == prev) {
      std::memcpy(out, prevOut, static_cast<std::size_t>(vis.width()) * 4);
      continue;
    }
    FetchRow(src, sy, x0, x1, line.data());
    for (int i = 0; i < vis.width(); ++i) out[i] = line[static_cast<std::size_t>(cols[static_cast<std::size_t>(i)] - x0)];
    prev = sy;
    prevOut = out;
  }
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
    if (selection_.Shape() == iessEllipse) p.drawEllipse(outline);
    else p.drawRect(outline);
  }
  const int count = selection_.GripCount();
  const int s = selection_.GripSize();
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
  if (!bufferValid_ || buffer_.size() != viewport()->size()) RenderBuffer();
  QPainter p(viewport());
  p.drawImage(0, 0, buffer_);
  PaintSelection(p);
}
