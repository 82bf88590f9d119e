/*
 * Converts colours to and from six-digit hex text, checks and parses digit strings, formats byte
 * counts in binary units, and reads the program's own version from the PICTAVO_VERSION build
 * macro. Both colour helpers use one byte layout: red in the low byte of a TColor, green in the
 * next byte and blue in the third. GetVersionText builds on GetOwnFileVersion, which passes the
 * macro text to ParseFileVersion.
 */
#include "routines.h"

#include <QStringList>
#include <cmath>

#ifndef PICTAVO_VERSION
// If the build does not define the macro, the version reads as 0.0.0.
#define PICTAVO_VERSION "0.0.0"
#endif

QString ColorToHexText(TColor color) {
  // System colours are resolved to their RGB value first, and only the low three bytes are
  // written.
  const TColor c = ResolveSystemColor(color);
  return QString("%1%2%3")
      .arg(c & 0xFF, 2, 16, QChar('0'))
      .arg((c >> 8) & 0xFF, 2, 16, QChar('0'))
      .arg((c >> 16) & 0xFF, 2, 16, QChar('0'))
      .toUpper();
}

std::optional<TColor> HexTextToColor(const QString& text) {
  if (text.size() != 6) return std::nullopt;
  static const QString kHexDigits = QStringLiteral("0123456789abcdefABCDEF");
  for (QChar ch : text)
    if (!kHexDigits.contains(ch)) return std::nullopt;
  // The checks above guarantee that each two-digit parse succeeds. For example, "FF8000" gives r
  // 255, g 128 and b 0, which packs to 0x0080FF.
  const TColor r = text.mid(0, 2).toUInt(nullptr, 16);
  const TColor g = text.mid(2, 2).toUInt(nullptr, 16);
  const TColor b = text.mid(4, 2).toUInt(nullptr, 16);
  return r | (g << 8) | (b << 16);
}

bool IsAllDigits(const QString& text) {
  for (QChar ch : text)
    if (ch < QChar('0') || ch > QChar('9')) return false;
  return true;
}

std::optional<int> DigitsToInt(const QString& text) {
  if (text.isEmpty() || !IsAllDigits(text)) return std::nullopt;
  bool ok = false;
  // A text of digits alone can still overflow int, such as "3000000000". toInt then reports
  // failure, and nothing is returned.
  const int v = text.toInt(&ok);
  if (!ok) return std::nullopt;
  return v;
}

namespace {
// "#.##": two decimals at most, halves away from zero, no trailing zeros, "0" for zero.
QString FormatTwoDecimals(long double value) {
  const long double scaled = value * 100.0L;
  // Rounds half away from zero on the value in hundredths. For example, -0.125 scales to -12.5 and
  // becomes -13.
  const long long hundredths = static_cast<long long>(scaled < 0 ? -std::floor(-scaled + 0.5L) : std::floor(scaled + 0.5L));
  const long long whole = hundredths / 100;
  long long frac = hundredths % 100;
  // Integer division truncates toward zero, so -0.13 has a whole part of 0, and its sign must be
  // written by hand as "-0".
  QString out = (hundredths < 0 && whole == 0) ? QString("-0") : QString::number(whole);
  if (frac < 0) frac = -frac;
  if (frac != 0) {
    // Padding to two digits keeps the zero in 0.05. Trailing zeros are then dropped, so 50
    // hundredths becomes "5".
    QString f = QString("%1").arg(frac, 2, 10, QChar('0'));
    while (f.endsWith('0')) f.chop(1);
    out += '.' + f;
  }
  return out;
}
}  // namespace

QString FormatFileSize(std::int32_t bytes) {
  const long double n = bytes;
  // Each threshold is one past the unit. So 1073741824 bytes shows as "1024 MB", 1024 shows as
  // "1024 bytes", and 1025 shows as "1 KB".
  if (bytes >= 1073741825) return FormatTwoDecimals(n / 1073741824.0L) + " GB";
  if (bytes >= 1048577) return FormatTwoDecimals(n / 1048576.0L) + " MB";
  if (bytes < 1025) return FormatTwoDecimals(n) + " bytes";
  return FormatTwoDecimals(n / 1024.0L) + " KB";
}

TFileVersion ParseFileVersion(const QString& text) {
  TFileVersion v;
  const QStringList parts = text.split('.');
  std::uint16_t* fields[] = {&v.major, &v.minor, &v.release, &v.build};
  // Parts that are missing stay 0, and any part past the fourth is ignored.
  for (int i = 0; i < 4 && i < parts.size(); ++i) {
    bool ok = false;
    const uint n = parts[i].toUInt(&ok);
    *fields[i] = ok && n <= 0xFFFF ? static_cast<std::uint16_t>(n) : 0;
  }
  return v;
}

TFileVersion GetOwnFileVersion() { return ParseFileVersion(QStringLiteral(PICTAVO_VERSION)); }

QString GetVersionText() {
  const TFileVersion v = GetOwnFileVersion();
  return QString("%1.%2 Build: %3").arg(v.major).arg(v.minor).arg(v.build);
}
