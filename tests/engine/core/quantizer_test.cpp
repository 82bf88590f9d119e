/*
 * Tests for colour reduction. Each test builds a small 24-bit picture with the shared fixtures and
 * then does one of two things. It may construct a TIEQuantizer, which fills the palette vector
 * passed to it and answers Kind, UsedCount and ColorIndex. Or it may call ReduceColors, which
 * rewrites the picture's pixels in place and can hand back the palette. The method and quality
 * come from the global settings. Tests that force them use a QuantizerSettingsGuard, and its scope
 * ends before any later check that expects the defaults of -1.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "quantfixtures.h"
#include "quantize/quantize.h"

namespace {

// Sum of the absolute channel differences, so (10,20,30) against black is 60. The NeuQuant tests
// use it as their distance.
int CityBlock(TColorBGR a, TColorBGR b) { return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b); }

// Ten distinct colours listed in the order MakeTenColours first shows them. Pure red at index 0 is
// 5+5+5 = 15 from (250,5,5), closer than any other entry.
const TColorBGR kTen[10] = {MakeRGB(255, 0, 0), MakeRGB(0, 255, 0), MakeRGB(0, 0, 255), MakeRGB(10, 20, 30),
                            MakeRGB(200, 100, 50), MakeRGB(1, 2, 3), MakeRGB(99, 98, 97), MakeRGB(255, 255, 0),
                            MakeRGB(0, 255, 255), MakeRGB(128, 0, 128)};

// Row 0 runs 0..9,0,1, so a scan in row order meets all ten colours in index order before any
// repeat.
std::unique_ptr<TIEBitmap> MakeTenColours() {
  // Colour (x + y) mod 10, so the first appearances are 0..9 along the first row.
  return Make24(12, 5, [](int x, int y) { return kTen[(x + y) % 10]; });
}

TEST(ExactPaletteTest, ColoursInOrderOfFirstAppearanceAndUnusedEntriesZeroed) {
  auto bmp = MakeTenColours();
  // The entries start as 0xAB, so the test can show that entries past the used ten are overwritten
  // with zero and the size of 16 is kept.
  std::vector<TColorBGR> palette(16, TColorBGR{0xAB, 0xAB, 0xAB});
  ASSERT_TRUE(ExactPalette(*bmp, 16, palette));
  ASSERT_EQ(palette.size(), 16u);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(palette[i], kTen[i]) << i;
  for (int i = 10; i < 16; ++i) EXPECT_EQ(palette[i], (TColorBGR{0, 0, 0})) << i;
}

// With n = 10 all colours fit. With n = 9 the tenth distinct colour makes the call fail. Even on
// failure, a reused palette comes back all zero and an empty one is sized to n.
TEST(ExactPaletteTest, StopsAtTheFirstColourBeyondN) {
  auto bmp = MakeTenColours();
  std::vector<TColorBGR> palette, small;
  EXPECT_TRUE(ExactPalette(*bmp, 10, palette));
  EXPECT_FALSE(ExactPalette(*bmp, 9, palette));
  EXPECT_FALSE(ExactPalette(*bmp, 9, small));
  EXPECT_EQ(small.size(), 9u);
  for (const TColorBGR& c : palette) EXPECT_EQ(c, (TColorBGR{0, 0, 0}));
}

// Sixteen places for ten colours means no pixel changes. A quantizer built from the untouched copy
// uses the exact palette, in order of first appearance.
TEST(QuantizerTest, FewColoursKeepEveryPixel) {
  auto bmp = MakeTenColours();
  TIEBitmap before(*bmp);
  std::vector<TColorBGR> palette;
  ReduceColors(*bmp, 16, &palette);
  for (int y = 0; y < bmp->Height(); ++y)
    for (int x = 0; x < bmp->Width(); ++x) ASSERT_EQ(bmp->RGBPixel(x, y), before.RGBPixel(x, y));
  TIEQuantizer q(before, palette, 16);
  EXPECT_EQ(q.Kind(), TIEQuantizerKind::ExactPalette);
  EXPECT_EQ(q.UsedCount(), 10);
  EXPECT_EQ(q.ColorIndex(kTen[3]), 3);
}

// An exact palette reports a miss as -1. ColorIndexOrNearest falls back to the closest entry and
// returns exact matches by their own index.
TEST(QuantizerTest, AColourOutsideTheExactPaletteIsNeverAnIndex) {
  auto bmp = MakeTenColours();
  std::vector<TColorBGR> palette;
  TIEQuantizer q(*bmp, palette, 16);
  const TColorBGR other = MakeRGB(250, 5, 5);
  EXPECT_EQ(q.ColorIndex(other), -1);
  EXPECT_FALSE(q.IsValidIndex(q.ColorIndex(other)));
  EXPECT_EQ(q.ColorIndexOrNearest(other), 0);  // pure red is the nearest
  EXPECT_EQ(q.ColorIndexOrNearest(kTen[7]), 7);
}

TEST(QuantizerTest, GreyPictureIsMappedOntoTheGreyRamp) {
  // Ten grey levels: few enough for an exact palette, but grey pictures take the ramp.
  auto bmp = Make24(10, 3, [](int x, int) { return Grey(x * 25 + 3); });
  std::vector<TColorBGR> palette;
  {
    // The quantizer lives only inside this block. The palette is checked after it ends, so the
    // entries it wrote must stay behind. Grey 255 lands on the last of the 16 steps.
    TIEQuantizer q(*bmp, palette, 16);
    EXPECT_TRUE(q.IsGrey());
    EXPECT_EQ(q.Kind(), TIEQuantizerKind::GreyRamp);
    EXPECT_EQ(q.ColorIndex(Grey(255)), 15);
  }
  for (int i = 0; i < 16; ++i) EXPECT_EQ(palette[i], Grey(16 * i)) << i;
  // A null palette pointer is accepted when the caller only wants the pixels reduced.
  ReduceColors(*bmp, 16, nullptr);
  for (int x = 0; x < 10; ++x) EXPECT_EQ(bmp->RGBPixel(x, 1), Grey(((x * 25 + 3) >> 4) << 4)) << x;
}

// An 8-bit grey picture takes the ramp even with n = 3. The expected values fit entries i·256/n
// rounded down (0, 85, 170) and indices v·n/256 rounded down (200·3/256 = 2.3 → 2).
TEST(QuantizerTest, GreyKindsTakeTheRampAndPaletteSourcesTheirPalette) {
  TIEBitmap grey(4, 1, ie8g);
  for (int x = 0; x < 4; ++x) grey.RowAddress(0)[x] = std::uint8_t(x * 80);
  std::vector<TColorBGR> palette;
  TIEQuantizer g(grey, palette, 3);
  EXPECT_EQ(g.Kind(), TIEQuantizerKind::GreyRamp);
  EXPECT_EQ(palette, (std::vector<TColorBGR>{Grey(0), Grey(85), Grey(170)}));
  EXPECT_EQ(g.ColorIndex(Grey(200)), 2);

  // A palette picture hands over its own 256 entries. Entries 5 and 6 are set to the same blue so
  // the test can check which duplicate a lookup returns. Unlike the exact palette, a miss here
  // reports the palette count instead of -1, so only IsValidIndex tells a miss for every kind.
  TIEBitmap indexed(2, 1, ie8p);
  for (int i = 0; i < 256; ++i) indexed.SetPaletteEntry(i, MakeRGB(std::uint8_t(i), 0, 0));
  indexed.SetPaletteEntry(5, MakeRGB(9, 9, 200));
  indexed.SetPaletteEntry(6, MakeRGB(9, 9, 200));
  TIEQuantizer p(indexed, palette, 256);
  EXPECT_EQ(p.Kind(), TIEQuantizerKind::SourcePalette);
  EXPECT_EQ(palette[5], MakeRGB(9, 9, 200));
  EXPECT_EQ(p.ColorIndex(MakeRGB(9, 9, 200)), 5);  // the first entry of that colour
  EXPECT_EQ(p.ColorIndex(MakeRGB(7, 0, 0)), 7);
  EXPECT_EQ(p.ColorIndex(MakeRGB(1, 2, 3)), 256);  // not found: the palette count
  EXPECT_FALSE(p.IsValidIndex(256));
}

// 48-bit channels are read by their high byte (0x80FF → 0x80, 0x10AA → 0x10). That leaves three
// colours, which fit an exact palette of 4.
TEST(QuantizerTest, OtherColourKindsAreQuantizedFromTheir24BitColours) {
  TIEBitmap deep(3, 1, ieRGB48);
  deep.SetRGB48Pixel(0, 0, TRGB48{0xFF00, 0, 0});
  deep.SetRGB48Pixel(1, 0, TRGB48{0, 0x80FF, 0});
  deep.SetRGB48Pixel(2, 0, TRGB48{0, 0, 0x10AA});
  std::vector<TColorBGR> palette;
  TIEQuantizer q(deep, palette, 4);
  EXPECT_EQ(q.Kind(), TIEQuantizerKind::ExactPalette);
  EXPECT_EQ(q.UsedCount(), 3);
  EXPECT_EQ(palette[1], MakeRGB(0, 0x80, 0));
  EXPECT_EQ(q.ColorIndex(MakeRGB(0, 0, 0x10)), 2);
}

// With n = 0 nothing is built, UsedCount is 0 and any lookup is invalid, yet entry 0 of the passed
// palette is still zeroed. An empty bitmap also gives kind None.
TEST(QuantizerTest, NothingToMapWithoutColoursOrPixels) {
  auto bmp = MakeTenColours();
  std::vector<TColorBGR> palette(4, TColorBGR{1, 2, 3});
  TIEQuantizer q(*bmp, palette, 0);
  EXPECT_EQ(q.Kind(), TIEQuantizerKind::None);
  EXPECT_EQ(q.UsedCount(), 0);
  EXPECT_FALSE(q.IsValidIndex(q.ColorIndex(kTen[0])));
  EXPECT_EQ(palette[0], (TColorBGR{0, 0, 0}));
  TIEBitmap empty;
  TIEQuantizer e(empty, palette, 16);
  EXPECT_EQ(e.Kind(), TIEQuantizerKind::None);
}

// With the default setting -1, n of 128 or more picks method 0 (NeuQuant) and fewer picks 1 (box).
// Settings 0 and 1 force a method, and an unknown 7 acts like 0. The 4096-colour gradient cannot
// take an exact palette, so the quantizer's kind follows this choice.
TEST(QuantizerMethodTest, ChoiceBySettingAndColourCount) {
  struct Case { int setting, n, method; };
  const Case cases[] = {{-1, 127, 1}, {-1, 128, 0}, {-1, 16, 1}, {-1, 256, 0},
                        {0, 16, 0},   {1, 256, 1},  {7, 16, 0}};
  for (const Case& c : cases) EXPECT_EQ(ChooseQuantizerMethod(c.setting, c.n), c.method) << c.setting << " " << c.n;

  auto bmp = MakeGradient();
  std::vector<TColorBGR> palette;
  EXPECT_EQ(TIEQuantizer(*bmp, palette, 16).Kind(), TIEQuantizerKind::Box);
  EXPECT_EQ(TIEQuantizer(*bmp, palette, 256).Kind(), TIEQuantizerKind::NeuQuant);
  {
    QuantizerSettingsGuard forced(1, -1);
    EXPECT_EQ(TIEQuantizer(*bmp, palette, 200).Kind(), TIEQuantizerKind::Box);
  }
  {
    QuantizerSettingsGuard forced(0, -1);
    EXPECT_EQ(TIEQuantizer(*bmp, palette, 16).Kind(), TIEQuantizerKind::NeuQuant);
  }
}

// Quality is held to 0..100 and maps from 30 at 0 down to 1 at 100. Quality -1 derives the factor
// from the pixel count instead, and the last case needs a 64-bit count.
TEST(QuantizerMethodTest, SamplingFactor) {
  struct Case { int quality; std::int64_t pixels; int factor; };
  const Case cases[] = {
      {100, 10, 1},          {0, 10, 30},            {50, 10, 15},   {99, 10, 1},  {1, 10, 29},
      {150, 10, 1},          {-7, 10, 30},           // held to 0..100
      {-1, 1999, 1},         {-1, 2000, 2},          {-1, 150000, 15},
      {-1, 76000, 8},        // 8.5: ties go to even, down here
      {-1, 224000, 22},      // 21.5: and up here
      {-1, 5000000000LL, 30},  // beyond 32 bits
  };
  for (const Case& c : cases)
    EXPECT_EQ(NeuQuantSamplingFactor(c.quality, c.pixels), c.factor) << c.quality << " " << c.pixels;

  // The guard is declared at the top of the test body, so quality 100 holds until the test ends. A
  // NeuQuant run on the gradient must then report factor 1.
  QuantizerSettingsGuard quality(-1, 100);
  auto bmp = MakeGradient();
  std::vector<TColorBGR> palette;
  EXPECT_EQ(TIEQuantizer(*bmp, palette, 256).SamplingFactor(), 1);
}

// Length 300 takes 499. 3·499 is divisible by 499, so the step falls back to 491. Adding 491 as a
// divisor forces 487, and with all three as divisors the step becomes 503.
TEST(QuantizerMethodTest, LearningStepAvoidsDivisorsOfThePictureLength) {
  EXPECT_EQ(NeuQuantStep(3 * 100), 499);
  EXPECT_EQ(NeuQuantStep(3 * 499), 491);
  EXPECT_EQ(NeuQuantStep(3LL * 499 * 491), 487);
  EXPECT_EQ(NeuQuantStep(3LL * 499 * 491 * 487), 503);
}

TEST(BoxQuantizerTest, SplitsTheWidestBoxAndAppendsTheSecondHalf) {
  // Reds 0 and 4 share a cell; 128 and 248 have cells of their own.
  const std::uint8_t reds[4] = {0, 4, 128, 248};
  // Red 0 and 4 both fall in cell 0 (v >> 3), 128 in cell 16 and 248 in cell 31. Entries are cell
  // corners, which are multiples of 8.
  auto bmp = Make24(4, 1, [&](int x, int) { return MakeRGB(reds[x], 0, 0); });
  // The palette starts with five entries of 7 for n = 3. The two past the used three come back
  // zero and the size stays 5.
  std::vector<TColorBGR> palette(5, TColorBGR{7, 7, 7});
  TIEQuantizer q(*bmp, palette, 3);
  ASSERT_EQ(q.Kind(), TIEQuantizerKind::Box);
  EXPECT_EQ(q.UsedCount(), 3);
  // The first split parts {0, 128} from {248}, the second {0} from {128}.
  EXPECT_EQ(palette, (std::vector<TColorBGR>{MakeRGB(0, 0, 0), MakeRGB(248, 0, 0), MakeRGB(128, 0, 0),
                                             TColorBGR{0, 0, 0}, TColorBGR{0, 0, 0}}));
  // Lookups go by cell. Red 4 is in box 0, and (130,5,5) falls in cell (16,0,0), which is the box
  // holding 128.
  EXPECT_EQ(q.ColorIndex(MakeRGB(4, 0, 0)), 0);
  EXPECT_EQ(q.ColorIndex(MakeRGB(130, 5, 5)), 2);
  // After reduction red 4 reads as its box's corner 0, and 248 keeps its own entry.
  ReduceColors(*bmp, 3, nullptr);
  EXPECT_EQ(bmp->RGBPixel(1, 0), MakeRGB(0, 0, 0));
  EXPECT_EQ(bmp->RGBPixel(3, 0), MakeRGB(248, 0, 0));
}

TEST(BoxQuantizerTest, FewerOccupiedCellsThanColoursGiveFewerEntries) {
  // Blue 1 and green 1 share cell 0, and reds 254 and 255 share cell 31. Only two cells are
  // occupied, so two entries are used although three were allowed.
  const TColorBGR colours[4] = {MakeRGB(0, 0, 1), MakeRGB(0, 1, 0), MakeRGB(255, 0, 0), MakeRGB(254, 0, 0)};
  auto bmp = Make24(4, 1, [&](int x, int) { return colours[x]; });
  std::vector<TColorBGR> palette;
  TIEQuantizer q(*bmp, palette, 3);
  ASSERT_EQ(q.Kind(), TIEQuantizerKind::Box);
  EXPECT_EQ(q.UsedCount(), 2);
  EXPECT_EQ(palette[0], MakeRGB(0, 0, 0));
  EXPECT_EQ(palette[1], MakeRGB(248, 0, 0));
  EXPECT_EQ(palette[2], (TColorBGR{0, 0, 0}));
  // Colours in empty cells must still map to some valid entry.
  for (int r = 0; r < 256; r += 15)
    for (int b = 0; b < 256; b += 15) EXPECT_TRUE(q.IsValidIndex(q.ColorIndex(MakeRGB(std::uint8_t(r), 77, std::uint8_t(b)))));
}

TEST(BoxQuantizerTest, ForcedBeyondTheTableStopsAt256Boxes) {
  QuantizerSettingsGuard forced(1, -1);
  // The x ^ y blue channel spreads colours over many cells, so the box quantizer has more than
  // enough to split.
  auto bmp = Make24(64, 64, [](int x, int y) { return MakeRGB(std::uint8_t(x * 4), std::uint8_t(y * 4), std::uint8_t((x ^ y) * 4)); });
  std::vector<TColorBGR> palette;
  // Forcing the box method with n = 600 sizes the palette to 600 but fills at most 256. Every
  // entry, used or zeroed, is a multiple of 8.
  TIEQuantizer q(*bmp, palette, 600);
  EXPECT_EQ(palette.size(), 600u);
  EXPECT_LE(q.UsedCount(), 256);
  for (const TColorBGR& c : palette) EXPECT_TRUE(c.r % 8 == 0 && c.g % 8 == 0 && c.b % 8 == 0);
}

TEST(NeuQuantTest, SearchFindsTheNearestEntry) {
  auto bmp = MakeGradient();
  std::vector<TColorBGR> palette;
  QuantizerSettingsGuard forced(0, -1);
  // The check compares distances rather than indices, so ties between entries at the same distance
  // are allowed.
  TIEQuantizer nq(*bmp, palette, 64);
  ASSERT_EQ(nq.Kind(), TIEQuantizerKind::NeuQuant);
  EXPECT_EQ(nq.UsedCount(), 64);
  for (int r = 0; r < 256; r += 17)
    for (int g = 0; g < 256; g += 17)
      for (int b = 0; b < 256; b += 51) {
        const TColorBGR c = MakeRGB(std::uint8_t(r), std::uint8_t(g), std::uint8_t(b));
        int best = 1 << 30;
        for (const TColorBGR& e : palette) best = std::min(best, CityBlock(e, c));
        const int i = nq.ColorIndex(c);
        ASSERT_TRUE(nq.IsValidIndex(i));
        ASSERT_EQ(CityBlock(palette[static_cast<std::size_t>(i)], c), best);
        ASSERT_EQ(nq.ColorIndex(c), i);  // a second, cached answer is the same
      }
}

TEST(NeuQuantTest, LearnsThePicturesColours) {
  auto bmp = MakeGradient();
  TIEBitmap before(*bmp);
  std::vector<TColorBGR> palette, again;
  // The modified picture and an untouched copy are reduced separately. Equal palettes show the
  // learning has no randomness.
  ReduceColors(*bmp, 256, &palette);
  ReduceColors(before, 256, &again);
  EXPECT_EQ(palette, again);  // deterministic
  // Every entry near the blue plane of the gradient, every pixel close to its original.
  for (const TColorBGR& e : palette) EXPECT_NEAR(e.b, 128, 12);
  // The picture was rewritten by ReduceColors, so the reference is built afresh.
  TIEBitmap original(*MakeGradient());
  std::int64_t error = 0;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) error += CityBlock(bmp->RGBPixel(x, y), original.RGBPixel(x, y));
  // The average city-block error per pixel must stay under 16.
  EXPECT_LT(error / (64 * 64), 16);
}

TEST(NeuQuantTest, PictureSmallerThanTheStep) {
  QuantizerSettingsGuard forced(0, -1);
  // Ten pixels are fewer than any learning step. Every reduced pixel must still equal one of the
  // three entries.
  auto bmp = Make24(5, 2, [](int x, int y) { return MakeRGB(std::uint8_t(x * 50), std::uint8_t(y * 90), 7); });
  std::vector<TColorBGR> palette;
  ReduceColors(*bmp, 3, &palette);
  ASSERT_EQ(palette.size(), 3u);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 5; ++x)
      EXPECT_TRUE(bmp->RGBPixel(x, y) == palette[0] || bmp->RGBPixel(x, y) == palette[1] || bmp->RGBPixel(x, y) == palette[2]);
}

}  // namespace

namespace {

// Two groups of pixels mirrored between two channels give the two axes the same score; the
// earlier axis (red before green before blue) splits. The groups vary inside their cells so
// that the picture has more colours than asked and the box quantizer runs.
TEST(BoxQuantizerTest, EqualScoresSplitTheEarlierAxis) {
  struct Case { TColorBGR px[4]; TColorBGR first, second; } cases[] = {
      // red and green mirrored: red splits, the half below red bucket 9 (green 31) comes first
      {{MakeRGB(0, 248, 0), MakeRGB(1, 249, 0), MakeRGB(248, 0, 0), MakeRGB(249, 1, 0)},
       MakeRGB(0, 248, 0), MakeRGB(248, 0, 0)},
      // green and blue mirrored: green splits, the half below green bucket 9 (blue 31) first
      {{MakeRGB(0, 248, 0), MakeRGB(0, 249, 1), MakeRGB(0, 0, 248), MakeRGB(0, 1, 249)},
       MakeRGB(0, 0, 248), MakeRGB(0, 248, 0)},
  };
  for (const Case& c : cases) {
    auto bmp = Make24(4, 1, [&](int x, int) { return c.px[x]; });
    std::vector<TColorBGR> palette;
    // Four colours against n = 2 rules out the exact palette and allows exactly one split.
    TIEQuantizer q(*bmp, palette, 2);
    ASSERT_EQ(q.Kind(), TIEQuantizerKind::Box);
    ASSERT_EQ(q.UsedCount(), 2);
    EXPECT_EQ(palette[0], c.first);
    EXPECT_EQ(palette[1], c.second);
  }
}

// A split whose best score reaches 17523.6 fails like an axis that cannot split. Group A
// (blue bucket 0) has reds in buckets 20 (100 pixels), 28 (100) and 31 (`top` pixels); group B
// (10 pixels, red bucket 28, blue bucket 31) is parted from it first along blue (score 43.4
// against red's 195.8). A's red candidate then scores 200 / 1 x 10.10^2 = 20419 with one top
// pixel, at or above 17523.6, so A stays whole; with two, 200 / 2 x 10.21^2 = 10424 splits it.
TEST(BoxQuantizerTest, ScoresFrom17523Point6OnFailTheSplit) {
  for (int top : {1, 2}) {
    std::vector<TColorBGR> px;
    // Reds 160..167 fall in bucket 20, 224..231 in 28 and 248.. in 31. Group B adds blue 248..255
    // (bucket 31) to reds of bucket 28.
    for (int k = 0; k < 100; ++k) px.push_back(MakeRGB(std::uint8_t(160 + k % 8), 0, 0));
    for (int k = 0; k < 100; ++k) px.push_back(MakeRGB(std::uint8_t(224 + k % 8), 0, 0));
    for (int k = 0; k < top; ++k) px.push_back(MakeRGB(std::uint8_t(248 + k), 0, 0));
    for (int k = 0; k < 10; ++k) px.push_back(MakeRGB(std::uint8_t(224 + k % 8), 0, std::uint8_t(248 + k % 8)));
    auto bmp = Make24(static_cast<int>(px.size()), 1, [&](int x, int) { return px[static_cast<std::size_t>(x)]; });
    std::vector<TColorBGR> palette;
    TIEQuantizer q(*bmp, palette, 3);
    ASSERT_EQ(q.Kind(), TIEQuantizerKind::Box);
    // With one top pixel A's mean bucket is (100·20 + 100·28 + 31)/201 = 4831/201. Its entry takes
    // the whole bucket times 8.
    if (top == 1) {
      ASSERT_EQ(q.UsedCount(), 2);
      EXPECT_EQ(palette[0], MakeRGB(192, 0, 0));  // A's red mean 24.035
      EXPECT_EQ(palette[1], MakeRGB(224, 0, 248));
    } else {
      // B was split off first and keeps index 1. A's later split appends its second half after it.
      EXPECT_EQ(q.UsedCount(), 3);
      EXPECT_EQ(palette[1], MakeRGB(224, 0, 248));
    }
  }
}

}  // namespace
