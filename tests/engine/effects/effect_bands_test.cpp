// The effects whose rows run on the band pool: the bytes (alpha channel included) and the
// progress reports do not depend on how many bands the rows are split into.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "../blur/noise.h"
#include "core/bandpool.h"
#include "effects/effects.h"

namespace {

struct Outcome {
  std::vector<std::uint8_t> bytes;
  std::vector<int> progress;
};

void AppendRows(const TIEBitmap& b, std::vector<std::uint8_t>& out) {
  out.push_back(static_cast<std::uint8_t>(b.Width() & 255));
  out.push_back(static_cast<std::uint8_t>(b.Height() & 255));
  const std::size_t n = static_cast<std::size_t>(b.Width()) * (b.BitsPerPixel() / 8);
  for (int y = 0; y < b.Height(); ++y) out.insert(out.end(), b.RowAddress(y), b.RowAddress(y) + n);
}

using Effect = std::function<void(TIEBitmap&, const TIEProgressRec&)>;

Outcome RunIn(int bands, int w, int h, bool withAlpha, const Effect& effect) {
  auto b = filter_test::Noise24(w, h, 11);
  if (withAlpha) {
    // An alpha channel of its own values, so a fade read from the wrong row shows.
    TIEBitmap* a = b->AlphaBitmap();
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) a->RowAddress(y)[x] = static_cast<std::uint8_t>((x * 37 + y * 11) & 255);
  }
  Outcome run;
  TIEProgressEvent ev = [&](void*, int per) { run.progress.push_back(per); };
  SetForcedBandCount(bands);
  effect(*b, TIEProgressRec{&ev, nullptr});
  SetForcedBandCount(0);
  AppendRows(*b, run.bytes);
  if (const TIEBitmap* a = b->AlphaChannelIfAny()) AppendRows(*a, run.bytes);
  return run;
}

struct Case {
  std::string name;
  Effect effect;
};

class BandedEffects : public ::testing::TestWithParam<Case> {};

// Odd and even heights, a single row and column, and heights below the band count, where
// some bands are empty and a pair of mirrored rows is the middle row alone.
TEST_P(BandedEffects, SameBytesAndProgressInAnyBandCount) {
  for (auto [w, h] : {std::pair{37, 29}, std::pair{40, 30}, std::pair{1, 9}, std::pair{9, 1}, std::pair{6, 3},
                      std::pair{2, 2}}) {
    for (bool withAlpha : {false, true}) {
      const Outcome one = RunIn(1, w, h, withAlpha, GetParam().effect);
      ASSERT_FALSE(one.progress.empty()) << w << "x" << h;
      for (int bands : {2, 3, 7}) {
        const Outcome many = RunIn(bands, w, h, withAlpha, GetParam().effect);
        EXPECT_EQ(many.bytes, one.bytes) << w << "x" << h << " alpha " << withAlpha << ", " << bands << " bands";
        EXPECT_EQ(many.progress, one.progress) << w << "x" << h << " alpha " << withAlpha << ", " << bands << " bands";
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Effects, BandedEffects,
    ::testing::Values(
        Case{"Reflection", [](TIEBitmap& b, const TIEProgressRec& p) { ReflectionRoutine(b, 10, 230, 70, p); }},
        Case{"Wave", [](TIEBitmap& b, const TIEProgressRec& p) { WaveRoutine(b, 6, 5, 10, false, p); }},
        Case{"WaveReflective", [](TIEBitmap& b, const TIEProgressRec& p) { WaveRoutine(b, 4, 7, 33, true, p); }},
        Case{"SoftShadow",
             [](TIEBitmap& b, const TIEProgressRec& p) { SoftShadowRoutine(b, 3, -2, 2.5, true, TColor(0x2040C8), 60, p); }},
        Case{"SoftShadowInPlace",
             [](TIEBitmap& b, const TIEProgressRec& p) { SoftShadowRoutine(b, 2, 2, 1.5, false, clBlack, 100, p); }},
        Case{"InnerShadow",
             [](TIEBitmap& b, const TIEProgressRec& p) { InnerShadowRoutine(b, 2, 1, 2.0, TColor(0xC80A5A), p); }}),
    [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
