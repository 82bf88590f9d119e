// Colour-space helpers: HSL in doubles (0..1), the small-integer HSV of colorize (hue 0..359,
// saturation and value 0..99) and the byte-scaled HSV of the histogram contrast (0..255).
#pragma once

#include <cstdint>

#include "core/ietypes.h"

void RGBToHSL(TColorBGR colour, double& hue, double& saturation, double& luminosity);
double HueToChannel(double p, double q, double hue);
TColorBGR HSLToRGB(double hue, double saturation, double luminosity);

// Hue is brought into 0..359, saturation and value are clamped to 0..99; the channels come
// back rescaled to bytes.
TColorBGR HSVToRGB(int hue, int saturation, int value);

void MaxMin3(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint16_t& largest, int& smallest);
void RGBToHSV255(std::uint8_t red, std::uint8_t green, std::uint8_t blue, std::uint16_t& hue,
                 std::uint16_t& saturation, std::uint16_t& value);
// Value and saturation are expected in 0..255 (what RGBToHSV255 gives).
void HSV255ToRGB(std::uint16_t hue, std::uint16_t saturation, std::uint16_t value, std::uint8_t& red,
                 std::uint8_t& green, std::uint8_t& blue);
