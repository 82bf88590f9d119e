// Where a picture goes on the printed page.
#pragma once

#include <QRectF>
#include <QSize>

enum TIEPrintSize { ipsFitToPage, ipsOriginalSize };

// Margins in inches from the paper's edges. All 0 means the printable area.
struct TPrintMargins {
  double left = 0, top = 0, right = 0, bottom = 0;
};

struct TPrintLayoutRequest {
  QRectF paper;      // the whole sheet, device pixels
  QRectF printable;  // the part the device can mark, device pixels, in the sheet's coordinates
  double deviceDpiX = 72, deviceDpiY = 72;
  TPrintMargins margins;
  QSize picture;     // pixels
  double pictureDpiX = 96, pictureDpiY = 96;
  TIEPrintSize size = ipsFitToPage;
};

// The picture's rectangle in the sheet's device pixels: centred in the room the margins leave
// (never beyond the printable area); fitted with its aspect kept, or at its own resolution and
// fitted only when that would not go on the page. Empty when there is no picture or no room.
QRectF PrintPictureRect(const TPrintLayoutRequest& r);
