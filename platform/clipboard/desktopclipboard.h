// The engine's clipboard on the desktop's: the picture block goes on as an image (so every
// program can paste it), the raw block under the program's own MIME type.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <cstdint>
#include <vector>

#include "geometry/clipboard.h"

class TDesktopClipboard : public IIEClipboard {
 public:
  bool Place(const std::vector<std::uint8_t>& dib, const std::vector<std::uint8_t>* raw) override;
};

// Makes the desktop clipboard the engine's (once a GUI application exists); idempotent.
void InstallDesktopClipboard();

// The MIME type of the raw block: the named clipboard format where the desktop has named
// formats, a private type elsewhere.
QString RawClipboardMimeType();

// The picture block as a BMP file (a 14-byte file header before it) and as an image decoded
// by Qt's own BMP reader; empty or null when the block is not one.
QByteArray BmpFileFromDIB(const std::vector<std::uint8_t>& dib);
QImage ImageFromDIB(const std::vector<std::uint8_t>& dib);
