#include <gtest/gtest.h>

#include "adjust/hslhsv.h"
#include "fixtures.h"

namespace {

struct HSLCase {
  TColorBGR rgb;
  double h, s, l;
};

TEST(RGBToHSL, PrimariesGreysAndAMix) {
  const HSLCase cases[] = {
      {RGB(255, 0, 0), 0, 1, 0.5},
      {RGB(0, 255, 0), 1.0 / 3, 1, 0.5},
      {RGB(0, 0, 255), 2.0 / 3, 1, 0.5},
      {RGB(255, 0, 255), 5.0 / 6, 1, 0.5},  // hue -1/6 wraps to 5/6
      {RGB(128, 128, 128), 0, 0, 128 / 255.0},
      // max 0.8, min 0.2: l 0.5 (not below it), s = 0.6 / (2 - 1) = 0.6, hue (g - b)/d / 6 = 1/6
      {RGB(204, 204, 51), 1.0 / 6, 0.6, 0.5},
  };
  for (const HSLCase& c : cases) {
    double h, s, l;
    RGBToHSL(c.rgb, h, s, l);
    EXPECT_NEAR(h, c.h, 1e-12) << c.rgb;
    EXPECT_NEAR(s, c.s, 1e-12) << c.rgb;
    EXPECT_NEAR(l, c.l, 1e-12) << c.rgb;
  }
}

TEST(HSLToRGB, ChannelsAndClamping) {
  EXPECT_EQ(HSLToRGB(0, 1, 0.5), RGB(255, 0, 0));
  // q 0.75, p 0.25: red p = 63.75, green and blue q = 191.25
  EXPECT_EQ(HSLToRGB(0.5, 0.5, 0.5), RGB(64, 191, 191));
  EXPECT_EQ(HSLToRGB(0.5, 0, 0.5), RGB(128, 128, 128));  // 127.5 to even
  EXPECT_EQ(HSLToRGB(-0.5, 0.5, 0.5), RGB(64, 191, 191));  // hue wrapped once
  EXPECT_EQ(HSLToRGB(0, 2, 0.5), RGB(255, 0, 0));          // saturation clamped
  EXPECT_EQ(HSLToRGB(0, 0, -1), RGB(0, 0, 0));
}

TEST(HueToChannel, Segments) {
  EXPECT_DOUBLE_EQ(HueToChannel(0.2, 0.8, 0.1), 0.2 + 0.6 * 6 * 0.1);
  EXPECT_DOUBLE_EQ(HueToChannel(0.2, 0.8, 0.3), 0.8);
  EXPECT_DOUBLE_EQ(HueToChannel(0.2, 0.8, 0.6), 0.2 + 0.6 * (2.0 / 3 - 0.6) * 6);
  EXPECT_DOUBLE_EQ(HueToChannel(0.2, 0.8, 0.9), 0.2);
  EXPECT_DOUBLE_EQ(HueToChannel(0.2, 0.8, 1.3), 0.8);   // 1.3 - 1
  EXPECT_DOUBLE_EQ(HueToChannel(0.2, 0.8, -0.7), 0.8);  // -0.7 + 1
}

TEST(HSVToRGB, ColorizeScale) {
  // vs 3000: p = 60 - 30, t = 60 - 10 -> (60, 50, 30) rescaled
  EXPECT_EQ(HSVToRGB(40, 50, 60), RGB(155, 129, 77));
  EXPECT_EQ(HSVToRGB(200, 0, 50), RGB(129, 129, 129));
  // 330: sector 5, f 30, vs 9801: p 0, q = 99 - 49 -> (99, 0, 50)
  EXPECT_EQ(HSVToRGB(330, 99, 99), RGB(255, 0, 129));
  EXPECT_EQ(HSVToRGB(-30, 99, 99), RGB(255, 0, 129));
  EXPECT_EQ(HSVToRGB(400, 50, 60), RGB(155, 129, 77));
  EXPECT_EQ(HSVToRGB(40, 500, -3), RGB(0, 0, 0));  // value clamped to 0
  EXPECT_EQ(HSVToRGB(120, 99, 200), RGB(0, 255, 0));
  // Far outside one turn still lands in a sector instead of leaving channels undefined.
  EXPECT_EQ(HSVToRGB(40 + 3 * 360, 50, 60), RGB(155, 129, 77));
  EXPECT_EQ(HSVToRGB(40 - 3 * 360, 50, 60), RGB(155, 129, 77));
}

struct HSV255Case {
  TColorBGR rgb;
  int h, s, v;
};

TEST(HSV255, BothWays) {
  const HSV255Case cases[] = {
      {RGB(255, 0, 0), 0, 255, 255},
      {RGB(0, 255, 0), 120, 255, 255},
      {RGB(0, 0, 255), 240, 255, 255},
      {RGB(0, 0, 0), 0, 0, 0},
      {RGB(90, 90, 90), 0, 0, 90},
      // blue largest, d 20: s = 5100 div 30 = 170, hue (10 - 20)*60 div 20 + 240 = 210
      {RGB(10, 20, 30), 210, 170, 30},
      // red largest: (0 - 128)*60 div 255 = -30 (toward zero), + 360
      {RGB(255, 0, 128), 330, 255, 255},
  };
  for (const HSV255Case& c : cases) {
    std::uint16_t h, s, v;
    RGBToHSV255(c.rgb.r, c.rgb.g, c.rgb.b, h, s, v);
    EXPECT_EQ(h, c.h) << c.rgb;
    EXPECT_EQ(s, c.s) << c.rgb;
    EXPECT_EQ(v, c.v) << c.rgb;
  }
  std::uint8_t r, g, b;
  HSV255ToRGB(210, 170, 30, r, g, b);  // p 10, q 20, sector 3 -> (p, q, v)
  EXPECT_EQ(RGB(r, g, b), RGB(10, 20, 30));
  HSV255ToRGB(30, 255, 255, r, g, b);  // q = t = 255 - 127
  EXPECT_EQ(RGB(r, g, b), RGB(255, 128, 0));
  HSV255ToRGB(360, 255, 255, r, g, b);  // 360 counts as 0
  EXPECT_EQ(RGB(r, g, b), RGB(255, 0, 0));
  HSV255ToRGB(77, 0, 42, r, g, b);
  EXPECT_EQ(RGB(r, g, b), RGB(42, 42, 42));
}

TEST(MaxMin3, LargestAndSmallest) {
  std::uint16_t hi;
  int lo;
  MaxMin3(7, 200, 3, hi, lo);
  EXPECT_EQ(hi, 200);
  EXPECT_EQ(lo, 3);
  MaxMin3(9, 9, 9, hi, lo);
  EXPECT_EQ(hi, 9);
  EXPECT_EQ(lo, 9);
}

}  // namespace
