// The grey of a colour triple with the settings' percent weights (red, green, blue), read
// once when the object is made: (r × wr + g × wg + b × wb) div 100.
#pragma once

#include <cstdint>

#include "ietypes.h"

struct TIEGreyWeights {
  int r, g, b;
  TIEGreyWeights();  // the settings' weights
  constexpr TIEGreyWeights(int red, int green, int blue) : r(red), g(green), b(blue) {}

  // In 64 bits, so that weights of any size cannot overflow; with weights that sum past 100
  // (or below 0) the value leaves the byte range.
  constexpr std::int64_t Wide(int red, int green, int blue) const {
    return (std::int64_t(red) * r + std::int64_t(green) * g + std::int64_t(blue) * b) / 100;
  }
  constexpr int operator()(TColorBGR c) const { return Grey(c.r, c.g, c.b); }
  constexpr int Grey(int red, int green, int blue) const {
    const std::int64_t v = Wide(red, green, blue);
    return v > INT32_MAX ? INT32_MAX : (v < INT32_MIN ? INT32_MIN : static_cast<int>(v));
  }
  // Held at the ends of the byte range.
  constexpr std::uint8_t Byte(TColorBGR c) const { return Byte(c.r, c.g, c.b); }
  constexpr std::uint8_t Byte(int red, int green, int blue) const {
    const std::int64_t v = Wide(red, green, blue);
    return v < 0 ? 0 : (v > 255 ? 255 : static_cast<std::uint8_t>(v));
  }
};
