// Rows banded on the pool never change a byte or a progress value.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "../filter/filter_fixtures.h"
#include "blur/blur.h"
#include "core/bandpool.h"
#include "edges/edges.h"

using namespace filter_test;

namespace {

// Pairs a name, which becomes the test's suffix, with a callable that runs one routine in place on
// the bitmap and hands the progress record through unchanged.
struct Routine {
  const char* name;
  std::function<void(TIEBitmap&, const TIEProgressRec&)> run;
};

class Bands : public ::testing::TestWithParam<Routine> {
 protected:
  // Puts the forced band count back to 0 after each test, so the last count set in the loop does
  // not carry into later tests, even when an assertion ends one early.
  void TearDown() override { SetForcedBandCount(0); }
};

TEST_P(Bands, AnyBandCountGivesTheSameBytesAndProgress) {
  std::mt19937 rng(12);
  // One seeded source, a 9 by 7 block checkerboard with noise, is built once so every band count
  // starts from the same bytes; 131 rows divide evenly by none of 2, 3 or 8.
  auto src = Make24(157, 131, [&](int x, int y) {
    const int v = ((x / 9 + y / 7) % 2) * 150 + static_cast<int>(rng() % 60);
    return TColorBGR{static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(255 - v), static_cast<std::uint8_t>(v / 3)};
  });
  std::vector<std::vector<std::uint8_t>> results;
  std::vector<std::vector<int>> progresses;
  for (int bands : {1, 2, 3, 8}) {
    SetForcedBandCount(bands);
    // Each band count works on a fresh copy of the source, never on the previous run's output.
    TIEBitmap b(*src);
    std::vector<int> seen;
    TIEProgressEvent ev = [&](void*, int per) { seen.push_back(per); };
    GetParam().run(b, TIEProgressRec{&ev, nullptr});
    std::vector<std::uint8_t> bytes;
    // The row bytes are gathered over RowLength, so any byte of a row that a band writes is
    // compared.
    for (int y = 0; y < b.Height(); ++y) bytes.insert(bytes.end(), b.RowAddress(y), b.RowAddress(y) + b.RowLength());
    results.push_back(bytes);
    progresses.push_back(seen);
  }
  // Every later run is checked against the one-band run, on both the bytes and the exact sequence
  // of progress values.
  for (std::size_t i = 1; i < results.size(); ++i) {
    EXPECT_EQ(results[i], results[0]) << i;
    EXPECT_EQ(progresses[i], progresses[0]) << i;
  }
}

// ShenCastan is given the same bitmap as source and destination, so it too runs in place like the
// others.
INSTANTIATE_TEST_SUITE_P(
    Blur, Bands,
    ::testing::Values(
        Routine{"GaussianBlur", [](TIEBitmap& b, const TIEProgressRec& p) { GaussianBlur(b, 2.0, p); }},
        Routine{"MotionBlur", [](TIEBitmap& b, const TIEProgressRec& p) { MotionBlurBitmap(b, 30, 4, 7, p); }},
        Routine{"Sharpen", [](TIEBitmap& b, const TIEProgressRec& p) { SharpenRect(b, 3, 5, 150, 120, 10, 4, p); }},
        Routine{"UnsharpMask",
                [](TIEBitmap& b, const TIEProgressRec& p) { UnsharpMaskRect(b, 0, 0, 157, 131, 2.0, 0.5, 0.05, p); }},
        Routine{"AutoSharp", [](TIEBitmap& b, const TIEProgressRec& p) { AutoSharpBitmap(b, 68, 0.035, p); }},
        Routine{"Wallis", [](TIEBitmap& b, const TIEProgressRec& p) { WallisFilterBitmap(b, 2, 2, 50, 50, 50, 10, 50, false, p); }},
        Routine{"WallisTallBinarized",
                [](TIEBitmap& b, const TIEProgressRec& p) { WallisFilterBitmap(b, 7, 30, 40, 60, 8, 30, 70, true, p); }},
        Routine{"ShenCastan", [](TIEBitmap& b, const TIEProgressRec& p) { ShenCastanEdges(b, b, 7, 2, true, 0.85, 0.99, p); }}),
    [](const ::testing::TestParamInfo<Routine>& info) { return std::string(info.param.name); });

}  // namespace
