// Small pictures and settings guards shared by the colour-reduction tests.
#pragma once

#include <functional>
#include <memory>

#include "core/globalsettings.h"
#include "core/iebitmap.h"

inline std::unique_ptr<TIEBitmap> Make24(int w, int h, const std::function<TColorBGR(int x, int y)>& colour) {
  auto bmp = std::make_unique<TIEBitmap>(w, h, ie24RGB);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) bmp->Row<TColorBGR>(y)[x] = colour(x, y);
  return bmp;
}

inline std::unique_ptr<TIEBitmap> MakeSolid(int w, int h, TColorBGR c) {
  return Make24(w, h, [c](int, int) { return c; });
}

inline TColorBGR Grey(int v) { return TColorBGR{std::uint8_t(v), std::uint8_t(v), std::uint8_t(v)}; }

// A gradient with 4096 distinct, mostly non-grey colours.
inline std::unique_ptr<TIEBitmap> MakeGradient() {
  return Make24(64, 64, [](int x, int y) { return MakeRGB(std::uint8_t(x * 4), std::uint8_t(y * 4), 128); });
}

inline int WhiteCount(const TIEBitmap& bmp) {
  int n = 0;
  for (int y = 0; y < bmp.Height(); ++y)
    for (int x = 0; x < bmp.Width(); ++x) n += bmp.BitPixel(x, y);
  return n;
}

// Sets the quantizer settings for one test and puts the defaults back afterwards.
struct QuantizerSettingsGuard {
  QuantizerSettingsGuard(int method, int quality) {
    GlobalSettings().QuantizerMethod = method;
    GlobalSettings().QuantizerQuality = quality;
  }
  ~QuantizerSettingsGuard() {
    GlobalSettings().QuantizerMethod = -1;
    GlobalSettings().QuantizerQuality = -1;
  }
};
