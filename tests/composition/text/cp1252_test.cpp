// The Windows-1252 table against the C library's own converter.
#include <gtest/gtest.h>
#include <iconv.h>

#include "text/qttextcanvas.h"
#include "text/textcanvas.h"

TEST(Cp1252, EveryByteMatchesTheSystemConverter) {
  iconv_t cd = iconv_open("UTF-32LE", "WINDOWS-1252");
  ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
  int unassigned = 0;
  for (int b = 0; b < 256; ++b) {
    char in = static_cast<char>(b);
    char out[8] = {};
    char* ip = &in;
    char* op = out;
    std::size_t il = 1, ol = sizeof out;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &ip, &il, &op, &ol) == static_cast<std::size_t>(-1)) {
      // Bytes the code page leaves unassigned keep their value, as the platform gives them.
      ++unassigned;
      EXPECT_EQ(Cp1252ToUnicode(static_cast<std::uint8_t>(b)), char16_t(b)) << b;
      continue;
    }
    const std::uint32_t cp = std::uint8_t(out[0]) | std::uint8_t(out[1]) << 8 | std::uint8_t(out[2]) << 16;
    EXPECT_EQ(std::uint32_t(Cp1252ToUnicode(static_cast<std::uint8_t>(b))), cp) << b;
  }
  EXPECT_LE(unassigned, 5);
  iconv_close(cd);
}

TEST(Cp1252, StringsEndAtTheirFirstNul) {
  EXPECT_EQ(Windows1252ToQString(std::string("\x80 \xe9\0x", 5)), QString::fromUtf8("\u20ac \u00e9"));
  EXPECT_TRUE(Windows1252ToQString("").isEmpty());
}
