// Pictures of every kind with distinct pixels, read back pixel by pixel as raw bytes (or the
// bit), so that moves of pixels can be checked against plain index arithmetic.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/bandpool.h"
#include "core/iebitmap.h"

namespace geomtest {

inline const std::vector<TIEPixelKind>& AllKinds() {
  static const std::vector<TIEPixelKind> kinds = {ie1g, ie8p, ie8g, ieGray16, ie24RGB, ie32f,
                                                  ieCMYK, ieRGB48, ieCIELab, ieRGB32};
  return kinds;
}

// The pixel's bytes (one value 0/1 for ie1g), compared as one number.
inline std::uint64_t RawPixel(const TIEBitmap& b, int x, int y) {
  if (b.PixelFormat() == ie1g) return b.BitPixel(x, y) ? 1 : 0;
  const int n = b.BitsPerPixel() / 8;
  const std::uint8_t* p = b.RowAddress(y) + static_cast<std::ptrdiff_t>(x) * n;
  std::uint64_t v = 0;
  for (int i = 0; i < n; ++i) v |= std::uint64_t(p[i]) << (8 * i);
  return v;
}

inline void SetRawPixel(TIEBitmap& b, int x, int y, std::uint64_t v) {
  if (b.PixelFormat() == ie1g) {
    b.SetBitPixel(x, y, v & 1);
    return;
  }
  const int n = b.BitsPerPixel() / 8;
  std::uint8_t* p = b.RowAddress(y) + static_cast<std::ptrdiff_t>(x) * n;
  for (int i = 0; i < n; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

inline std::uint64_t Pattern(int x, int y, int seed) {
  std::uint64_t h = std::uint64_t(x) * 0x9E3779B97F4A7C15ull ^ (std::uint64_t(y) + std::uint64_t(seed) * 7919) * 0xC2B2AE3D27D4EB4Full;
  h ^= h >> 29;
  return h * 0xBF58476D1CE4E5B9ull >> 7;
}

// A picture whose every pixel has its own bytes; ie8p gets a palette of its own.
inline std::unique_ptr<TIEBitmap> MakePicture(TIEPixelKind kind, int w, int h, int seed = 1) {
  auto b = std::make_unique<TIEBitmap>(w, h, kind);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) SetRawPixel(*b, x, y, Pattern(x, y, seed));
  if (kind == ie8p)
    for (int i = 0; i < 256; ++i) b->SetPaletteEntry(i, TColorBGR{std::uint8_t(i), std::uint8_t(255 - i), std::uint8_t(i * 7)});
  return b;
}

inline void AddAlpha(TIEBitmap& b, int seed = 5) {
  TIEBitmap* a = b.AlphaBitmap();
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) a->SetBytePixel(x, y, static_cast<std::uint8_t>(Pattern(x, y, seed)));
}

// The pixels (and palette) of two bitmaps are the same.
inline bool SamePixels(const TIEBitmap& a, const TIEBitmap& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height() || a.PixelFormat() != b.PixelFormat()) return false;
  for (int y = 0; y < a.Height(); ++y)
    for (int x = 0; x < a.Width(); ++x)
      if (RawPixel(a, x, y) != RawPixel(b, x, y)) return false;
  for (int i = 0; i < a.PaletteLength(); ++i)
    if (!(a.PaletteEntry(i) == b.PaletteEntry(i))) return false;
  return true;
}

// Forces a band count for one test and puts the automatic count back afterwards.
struct ForcedBands {
  explicit ForcedBands(int n) { SetForcedBandCount(n); }
  ~ForcedBands() { SetForcedBandCount(0); }
};

}  // namespace geomtest
