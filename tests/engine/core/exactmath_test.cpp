// The exact-arithmetic helpers that every layer shares: floor and half-to-even division, in 64
// and 128 bits, and a double read as the shortest decimal that gives it back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "core/exactmath.h"

TEST(ExactMath, FloorAndHalfToEvenDivision) {
  struct Case { std::int64_t num, den, floor, even; } cases[] = {
      {7, 2, 3, 4},    {5, 2, 2, 2},     {-5, 2, -3, -2}, {-7, 2, -4, -4}, {-1, 3, -1, 0},
      {-2, 3, -1, -1}, {0, 5, 0, 0},     {9, 3, 3, 3},    {-9, 3, -3, -3}, {1, 1000, 0, 0},
      {500, 1000, 0, 0}, {1500, 1000, 1, 2}, {-1500, 1000, -2, -2}, {-2500, 1000, -3, -2}};
  for (const Case& c : cases) {
    EXPECT_EQ(pictavo::FloorDiv(c.num, c.den), c.floor) << c.num << "/" << c.den;
    EXPECT_EQ(pictavo::RoundDivEven(c.num, c.den), c.even) << c.num << "/" << c.den;
    EXPECT_TRUE(pictavo::FloorDiv128(c.num, c.den) == c.floor) << c.num << "/" << c.den;
    EXPECT_TRUE(pictavo::RoundDivEven128(c.num, c.den) == c.even) << c.num << "/" << c.den;
  }
  // Beyond 64 bits: (2^70 + 2^69) / 2^70 is a half above 1, rounding to 2; 2^69 / 2^70 to 0.
  const __int128 big = __int128(1) << 70;
  EXPECT_TRUE(pictavo::RoundDivEven128(big + big / 2, big) == 2);
  EXPECT_TRUE(pictavo::RoundDivEven128(big / 2, big) == 0);
  EXPECT_TRUE(pictavo::FloorDiv128(-big - 1, big) == -2);
}

TEST(ExactMath, DoublesReadAsTheirShortestDecimal) {
  struct Case { double f; bool ok; std::int64_t num, den; } cases[] = {
      {0.6, true, 6, 10},
      {0.05, true, 5, 100},
      {-846.917, true, -846917, 1000},
      {0.0, true, 0, 1},
      {-0.0, true, 0, 1},
      {1e-18, true, 1, 1000000000000000000},
      {1e-19, false, 0, 0},
      {123456789.0, true, 123456789, 1},
      // A large whole number: its shortest digits, not every digit of its binary value.
      {5.052085463162682e18, true, 5052085463162682000, 1},
      {1e19, false, 0, 0},
      {std::numeric_limits<double>::quiet_NaN(), false, 0, 0},
      {std::numeric_limits<double>::infinity(), false, 0, 0},
  };
  for (const Case& c : cases) {
    std::int64_t num = -7, den = -7;
    EXPECT_EQ(pictavo::DecimalFraction(c.f, num, den), c.ok) << c.f;
    if (c.ok) {
      EXPECT_EQ(num, c.num) << c.f;
      EXPECT_EQ(den, c.den) << c.f;
    }
  }
  EXPECT_EQ(pictavo::TruncScaled(255, 0.6), 153);  // the double of 0.6 times 255 is 152.999...
  EXPECT_EQ(pictavo::TruncScaled(-255, 0.6), -153);
  EXPECT_EQ(pictavo::TruncScaled(3, std::numeric_limits<double>::quiet_NaN()), 0);
  EXPECT_EQ(pictavo::TruncScaled(2, 5.052085463162682e18), std::numeric_limits<int>::max());
  EXPECT_EQ(pictavo::TruncMeanToByte(99.9999999999), 100);
  EXPECT_EQ(pictavo::TruncMeanToByte(99.9), 99);
  EXPECT_EQ(pictavo::TruncMeanToByte(-3), 0);
  EXPECT_EQ(pictavo::TruncMeanToByte(300), 255);
}
