/*
 * A QPainter draws into a bitmap's own rows through a wrapping QImage, and the canvas's pen and
 * brush are turned into Qt ones before each shape. When the wrap or the painter fails, painter_
 * stays null and every drawing call returns at once. Shapes take integer coordinates as pixel
 * centres: points are shifted by half a pixel and boxes go through CentreBox, so the corners line
 * up with whole pixels. FillRect, which fills whole pixels, is the only unshifted shape.
 */
#include "objects/iecanvas.h"

#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "objects/vectobject.h"
#include "qimage/qimagewrap.h"

TIECanvas::TIECanvas(TIEBitmap& dest, bool antialias) : antialias_(antialias) {
  if (dest.PixelFormat() != ie24RGB && dest.PixelFormat() != ie8g) return;
  image_ = WrapAsQImage(dest);
  if (image_.isNull()) return;
  painter_ = std::make_unique<QPainter>(&image_);
  // A painter that is not active cannot draw; dropping it leaves the canvas invalid, so IsValid
  // reports it.
  if (!painter_->isActive()) {
    painter_.reset();
    return;
  }
  painter_->setRenderHint(QPainter::Antialiasing, antialias);
  painter_->setRenderHint(QPainter::TextAntialiasing, antialias);
  painter_->setCompositionMode(QPainter::CompositionMode_SourceOver);
}

TIECanvas::~TIECanvas() {
  // end() finishes the painting into the wrapped rows. painter_ is also declared after image_, so
  // it is destroyed first.
  if (painter_) painter_->end();
}

QColor TIECanvas::ToQColor(TColor c, int transparency) {
  const TColorBGR b = ColorToBGR(ResolveSystemColor(c));
  // Transparency becomes the colour's alpha, clamped to 0..255, and the BGR triple is passed to Qt
  // as red, green, blue.
  return QColor(b.r, b.g, b.b, std::clamp(transparency, 0, 255));
}

void TIECanvas::SetClip(int x1, int y1, int x2, int y2) {
  if (!painter_) return;
  // Half-open: (0, 0)-(10, 5) clips to columns 0..9 and rows 0..4. Reversed corners give an empty
  // clip, which draws nothing.
  painter_->setClipRect(QRect(x1, y1, std::max(0, x2 - x1), std::max(0, y2 - y1)));
}

void TIECanvas::ResetClip() {
  if (painter_) painter_->setClipping(false);
}

void TIECanvas::ApplyPen() {
  if (!painter_) return;
  if (Pen.Style == psClear) {
    painter_->setPen(Qt::NoPen);
    return;
  }
  QPen p(ToQColor(Pen.Color, Pen.Transparency));
  // Widths below 1 are drawn as 1.
  p.setWidthF(std::max(Pen.Width, 1.0));
  switch (Pen.Style) {
    case psDash: p.setStyle(Qt::DashLine); break;
    case psDot: p.setStyle(Qt::DotLine); break;
    case psDashDot: p.setStyle(Qt::DashDotLine); break;
    case psDashDotDot: p.setStyle(Qt::DashDotDotLine); break;
    // Styles with no Qt match are drawn solid.
    default: p.setStyle(Qt::SolidLine); break;
  }
  p.setJoinStyle(Pen.Join == iepjRound ? Qt::RoundJoin : Pen.Join == iepjBevel ? Qt::BevelJoin : Qt::MiterJoin);
  p.setCapStyle(Pen.RoundCaps ? Qt::RoundCap : Qt::FlatCap);
  painter_->setPen(p);
}

void TIECanvas::ApplyBrush() {
  if (!painter_) return;
  Qt::BrushStyle s;
  switch (Brush.Style) {
    case bsSolid: s = Qt::SolidPattern; break;
    case bsHorizontal: s = Qt::HorPattern; break;
    case bsVertical: s = Qt::VerPattern; break;
    case bsFDiagonal: s = Qt::FDiagPattern; break;
    case bsBDiagonal: s = Qt::BDiagPattern; break;
    case bsCross: s = Qt::CrossPattern; break;
    case bsDiagCross: s = Qt::DiagCrossPattern; break;
    // bsClear and unknown styles fill nothing.
    default: s = Qt::NoBrush; break;
  }
  painter_->setBrush(s == Qt::NoBrush ? QBrush(Qt::NoBrush) : QBrush(ToQColor(Brush.Color, Brush.Transparency), s));
}

namespace {

// The outline of the box x1..x2 - 1 through the outermost pixels' centres.
QRectF CentreBox(int x1, int y1, int x2, int y2) {
  // Example: (2, 3)-(6, 5) gives QRectF(2.5, 3.5, 3, 1), which runs through the centres of columns
  // 2 and 5 and rows 3 and 4. A one-pixel or empty box has zero size.
  const double l = std::min(x1, x2), t = std::min(y1, y2), r = std::max(x1, x2), b = std::max(y1, y2);
  return QRectF(l + 0.5, t + 0.5, std::max(0.0, r - l - 1), std::max(0.0, b - t - 1));
}

}  // namespace

void TIECanvas::Line(double x1, double y1, double x2, double y2) {
  if (!painter_) return;
  ApplyPen();
  painter_->drawLine(QPointF(x1 + 0.5, y1 + 0.5), QPointF(x2 + 0.5, y2 + 0.5));
}

void TIECanvas::Rectangle(int x1, int y1, int x2, int y2) {
  if (!painter_) return;
  ApplyPen();
  ApplyBrush();
  painter_->drawRect(CentreBox(x1, y1, x2, y2));
}

void TIECanvas::RoundRect(int x1, int y1, int x2, int y2, int rx, int ry) {
  if (!painter_) return;
  ApplyPen();
  ApplyBrush();
  // rx and ry are the corner ellipse's full width and height, and drawRoundedRect takes radii, so
  // they are halved.
  painter_->drawRoundedRect(CentreBox(x1, y1, x2, y2), rx / 2.0, ry / 2.0);
}

void TIECanvas::Ellipse(int x1, int y1, int x2, int y2) {
  if (!painter_) return;
  ApplyPen();
  ApplyBrush();
  painter_->drawEllipse(CentreBox(x1, y1, x2, y2));
}

void TIECanvas::Arc(int x1, int y1, int x2, int y2, double sx, double sy, double ex, double ey) {
  if (!painter_) return;
  ApplyPen();
  const QRectF box = CentreBox(x1, y1, x2, y2);
  const QPointF c = box.center();
  // Qt's angles run anticlockwise with y up; the points are in y-down coordinates.
  const double a0 = std::atan2(-(sy + 0.5 - c.y()), sx + 0.5 - c.x()) * 180.0 / M_PI;
  const double a1 = std::atan2(-(ey + 0.5 - c.y()), ex + 0.5 - c.x()) * 180.0 / M_PI;
  // The span is brought into (0, 360]: start 90 and end 0 give 270, and equal points give the
  // whole ellipse.
  double span = a1 - a0;
  while (span <= 0) span += 360.0;
  // Qt takes angles in sixteenths of a degree; a value that is not finite becomes 0, and a huge
  // one is clamped before the int conversion.
  const auto sixteenth = [](double deg) {
    const double v = std::nearbyint(deg * 16.0);
    return std::isfinite(v) ? static_cast<int>(std::clamp(v, -1e6, 1e6)) : 0;
  };
  painter_->drawArc(box, sixteenth(a0), sixteenth(span));
}

void TIECanvas::Polygon(const std::vector<QPointF>& points) {
  if (!painter_ || points.empty()) return;
  ApplyPen();
  ApplyBrush();
  // The points are shifted in a copy, so the caller's points stay as they were.
  std::vector<QPointF> shifted(points);
  for (QPointF& p : shifted) p += QPointF(0.5, 0.5);
  painter_->drawPolygon(shifted.data(), int(shifted.size()));
}

void TIECanvas::Polyline(const std::vector<QPointF>& points) {
  if (!painter_ || points.empty()) return;
  ApplyPen();
  std::vector<QPointF> shifted(points);
  for (QPointF& p : shifted) p += QPointF(0.5, 0.5);
  painter_->drawPolyline(shifted.data(), int(shifted.size()));
}

void TIECanvas::FillRect(int x1, int y1, int x2, int y2) {
  if (!painter_) return;
  // Fills whole pixels x1..x2 - 1 by y1..y2 - 1 in either corner order, with no half-pixel shift
  // and no pen; the brush style is not read.
  painter_->fillRect(QRect(std::min(x1, x2), std::min(y1, y2), std::abs(x2 - x1), std::abs(y2 - y1)),
                     ToQColor(Brush.Color, Brush.Transparency));
}
