/*
 * Implements the out-of-line helpers declared in ietypes.h: pixel-kind names, system-colour
 * lookup, saturating float-to-integer steps and colour packing. System colours go through a
 * resolver held in a file-local pointer, with a fixed table as the fallback. ColorToBGR resolves
 * first, so every colour conversion also accepts system colours.
 */
#include "ietypes.h"

#include <cmath>
#include <limits>

#include "globalsettings.h"
#include "greyweights.h"

namespace {
// Set by SetSystemColorResolver; while null, ResolveSystemColor answers from the table below.
TSystemColorResolver gResolver = nullptr;

// The classic desktop defaults, red in the low byte.
constexpr TColor kDefaultSystemColors[31] = {
    0xC8C8C8, 0x000000, 0xD1B499, 0xDBCDBF, 0xF0F0F0, 0xFFFFFF, 0x646464, 0x000000,
    0x000000, 0x000000, 0xB4B4B4, 0xFCF7F4, 0xABABAB, 0xFF9933, 0xFFFFFF, 0xF0F0F0,
    0xA0A0A0, 0x6D6D6D, 0x000000, 0x000000, 0xFFFFFF, 0x696969, 0xE3E3E3, 0x000000,
    0xE1FFFF, 0x000000, 0xCC6600, 0xEAD1B9, 0xF2E4D7, 0xFF9933, 0xF0F0F0};
}  // namespace

const char* PixelKindName(TIEPixelKind k) {
  static const char* const names[kPixelKindCount] = {"ieNoFormat", "ie1g",  "ie8p",   "ie8g",
                                                     "ieGray16",   "ie24RGB", "ie32f", "ieCMYK",
                                                     "ieRGB48",    "ieCIELab", "ieRGB32"};
  // Kinds at or past kPixelKindCount give "?" instead of reading past the table.
  return k < kPixelKindCount ? names[k] : "?";
}

void SetSystemColorResolver(TSystemColorResolver resolver) { gResolver = resolver; }

TColor ResolveSystemColor(TColor c) {
  if (!(c & kSystemColorFlag)) return c;
  int index = static_cast<int>(c & 0xFF);
  // The resolver's answer is masked to 24 bits, so a flag bit it returns cannot make the result a
  // system colour again. With no resolver, indexes 31 to 255 give 0.
  if (gResolver) return gResolver(index) & 0xFFFFFF;
  return index < 31 ? kDefaultSystemColors[index] : 0;
}

std::int64_t TruncToInt64(long double x) {
  if (std::isnan(x)) return 0;
  // The bounds stay just under 2^63, so the cast cannot overflow even where long double is only a
  // double.
  if (x >= 9.2e18L) return std::numeric_limits<std::int64_t>::max();
  if (x <= -9.2e18L) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(x);
}

int TruncToInt(long double x) {
  if (std::isnan(x)) return 0;
  if (x >= 2147483647.0L) return std::numeric_limits<int>::max();
  if (x <= -2147483648.0L) return std::numeric_limits<int>::min();
  return static_cast<int>(x);
}

int RoundToInt(long double x) {
  if (std::isnan(x)) return 0;
  return TruncToInt(std::nearbyint(x));
}

// Past the int range the ceiling and the floor saturate like TruncToInt: the step beyond
// the truncated value would otherwise wrap around.
int RoundUp(long double x) {
  int t = TruncToInt(x);
  // A leftover above zero steps up by one: 2.3 truncates to 2 and becomes 3, while -2.3 stays at
  // -2.
  if (t < std::numeric_limits<int>::max() && x - static_cast<long double>(t) > 0) ++t;
  return t;
}

int RoundDown(long double x) {
  int t = TruncToInt(x);
  if (t > std::numeric_limits<int>::min() && x - static_cast<long double>(t) < 0) --t;
  return t;
}

int GrayValue(TColorBGR c) { return TIEGreyWeights()(c); }

TColorBGR ColorToBGR(TColor c) {
  c = ResolveSystemColor(c);
  // Moves red from the low byte into the triple's r field: clRed gives r = 255, b = 0.
  return TColorBGR{std::uint8_t((c >> 16) & 0xFF), std::uint8_t((c >> 8) & 0xFF), std::uint8_t(c & 0xFF)};
}

TColorBGRA ColorToBGRA(TColor c, std::uint8_t alpha) {
  TColorBGR t = ColorToBGR(c);
  return TColorBGRA{t.b, t.g, t.r, alpha};
}
