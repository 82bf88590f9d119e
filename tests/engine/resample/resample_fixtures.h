// Small pictures for the resampling tests: rows given as numbers, pseudo-random pictures of a
// fixed seed, and whole-bitmap comparison.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "../adjust/fixtures.h"
#include "core/iebitmap.h"

// An ie8g bitmap whose bytes are given row by row.
inline std::unique_ptr<TIEBitmap> Make8(int width, int height, const std::vector<int>& v) {
  auto bmp = std::make_unique<TIEBitmap>(width, height, ie8g);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) bmp->SetBytePixel(x, y, static_cast<std::uint8_t>(v[static_cast<std::size_t>(y * width + x)]));
  return bmp;
}

inline std::vector<int> Bytes8(const TIEBitmap& bmp) {
  std::vector<int> out;
  for (int y = 0; y < bmp.Height(); ++y)
    for (int x = 0; x < bmp.Width(); ++x) out.push_back(bmp.BytePixel(x, y));
  return out;
}

// Grey values of an ie24RGB picture whose three channels are equal (the red one is read).
inline std::vector<int> Reds(const TIEBitmap& bmp) {
  std::vector<int> out;
  for (int y = 0; y < bmp.Height(); ++y)
    for (int x = 0; x < bmp.Width(); ++x) out.push_back(bmp.RGBPixel(x, y).r);
  return out;
}

// A picture of the given kind with pseudo-random bytes (every row's padding included).
inline std::unique_ptr<TIEBitmap> Noise(int width, int height, TIEPixelKind kind, unsigned seed) {
  auto bmp = std::make_unique<TIEBitmap>(width, height, kind);
  std::mt19937 rng(seed);
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = bmp->RowAddress(y);
    for (int i = 0; i < bmp->RowLength(); ++i) row[i] = static_cast<std::uint8_t>(rng());
  }
  return bmp;
}

// Same size, kind and pixel bytes (the padding of a row excluded).
inline bool SamePixels(const TIEBitmap& a, const TIEBitmap& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height() || a.PixelFormat() != b.PixelFormat()) return false;
  const std::size_t n = static_cast<std::size_t>((static_cast<std::int64_t>(a.Width()) * a.BitsPerPixel() + 7) / 8);
  for (int y = 0; y < a.Height(); ++y) {
    if (a.PixelFormat() == ie1g) {
      for (int x = 0; x < a.Width(); ++x)
        if (a.BitPixel(x, y) != b.BitPixel(x, y)) return false;
    } else if (std::memcmp(a.RowAddress(y), b.RowAddress(y), n) != 0) {
      return false;
    }
  }
  return true;
}
