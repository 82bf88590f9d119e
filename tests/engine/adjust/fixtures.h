// Tiny bitmaps for the adjustment tests, written and read pixel by pixel.
#pragma once

#include <memory>
#include <vector>

#include "core/iebitmap.h"

// Colours given as red, green, blue (the order people read them in); stored as TColorBGR.
constexpr TColorBGR RGB(int r, int g, int b) {
  return MakeRGB(static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(b));
}

// A width × height ie24RGB bitmap whose pixels are given row by row.
inline std::unique_ptr<TIEBitmap> Make24(int width, int height, const std::vector<TColorBGR>& pixels) {
  auto bmp = std::make_unique<TIEBitmap>(width, height, ie24RGB);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) bmp->SetRGBPixel(x, y, pixels[static_cast<std::size_t>(y * width + x)]);
  return bmp;
}

inline std::vector<TColorBGR> Pixels24(const TIEBitmap& bmp) {
  std::vector<TColorBGR> out;
  for (int y = 0; y < bmp.Height(); ++y)
    for (int x = 0; x < bmp.Width(); ++x) out.push_back(bmp.RGBPixel(x, y));
  return out;
}

// Readable failure messages for colour comparisons.
#include <ostream>
inline std::ostream& operator<<(std::ostream& os, const TColorBGR& c) {
  return os << "rgb(" << int(c.r) << ", " << int(c.g) << ", " << int(c.b) << ")";
}
