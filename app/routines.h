// Small helpers of the editor shared by the main window and its dialogs.
#pragma once

#include <QString>
#include <cstdint>
#include <optional>

#include "core/ietypes.h"

// Six upper-case hexadecimal digits, red, green, blue ("FF0000" for red).
QString ColorToHexText(TColor color);
// Characters 1-2 red, 3-4 green, 5-6 blue; nothing unless the text is exactly six hex digits.
std::optional<TColor> HexTextToColor(const QString& text);
// Every character is 0..9; the empty text counts as all digits.
bool IsAllDigits(const QString& text);
// A non-empty all-digits text that fits a 32-bit signed integer.
std::optional<int> DigitsToInt(const QString& text);
// "1 KB", "1.5 MB", "1024 bytes": at most two decimals, trailing zeros dropped.
QString FormatFileSize(std::int32_t bytes);

struct TFileVersion {
  std::uint16_t major = 0, minor = 0, release = 0, build = 0;
};
// The program's version as the build set it (up to four dot-separated numbers).
TFileVersion GetOwnFileVersion();
TFileVersion ParseFileVersion(const QString& text);
// major + "." + minor + " Build: " + build.
QString GetVersionText();
