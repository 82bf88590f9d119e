// Undo captions print the same text under every locale, and their arguments are checked
// against the caption's conversions when the program is compiled.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "proc/undocaptions.h"

namespace {

// Switches LC_NUMERIC to a locale whose decimal separator is a comma for the test's
// duration: an installed one when there is one, else one made with localedef in a scratch
// folder. Restores the C locale afterwards.
class CommaLocale : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8", "fr_FR.utf8"})
      if (std::setlocale(LC_NUMERIC, name) && UsesComma()) return;
    if (MakeLocale() && UsesComma()) return;
    std::setlocale(LC_NUMERIC, "C");
    GTEST_SKIP() << "no locale with a decimal comma can be had here";
  }
  void TearDown() override {
    std::setlocale(LC_NUMERIC, "C");
    if (!dir_.empty()) {
      std::error_code ec;
      std::filesystem::remove_all(dir_, ec);
      if (hadLocPath_) setenv("LOCPATH", oldLocPath_.c_str(), 1);
      else unsetenv("LOCPATH");
    }
  }

 private:
  static bool UsesComma() {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%.2f", 45.5);
    return std::string(buf) == "45,50";
  }
  bool MakeLocale() {
    char tmpl[] = "/tmp/pictavo-locale-XXXXXX";
    if (!mkdtemp(tmpl)) return false;
    dir_ = tmpl;
    const std::string src = dir_ + "/comma.src";
    std::ofstream(src) << "LC_CTYPE\ncopy \"POSIX\"\nEND LC_CTYPE\n"
                          "LC_COLLATE\ncopy \"POSIX\"\nEND LC_COLLATE\n"
                          "LC_MONETARY\ncopy \"POSIX\"\nEND LC_MONETARY\n"
                          "LC_NUMERIC\ndecimal_point \"<U002C>\"\nthousands_sep \"<U002E>\"\ngrouping 3;3\n"
                          "END LC_NUMERIC\n"
                          "LC_TIME\ncopy \"POSIX\"\nEND LC_TIME\n"
                          "LC_MESSAGES\ncopy \"POSIX\"\nEND LC_MESSAGES\n";
    const std::string cmd = "localedef -c -i '" + src + "' -f UTF-8 '" + dir_ + "/xx_XX.UTF-8' >/dev/null 2>&1";
    (void)std::system(cmd.c_str());
    if (!std::filesystem::exists(dir_ + "/xx_XX.UTF-8/LC_NUMERIC")) return false;
    if (const char* old = std::getenv("LOCPATH")) {
      hadLocPath_ = true;
      oldLocPath_ = old;
    }
    setenv("LOCPATH", dir_.c_str(), 1);
    return std::setlocale(LC_NUMERIC, "xx_XX.UTF-8") != nullptr;
  }
  std::string dir_, oldLocPath_;
  bool hadLocPath_ = false;
};

TEST_F(CommaLocale, CaptionsKeepTheDecimalPoint) {
  EXPECT_EQ(UndoCaption(IECAP_Rotate, 45.5), "Rotate 45.50");
  EXPECT_EQ(UndoCaption(IECAP_Colorize, 40, 50, 1.2), "Colorize 40, 50, 1.20");
  EXPECT_EQ(UndoCaption(IECAP_UnsharpMask, 0.5, 1234567.25, -3.0), "UnsharpMask 0.50, 1234567.25, -3.00");
  EXPECT_EQ(UndoCaption(IECAP_Crop, 1000, 2000, -3, 4), "Crop 1000, 2000, -3, 4");
}

// Two decimals, rounded like the C library in the C locale: halves of the binary value to
// even, everything else to nearest.
TEST(UndoCaptions, Formatting) {
  struct Case { double v; const char* text; } cases[] = {
      {45.0, "Rotate 45.00"},   {0.125, "Rotate 0.12"},   {0.375, "Rotate 0.38"},
      {2.675, "Rotate 2.67"},   {-0.001, "Rotate -0.00"}, {-12.345678, "Rotate -12.35"},
      {1e20, "Rotate 100000000000000000000.00"},          {0.005, "Rotate 0.01"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UndoCaption(IECAP_Rotate, c.v), c.text);
    char buf[64];
    std::snprintf(buf, sizeof buf, "Rotate %.2f", c.v);
    EXPECT_EQ(UndoCaption(IECAP_Rotate, c.v), buf);
  }
  EXPECT_EQ(UndoCaption(IECAP_Rotate, 2.5f), "Rotate 2.50");
  EXPECT_EQ(UndoCaption(IECAP_Flip, std::string("Vertical")), "Flip Vertical");
  EXPECT_EQ(UndoCaption(IECAP_PaintMark, 3, 255, 0, 7), "PaintMark 3, (255, 0, 7)");
  EXPECT_EQ(UndoCaption(IECAP_Fill, 0, 0, 0), "Fill (0, 0, 0)");
  EXPECT_EQ(UndoCaption(IECAP_ConvertTo, -2147483647 - 1), "ConvertTo -2147483648");
  EXPECT_EQ(IEUndoCaptionText(IECAP_MotionBlur), std::string("MotionBlur %f, %d, %d"));
  EXPECT_EQ(IEUndoCaptionText(12345), std::string());
}

// The check that keeps a wrong argument from compiling: integers for %d, floating-point
// numbers for %f, text for %s, as many as the caption has.
TEST(UndoCaptions, ArgumentsAreCheckedAgainstTheConversions) {
  using ie_detail::ConversionOf;
  using ie_detail::ConversionsMatch;
  static_assert(ConversionOf<int>() == 'd' && ConversionOf<unsigned char>() == 'd');
  static_assert(ConversionOf<double>() == 'f' && ConversionOf<float>() == 'f');
  static_assert(ConversionOf<const char*>() == 's' && ConversionOf<std::string>() == 's');
  static_assert(ConversionOf<bool>() == '?' && ConversionOf<void*>() == '?');
  static_assert(ConversionsMatch("MotionBlur %f, %d, %d", "fdd", 3));
  static_assert(!ConversionsMatch("MotionBlur %f, %d, %d", "ddd", 3));  // %f given an integer
  static_assert(!ConversionsMatch("MotionBlur %f, %d, %d", "fd", 2));   // one too few
  static_assert(!ConversionsMatch("Rotate %f", "ff", 2));               // one too many
  static_assert(!ConversionsMatch("Rotate %x", "d", 1));                // unknown conversion
  static_assert(ConversionsMatch("100%% %d", "d", 1));
  EXPECT_EQ(ie_detail::FormatCaption("100%% %d", std::vector<ie_detail::TCaptionArg>{{'d', "7"}}.data(), 1),
            "100% 7");
}

}  // namespace
