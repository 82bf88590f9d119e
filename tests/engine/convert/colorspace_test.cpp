// The CMYK and CIELab formulas and their table-driven row forms.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "core/detail/colortables.h"
#include "core/colorspace.h"
#include "core/iebitmap.h"

namespace {

TEST(CMYK, ListedValues) {
  EXPECT_EQ(RGBToCMYKValue(MakeRGB(0, 0, 0)), (TCMYK{255, 255, 255, 0}));
  EXPECT_EQ(RGBToCMYKValue(MakeRGB(255, 255, 255)), (TCMYK{255, 255, 255, 255}));
  EXPECT_EQ(RGBToCMYKValue(MakeRGB(200, 100, 50)), (TCMYK{255, 127, 63, 200}));
  EXPECT_EQ(CMYKToRGBPixel(TCMYK{255, 127, 63, 200}), MakeRGB(200, 99, 49));
}

// Both tables against the one-pixel formulas over every input that reaches them.
TEST(CMYK, TablesMatchTheFormulas) {
  const ie_detail::TCMYKTables& t = ie_detail::CMYKTables();
  for (int k = 0; k < 256; ++k)
    for (int v = 0; v < 256; ++v) {
      const TCMYK c{std::uint8_t(v), std::uint8_t(255 - v), std::uint8_t(v / 2), std::uint8_t(k)};
      ASSERT_EQ(ie_detail::CMYKToRGBFast(t, c), CMYKToRGBPixel(c));
    }
  for (int i = 0; i < (1 << 24); ++i) {
    const TColorBGR c{std::uint8_t(i), std::uint8_t(i >> 8), std::uint8_t(i >> 16)};
    ASSERT_EQ(ie_detail::RGBToCMYKFast(t, c), RGBToCMYKValue(c)) << i;
  }
}

// Through CMYK and back a channel loses at most what two truncating divisions can.
TEST(CMYK, RoundTripStaysClose) {
  int worst = 0;
  for (int i = 0; i < (1 << 24); i += 97) {
    const TColorBGR c{std::uint8_t(i), std::uint8_t(i >> 8), std::uint8_t(i >> 16)};
    const TColorBGR back = CMYKToRGBPixel(RGBToCMYKValue(c));
    worst = std::max({worst, c.r - back.r, c.g - back.g, c.b - back.b});
    ASSERT_GE(back.r, 0);
    ASSERT_LE(back.r, c.r);  // truncation never brightens
  }
  EXPECT_LE(worst, 1);
}

TEST(CIELab, ListedValues) {
  EXPECT_EQ(RGBToCIELab(MakeRGB(255, 0, 0)), (TCIELab{135, 80, 67}));
  EXPECT_EQ(RGBToCIELab(MakeRGB(0, 0, 0)), (TCIELab{0, 0, 0}));
  EXPECT_EQ(CIELabToRGB(TCIELab{0, 0, 0}), MakeRGB(0, 0, 0));
  // Neutral greys keep a and b at 0 both ways.
  for (int v = 0; v < 256; ++v) {
    const TCIELab lab = RGBToCIELab(MakeRGB(std::uint8_t(v), std::uint8_t(v), std::uint8_t(v)));
    EXPECT_EQ(lab.a, 0) << v;
    EXPECT_EQ(lab.b, 0) << v;
  }
}

TEST(CIELab, RoundTripStaysClose) {
  // Greys lose only what the byte L (trunc of 2.55 L) costs.
  for (int v = 0; v < 256; ++v) {
    const TColorBGR back = CIELabToRGB(RGBToCIELab(MakeRGB(std::uint8_t(v), std::uint8_t(v), std::uint8_t(v))));
    EXPECT_LE(std::abs(back.g - v), 2) << v;
  }
  // Colours also lose the truncated a and b, which near black in one channel is steep:
  // (0, 236, 254) comes back with red 37.
  int worst = 0;
  for (int i = 0; i < (1 << 24); i += 101) {
    const TColorBGR c{std::uint8_t(i), std::uint8_t(i >> 8), std::uint8_t(i >> 16)};
    const TColorBGR back = CIELabToRGB(RGBToCIELab(c));
    worst = std::max({worst, std::abs(c.r - back.r), std::abs(c.g - back.g), std::abs(c.b - back.b)});
  }
  EXPECT_LE(worst, 40);
}

#if defined(__SANITIZE_ADDRESS__)
constexpr int kStride = 5;  // the sanitizer build checks a sample; the plain build checks all
#else
constexpr int kStride = 1;
#endif

// A 4096-wide picture of every stride-th block of 4096 colours, in colour order.
std::unique_ptr<TIEBitmap> ColourSweep(int stride) {
  auto out = TIEBitmap::CreateSized(4096, 4096 / stride, ie24RGB);
  TIEBitmap& rgb = *out;
  for (int y = 0; y < rgb.Height(); ++y)
    for (int x = 0; x < 4096; ++x) {
      const int i = (y * stride) * 4096 + x;
      rgb.Row<TColorBGR>(y)[x] = TColorBGR{std::uint8_t(i), std::uint8_t(i >> 8), std::uint8_t(i >> 16)};
    }
  return out;
}

// The forward rows take their cube roots from a table and settle values near a truncation
// edge by the plain formula: every colour must come out as the plain formula gives it.
TEST(CIELab, ForwardRowsMatchTheFormulaForEveryColour) {
  const auto sweep = ColourSweep(kStride);
  const TIEBitmap& rgb = *sweep;
  TIEBitmap lab(rgb);
  lab.SetPixelFormat(ieCIELab);
  for (int y = 0; y < rgb.Height(); ++y) {
    const TColorBGR* s = rgb.Row<TColorBGR>(y);
    const TCIELab* d = lab.Row<TCIELab>(y);
    for (int x = 0; x < 4096; ++x) ASSERT_EQ(d[x], RGBToCIELab(s[x])) << x << "," << y;
  }
}

// Rows are converted in blocks; rows of any length, a short last block among them, write
// their own pixels and nothing past them.
TEST(CIELab, ForwardRowsOfAnyLength) {
  const ie_detail::TLabTables& t = ie_detail::LabTables();
  std::vector<TColorBGR> src(200);
  for (std::size_t i = 0; i < src.size(); ++i)
    src[i] = TColorBGR{std::uint8_t(i * 37), std::uint8_t(255 - i * 11), std::uint8_t(i * i)};
  for (int w : {1, 2, 63, 64, 65, 127, 128, 199}) {
    std::vector<TCIELab> dst(static_cast<std::size_t>(w) + 1, TCIELab{1, 2, 3});
    ie_detail::RGBRowToCIELab(t, src.data(), dst.data(), w);
    for (int x = 0; x < w; ++x) ASSERT_EQ(dst[std::size_t(x)], RGBToCIELab(src[std::size_t(x)])) << w << ":" << x;
    EXPECT_EQ(dst[std::size_t(w)], (TCIELab{1, 2, 3})) << w;
  }
}

// The inverse rows round through the companding table: every L, a, b triple is checked.
TEST(CIELab, InverseRowsMatchTheFormulaEverywhere) {
  const auto sweep = ColourSweep(kStride);
  const TIEBitmap& rgb = *sweep;
  TIEBitmap labs(4096, rgb.Height(), ieCIELab);
  for (int y = 0; y < rgb.Height(); ++y) std::memcpy(labs.RowAddress(y), rgb.RowAddress(y), 4096 * 3);
  TIEBitmap back(labs);
  back.SetPixelFormat(ie24RGB);
  for (int y = 0; y < rgb.Height(); ++y)
    for (int x = 0; x < 4096; ++x)
      ASSERT_EQ(back.RGBPixel(x, y), CIELabToRGB(labs.LabPixel(x, y))) << x << "," << y;
}

// The companding table falls back to the formula wherever it cannot be sure; outside the
// table's reach it must agree too.
TEST(CIELab, CompandingAgreesOffTheTable) {
  const ie_detail::TLabTables& t = ie_detail::LabTables();
  for (double c : {-1.0, -1e-300, -0.0, 0.0, 0.0031308, 0.00313081, 0.5, 0.99999999, 1.0, 1.5, 1e300})
    EXPECT_EQ(ie_detail::CompandFast(t, c), cielab::Compand(c)) << c;
  int mixed = 0;
  for (std::uint16_t e : t.compand) mixed += e == ie_detail::TLabTables::kMixed;
  EXPECT_LT(mixed, 600);  // the table does the work almost everywhere
}

}  // namespace
