// The bicubic rotation's AVX2 rows against its pixel-by-pixel reference: the same bytes and the
// same progress on pictures too small for a whole block, blocks across every edge, odd row
// lengths, any angle and background, in 1 to 8 bands.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "../geometry/geomfixtures.h"
#include "core/bandpool.h"
#include "rotate/rotate.h"

using namespace geomtest;

namespace {

// A picture size, a rotation angle in degrees, and the background colour for the uncovered
// corners.
struct PathCase {
  int w, h;
  double angle;
  TColor background;
};

class BicubicPaths : public ::testing::TestWithParam<PathCase> {
 protected:
  // AVX2 loops are switched back on even when a case fails, so later tests never run with the
  // scalar path left forced.
  void TearDown() override { SetAvx2LoopsEnabled(true); }
};

std::unique_ptr<TIEBitmap> Noise(int w, int h) {
  auto b = std::make_unique<TIEBitmap>(w, h, ie24RGB);
  // The seed depends only on the size, so every run over the same case rotates identical bytes.
  std::mt19937 rng(static_cast<unsigned>(w * 7919 + h));
  for (int y = 0; y < h; ++y)
    for (int k = 0; k < w * 3; ++k) {
      // Extremes as well as noise, so that the sums overshoot and the levels are held.
      const unsigned v = rng();
      // About one byte in seven is 0 and another one in seven is 255, so bicubic sums overshoot
      // the range and must be clamped. All other bytes take the low byte of v >> 8.
      b->RowAddress(y)[k] = static_cast<std::uint8_t>(v % 7 == 0 ? 0 : v % 7 == 1 ? 255 : v >> 8);
    }
  return b;
}

// The first run, scalar with one band, is the reference. Every other combination of AVX2 and band
// count must match its size, its bytes and its exact sequence of progress values.
TEST_P(BicubicPaths, VectorRowsGiveTheReferenceBytesAndProgress) {
  const PathCase p = GetParam();
  const auto noise = Noise(p.w, p.h);
  const auto photo = MakePicture(ie24RGB, p.w, p.h, 3);
  for (const TIEBitmap* src : {noise.get(), photo.get()}) {
    std::vector<std::uint8_t> want;
    std::vector<int> wantProgress;
    int wantW = 0, wantH = 0;
    for (const bool avx2 : {false, true})
      for (const int bands : {1, 3, 8}) {
        SetAvx2LoopsEnabled(avx2);
        ForcedBands forced(bands);
        std::vector<int> seen;
        TIEProgressEvent ev = [&](void*, int per) { seen.push_back(per); };
        TIEBitmap out;
        ASSERT_TRUE(RotateAntialias24(*src, out, p.background, p.angle, rqBicubic, TIEProgressRec{&ev, nullptr}));
        std::vector<std::uint8_t> bytes;
        // Only Width × 3 bytes of each row are collected, so padding bytes never count.
        for (int y = 0; y < out.Height(); ++y)
          bytes.insert(bytes.end(), out.RowAddress(y), out.RowAddress(y) + out.Width() * 3);
        if (want.empty()) {
          want = bytes;
          wantProgress = seen;
          wantW = out.Width();
          wantH = out.Height();
          continue;
        }
        ASSERT_EQ(out.Width(), wantW);
        ASSERT_EQ(out.Height(), wantH);
        for (std::size_t i = 0; i < want.size(); ++i)
          ASSERT_EQ(bytes[i], want[i]) << "pixel " << (i / 3) % static_cast<std::size_t>(wantW) << ","
                                       << (i / 3) / static_cast<std::size_t>(wantW) << " avx2 " << avx2 << " bands "
                                       << bands;
        EXPECT_EQ(seen, wantProgress) << "avx2 " << avx2 << " bands " << bands;
      }
  }
}

// The sizes range from 1 × 1 to 600-pixel edges. The angles include negatives, angles past 180 and
// past a full turn, one almost at zero, and an exact 90.
INSTANTIATE_TEST_SUITE_P(
    Rotate, BicubicPaths,
    ::testing::Values(PathCase{1, 1, 30, clRed}, PathCase{2, 3, 45, clBlack}, PathCase{5, 5, 10, clWhite},
                      PathCase{7, 40, 30, 0x336699}, PathCase{9, 9, -17.3, clRed}, PathCase{37, 29, 30, clBlack},
                      PathCase{203, 61, 33.3, 0x102030}, PathCase{600, 17, 2.5, clWhite},
                      PathCase{17, 600, 87.5, clRed}, PathCase{150, 97, 123.4, 0xFFFFFF},
                      PathCase{101, 51, 180.7, clBlack}, PathCase{64, 64, -271, 0x00FF00},
                      PathCase{333, 257, 0.01, clRed}, PathCase{300, 200, 90, clBlack}));

}  // namespace
