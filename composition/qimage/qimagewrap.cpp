#include "qimage/qimagewrap.h"

QImage WrapAsQImage(TIEBitmap& bitmap) {
  if (bitmap.IsEmpty() || !bitmap.EnsureContiguous()) return QImage();
  QImage::Format f;
  switch (bitmap.PixelFormat()) {
    case ie24RGB: f = QImage::Format_BGR888; break;
    case ie8g: f = QImage::Format_Grayscale8; break;
    case ie8p: f = QImage::Format_Indexed8; break;
    case ie1g: f = QImage::Format_Mono; break;
    case ieRGB32: f = QImage::Format_RGB32; break;
    default: return QImage();
  }
  QImage img(bitmap.ContiguousBits(), bitmap.Width(), bitmap.Height(), bitmap.RowLength(), f);
  if (f == QImage::Format_Indexed8) {
    QList<QRgb> table(256);
    for (int i = 0; i < 256; ++i) {
      const TColorBGR c = bitmap.PaletteEntry(i);
      table[i] = qRgb(c.r, c.g, c.b);
    }
    img.setColorTable(table);
  } else if (f == QImage::Format_Mono) {
    img.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
  }
  return img;
}
