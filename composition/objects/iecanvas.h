// The drawing surface the overlay objects are painted through: a QPainter over a bitmap's own
// rows (24-bit colour, or an 8-bit grey plane such as an alpha channel), with a pen and a brush
// that carry their own transparency, and antialiasing chosen when the canvas is made.
//
// Shapes take the corners the way the object code computes them: a rectangle (x1, y1)-(x2, y2)
// covers columns x1 .. x2 - 1 and rows y1 .. y2 - 1, its outline centred on the outermost
// pixels' centres.
#pragma once

#include <QImage>
#include <QPainter>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/iebitmap.h"
#include "proc/ieview.h"

enum TIEPenJoin : std::uint8_t { iepjMiter = 0, iepjRound = 1, iepjBevel = 2 };

struct TIECanvasPen {
  TColor Color = clBlack;
  std::uint8_t Style = 0;  // psSolid .. psClear
  double Width = 1.0;
  int Transparency = 255;  // 255 opaque
  TIEPenJoin Join = iepjMiter;
  bool RoundCaps = false;
};

struct TIECanvasBrush {
  TColor Color = clWhite;
  std::uint8_t Style = 0;  // bsSolid, bsClear, then the hatches
  int Transparency = 255;
};

class TIECanvas {
 public:
  // dest is ie24RGB or ie8g; any other kind gives a canvas that draws nothing.
  TIECanvas(TIEBitmap& dest, bool antialias);
  ~TIECanvas();
  TIECanvas(const TIECanvas&) = delete;
  TIECanvas& operator=(const TIECanvas&) = delete;

  bool IsValid() const { return painter_ != nullptr; }
  bool Antialias() const { return antialias_; }
  TIECanvasPen Pen;
  TIECanvasBrush Brush;
  // Drawing keeps to this rectangle (half-open); the whole bitmap when never set.
  void SetClip(int x1, int y1, int x2, int y2);
  void ResetClip();

  void Line(double x1, double y1, double x2, double y2);
  void Rectangle(int x1, int y1, int x2, int y2);
  void RoundRect(int x1, int y1, int x2, int y2, int rx, int ry);
  void Ellipse(int x1, int y1, int x2, int y2);
  // The arc of the ellipse in the box from the start point's angle to the end point's,
  // anticlockwise on screen as the platform draws arcs.
  void Arc(int x1, int y1, int x2, int y2, double sx, double sy, double ex, double ey);
  void Polygon(const std::vector<QPointF>& points);
  void Polyline(const std::vector<QPointF>& points);
  // Solid fill of x1..x2 - 1, y1..y2 - 1 with the brush colour, no outline.
  void FillRect(int x1, int y1, int x2, int y2);

  // The painter itself, for text; pen and brush as last applied.
  QPainter& Painter() { return *painter_; }
  // Makes the painter's pen and brush the canvas's.
  void ApplyPen();
  void ApplyBrush();
  // A platform colour (system colours resolved) with the transparency as its alpha.
  static QColor ToQColor(TColor c, int transparency);

 private:
  QImage image_;
  std::unique_ptr<QPainter> painter_;
  bool antialias_ = false;
};
