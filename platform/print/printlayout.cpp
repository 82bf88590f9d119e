#include "print/printlayout.h"

#include <algorithm>
#include <cmath>

namespace {
// A resolution the file does not know (0, negative, not a number) prints as the screen's.
double UsableDpi(double dpi) { return std::isfinite(dpi) && dpi > 0 ? dpi : 96.0; }
}  // namespace

QRectF PrintPictureRect(const TPrintLayoutRequest& r) {
  if (r.picture.width() <= 0 || r.picture.height() <= 0) return {};
  const TPrintMargins& m = r.margins;
  QRectF room = r.paper.adjusted(m.left * r.deviceDpiX, m.top * r.deviceDpiY, -m.right * r.deviceDpiX,
                                 -m.bottom * r.deviceDpiY);
  if (room.width() <= 0 || room.height() <= 0) return {};
  room = room.intersected(r.printable);
  if (room.width() <= 0 || room.height() <= 0) return {};

  const double pw = r.picture.width(), ph = r.picture.height();
  double w = 0, h = 0;
  if (r.size == ipsOriginalSize) {
    w = pw / UsableDpi(r.pictureDpiX) * r.deviceDpiX;
    h = ph / UsableDpi(r.pictureDpiY) * r.deviceDpiY;
  }
  if (r.size == ipsFitToPage || w > room.width() || h > room.height()) {
    // Fitting keeps the picture's own aspect, so a picture of unequal resolutions is fitted
    // as it would print at its own size.
    const double aw = r.size == ipsOriginalSize ? w : pw;
    const double ah = r.size == ipsOriginalSize ? h : ph;
    const double scale = std::min(room.width() / aw, room.height() / ah);
    w = aw * scale;
    h = ah * scale;
  }
  return QRectF(room.left() + (room.width() - w) / 2, room.top() + (room.height() - h) / 2, w, h);
}
