/*
 * Checks the small text helpers against fixed answers: colours to six-digit hex text and back,
 * digit-only text to int, byte counts to size text, and the dotted version parse with the version
 * text built from it.
 */
#include <gtest/gtest.h>

#include "routines.h"

TEST(Routines, ColourHexTextBothWays) {
  EXPECT_EQ(ColorToHexText(clRed), "FF0000");
  EXPECT_EQ(ColorToHexText(clBlue), "0000FF");
  // The text puts the value's low byte first, so 0x0A0B0C comes out as 0C0B0A.
  EXPECT_EQ(ColorToHexText(0x0A0B0C), "0C0B0A");
  EXPECT_EQ(HexTextToColor("FF0000"), clRed);
  EXPECT_EQ(HexTextToColor("0c0b0a"), TColor(0x0A0B0C));
  // Empty text, five or seven digits, non-hex letters, a space or a leading '#' give no value.
  for (const char* bad : {"", "FF000", "FF00000", "GG0000", "FF 000", "#FF000", "ＦF0000"})
    EXPECT_FALSE(HexTextToColor(QString::fromUtf8(bad)).has_value()) << bad;
  for (TColor c : {TColor(0), TColor(0x123456), TColor(0xFFFFFF)}) EXPECT_EQ(HexTextToColor(ColorToHexText(c)), c);
}

TEST(Routines, DigitTexts) {
  // Empty text counts as all digits, yet DigitsToInt gives no value for it.
  EXPECT_TRUE(IsAllDigits(""));
  EXPECT_TRUE(IsAllDigits("0123"));
  EXPECT_FALSE(IsAllDigits("-1"));
  EXPECT_FALSE(IsAllDigits("1 "));
  EXPECT_FALSE(IsAllDigits(QString::fromUtf8("١٢")));  // other scripts' digits do not count
  EXPECT_EQ(DigitsToInt("0"), 0);
  EXPECT_EQ(DigitsToInt("2147483647"), 2147483647);
  // One past the largest int32 gives no value rather than wrapping.
  EXPECT_FALSE(DigitsToInt("2147483648").has_value());
  EXPECT_FALSE(DigitsToInt("").has_value());
}

TEST(Routines, FileSizeTexts) {
  const std::pair<std::int32_t, const char*> cases[] = {
      {0, "0 bytes"},         {1024, "1024 bytes"},     {1025, "1 KB"},           {1536, "1.5 KB"},
      {1048576, "1024 KB"},   {1048577, "1 MB"},        {1073741824, "1024 MB"},  {1073741825, "1 GB"},
      {2147483647, "2 GB"},   {1100, "1.07 KB"},        {-5, "-5 bytes"},
  };
  // A unit is kept up to exactly 1024 of it and one byte more moves up: 1048576 is "1024 KB",
  // 1048577 "1 MB"; 1100 / 1024 = 1.074 shows "1.07".
  for (auto [bytes, text] : cases) EXPECT_EQ(FormatFileSize(bytes), text) << bytes;
}

TEST(Routines, VersionFromTheBuild) {
  const TFileVersion v = ParseFileVersion("2.7.3.41");
  EXPECT_EQ(v.major, 2);
  EXPECT_EQ(v.minor, 7);
  EXPECT_EQ(v.release, 3);
  EXPECT_EQ(v.build, 41);
  const TFileVersion shortOne = ParseFileVersion("1.2");
  EXPECT_EQ(shortOne.release, 0);
  EXPECT_EQ(shortOne.build, 0);
  EXPECT_EQ(ParseFileVersion("1.x.70000").minor, 0);
  EXPECT_EQ(ParseFileVersion("1.x.70000").release, 0);
  const TFileVersion own = GetOwnFileVersion();
  // The version text shows major, minor and build but leaves release out; the next line checks
  // release against the three-part PICTAVO_VERSION.
  EXPECT_EQ(GetVersionText(), QString("%1.%2 Build: %3").arg(own.major).arg(own.minor).arg(own.build));
  EXPECT_EQ(QString("%1.%2.%3").arg(own.major).arg(own.minor).arg(own.release), QString(PICTAVO_VERSION));
}
