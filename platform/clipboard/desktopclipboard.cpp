/*
 * Turns a bare DIB into a BMP file by putting a 14-byte file header before it, decodes that with
 * Qt's BMP reader, and places the image on the GUI clipboard, with an optional raw block under its
 * own MIME type.
 */
#include "desktopclipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <cstring>

QString RawClipboardMimeType() {
  return QStringLiteral("application/x-qt-windows-mime;value=\"%1\"").arg(QString::fromLatin1(kRawClipboardFormatName));
}

QByteArray BmpFileFromDIB(const std::vector<std::uint8_t>& dib) {
  if (dib.size() < 40) return {};
  std::uint32_t headerSize = 0, colours = 0;
  std::uint16_t bits = 0;
  std::memcpy(&headerSize, dib.data(), 4);
  std::memcpy(&bits, dib.data() + 14, 2);
  std::memcpy(&colours, dib.data() + 32, 4);
  // Only a 40-byte info header with at most 256 palette colours is accepted; anything else gives
  // an empty array.
  if (headerSize != 40 || colours > 256) return {};
  // Zero colours at 8 bits or fewer means a full palette, so at 8 bits the pixels start at 14 + 40
  // + 4 × 256 = 1078.
  if (colours == 0 && bits <= 8) colours = 1u << bits;
  const std::uint32_t offset = 14 + 40 + 4 * colours;
  const std::uint32_t size = static_cast<std::uint32_t>(14 + dib.size());
  QByteArray file;
  file.reserve(static_cast<qsizetype>(size));
  file.append("BM", 2);
  auto u32 = [&](std::uint32_t v) { file.append(reinterpret_cast<const char*>(&v), 4); };
  u32(size);
  u32(0);
  u32(offset);
  file.append(reinterpret_cast<const char*>(dib.data()), static_cast<qsizetype>(dib.size()));
  return file;
}

QImage ImageFromDIB(const std::vector<std::uint8_t>& dib) {
  const QByteArray file = BmpFileFromDIB(dib);
  if (file.isEmpty()) return {};
  return QImage::fromData(file, "BMP");
}

bool TDesktopClipboard::Place(const std::vector<std::uint8_t>& dib, const std::vector<std::uint8_t>* raw) {
  // Without a GUI application there is no clipboard, so this returns false before asking for one.
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return false;
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (!clipboard) return false;
  const QImage image = ImageFromDIB(dib);
  if (image.isNull()) return false;
  auto* data = new QMimeData;
  data->setImageData(image);
  if (raw && !raw->empty())
    data->setData(RawClipboardMimeType(), QByteArray(reinterpret_cast<const char*>(raw->data()),
                                                     static_cast<qsizetype>(raw->size())));
  clipboard->setMimeData(data);  // the clipboard owns it from here
  return clipboard->mimeData() != nullptr;
}

void InstallDesktopClipboard() {
  // The function-local static is built once, so repeated calls hand SetIEClipboard the same
  // object.
  static TDesktopClipboard desktop;
  SetIEClipboard(&desktop);
}
