// Screenshot tests grab a window as the user sees it and hold the picture to what it must
// show. With PICTAVO_SCREENSHOT_DIR set the pictures are also kept there for a person.
#pragma once

#include <QApplication>
#include <QImage>
#include <QRect>
#include <QString>
#include <QWidget>
#include <functional>

inline QImage Screenshot(QWidget* w, const QString& name) {
  QApplication::processEvents();
  const QImage shot = w->grab().toImage().convertToFormat(QImage::Format_RGB32);
  const QString dir = QString::fromUtf8(qgetenv("PICTAVO_SCREENSHOT_DIR"));
  if (!dir.isEmpty()) shot.save(dir + "/" + name + ".png");
  return shot;
}

// The pixels of area (clipped to the picture) for which holds(colour) is true.
inline int CountPixels(const QImage& shot, QRect area, const std::function<bool(QRgb)>& holds) {
  area &= shot.rect();
  int n = 0;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) n += holds(shot.pixel(x, y));
  return n;
}
inline bool IsReddish(QRgb c) { return qRed(c) > 180 && qGreen(c) < 90 && qBlue(c) < 90; }
inline bool IsDark(QRgb c) { return qRed(c) < 80 && qGreen(c) < 80 && qBlue(c) < 80; }
inline bool IsWhite(QRgb c) { return qRed(c) > 245 && qGreen(c) > 245 && qBlue(c) > 245; }
