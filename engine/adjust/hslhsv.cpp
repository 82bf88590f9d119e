/*
 * Converts colours between RGB bytes and three hue models. The HSL functions forward to the
 * header's inline versions, so single calls and per-pixel loops give identical bits. HSVToRGB and
 * HSV255ToRGB both derive p, q and t from the position inside a 60-degree hue sector and let
 * SectorToRGB place them, on a 0..99 and a 0..255 scale respectively. RGBToHSV255 produces the
 * hue, saturation and value that HSV255ToRGB takes.
 */
#include "adjust/hslhsv.h"

namespace {
// The six hue sectors share one channel order; v, p, q and t are still on the caller's scale.
template <class T>
void SectorToRGB(int sector, T v, T p, T q, T t, T& r, T& g, T& b) {
  switch (sector) {
    case 0: r = v; g = t; b = p; break;
    case 1: r = q; g = v; b = p; break;
    case 2: r = p; g = v; b = t; break;
    case 3: r = p; g = q; b = v; break;
    case 4: r = t; g = p; b = v; break;
    default: r = v; g = p; b = q; break;
  }
}
}  // namespace

void RGBToHSL(TColorBGR colour, double& hue, double& saturation, double& luminosity) {
  RGBToHSLInline(colour, hue, saturation, luminosity);
}

double HueToChannel(double p, double q, double hue) { return HueToChannelInline(p, q, hue); }

TColorBGR HSLToRGB(double hue, double saturation, double luminosity) {
  return HSLToRGBInline(hue, saturation, luminosity);
}

TColorBGR HSVToRGB(int hue, int saturation, int value) {
  // One turn either way covers every hue the program passes; the full reduction keeps any
  // other value inside the six sectors instead of leaving the channels undefined.
  if (hue < 0) hue += 360;
  else if (hue > 359) hue -= 360;
  // E.g. 800 becomes 440 above and 80 here; −400 becomes −40 above and 320 here.
  if (hue < 0 || hue > 359) hue = ((hue % 360) + 360) % 360;
  const int s = ClampInt(saturation, 0, 99);
  const int v = ClampInt(value, 0, 99);
  int r, g, b;
  if (s == 0) {
    r = g = b = v;
  } else {
    const int f = hue % 60;
    const int vs = v * s;
    // With 5940 = 99 × 60 these are v(1 − s), v(1 − s·f/60) and v(1 − s·(60 − f)/60) on the 0..99
    // scale, truncated; hue 90 with s = v = 99 gives f = 30, p = 0, q = t = 50, sector 1, so RGB
    // 129, 255, 0.
    const int p = v - vs / 99;
    const int q = v - vs * f / 5940;
    const int t = v - vs * (60 - f) / 5940;
    SectorToRGB(hue / 60, v, p, q, t, r, g, b);
  }
  auto scale = [](int c) { return ClampByte(RoundToInt(c / 99.0 * 255)); };
  return MakeRGB(scale(r), scale(g), scale(b));
}

void MaxMin3(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint16_t& largest, int& smallest) {
  largest = a > b ? (a > c ? a : c) : (b > c ? b : c);
  smallest = a < b ? (a < c ? a : c) : (b < c ? b : c);
}

void RGBToHSV255(std::uint8_t red, std::uint8_t green, std::uint8_t blue, std::uint16_t& hue,
                 std::uint16_t& saturation, std::uint16_t& value) {
  std::uint16_t mx;
  int mn;
  MaxMin3(red, green, blue, mx, mn);
  value = mx;
  const int d = mx - mn;
  // d never exceeds mx, so this stays in 0..255, and it is 0 only when d is 0, which keeps d above
  // zero in the hue division below.
  saturation = static_cast<std::uint16_t>(mx == 0 ? 0 : d * 255 / mx);
  if (saturation == 0) {
    hue = 0;
    return;
  }
  int h;
  if (red == mx) h = (green - blue) * 60 / d;
  else if (green == mx) h = (blue - red) * 60 / d + 120;
  else h = (red - green) * 60 / d + 240;
  // Division truncates toward zero: (255, 0, 64) gives −3840 / 255 = −15, then 345; the branches
  // keep h in −60..300, so the result is 0..359.
  if (h < 0) h += 360;
  hue = static_cast<std::uint16_t>(h);
}

void HSV255ToRGB(std::uint16_t hue, std::uint16_t saturation, std::uint16_t value, std::uint8_t& red,
                 std::uint8_t& green, std::uint8_t& blue) {
  const int v = value > 255 ? 255 : value;
  const int s = saturation > 255 ? 255 : saturation;
  if (s == 0) {
    red = green = blue = static_cast<std::uint8_t>(v);
    return;
  }
  const int h = hue % 360;  // 360 counts as 0; nothing larger comes from RGBToHSV255
  const int f = h % 60;
  const int vs = v * s;
  const int p = v - vs / 255;
  // 15300 = 255 × 60; hue 200 at full s and v gives f = 20, p = 0, q = 170, t = 85, sector 3, so
  // RGB 0, 170, 255.
  const int q = v - vs * f / 15300;
  const int t = v - vs * (60 - f) / 15300;
  int r, g, b;
  SectorToRGB(h / 60, v, p, q, t, r, g, b);
  red = static_cast<std::uint8_t>(r);
  green = static_cast<std::uint8_t>(g);
  blue = static_cast<std::uint8_t>(b);
}
