// Pixel kinds, colour values and the small arithmetic helpers that every pixel routine shares.
#pragma once

#include <cmath>
#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <functional>
#include <initializer_list>

using TColor = std::uint32_t;  // red in the low byte; top bit set names a system colour

enum TIEPixelKind : std::uint8_t {
  ieNoFormat = 0,
  ie1g = 1,
  ie8p = 2,
  ie8g = 3,
  ieGray16 = 4,
  ie24RGB = 5,
  ie32f = 6,
  ieCMYK = 7,
  ieRGB48 = 8,
  ieCIELab = 9,
  ieRGB32 = 10,
};
constexpr int kPixelKindCount = 11;

// Looked up, never computed: some kinds share a width but not a layout.
inline constexpr int kBitsPerPixel[kPixelKindCount] = {0, 1, 8, 8, 16, 24, 32, 32, 48, 24, 32};
inline constexpr int kChannels[kPixelKindCount] = {0, 1, 1, 1, 1, 3, 1, 4, 3, 3, 4};

const char* PixelKindName(TIEPixelKind k);

// A set of pixel kinds; bit k stands for kind k. The empty set accepts any kind.
struct TIEPixelKindSet {
  std::uint16_t bits = 0;
  constexpr TIEPixelKindSet() = default;
  constexpr TIEPixelKindSet(std::initializer_list<TIEPixelKind> kinds) {
    for (TIEPixelKind k : kinds) bits = static_cast<std::uint16_t>(bits | (1u << k));
  }
  constexpr bool Contains(TIEPixelKind k) const { return (bits >> k) & 1u; }
  constexpr bool IsEmpty() const { return bits == 0; }
  constexpr bool operator==(const TIEPixelKindSet&) const = default;
};

#pragma pack(push, 1)
struct TColorBGR {
  std::uint8_t b, g, r;
  constexpr bool operator==(const TColorBGR&) const = default;
};
struct TColorBGRA {
  std::uint8_t b, g, r, a;
  constexpr bool operator==(const TColorBGRA&) const = default;
};
struct TCMYK {
  std::uint8_t c, m, y, k;  // each stored as 255 minus the ink amount
  constexpr bool operator==(const TCMYK&) const = default;
};
struct TCIELab {
  std::uint8_t l;
  std::int8_t a, b;
  constexpr bool operator==(const TCIELab&) const = default;
};
struct TRGB48 {
  std::uint16_t r, g, b;
  constexpr bool operator==(const TRGB48&) const = default;
};
#pragma pack(pop)
static_assert(sizeof(TColorBGR) == 3 && sizeof(TColorBGRA) == 4 && sizeof(TCMYK) == 4);
static_assert(sizeof(TCIELab) == 3 && sizeof(TRGB48) == 6);

// System colours: the top bit set and the index of the colour in the low byte.
constexpr TColor kSystemColorFlag = 0x80000000u;
constexpr TColor clScrollBar = kSystemColorFlag | 0;
constexpr TColor clBackground = kSystemColorFlag | 1;
constexpr TColor clWindow = kSystemColorFlag | 5;
constexpr TColor clWindowText = kSystemColorFlag | 8;
constexpr TColor clAppWorkSpace = kSystemColorFlag | 12;
constexpr TColor clBtnFace = kSystemColorFlag | 15;
constexpr TColor clBlack = 0x000000;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clLime = 0x00FF00;
constexpr TColor clBlue = 0xFF0000;

// Resolves a system colour to its red-green-blue value (red in the low byte). The platform
// layer may install the desktop's own values; until then the classic defaults answer.
TColor ResolveSystemColor(TColor c);
using TSystemColorResolver = TColor (*)(int index);
void SetSystemColorResolver(TSystemColorResolver resolver);

// ---- pixel helpers ----
int RoundUp(long double x);
int RoundDown(long double x);
// Guarded float-to-integer steps: NaN gives 0, out-of-range values saturate.
int TruncToInt(long double x);
int RoundToInt(long double x);  // halves to even
// The same for doubles, cheap enough for every pixel: lrint rounds halves to even in the
// default rounding mode, which the program never changes.
inline int RoundToInt(double x) {
  if (!(x == x)) return 0;
  if (x >= 2147483647.0) return 2147483647;
  if (x <= -2147483648.0) return -2147483647 - 1;
  return static_cast<int>(std::lrint(x));
}
// TruncToInt for doubles, inline for the per-pixel loops; the same value for every double.
inline int TruncToInt(double x) {
  if (!(x == x)) return 0;
  if (x >= 2147483647.0) return 2147483647;
  if (x <= -2147483648.0) return -2147483647 - 1;
  return static_cast<int>(x);
}
// ClampByte(RoundToInt(x)) for any x (NaN gives 0), rounded by the processor's own
// conversion where it has one (halves to even in the default rounding mode, as lrint) rather
// than by a library call.
inline std::uint8_t RoundToByte(double x) {
  if (!(x > 0)) return 0;
  if (x >= 255) return 255;
#if defined(__SSE2__)
  return static_cast<std::uint8_t>(_mm_cvtsd_si32(_mm_set_sd(x)));
#else
  return static_cast<std::uint8_t>(std::lrint(x));
#endif
}
std::int64_t TruncToInt64(long double x);

constexpr TColorBGR MakeRGB(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return {b, g, r}; }
constexpr TColorBGRA MakeRGBA(std::uint8_t b, std::uint8_t g, std::uint8_t r, std::uint8_t a) {
  return {b, g, r, a};
}
int GrayValue(TColorBGR c);
// The triple as a 32-bit value has blue in the low byte; the platform colour has red there.
constexpr TColor SwapRB(std::uint32_t bgr) {
  return ((bgr & 0xFF) << 16) | (bgr & 0xFF00) | ((bgr >> 16) & 0xFF);
}
constexpr std::uint32_t BGRToUInt(TColorBGR c) {
  return std::uint32_t(c.b) | (std::uint32_t(c.g) << 8) | (std::uint32_t(c.r) << 16);
}
TColorBGR ColorToBGR(TColor c);
TColorBGRA ColorToBGRA(TColor c, std::uint8_t alpha);
constexpr TColor BGRToColor(TColorBGR c) {
  return TColor(c.r) | (TColor(c.g) << 8) | (TColor(c.b) << 16);
}

constexpr double DoubleMin(double a, double b) { return a < b ? a : b; }
constexpr double DoubleMax(double a, double b) { return a > b ? a : b; }
constexpr int IntMin(int a, int b) { return a < b ? a : b; }
constexpr int IntMax(int a, int b) { return a > b ? a : b; }
constexpr int ClampInt(int value, int low, int high) {
  return value <= low ? low : (value < high ? value : high);
}
constexpr std::uint8_t ClampByte(int v) { return v < 0 ? 0 : (v > 255 ? 255 : std::uint8_t(v)); }
constexpr std::uint16_t ClampWord(int v) {
  return v < 0 ? 0 : (v > 65535 ? 65535 : std::uint16_t(v));
}
constexpr void SwapInt(int& a, int& b) {
  int t = a;
  a = b;
  b = t;
}
constexpr void SwapByte(std::uint8_t& a, std::uint8_t& b) {
  std::uint8_t t = a;
  a = b;
  b = t;
}
constexpr std::uint64_t UInt64Min(std::uint64_t a, std::uint64_t b) { return a < b ? a : b; }
constexpr bool SameRGB(TColorBGR a, TColorBGR b) { return a.r == b.r && a.g == b.g && a.b == b.b; }
constexpr void OrderRect(int& x1, int& y1, int& x2, int& y2) {
  if (x1 > x2) SwapInt(x1, x2);
  if (y1 > y2) SwapInt(y1, y2);
}

// Progress: Sender is the component that runs the routine, per the percentage. It may be
// raised on a worker thread.
using TIEProgressEvent = std::function<void(void* Sender, int per)>;

// What a pixel routine is handed besides its own arguments.
struct TIEProgressRec {
  const TIEProgressEvent* handler = nullptr;
  void* sender = nullptr;
  bool Active() const { return handler && *handler; }
  void Report(int per) const {
    if (Active()) (*handler)(sender, per);
  }
};

