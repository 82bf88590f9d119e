/*
 * Integer arithmetic behind the dialogs' size, print-unit, resolution and colour fields.
 * ToThousandths turns decimal inputs into whole thousandths, and RoundRatio divides them with
 * halves going to the even neighbour, so conversions do not drift through floating-point error.
 * ClampSide then keeps each resulting side between 1 and INT_MAX. The colour helpers read and
 * write colours as names or hex text and map a colour to the fill value each pixel format expects.
 */
#include "dialogmath.h"

#include <algorithm>

#include <array>
#include <cmath>
#include <limits>

#include "core/iebitmap.h"

std::int64_t RoundRatio(std::int64_t numerator, std::int64_t denominator) {
  // C++ division truncates toward zero, so a negative remainder moves the pair down to the floor;
  // for example, -7 / 2 gives q -3 and r -1, which become r 1 and q -4.
  std::int64_t q = numerator / denominator, r = numerator % denominator;
  if (r < 0) {
    r += denominator;
    --q;
  }
  // q is the floor; the remainder decides, a half going to the even neighbour.
  const std::int64_t twice = 2 * r;
  // For example, 5 / 2 gives q 2 and twice 2, a tie with an even q, so the result stays 2; 7 / 2
  // gives an odd q of 3, which becomes 4.
  if (twice > denominator || (twice == denominator && (q & 1) != 0)) ++q;
  return q;
}

std::int64_t ToThousandths(double value) {
  // NaN and infinities give 0.
  if (!std::isfinite(value)) return 0;
  const long double scaled = static_cast<long double>(value) * 1000.0L;
  constexpr long double kLimit = 1e15L;  // far beyond any field, far within 64 bits
  if (scaled > kLimit) return static_cast<std::int64_t>(kLimit);
  if (scaled < -kLimit) return -static_cast<std::int64_t>(kLimit);
  // nearbyint follows the current rounding mode, which by default rounds to nearest with ties to
  // even.
  return static_cast<std::int64_t>(std::nearbyint(scaled));
}

int ClampSide(std::int64_t side) {
  if (side < 1) return 1;
  if (side > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
  return static_cast<int>(side);
}

QSize CaptionTemplateSize(int W, int H) {
  std::int64_t w, h;
  if (W <= H) {
    // For a 300 × 600 picture, h is 200 and w is 100: a third of the longer side, then half of
    // that.
    h = H / 3;
    w = RoundRatio(h, 2);
  } else {
    w = W / 3;
    h = RoundRatio(w, 2);
  }
  // A picture under three pixels would give a box of no size, which nothing could show or hit.
  return {ClampSide(w), ClampSide(h)};
}

QSize ClipartObjectSize(int W, int H, int artWidth, int artHeight) {
  const std::int64_t aw = std::max(1, artWidth), ah = std::max(1, artHeight);
  std::int64_t w, h;
  if (W <= H) {
    // A sixth of the longer side sets one side, and the other keeps the art's proportions; for a
    // 600 × 1200 picture and 200 × 100 art, h is 200 and w is RoundRatio(40000, 100) = 400.
    // Negative sides count as 0.
    h = std::max(0, H) / 6;
    w = RoundRatio(h * aw, ah);
  } else {
    w = std::max(0, W) / 6;
    h = RoundRatio(w * ah, aw);
  }
  return {ClampSide(w), ClampSide(h)};
}

double PrintValue(int pixels, int dpi, TPrintUnit unit) {
  if (dpi < 1) dpi = 1;
  long double v = static_cast<long double>(pixels) / dpi;
  // 254 / 100 is 2.54 cm per inch, and 254 / 10 is 25.4 mm per inch.
  if (unit == puCentimeters) v = v * 254.0L / 100.0L;
  else if (unit == puMillimeters) v = v * 254.0L / 10.0L;
  return static_cast<double>(v);
}

int PrintDecimals(TPrintUnit unit) { return unit == puInches ? 3 : 2; }
double PrintStep(TPrintUnit unit) { return unit == puInches ? 0.1 : 1.0; }
double PrintMinimum(TPrintUnit unit) { return unit == puInches ? 0.001 : 0.01; }

int PixelsFromPrint(double value, int dpi, TPrintUnit unit) {
  if (dpi < 1) dpi = 1;
  // value · D, value · D / 2.54 or value · D / 25.4, with the value in thousandths.
  const std::int64_t n = ToThousandths(value) * dpi;
  const std::int64_t denominator = unit == puInches ? 1000 : unit == puCentimeters ? 2540 : 25400;
  return ClampSide(RoundRatio(n, denominator));
}

int PercentOf(int side, int original) {
  if (original < 1) return 100;
  return ClampSide(RoundRatio(static_cast<std::int64_t>(side) * 100, original));
}

int PixelsFromPercent(int original, int percent) {
  // This division truncates instead of using RoundRatio; for example, 333 at 50 % gives 16650 /
  // 100 = 166.
  return ClampSide(static_cast<std::int64_t>(original) * percent / 100);
}

int LockedHeight(int width, int width0, int height0) {
  // Without a usable first size, the locked side just copies the other side.
  if (width0 < 1 || height0 < 1) return ClampSide(width);
  return ClampSide(RoundRatio(static_cast<std::int64_t>(width) * height0, width0));
}

int LockedWidth(int height, int width0, int height0) {
  if (width0 < 1 || height0 < 1) return ClampSide(height);
  return ClampSide(RoundRatio(static_cast<std::int64_t>(height) * width0, height0));
}

// For example, 1000 pixels at a view dpi of 96 and a target of 300 give 300000 / 96 = 3125.
int SideAtResolution(int original, int viewDpi, int dpi) {
  if (viewDpi < 1) viewDpi = 1;
  return ClampSide(RoundRatio(static_cast<std::int64_t>(original) * dpi, viewDpi));
}

// 3937 / 10000 is the factor 0.3937, so 300 dpi gives 118.11.
double PpcmFromDpi(int dpi) { return static_cast<double>(static_cast<long double>(dpi) * 3937 / 10000); }

int DpiFromPpcm(double ppcm) {
  // value / 0.3937 = thousandths · 10 / 3937
  return ClampSide(RoundRatio(ToThousandths(ppcm) * 10, 3937));
}

QString AngleText(double angle, bool clockwise) {
  std::int64_t hundredths = 0;
  // Values that are not finite, or whose magnitude reaches 1e12, show as 0, which keeps llround
  // within range.
  if (std::isfinite(angle) && std::fabs(angle) < 1e12) hundredths = std::llround(static_cast<long double>(angle) * 100);
  if (clockwise) hundredths = -hundredths;
  const bool negative = hundredths < 0;
  const std::int64_t a = negative ? -hundredths : hundredths;
  // For example, 12.5 gives 1250 hundredths: "12", then a fraction of 50, a multiple of ten, adds
  // ".5"; 12.05 adds ".05".
  QString text = QString::number(a / 100);
  if (const std::int64_t frac = a % 100; frac != 0) {
    text += frac % 10 == 0 ? QString(".%1").arg(frac / 10) : QString(".%1").arg(frac, 2, 10, QChar('0'));
  }
  return negative ? "-" + text : text;
}

namespace {
struct TNamedColor {
  const char* name;
  TColor value;
};
constexpr std::array<TNamedColor, 20> kColorNames{{
    {"clBlack", 0x000000},   {"clMaroon", 0x000080}, {"clGreen", 0x008000},     {"clOlive", 0x008080},
    {"clNavy", 0x800000},    {"clPurple", 0x800080}, {"clTeal", 0x808000},      {"clGray", 0x808080},
    {"clSilver", 0xC0C0C0},  {"clRed", 0x0000FF},    {"clLime", 0x00FF00},      {"clYellow", 0x00FFFF},
    {"clBlue", 0xFF0000},    {"clFuchsia", 0xFF00FF}, {"clAqua", 0xFFFF00},     {"clWhite", 0xFFFFFF},
    {"clMoneyGreen", 0xC0DCC0}, {"clSkyBlue", 0xF0CAA6}, {"clCream", 0xF0FBFF}, {"clMedGray", 0xA4A0A0},
}};
constexpr TColor kWhiteColor = 0xFFFFFF;
}  // namespace

TColor CanvasColorFromText(const QString& text) {
  const QString t = text.trimmed();
  for (const TNamedColor& c : kColorNames)
    if (t.compare(QLatin1String(c.name), Qt::CaseInsensitive) == 0) return c.value;
  bool ok = false;
  qlonglong v = -1;
  if (t.startsWith('$')) {
    const QString digits = t.mid(1);
    // After "$" come at most 8 hex digits with no sign; otherwise the text is decimal, at most 10
    // characters with no "+". Anything that does not read, or falls outside 0..0xFFFFFF, becomes
    // white.
    if (!digits.isEmpty() && digits.size() <= 8 && !digits.startsWith('+') && !digits.startsWith('-'))
      v = digits.toLongLong(&ok, 16);
  } else if (!t.isEmpty() && t.size() <= 10 && !t.startsWith('+')) {
    v = t.toLongLong(&ok, 10);
  }
  if (!ok || v < 0 || v > 0xFFFFFF) return kWhiteColor;
  return static_cast<TColor>(v);
}

QString CanvasColorToText(TColor colour) {
  for (const TNamedColor& c : kColorNames)
    if (c.value == colour) return QLatin1String(c.name);
  // An unnamed colour is written as "$" and eight upper-case hex digits, which CanvasColorFromText
  // reads back; for example, 0x123456 gives "$00123456".
  return "$" + QString("%1").arg(static_cast<qulonglong>(colour), 8, 16, QChar('0')).toUpper();
}

double CanvasFillValue(const TIEBitmap& bitmap, TColor colour) {
  const TColorBGR bgr = ColorToBGR(colour);
  switch (bitmap.PixelFormat()) {
    case ie1g:
      // A one-bit picture takes 1 for a grey value of 128 or more, and 0 otherwise.
      return GrayValue(bgr) >= 128 ? 1 : 0;
    case ie8g:
      return GrayValue(bgr);
    case ieGray16:
      // 257 stretches 0..255 over 0..65535, since 255 × 257 = 65535.
      return GrayValue(bgr) * 257;
    case ie32f:
      return GrayValue(bgr) / 255.0;
    case ie8p: {
      // The nearest palette entry; the first of equals.
      int best = 0;
      long long bestDistance = std::numeric_limits<long long>::max();
      for (int i = 0; i < bitmap.PaletteLength(); ++i) {
        const TColorBGR p = bitmap.PaletteEntry(i);
        const long long dr = p.r - bgr.r, dg = p.g - bgr.g, db = p.b - bgr.b;
        const long long d = dr * dr + dg * dg + db * db;
        if (d < bestDistance) {
          bestDistance = d;
          best = i;
        }
      }
      return best;
    }
    default:
      return static_cast<double>(BGRToColor(bgr));
  }
}

int OptionsFontSize(const QString& stored) {
  // Empty text, more than nine characters, any non-digit, or zero gives 48; nine digits cannot
  // overflow an int.
  if (stored.isEmpty() || stored.size() > 9) return 48;
  for (QChar c : stored)
    if (c < '0' || c > '9') return 48;
  const int v = stored.toInt();
  return v >= 1 ? v : 48;
}

#include "system/sysinfo.h"

std::function<bool()> NonMetricLocaleOverride;
// When NonMetricLocaleOverride is set it decides; when it is empty, IsNonMetricLocale does.
bool LocaleIsNonMetric() { return NonMetricLocaleOverride ? NonMetricLocaleOverride() : IsNonMetricLocale(); }
