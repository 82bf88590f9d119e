// Colour-space helpers: HSL in doubles (0..1), the small-integer HSV of colorize (hue 0..359,
// saturation and value 0..99) and the byte-scaled HSV of the histogram contrast (0..255).
#pragma once

#include <cmath>
#include <cstdint>

#include "core/ietypes.h"

void RGBToHSL(TColorBGR colour, double& hue, double& saturation, double& luminosity);
double HueToChannel(double p, double q, double hue);
TColorBGR HSLToRGB(double hue, double saturation, double luminosity);

// The same three inline, for loops that convert every pixel of a picture: the functions above
// are these, so the two can never give different bits.

// c / 255 for every byte: the very doubles of the division, worked out by the compiler.
inline constexpr struct THSLByteFractions {
  double v[256];
  constexpr THSLByteFractions() : v() {
    for (int i = 0; i < 256; ++i) v[i] = i / 255.0;
  }
} kHSLByteFractions;

inline void RGBToHSLInline(TColorBGR colour, double& hue, double& saturation, double& luminosity) {
  const double r = kHSLByteFractions.v[colour.r], g = kHSLByteFractions.v[colour.g], b = kHSLByteFractions.v[colour.b];
  const double mx = DoubleMax(r, DoubleMax(g, b));
  const double mn = DoubleMin(r, DoubleMin(g, b));
  luminosity = (mx + mn) / 2;
  if (mx == mn) {
    hue = 0;
    saturation = 0;
    return;
  }
  const double d = mx - mn;
  saturation = luminosity < 0.5 ? d / (mx + mn) : d / (2 - mx - mn);
  if (r == mx) hue = (g - b) / d;
  else if (g == mx) hue = 2 + (b - r) / d;
  else hue = 4 + (r - g) / d;
  hue = hue / 6;
  if (hue < 0) hue += 1;
}

inline double HueToChannelInline(double p, double q, double hue) {
  if (hue < 0) hue += 1;
  else if (hue > 1) hue -= 1;
  if (6 * hue < 1) return p + (q - p) * 6 * hue;
  if (2 * hue < 1) return q;
  if (3 * hue < 2) return p + (q - p) * (2.0 / 3.0 - hue) * 6;
  return p;
}

inline TColorBGR HSLToRGBInline(double hue, double saturation, double luminosity) {
  if (hue < 0) hue += 1;
  else if (hue > 1) hue -= 1;
  const double s = saturation < 0 ? 0 : (saturation > 1 ? 1 : saturation);
  const double l = luminosity < 0 ? 0 : (luminosity > 1 ? 1 : luminosity);
  double r, g, b;
  if (s == 0) {
    r = g = b = l;
  } else {
    const double q = l <= 0.5 ? l * (1 + s) : l + s - l * s;
    const double p = 2 * l - q;
    r = HueToChannelInline(p, q, hue + 1.0 / 3.0);
    g = HueToChannelInline(p, q, hue);
    b = HueToChannelInline(p, q, hue - 1.0 / 3.0);
  }
  return MakeRGB(RoundToByte(r * 255), RoundToByte(g * 255), RoundToByte(b * 255));
}

// Hue is brought into 0..359, saturation and value are clamped to 0..99; the channels come
// back rescaled to bytes.
TColorBGR HSVToRGB(int hue, int saturation, int value);

void MaxMin3(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint16_t& largest, int& smallest);
void RGBToHSV255(std::uint8_t red, std::uint8_t green, std::uint8_t blue, std::uint16_t& hue,
                 std::uint16_t& saturation, std::uint16_t& value);
// Value and saturation are expected in 0..255 (what RGBToHSV255 gives).
void HSV255ToRGB(std::uint16_t hue, std::uint16_t saturation, std::uint16_t value, std::uint8_t& red,
                 std::uint8_t& green, std::uint8_t& blue);
