/*
 * Tests the pixel blend operations four ways: a hand-written table of boundary cases and worked
 * values, wide per-channel formulas checked over every pair of channel values, an exact rational
 * bound for soft light, and a check that the row form gives what the pixel form gives, including
 * in place. Blend wraps BlendPixel for the table, and Formulas feeds both the range count and the
 * comparison in the all-pairs test. The cosine table and the YCbCr conversions in both directions
 * are checked last, for exact greys, worked colours and clamping of far-out arguments.
 */
#include "blend/blendops.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <random>
#include <vector>

namespace {

// The uint8_t casts take each argument modulo 256, so callers keep values in 0..255, as every
// table entry and loop here does.
TColorBGR RGB(int r, int g, int b) { return MakeRGB(std::uint8_t(r), std::uint8_t(g), std::uint8_t(b)); }

// One table row: the operation, both operands, the row number handed to BlendPixel and the pixel
// expected in dst afterwards.
struct BlendCase {
  // Read as the number printed when a case fails.
  TPixelBlendOp op;
  TColorBGR src, dst;
  // Only the even-row and odd-row cases use a nonzero row; every other case passes 0.
  int row;
  TColorBGR expected;
};

// Works on a copy, so the table's dst stays as written; BlendPixel reads src through a pointer and
// overwrites d in place.
TColorBGR Blend(const BlendCase& c) {
  TColorBGR d = c.dst;
  BlendPixel(&c.src, &d, c.op, c.row);
  return d;
}

// Boundary cases and a few worked values, written from the formulas by hand.
TEST(BlendPixel, TableOfCases) {
  // Builds a grey whose three channels all equal v, which keeps the single-formula cases short.
  const auto grey = [](int v) { return RGB(v, v, v); };
  // The first two rows use numbers that name no operation and expect dst unchanged. The row cases
  // show even rows (including -2) take src while odd rows keep dst, and the reverse for
  // pboOddRows.
  const BlendCase cases[] = {
      {TPixelBlendOp(44), grey(200), RGB(1, 2, 3), 0, RGB(1, 2, 3)},
      {TPixelBlendOp(255), grey(200), RGB(1, 2, 3), 0, RGB(1, 2, 3)},
      {pboEvenRows, grey(200), RGB(1, 2, 3), 3, RGB(1, 2, 3)},
      {pboEvenRows, grey(200), RGB(1, 2, 3), -2, grey(200)},
      {pboOddRows, grey(200), RGB(1, 2, 3), 4, RGB(1, 2, 3)},
      {pboOddRows, grey(200), RGB(1, 2, 3), 7, grey(200)},
      {pboNormal, RGB(9, 8, 7), RGB(1, 2, 3), 0, RGB(9, 8, 7)},
      {pboAdd, RGB(200, 10, 0), RGB(100, 10, 255), 0, RGB(255, 20, 255)},
      {pboDifference, RGB(50, 200, 0), RGB(200, 50, 0), 0, RGB(150, 150, 0)},
      {pboMultiply, grey(255), grey(255), 0, grey(254)},
      {pboDivide, grey(0), grey(100), 0, grey(100)},
      {pboDivide, grey(2), grey(255), 0, grey(127)},
      {pboDivide, grey(100), grey(200), 0, grey(2)},
      {pboOr, grey(0x0F), grey(0x30), 0, grey(0x3F)},
      {pboAnd, grey(0x0F), grey(0x3C), 0, grey(0x0C)},
      {pboXor, grey(0x0F), grey(0x3C), 0, grey(0x33)},
      {pboLighten, RGB(10, 200, 5), RGB(20, 100, 5), 0, RGB(20, 200, 5)},
      {pboDarken, RGB(10, 200, 5), RGB(20, 100, 5), 0, RGB(10, 100, 5)},
      {pboAverage, grey(255), grey(0), 0, grey(127)},
      {pboScreen, grey(0), grey(0), 0, grey(0)},
      {pboScreen, grey(255), RGB(0, 17, 200), 0, grey(255)},
      {pboScreen, grey(128), grey(128), 0, grey(191)},  // 255 - 127*127/255 = 191.75
      {pboNegation, grey(200), grey(100), 0, grey(210)},
      {pboExclusion, grey(255), grey(255), 0, grey(2)},
      {pboExclusion, grey(255), grey(0), 0, grey(255)},
      {pboOverlay, grey(200), grey(100), 0, grey(156)},  // (200*100)>>7
      {pboHardLight, grey(200), grey(100), 0, grey(189)},  // 255 - (55*155>>7)
      {pboSoftLight, grey(128), RGB(10, 200, 90), 0, RGB(10, 200, 90)},
      {pboSoftLight, RGB(255, 0, 0), grey(100), 0, RGB(159, 39, 39)},
      {pboSoftLightAlt, grey(255), grey(255), 0, grey(254)},
      {pboColorDodge, grey(255), grey(0), 0, grey(255)},
      {pboColorDodge, grey(128), grey(100), 0, grey(201)},  // 25600 div 127
      {pboColorBurn, grey(0), grey(200), 0, grey(0)},
      {pboColorBurn, grey(100), grey(10), 0, grey(0)},
      {pboReverseDodge, grey(100), grey(255), 0, grey(255)},
      {pboReverseBurn, grey(200), grey(0), 0, grey(0)},
      {pboSoftDodge, grey(255), grey(0), 0, grey(255)},
      {pboSoftDodge, grey(200), grey(100), 0, grey(185)},  // 255 - 55*128 div 100
      {pboSoftBurn, grey(100), grey(200), 0, grey(185)},
      {pboReflect, grey(100), grey(0), 0, grey(0)},
      {pboReflect, grey(255), grey(7), 0, grey(255)},
      {pboGlow, grey(0), grey(255), 0, grey(255)},
      {pboFreeze, grey(0), grey(9), 0, grey(0)},
      {pboHeat, grey(9), grey(0), 0, grey(0)},
      {pboSumMinus256, grey(200), grey(100), 0, grey(44)},
      {pboSumMinus256, grey(100), grey(100), 0, grey(0)},
      {pboCosineMix, grey(255), grey(255), 0, grey(255)},
      {pboCosineMix, grey(0), grey(0), 0, grey(0)},
      {pboCosineMix, grey(128), grey(0), 0, grey(64)},
      {pboStamp, grey(200), grey(100), 0, grey(244)},
      {pboStamp, grey(10), grey(10), 0, grey(0)},
      {pboStamp, grey(255), grey(255), 0, grey(255)},
      {pboRedOnly, RGB(1, 2, 3), RGB(10, 20, 30), 0, RGB(1, 20, 30)},
      {pboGreenOnly, RGB(1, 2, 3), RGB(10, 20, 30), 0, RGB(10, 2, 30)},
      {pboBlueOnly, RGB(1, 2, 3), RGB(10, 20, 30), 0, RGB(10, 20, 3)},
      {pboColorAnaglyph, RGB(1, 2, 3), RGB(10, 20, 30), 0, RGB(10, 2, 3)},
      {pboHue, RGB(0, 255, 0), RGB(255, 0, 0), 0, RGB(0, 255, 0)},
      {pboSaturation, grey(30), RGB(255, 0, 0), 0, grey(128)},
      {pboLuminosity, grey(255), RGB(255, 0, 0), 0, grey(255)},
      {pboColor, RGB(0, 0, 255), grey(128), 0, RGB(1, 1, 255)},
      {pboGrayAnaglyph, grey(255), grey(255), 0, grey(255)},
      {pboGrayAnaglyph, RGB(0, 100, 0), RGB(100, 0, 0), 0, RGB(21, 71, 71)},
      {pboDuboisAnaglyph, grey(255), grey(255), 0, grey(255)},
      {pboDuboisAnaglyph, grey(0), RGB(255, 0, 0), 0, RGB(116, 0, 0)},
      {pboDuboisAnaglyph, RGB(30, 160, 220), RGB(200, 100, 50), 0, RGB(134, 112, 244)},
      {pboLuma, RGB(255, 255, 255), RGB(255, 255, 255), 0, RGB(255, 255, 255)},
      {pboLuma, RGB(100, 150, 200), RGB(100, 150, 200), 0, RGB(97, 150, 198)},
      {pboLuma, RGB(10, 20, 30), RGB(100, 150, 200), 0, RGB(0, 28, 76)},
  };
  // EXPECT rather than ASSERT, so one run reports every wrong case, with the channels printed as
  // ints because the colour type is compared but never printed.
  for (const BlendCase& c : cases) {
    const TColorBGR got = Blend(c);
    EXPECT_EQ(got, c.expected) << "op " << int(c.op) << " got " << int(got.r) << "," << int(got.g) << ","
                               << int(got.b);
  }
}

// The per-channel formulas as the table states them, computed wide and without the clipping
// that byte storage would hide: a result outside 0..255 from an operation without a stated
// limit is a fault of the formula, not something to clamp away.
struct ChannelFormula {
  // The operation whose red, green and blue channels this formula must reproduce.
  TPixelBlendOp op;
  // True where the formula clamps itself through Lim; only formulas with false are counted when
  // they leave 0..255.
  bool limited;
  // Takes the source channel first and the destination channel second, both widened to 64 bits so
  // products such as 255 * 255 * 256 cannot overflow.
  std::function<std::int64_t(std::int64_t s, std::int64_t d)> raw;
};

// Clamps to one byte's range, e.g. Add with 200 and 100 gives 300, then 255.
std::int64_t Lim(std::int64_t v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

// Built once on first call as a function-local static and returned by reference, so the test loop
// neither rebuilds nor copies the lambdas. Multiply divides by 256, so 255 * 255 gives 254,
// matching the table.
const std::vector<ChannelFormula>& Formulas() {
  static const std::vector<ChannelFormula> f = {
      {pboAdd, true, [](auto s, auto d) { return Lim(d + s); }},
      {pboDifference, false, [](auto s, auto d) { return std::llabs(d - s); }},
      {pboDivide, false, [](auto s, auto d) { return d / std::max<std::int64_t>(s, 1); }},
      {pboMultiply, false, [](auto s, auto d) { return (d * s) / 256; }},
      {pboOr, false, [](auto s, auto d) { return d | s; }},
      {pboAnd, false, [](auto s, auto d) { return d & s; }},
      {pboXor, false, [](auto s, auto d) { return d ^ s; }},
      {pboLighten, false, [](auto s, auto d) { return std::max(d, s); }},
      {pboDarken, false, [](auto s, auto d) { return std::min(d, s); }},
      {pboAverage, false, [](auto s, auto d) { return (d + s) / 2; }},
      // largest n with n <= 255 - (255-d)(255-s)/255
      {pboScreen, false, [](auto s, auto d) { return (65025 - (255 - d) * (255 - s)) / 255; }},
      {pboNegation, false, [](auto s, auto d) { return 255 - std::llabs(255 - s - d); }},
      {pboExclusion, false, [](auto s, auto d) { return s + d - (s * d) / 128; }},
      {pboOverlay, false,
       [](auto s, auto d) { return d < 128 ? (s * d) / 128 : 255 - ((255 - s) * (255 - d)) / 128; }},
      {pboHardLight, false,
       [](auto s, auto d) { return s < 128 ? (s * d) / 128 : 255 - ((255 - s) * (255 - d)) / 128; }},
      {pboSoftLightAlt, false,
       [](auto s, auto d) {
         // m is the multiply result and c a screen result divided by 256; the return moves m
         // toward c by d/256. For s = d = 255: m = 254, c = 255, and 254 + (1 * 255) / 256 = 254,
         // the table's value.
         const std::int64_t m = (d * s) / 256, c = 255 - ((255 - d) * (255 - s)) / 256;
         return m + ((c - m) * d) / 256;
       }},
      {pboColorDodge, true, [](auto s, auto d) { return s == 255 ? 255 : Lim((d * 256) / (255 - s)); }},
      {pboColorBurn, true, [](auto s, auto d) { return s == 0 ? 0 : Lim(255 - ((255 - d) * 256) / s); }},
      {pboReverseDodge, true, [](auto s, auto d) { return d == 255 ? 255 : Lim((s * 256) / (255 - d)); }},
      {pboReverseBurn, true, [](auto s, auto d) { return d == 0 ? 0 : Lim(255 - ((255 - s) * 256) / d); }},
      {pboSoftDodge, true,
       [](auto s, auto d) {
         // Here s + d >= 256 with s <= 255 forces d >= 1, so the division is defined. For s = 200,
         // d = 100: 255 - 55 * 128 / 100 = 255 - 70 = 185.
         if (s + d >= 256) return Lim(255 - ((255 - s) * 128) / d);
         // Reached only with s + d <= 255, so s == 255 means d == 0; the guard returns 255 rather
         // than divide by zero, as the table's (255, 0) case expects.
         return s == 255 ? 255 : Lim((d * 128) / (255 - s));
       }},
      {pboSoftBurn, true,
       [](auto s, auto d) {
         // The mirror of soft dodge: s + d >= 256 with d <= 255 forces s >= 1.
         if (s + d >= 256) return Lim(255 - ((255 - d) * 128) / s);
         // d == 255 reaches this line only with s == 0, and the guard keeps the divisor nonzero.
         return d == 255 ? 255 : Lim((s * 128) / (255 - d));
       }},
      {pboReflect, true, [](auto s, auto d) { return s == 255 ? 255 : Lim((d * d) / (255 - s)); }},
      {pboGlow, true, [](auto s, auto d) { return d == 255 ? 255 : Lim((s * s) / (255 - d)); }},
      {pboFreeze, true, [](auto s, auto d) { return s == 0 ? 0 : Lim(255 - ((255 - d) * (255 - d)) / s); }},
      {pboHeat, true, [](auto s, auto d) { return d == 0 ? 0 : Lim(255 - ((255 - s) * (255 - s)) / d); }},
      {pboSumMinus256, true, [](auto s, auto d) { return Lim(d + s - 256); }},
      {pboStamp, true, [](auto s, auto d) { return Lim(d + 2 * s - 256); }},
      {pboCosineMix, true, [](auto s, auto d) { return Lim(CosineTable()[s] + CosineTable()[d]); }},
  };
  return f;
}

// Every pair of channel values, each channel with its own pair, so a swapped channel or a
// swapped operand shows.
TEST(BlendPixel, PerChannelOperationsOverAllPairs) {
  // Counts per operation, so the failure message names each operation that is off.
  for (const ChannelFormula& f : Formulas()) {
    int mismatches = 0, outOfRange = 0;
    // All 65536 pairs, so no value is sampled away.
    for (int s = 0; s < 256; ++s) {
      for (int d = 0; d < 256; ++d) {
        const std::int64_t want = f.raw(s, d);
        // Counted apart from mismatches, so a formula that leaves the byte range is reported on
        // its own.
        if (!f.limited && (want < 0 || want > 255)) ++outOfRange;
        // Red tests (s, d), green (255 - s, 255 - d) and blue the swapped pair (d, s). For Divide
        // with s = 10, d = 200, red must be 20 and blue 0, so exchanged operands or channels
        // cannot pass.
        const TColorBGR src = RGB(s, 255 - s, d), dst0 = RGB(d, 255 - d, s);
        TColorBGR dst = dst0;
        BlendPixel(&src, &dst, f.op, 0);
        // A count rather than an EXPECT per pixel keeps a broken operation to one line of output.
        if (dst.r != want || dst.g != f.raw(255 - s, 255 - d) || dst.b != f.raw(d, s)) ++mismatches;
      }
    }
    EXPECT_EQ(outOfRange, 0) << "op " << int(f.op);
    EXPECT_EQ(mismatches, 0) << "op " << int(f.op);
  }
}

// Soft light is checked against its exact value: n <= 255 r < n + 1 with r taken in rationals
// and one square root compared by squaring.
TEST(BlendPixel, SoftLightIsTheExactTruncation) {
  int wrong = 0;
  for (int s = 0; s < 256; ++s) {
    for (int d = 0; d < 256; ++d) {
      const TColorBGR src = RGB(s, s, s);
      TColorBGR dst = RGB(d, d, d);
      BlendPixel(&src, &dst, pboSoftLight, 0);
      const std::int64_t n = dst.r;
      bool ok;
      // For s <= 127 the exact result is num / 65025, so n is right when 65025n <= num < 65025(n +
      // 1).
      if (s <= 127) {
        const std::int64_t num = 2LL * d * s * 255 + std::int64_t(d) * d * (255 - 2 * s);  // / 65025
        ok = 65025 * n <= num && num < 65025 * (n + 1);
      } else {
        // For s >= 128, Q = 2s - 255 is at least 1, and the exact scaled value is P + Q times the
        // square root of M.
        const std::int64_t P = 2LL * d * (255 - s), Q = 2 * s - 255, M = 255LL * d;
        // Decides 255k <= P + Q·√M without a floating root: when t <= 0 it holds since the right
        // side is nonnegative, and otherwise both sides are nonnegative and squaring keeps the
        // order.
        auto atMost = [&](std::int64_t k) {  // 255 k <= P + Q sqrt(M)
          const std::int64_t t = 255 * k - P;
          return t <= 0 || t * t <= Q * Q * M;
        };
        // n is the truncation exactly when n satisfies the bound and n + 1 does not.
        ok = atMost(n) && !atMost(n + 1);
      }
      if (!ok) ++wrong;
    }
  }
  EXPECT_EQ(wrong, 0);
}

// The row form chooses the operation once; it must give what the pixel form gives, also when
// it works in place.
TEST(BlendRow, MatchesPixelFormForEveryOperation) {
  // A fixed seed, so a failure repeats on every run.
  std::mt19937 rng(7);
  // 97 is odd, so the row length is not a multiple of two or four.
  std::vector<TColorBGR> src(97), dst(97);
  for (auto& p : src) p = RGB(int(rng() & 255), int(rng() & 255), int(rng() & 255));
  for (auto& p : dst) p = RGB(int(rng() & 255), int(rng() & 255), int(rng() & 255));
  // Runs two past the last operation, so numbers naming no operation are compared as well.
  for (int op = 0; op < kPixelBlendOpCount + 2; ++op) {
    // One even and one odd row, so the row-selective operations take both of their paths.
    for (int row : {0, 5}) {
      // inPlace starts as src, because the in-place call below uses the same buffer as source and
      // destination.
      std::vector<TColorBGR> byRow = dst, byPixel = dst, inPlace = src;
      BlendRow(src.data(), byRow.data(), int(src.size()), TPixelBlendOp(op), row);
      for (std::size_t i = 0; i < src.size(); ++i) BlendPixel(&src[i], &byPixel[i], TPixelBlendOp(op), row);
      EXPECT_EQ(byRow, byPixel) << "op " << op;
      std::vector<TColorBGR> expectSelf = src;
      for (auto& p : expectSelf) {
        // Blends from a copy of p so the expected value comes from an unchanged source, which the
        // in-place row call must also produce.
        const TColorBGR copy = p;
        BlendPixel(&copy, &p, TPixelBlendOp(op), row);
      }
      BlendRow(inPlace.data(), inPlace.data(), int(inPlace.size()), TPixelBlendOp(op), row);
      EXPECT_EQ(inPlace, expectSelf) << "op " << op;
    }
  }
}

TEST(CosineTable, EndsMiddleAndShape) {
  // A reference to the whole 256-entry array, so indexing stays checked against its bound at
  // compile time where constant.
  const int(&t)[256] = CosineTable();
  EXPECT_EQ(t[0], 0);
  EXPECT_EQ(t[85], 32);  // cos(pi/3) = 1/2 exactly
  EXPECT_EQ(t[128], 64);
  EXPECT_EQ(t[170], 96);
  EXPECT_EQ(t[255], 128);
  // Non-decreasing across the whole table.
  for (int i = 1; i < 256; ++i) EXPECT_LE(t[i - 1], t[i]) << i;
  for (int i = 0; i < 256; ++i) EXPECT_EQ(t[i] + t[255 - i], 128) << i;  // symmetric about the middle
}

// The coefficients are decimal: grey must map to (v, 128, 128) and back exactly, which binary
// doubles miss by one level for some greys.
TEST(YCbCr, GreysAreExactBothWays) {
  // Every grey level, both directions.
  for (int v = 0; v < 256; ++v) {
    int Y, Cb, Cr;
    // Multiplying by 0x010101 puts v in each of the three low bytes, giving a grey.
    RGBToYCbCr(Y, Cb, Cr, std::uint32_t(v) * 0x010101u);
    EXPECT_EQ(Y, v);
    EXPECT_EQ(Cb, 128);
    EXPECT_EQ(Cr, 128);
    // Zero-initialised so a conversion that left a channel unwritten would show as a mismatch.
    TColorBGR p{};
    YCbCrToRGB(p, v, 128, 128);
    EXPECT_EQ(p, RGB(v, v, v));
  }
}

TEST(YCbCr, ColoursAndLimits) {
  int Y, Cb, Cr;
  RGBToYCbCr(Y, Cb, Cr, 0x6496C8);  // red 100, green 150, blue 200
  EXPECT_EQ(Y, 140);
  EXPECT_EQ(Cb, 161);
  EXPECT_EQ(Cr, 98);
  RGBToYCbCr(Y, Cb, Cr, 0x0000FF);  // pure blue: Cb = 255.5 before the limit
  EXPECT_EQ(Y, 29);
  EXPECT_EQ(Cb, 255);
  EXPECT_EQ(Cr, 107);
  RGBToYCbCr(Y, Cb, Cr, 0xFF000000u | 0x0000FF);  // the top byte is not part of the colour
  EXPECT_EQ(Cb, 255);
  TColorBGR p{};
  YCbCrToRGB(p, 0, 0, 0);  // far outside: every channel limited
  EXPECT_EQ(p, RGB(0, 135, 0));
  YCbCrToRGB(p, 255, 255, 255);
  EXPECT_EQ(p, RGB(255, 120, 255));
  YCbCrToRGB(p, 1 << 30, 1 << 30, -(1 << 30));  // huge arguments neither overflow nor wrap
  EXPECT_EQ(p, RGB(0, 255, 255));
}

}  // namespace
