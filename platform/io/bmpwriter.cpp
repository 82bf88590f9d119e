/*
 * Writes a 24-bit picture as an uncompressed Windows bitmap to a file descriptor: a 54-byte header
 * with a 40-byte info header, then the rows from the bottom up, each padded to four bytes.
 */
#include <cmath>
#include <cstring>
#include <vector>

#include "safesave.h"
#include "writers.h"

namespace pictavo::io {

namespace {
void Le16(std::uint8_t* p, std::uint32_t v) {
  p[0] = std::uint8_t(v);
  p[1] = std::uint8_t(v >> 8);
}
void Le32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = std::uint8_t(v >> (8 * i));
}
// Dots per inch become rounded pixels per metre, e.g. 96 / 0.0254 = 3779.53, stored as 3780; a
// resolution of zero or less is stored as 0.
std::uint32_t PixelsPerMetre(int dpi) {
  if (dpi <= 0) return 0;
  const double v = std::nearbyint(static_cast<double>(dpi) / 0.0254);
  return v > 2147483647.0 ? 2147483647u : static_cast<std::uint32_t>(v);
}
}  // namespace

bool WriteBMP(int fd, const TIEBitmap& picture, int dpiX, int dpiY) {
  const std::int64_t w = picture.Width(), h = picture.Height();
  if (w <= 0 || h <= 0 || picture.PixelFormat() != ie24RGB) return false;
  // Each row is padded to a multiple of four bytes, e.g. width 5 gives 15 bytes, rounded up to 16.
  const std::int64_t rowBytes = (w * 3 + 3) / 4 * 4;
  const std::int64_t imageBytes = rowBytes * h;
  // The header holds the file size in 32 bits and the sides as signed 32-bit values.
  if (imageBytes + 54 > 0xFFFFFFFFll || w > 0x7FFFFFFF || h > 0x7FFFFFFF) return false;
  std::uint8_t header[54] = {};
  header[0] = 'B';
  header[1] = 'M';
  Le32(header + 2, std::uint32_t(imageBytes + 54));
  Le32(header + 10, 54);
  Le32(header + 14, 40);
  Le32(header + 18, std::uint32_t(w));
  Le32(header + 22, std::uint32_t(h));  // positive: bottom-up
  Le16(header + 26, 1);
  Le16(header + 28, 24);
  Le32(header + 30, 0);  // BI_RGB
  Le32(header + 34, std::uint32_t(imageBytes));
  Le32(header + 38, PixelsPerMetre(dpiX));
  Le32(header + 42, PixelsPerMetre(dpiY));
  TFdSink sink(fd);
  if (!sink.Write(header, sizeof header)) return false;
  // The buffer is zeroed once, and each copy fills only the first w * 3 bytes, so the padding
  // bytes stay zero.
  std::vector<std::uint8_t> row(static_cast<std::size_t>(rowBytes), 0);
  for (std::int64_t y = h - 1; y >= 0; --y) {
    // 24-bit rows are kept blue, green, red: the file's own order.
    std::memcpy(row.data(), picture.RowAddress(int(y)), static_cast<std::size_t>(w * 3));
    if (!sink.Write(row.data(), row.size())) return false;
  }
  return sink.Flush();
}

}  // namespace pictavo::io
