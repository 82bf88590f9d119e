/*
 * Draws the program's icons with QPainter from vector shapes, with no image files. ToolPixmap
 * makes a transparent square pixmap and scales the painter so that the 24-unit drawing grid fills
 * it. Draw then picks the shapes by comparing the name exactly. ToolIcon collects that pixmap at
 * four sizes into one QIcon, and a name that Draw does not know leaves every size transparent.
 * SelectCursor paints its 32-pixel cross-hair directly in pixels, without the grid.
 */
#include "appicons.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace {
// Shared palette; kInk is the outline colour that each shape gets from the default pen set at the
// top of Draw.
const QColor kInk(45, 62, 92);
const QColor kBlue(66, 118, 204);
const QColor kLight(214, 231, 255);
const QColor kGreen(72, 160, 96);
const QColor kOrange(232, 150, 52);

// Every picture is drawn on a 24 × 24 grid and scaled.
void Draw(QPainter& p, const QString& name) {
  // The default pen for every branch; branches that want no outline, a dashed outline or a
  // coloured one replace it. Round caps and joins keep line ends smooth when the drawing is scaled
  // up to 48 pixels.
  QPen ink(kInk, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  p.setPen(ink);
  // Each branch compares the whole name, so the case and spelling must match the names in the
  // header; no branch matches any other name, and then nothing is drawn.
  if (name == "open") {
    p.setBrush(kOrange.lighter(130));
    p.drawRoundedRect(QRectF(2.5, 5.5, 19, 14), 1.5, 1.5);
    p.setBrush(kOrange);
    // The flap is drawn after the folder body, so it covers the body's lower part.
    QPolygonF flap{{2.5, 19.5}, {6, 10}, {23, 10}, {19.5, 19.5}};
    p.drawPolygon(flap);
  } else if (name == "save" || name == "saveas") {
    p.setBrush(kBlue);
    p.drawRoundedRect(QRectF(3.5, 3.5, 17, 17), 2, 2);
    p.setBrush(Qt::white);
    p.drawRect(QRectF(7, 3.5, 10, 6));
    p.setBrush(kLight);
    p.drawRect(QRectF(6.5, 13, 11, 7.5));
    // saveas is the save picture with a thick diagonal stroke drawn last, on top of the disk.
    if (name == "saveas") {
      p.setPen(QPen(kOrange.darker(120), 2.4, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(QPointF(13, 21), QPointF(21.5, 12.5));
    }
  } else if (name == "print") {
    p.setBrush(Qt::white);
    p.drawRect(QRectF(6.5, 2.5, 11, 7));
    p.setBrush(QColor(150, 160, 178));
    p.drawRoundedRect(QRectF(2.5, 9.5, 19, 8), 2, 2);
    p.setBrush(Qt::white);
    p.drawRect(QRectF(6.5, 14.5, 11, 7));
  } else if (name == "sidebar") {
    p.setBrush(Qt::white);
    p.drawRect(QRectF(2.5, 4.5, 19, 15));
    p.setBrush(kBlue);
    p.drawRect(QRectF(2.5, 4.5, 6, 15));
  } else if (name == "selectall" || name == "unselectall") {
    // selectall is filled light; unselectall is filled white and gets a red cross on top.
    p.setBrush(name == "selectall" ? kLight : Qt::white);
    p.setPen(QPen(kInk, 1.6, Qt::DashLine));
    p.drawRect(QRectF(3.5, 3.5, 17, 17));
    if (name == "unselectall") {
      p.setPen(QPen(QColor(200, 60, 60), 2.2, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(QPointF(8, 8), QPointF(16, 16));
      p.drawLine(QPointF(16, 8), QPointF(8, 16));
    }
  } else if (name == "arrow") {
    p.setBrush(Qt::white);
    QPolygonF arrow{{6, 3}, {6, 19}, {10, 15}, {13, 21}, {15.5, 20}, {12.5, 14}, {18, 14}};
    p.drawPolygon(arrow);
  } else if (name == "select") {
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(kBlue, 1.8, Qt::DashLine));
    p.drawRect(QRectF(3.5, 5.5, 17, 13));
  } else if (name == "selectcircle") {
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(kBlue, 1.8, Qt::DashLine));
    p.drawEllipse(QRectF(3.5, 5.5, 17, 13));
  } else if (name == "autofit") {
    p.setBrush(kLight);
    p.drawRect(QRectF(3.5, 3.5, 17, 17));
    p.setPen(QPen(kBlue, 2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(7, 7), QPointF(17, 17));
    p.drawLine(QPointF(7, 7), QPointF(7, 11));
    p.drawLine(QPointF(7, 7), QPointF(11, 7));
    p.drawLine(QPointF(17, 17), QPointF(13, 17));
    p.drawLine(QPointF(17, 17), QPointF(17, 13));
  } else if (name == "clipart") {
    p.setBrush(QColor(255, 206, 84));
    QPolygonF star;
    // Ten points alternate between outer radius 9.5 (even i) and inner radius 4.2 (odd i), 36
    // degrees apart, starting straight up at -90 degrees; i = 0 gives (12, 3) and i = 1 gives
    // about (14.47, 9.10).
    for (int i = 0; i < 10; ++i) {
      const double a = -M_PI / 2 + i * M_PI / 5;
      const double r = i % 2 ? 4.2 : 9.5;
      star << QPointF(12 + r * std::cos(a), 12.5 + r * std::sin(a));
    }
    p.drawPolygon(star);
  } else if (name == "text") {
    // Only this branch depends on an installed font; Qt substitutes another family when this one
    // is missing. Pixel size 19 is in grid units, so it scales with the painter.
    QFont f("DejaVu Serif");
    f.setPixelSize(19);
    f.setBold(true);
    p.setFont(f);
    p.setPen(kInk);
    p.drawText(QRectF(0, 0, 24, 24), Qt::AlignCenter, "T");
  } else if (name == "undo" || name == "redo") {
    // The mirror is a translate by 24 followed by scale -1, which maps x to 24 - x; for example,
    // the arrow head's tip at x 2 lands at x 22.
    if (name == "redo") {
      p.translate(24, 0);
      p.scale(-1, 1);
    }
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(kBlue, 2.4, Qt::SolidLine, Qt::RoundCap));
    QPainterPath path;
    path.moveTo(6, 10);
    path.cubicTo(12, 4, 21, 7, 19, 15);
    path.cubicTo(18, 19, 14, 20, 11, 20);
    p.drawPath(path);
    p.setBrush(kBlue);
    p.setPen(Qt::NoPen);
    p.drawPolygon(QPolygonF{{2, 10}, {9, 5}, {10, 13}});
  } else if (name == "original") {
    p.setBrush(kLight);
    p.drawRoundedRect(QRectF(3.5, 5.5, 17, 13), 1.5, 1.5);
    p.setBrush(kGreen);
    p.setPen(Qt::NoPen);
    p.drawPolygon(QPolygonF{{5, 17}, {10, 10}, {14, 15}, {16, 12.5}, {19, 17}});
    p.setBrush(QColor(255, 206, 84));
    p.drawEllipse(QPointF(16.5, 9), 1.8, 1.8);
  } else if (name == "social") {
    p.setBrush(kBlue);
    p.setPen(Qt::NoPen);
    p.drawEllipse(QRectF(2, 2, 20, 20));
    p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(8, 12), QPointF(16, 7.5));
    p.drawLine(QPointF(8, 12), QPointF(16, 16.5));
    p.setBrush(Qt::white);
    p.setPen(Qt::NoPen);
    for (QPointF c : {QPointF(8, 12), QPointF(16, 7.5), QPointF(16, 16.5)}) p.drawEllipse(c, 2.2, 2.2);
  } else if (name == "info") {
    p.setBrush(kBlue);
    p.setPen(Qt::NoPen);
    p.drawEllipse(QRectF(1.5, 1.5, 21, 21));
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(12, 7), 1.6, 1.6);
    p.drawRoundedRect(QRectF(10.5, 10, 3, 8.5), 1, 1);
  } else if (name == "app") {
    // The gradient runs top to bottom in grid units, so it spans the whole icon at any size.
    QLinearGradient g(0, 0, 0, 24);
    g.setColorAt(0, QColor(99, 140, 214));
    g.setColorAt(1, QColor(45, 80, 160));
    p.setBrush(g);
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(1, 1, 22, 22), 5, 5);
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(4.5, 6, 15, 12), 1.5, 1.5);
    p.setBrush(kGreen);
    p.drawPolygon(QPolygonF{{5.5, 17}, {10, 10.5}, {13.5, 15}, {15.5, 12.5}, {18.5, 17}});
    p.setBrush(kOrange);
    p.drawEllipse(QPointF(15.8, 9.2), 1.6, 1.6);
  }
}
}  // namespace

QPixmap ToolPixmap(const QString& name, int size) {
  // size is used for both sides, and the painter is scaled by size / 24; for example, 48 gives a
  // factor of 2, so grid point (12, 12) lands at pixel (24, 24).
  QPixmap pm(size, size);
  // Filled first because a new QPixmap's content is undefined; whatever the shapes leave uncovered
  // stays see-through.
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  p.scale(size / 24.0, size / 24.0);
  Draw(p, name);
  return pm;
}

QIcon ToolIcon(const QString& name) {
  QIcon icon;
  // Four pixmaps of the same drawing; QIcon picks the one nearest to the size a widget asks for.
  for (int size : {16, 24, 32, 48}) icon.addPixmap(ToolPixmap(name, size));
  return icon;
}

QCursor SelectCursor() {
  QPixmap pm(32, 32);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  // Each line is drawn twice, first as a 3-wide white stroke and then as a 1-wide black one, so
  // the cross shows on both dark and light pictures.
  for (auto [color, width] : {std::pair{QColor(Qt::white), 3.0}, std::pair{QColor(Qt::black), 1.0}}) {
    p.setPen(QPen(color, width));
    // The arms stop short of the centre, leaving a gap from 12 to 19, so the pixels under the hot
    // spot stay visible.
    p.drawLine(QPointF(15.5, 2), QPointF(15.5, 12));
    p.drawLine(QPointF(15.5, 19), QPointF(15.5, 29));
    p.drawLine(QPointF(2, 15.5), QPointF(12, 15.5));
    p.drawLine(QPointF(19, 15.5), QPointF(29, 15.5));
  }
  // The painter must end before the pixmap is handed to QCursor.
  p.end();
  // Hot spot (15, 15) is the pixel column and row that the 1-wide lines at 15.5 cover, at the
  // middle of the gap between the arms.
  return QCursor(pm, 15, 15);
}
