// Reading and writing one pixel of any kind as up to four numbers, for table-driven tests.
#pragma once

#include <array>
#include <cstdint>

#include "core/iebitmap.h"

using TPix = std::array<double, 4>;

// ie1g: v[0] is the bit; ie8p: the palette colour (r, g, b), stored through entry 7;
// ie8g, ieGray16, ie32f: v[0]; ie24RGB, ieRGB48: r, g, b; ieCMYK: c, m, y, k as stored;
// ieCIELab: L, a, b; ieRGB32: r, g, b, fourth byte.
inline void PutPix(TIEBitmap& bmp, int x, int y, const TPix& v) {
  auto b = [&](int i) { return static_cast<std::uint8_t>(v[static_cast<std::size_t>(i)]); };
  auto w = [&](int i) { return static_cast<std::uint16_t>(v[static_cast<std::size_t>(i)]); };
  switch (bmp.PixelFormat()) {
    case ie1g: bmp.SetBitPixel(x, y, v[0] != 0); break;
    case ie8p:
      bmp.SetPaletteEntry(7, MakeRGB(b(0), b(1), b(2)));
      bmp.SetBytePixel(x, y, 7);
      break;
    case ie8g: bmp.SetBytePixel(x, y, b(0)); break;
    case ieGray16: bmp.SetWordPixel(x, y, w(0)); break;
    case ie24RGB: bmp.SetRGBPixel(x, y, MakeRGB(b(0), b(1), b(2))); break;
    case ie32f: bmp.SetFloatPixel(x, y, static_cast<float>(v[0])); break;
    case ieCMYK: bmp.SetCMYKPixel(x, y, TCMYK{b(0), b(1), b(2), b(3)}); break;
    case ieRGB48: bmp.SetRGB48Pixel(x, y, TRGB48{w(0), w(1), w(2)}); break;
    case ieCIELab:
      bmp.SetLabPixel(x, y, TCIELab{b(0), static_cast<std::int8_t>(v[1]), static_cast<std::int8_t>(v[2])});
      break;
    case ieRGB32: {
      std::uint8_t* p = bmp.PixelAddress(y, x);
      p[0] = b(2), p[1] = b(1), p[2] = b(0), p[3] = b(3);
      break;
    }
    default: break;
  }
}

inline TPix GetPix(const TIEBitmap& bmp, int x, int y) {
  switch (bmp.PixelFormat()) {
    case ie1g: return {bmp.BitPixel(x, y) ? 1.0 : 0.0, 0, 0, 0};
    case ie8p: {
      const TColorBGR c = bmp.PaletteEntry(bmp.BytePixel(x, y));
      return {double(c.r), double(c.g), double(c.b), 0};
    }
    case ie8g: return {double(bmp.BytePixel(x, y)), 0, 0, 0};
    case ieGray16: return {double(bmp.WordPixel(x, y)), 0, 0, 0};
    case ie24RGB: {
      const TColorBGR c = bmp.RGBPixel(x, y);
      return {double(c.r), double(c.g), double(c.b), 0};
    }
    case ie32f: return {double(bmp.FloatPixel(x, y)), 0, 0, 0};
    case ieCMYK: {
      const TCMYK c = bmp.CMYKPixel(x, y);
      return {double(c.c), double(c.m), double(c.y), double(c.k)};
    }
    case ieRGB48: {
      const TRGB48 c = bmp.RGB48Pixel(x, y);
      return {double(c.r), double(c.g), double(c.b), 0};
    }
    case ieCIELab: {
      const TCIELab c = bmp.LabPixel(x, y);
      return {double(c.l), double(c.a), double(c.b), 0};
    }
    case ieRGB32: {
      const std::uint8_t* p = bmp.PixelAddress(y, x);
      return {double(p[2]), double(p[1]), double(p[0]), double(p[3])};
    }
    default: return {0, 0, 0, 0};
  }
}
