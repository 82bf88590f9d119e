// Add light, lens, wave and weave as pixel routines and as operations of the component.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <random>
#include <string>

#include "../filter/filter_fixtures.h"
#include "../blur/noise.h"
#include "core/bandpool.h"
#include "effects/effects.h"
#include "proc/imageproc.h"

using namespace filter_test;

namespace {

bool SameBytes(const TIEBitmap& a, const TIEBitmap& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height() || a.PixelFormat() != b.PixelFormat()) return false;
  for (int y = 0; y < a.Height(); ++y)
    if (std::memcmp(a.RowAddress(y), b.RowAddress(y), static_cast<std::size_t>(a.Width()) * 3) != 0) return false;
  return true;
}

std::vector<TColorBGR> All(const TIEBitmap& b) {
  std::vector<TColorBGR> out;
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) out.push_back(b.RGBPixel(x, y));
  return out;
}

// ---- add light ----

TEST(BumpLight, AmountHundredKeepsEveryPixel) {
  auto b = Noise24(20, 15, 1);
  auto src = TIEBitmap::CreateCopy(*b);
  BumpLightRoutine(*b, 0, 0, 20, 15, 10, 7, 20, 15, 100, TColorBGR{255, 255, 255}, {});
  EXPECT_EQ(All(*b), All(*src));
}

// On a flat picture the slopes are 0 and the light is the cone alone: 253 at its centre
// (the mean of the centre's diagonal neighbours), 128 half a reach away; a reach to the left
// or above the table's last step (2), to the right or below its edge (0).
TEST(BumpLight, FlatPictureShowsTheCone) {
  auto b = Make24(41, 41, [](int, int) { return Grey(90); });
  BumpLightRoutine(*b, 0, 0, 41, 41, 20, 20, 20, 20, 0, MakeRGB(255, 0, 100), {});
  EXPECT_EQ(b->RGBPixel(20, 20), MakeRGB(253, 0, 99));    // 253 × 100 / 255 = 99.2
  EXPECT_EQ(b->RGBPixel(10, 20), MakeRGB(128, 0, 50));    // 128 × 100 / 255 = 50.2
  EXPECT_EQ(b->RGBPixel(0, 20), MakeRGB(2, 0, 1));        // 2 × 100 / 255 = 0.78
  EXPECT_EQ(b->RGBPixel(20, 0), MakeRGB(2, 0, 1));
  EXPECT_EQ(b->RGBPixel(20, 40), MakeRGB(0, 0, 0));
  EXPECT_EQ(b->RGBPixel(40, 40), MakeRGB(0, 0, 0));       // outside the cone
}

// Half of 100 plus half of 253 is 176.5 exactly: halves go to even.
TEST(BumpLight, HalfAmountRoundsHalvesToEven) {
  auto b = Make24(41, 41, [](int, int) { return Grey(100); });
  BumpLightRoutine(*b, 0, 0, 41, 41, 20, 20, 20, 20, 50, MakeRGB(255, 255, 255), {});
  EXPECT_EQ(b->RGBPixel(20, 20), Grey(176));
}

TEST(BumpLight, ZeroReachOrOtherKindsDoNothing) {
  auto b = Noise24(8, 8, 2);
  auto src = TIEBitmap::CreateCopy(*b);
  BumpLightRoutine(*b, 0, 0, 8, 8, 4, 4, 0, 8, 0, MakeRGB(255, 255, 255), {});
  BumpLightRoutine(*b, 0, 0, 8, 8, 4, 4, 8, 0, 0, MakeRGB(255, 255, 255), {});
  EXPECT_EQ(All(*b), All(*src));
}

// ---- lens ----

std::unique_ptr<TIEBitmap> Ramp(int w, int h) {
  return Make24(w, h, [](int x, int y) { return MakeRGB(static_cast<std::uint8_t>(x * 4), static_cast<std::uint8_t>(y * 4), 0); });
}

TEST(Lens, NoBendingBelowOneOrAtOne) {
  for (double refraction : {0.5, -0.5, 1.0, -1.0}) {
    auto b = Ramp(50, 40);
    auto src = TIEBitmap::CreateCopy(*b);
    LensRoutine(*b, 25, 20, 30, 24, refraction, {});
    EXPECT_EQ(All(*b), All(*src)) << refraction;
  }
}

// Refraction above 1 magnifies: inside the lens each pixel shows a point nearer the centre;
// outside the ellipse nothing moves. Below -1 the points move away from the centre.
TEST(Lens, MagnifiesTowardTheCentre) {
  for (double refraction : {2.0, -2.0}) {
    auto b = Ramp(50, 40);
    auto src = TIEBitmap::CreateCopy(*b);
    LensRoutine(*b, 25, 20, 30, 24, refraction, {});
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 50; ++x) {
        const double px = x - 10 - 15 + 0.5, py = 12 - (y - 8) - 0.5;
        const bool inside = x >= 10 && x < 40 && y >= 8 && y < 32 && py * py < 144 - 144 * px * px / 225;
        const TColorBGR c = b->RGBPixel(x, y);
        if (!inside) {
          ASSERT_EQ(c, src->RGBPixel(x, y)) << x << "," << y;
          continue;
        }
        const int sx = c.r / 4, sy = c.g / 4;  // the source pixel it shows
        if (refraction > 0) {
          EXPECT_LE(std::abs(sx - 25), std::abs(x - 25) + 1) << x << "," << y;
          EXPECT_LE(std::abs(sy - 20), std::abs(y - 20) + 1) << x << "," << y;
        } else {
          EXPECT_GE(std::abs(sx - 25) + 1, std::abs(x - 25)) << x << "," << y;
          EXPECT_GE(std::abs(sy - 20) + 1, std::abs(y - 20)) << x << "," << y;
        }
      }
    EXPECT_NE(All(*b), All(*src));
  }
}

// Exact sources on a small fixture where every pixel names its column and row: the lens
// 0..8 × 0..6 of a 9 × 7 picture (a = 4, b = 3, m = 3) with refraction 2 and −2. Entry "xy" is
// the source column and row that the pixel shows.
TEST(Lens, ExactSourcesOnASmallPicture) {
  const struct {
    double refraction;
    const char* rows[7];
  } cases[] = {
      {2.0,
       {"00 10 31 31 41 41 60 70 80", "01 22 32 32 42 42 52 71 81", "12 22 32 32 42 42 52 62 82",
        "13 23 33 33 43 43 53 63 83", "04 23 33 33 43 43 53 74 84", "05 15 34 34 44 44 65 75 85",
        "06 16 26 36 46 56 66 76 86"}},
      {-2.0,
       {"00 10 10 30 40 60 60 70 80", "01 00 10 30 40 60 70 71 81", "02 02 12 32 42 62 72 82 82",
        "03 03 13 33 43 63 73 83 83", "04 05 15 35 45 65 75 74 84", "05 15 16 36 46 66 65 75 85",
        "06 16 26 36 46 56 66 76 86"}},
  };
  for (const auto& c : cases) {
    auto b = Make24(9, 7, [](int x, int y) { return MakeRGB(static_cast<std::uint8_t>(x * 20), static_cast<std::uint8_t>(y * 30), 0); });
    LensRoutine(*b, 4, 3, 8, 6, c.refraction, {});
    for (int y = 0; y < 7; ++y) {
      std::string row;
      for (int x = 0; x < 9; ++x) {
        const TColorBGR p = b->RGBPixel(x, y);
        row += (x ? " " : "") + std::to_string(p.r / 20) + std::to_string(p.g / 30);
      }
      EXPECT_EQ(row, c.rows[y]) << c.refraction << " row " << y;
    }
  }
}

// Centres and sizes at the ends of the int range are clamped in 64 bits (UBSan sees any
// overflow): a lens reaching past every side is the lens of the whole picture, one that
// lies wholly outside changes nothing.
TEST(Lens, ExtremeCentresAndSizesAreClamped) {
  auto whole = Ramp(9, 7);
  LensRoutine(*whole, 4, 3, 100, 100, 2.0, {});
  const auto original = Ramp(9, 7);
  const struct {
    int x, y, width, height;
    bool covers;
  } cases[] = {
      {4, 3, INT_MAX, INT_MAX, true},          {INT_MAX, INT_MAX, INT_MAX, INT_MAX, false},
      {INT_MIN, INT_MIN, INT_MAX, INT_MAX, false}, {INT_MIN + 5, 3, INT_MIN, 6, false},
      {INT_MAX - 1, INT_MAX - 1, INT_MIN, INT_MIN, false}, {4, 3, INT_MIN, INT_MIN, false},
  };
  for (const auto& c : cases) {
    auto b = Ramp(9, 7);
    LensRoutine(*b, c.x, c.y, c.width, c.height, 2.0, {});
    EXPECT_EQ(All(*b), All(c.covers ? *whole : *original)) << c.x << " " << c.y << " " << c.width << " " << c.height;
  }
}

TEST(Lens, ProgressPerColumn) {
  auto b = Ramp(20, 20);
  std::vector<int> seen;
  TIEProgressEvent ev = [&](void*, int per) { seen.push_back(per); };
  LensRoutine(*b, 10, 10, 8, 8, 2.0, TIEProgressRec{&ev, nullptr});
  // Trunc((i + 1) × 100 / 7.5)
  EXPECT_EQ(seen, (std::vector<int>{13, 26, 40, 53, 66, 80, 93, 106}));
}

// ---- wave ----

TEST(Wave, NoAmplitudeOrWavelengthDoesNothingAndFlatStaysFlat) {
  auto b = Noise24(30, 20, 3);
  auto src = TIEBitmap::CreateCopy(*b);
  WaveRoutine(*b, 0, 10, 10, false, {});
  WaveRoutine(*b, 5, 0, 10, false, {});
  EXPECT_EQ(All(*b), All(*src));
  auto flat = Make24(31, 17, [](int, int) { return TColorBGR{3, 100, 251}; });
  WaveRoutine(*flat, 7, 9, 10, false, {});
  for (const TColorBGR& c : All(*flat)) ASSERT_EQ(c, (TColorBGR{3, 100, 251}));
}

// Reflective with amplitude 1: every sample is taken at cx + |sin| × (x − cx), so the centre
// stays put and nothing is taken from farther out than the pixel itself.
TEST(Wave, ReflectiveKeepsTheCentre) {
  auto b = Ramp(41, 41);
  auto src = TIEBitmap::CreateCopy(*b);
  WaveRoutine(*b, 1, 6, 10, true, {});
  EXPECT_EQ(b->RGBPixel(20, 20), src->RGBPixel(20, 20));
  for (int y = 0; y < 41; ++y)
    for (int x = 0; x < 41; ++x) {
      const TColorBGR c = b->RGBPixel(x, y);
      EXPECT_LE(std::abs(c.r - 80), std::abs(x * 4 - 80) + 4) << x << "," << y;
    }
}

// Exact bytes of the reflective wave on a 7 × 5 picture (amplitude 2, wavelength 3, phase
// 10): the bilinear samples at cx + d·dx/sx, cv + d·dv/sv with d = 2·|sin|, truncated.
TEST(Wave, ReflectiveExactBytes) {
  auto b = Make24(7, 5, [](int x, int y) {
    return TColorBGR{static_cast<std::uint8_t>((x * 37 + y * 11) % 256), static_cast<std::uint8_t>((x * 20 + y * 50) % 256),
                     static_cast<std::uint8_t>((200 - x * 25 - y * 9) % 256)};
  });
  WaveRoutine(*b, 2, 3, 10, true, {});
  const std::vector<TColorBGR> want = {
      {7, 9, 194},    {29, 43, 178},   {115, 124, 119}, {131, 153, 108}, {137, 136, 104}, {205, 138, 59},  {216, 122, 53},
      {16, 54, 187},  {65, 88, 154},   {44, 31, 169},   {111, 60, 124},  {180, 104, 77},  {183, 152, 74},  {228, 169, 43},
      {94, 139, 133}, {56, 118, 158},  {63, 122, 153},  {133, 160, 107}, {202, 197, 60},  {209, 201, 55},  {171, 180, 80},
      {37, 150, 170}, {82, 167, 139},  {85, 215, 136},  {154, 5, 89},    {221, 74, 44},   {200, 231, 59},  {249, 50, 26},
      {49, 197, 160}, {60, 181, 154},  {128, 183, 109}, {134, 166, 105}, {150, 195, 94},  {199, 119, 35},  {70, 59, 19}};
  EXPECT_EQ(All(*b), want);
}

// The plain wave shifts each sample d to the right (and d upward) with d = amplitude × s:
// on a horizontal ramp of 4 per pixel, a pixel on the centre row moves by the sine of its
// distance. Here: amplitude 2, wavelength 4, phase 90: at the centre r = 0, s = 1, the
// sample comes from 2 pixels right.
TEST(Wave, PlainWaveShiftsBySine) {
  auto b = Ramp(21, 21);
  WaveRoutine(*b, 2, 4, 90, false, {});
  EXPECT_EQ(b->RGBPixel(10, 10).r, 48);  // column 12
  EXPECT_EQ(b->RGBPixel(10, 10).g, 32);  // two rows up: row 8
}

TEST(Wave, TinyBitmapsAndProgress) {
  for (auto [w, h] : {std::pair{1, 1}, std::pair{1, 5}, std::pair{5, 1}}) {
    auto b = Noise24(w, h, 4);
    WaveRoutine(*b, 3, 4, 10, false, {});
    EXPECT_EQ(b->Width(), w);
  }
  auto b = Noise24(6, 4, 5);
  std::vector<int> seen;
  TIEProgressEvent ev = [&](void*, int per) { seen.push_back(per); };
  WaveRoutine(*b, 3, 4, 10, false, TIEProgressRec{&ev, nullptr});
  EXPECT_EQ(seen, (std::vector<int>{0, 25, 50, 75}));
}

// ---- weave ----

TEST(PaintMark, SpacingZeroPaintsEverythingOnePaintsEverySecond) {
  auto b = Make24(5, 3, [](int, int) { return Grey(255); });
  PaintMarkRoutine(*b, 0, 0, 5, 3, 1, Grey(0), {});
  EXPECT_EQ(Reds(*b), (std::vector<std::vector<int>>{{0, 255, 0, 255, 0}, {255, 255, 255, 255, 255}, {0, 255, 0, 255, 0}}));
  PaintMarkRoutine(*b, 1, 1, 3, 3, 0, Grey(7), {});
  EXPECT_EQ(Reds(*b), (std::vector<std::vector<int>>{{0, 255, 0, 255, 0}, {255, 7, 7, 255, 255}, {0, 7, 7, 255, 0}}));
}

// ---- the operations ----

struct OpCase {
  std::string caption;
  std::function<void(TImageProc&)> run;
};

void PrintTo(const OpCase& c, std::ostream* os) { *os << c.caption; }

class FramedEffects : public ::testing::TestWithParam<OpCase> {};

TEST_P(FramedEffects, CaptionSelectionAndConversion) {
  TFakeView view(Ramp(30, 24));
  view.picture.SetPixelFormat(ie8p);
  auto before = TIEBitmap::CreateCopy(view.picture);
  before->SetPixelFormat(ie24RGB);
  TImageProc proc;
  proc.SetAttachedImageView(&view);
  view.SelectRect(4, 3, 25, 20);
  GetParam().run(proc);
  ASSERT_EQ(proc.UndoCount(), 1);
  EXPECT_EQ(proc.UndoCaptionAt(0), GetParam().caption);
  EXPECT_EQ(proc.UndoEntryAt(0)->image->PixelFormat(), ie8p);
  ASSERT_EQ(view.picture.PixelFormat(), ie24RGB);
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 30; ++x) {
      if (x < 4 || x > 25 || y < 3 || y > 20) {
        ASSERT_EQ(view.picture.RGBPixel(x, y), before->RGBPixel(x, y)) << x << "," << y;
      }
    }
}

// Every size from a single pixel to a large photo: the result does not depend on how the
// rows are split into bands, and where there is room for the effect the picture changes.
TEST_P(FramedEffects, AnySize) {
  for (auto [w, h] : {std::pair{1, 1}, std::pair{20, 20}, std::pair{1, 20}, std::pair{20, 1}, std::pair{4000, 3000}}) {
    auto bmp = TIEBitmap::CreateSized(w, h, ie24RGB);
    for (int y = 0; y < h; ++y)
      for (int k = 0; k < 3 * w; ++k) bmp->RowAddress(y)[k] = static_cast<std::uint8_t>((k * 7 + y * 13) & 255);
    const auto original = TIEBitmap::CreateCopy(*bmp);
    auto oneBand = TIEBitmap::CreateCopy(*bmp);
    auto proc = TImageProc::CreateForBitmap(bmp.get());
    GetParam().run(*proc);
    SetForcedBandCount(1);
    auto single = TImageProc::CreateForBitmap(oneBand.get());
    GetParam().run(*single);
    SetForcedBandCount(0);
    ASSERT_EQ(bmp->Width(), w);
    ASSERT_EQ(bmp->Height(), h);
    EXPECT_TRUE(SameBytes(*bmp, *oneBand)) << w << "x" << h;
    if (w >= 20 && h >= 20) {
      EXPECT_FALSE(SameBytes(*bmp, *original)) << w << "x" << h;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Effects, FramedEffects,
    ::testing::Values(OpCase{"BumpMapping", [](TImageProc& p) { p.BumpMapping(15, 12, 22, 18, 70, MakeRGB(255, 255, 255)); }},
                      OpCase{"Lens", [](TImageProc& p) { p.Lens(15, 12, 22, 18, 2.0); }},
                      OpCase{"Wave", [](TImageProc& p) { p.Wave(6, 5, 10, false); }},
                      OpCase{"PaintMark 1, (10, 20, 30)", [](TImageProc& p) { p.PaintMark(1, MakeRGB(10, 20, 30)); }}),
    [](const ::testing::TestParamInfo<OpCase>& info) {
      return info.param.caption.substr(0, info.param.caption.find(' '));
    });

}  // namespace
