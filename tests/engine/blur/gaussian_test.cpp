// The Gaussian kernel's fixed-point weights, the line convolution and the blur of whole
// bitmaps and of 8-bit rectangles.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "../filter/filter_fixtures.h"
#include "blur/blur.h"
#include "core/bandpool.h"

using namespace filter_test;

namespace {

std::vector<int> Weights(double radius) {
  TGaussianKernel k;
  MakeGaussianKernel(k, radius);
  std::vector<int> out;
  for (int j = -k.halfWidth; j <= k.halfWidth; ++j) out.push_back(k.Weight(j));
  return out;
}

struct KernelCase {
  double radius;
  std::vector<int> weights;
};

class Kernels : public ::testing::TestWithParam<KernelCase> {};

// Weights worked out independently from exp(-(i / radius)² / 2) × 65536 / Σ, halves to even.
TEST_P(Kernels, FixedPointWeights) { EXPECT_EQ(Weights(GetParam().radius), GetParam().weights); }

INSTANTIATE_TEST_SUITE_P(
    Blur, Kernels,
    ::testing::Values(KernelCase{0.1, {0, 65536, 0}}, KernelCase{0.5, {17, 6976, 51549, 6976, 17}},
                      KernelCase{1.0, {9, 290, 3538, 15858, 26145, 15858, 3538, 290, 9}},
                      KernelCase{2.0, {1, 4, 29, 145, 574, 1769, 4244, 7929, 11536, 13073, 11536, 7929, 4244, 1769, 574,
                                       145, 29, 4, 1}}));

TEST(GaussianKernel, WideRadiusKeepsAllTaps) {
  TGaussianKernel k;
  MakeGaussianKernel(k, 500);
  EXPECT_EQ(k.halfWidth, 100);
}

// A single white pixel on black spreads as the outer product of the two passes.
TEST(GaussianBlur, ImpulseSpreadsAsTheKernel) {
  const std::vector<int> w = {9, 290, 3538, 15858, 26145, 15858, 3538, 290, 9};
  std::vector<std::vector<int>> rows(13, std::vector<int>(13, 0));
  rows[6][6] = 255;
  auto b = Make8(rows);
  GaussianBlur(*b, 1.0, {});
  for (int y = 0; y < 13; ++y)
    for (int x = 0; x < 13; ++x) {
      const int dx = x - 6, dy = y - 6;
      int h = 0, v = 0;
      if (std::abs(dx) <= 4) h = (32768 + w[static_cast<std::size_t>(dx + 4)] * 255) >> 16;
      if (std::abs(dy) <= 4) v = (32768 + w[static_cast<std::size_t>(dy + 4)] * h) >> 16;
      EXPECT_EQ(b->RowAddress(y)[x], v) << x << "," << y;
    }
  EXPECT_EQ(b->RowAddress(6)[6], 41);  // (32768 + 26145 × 102) >> 16, 102 from the row pass
}

// The blur of whole bitmaps, against the line convolution applied row by row and column by
// column: widths and heights below the kernel, one pixel, and every kernel width; lines that
// leave a tail after the vector loops, pictures wider than one run of the vertical pass and
// taller than one stripe of the two passes (a stripe's taps reaching into the one above); on
// the AVX2 loops (where the processor has them) and the baseline ones, in 1 to 8 bands.
struct BlurCase {
  int w, h;
  double radius;
  TIEPixelKind kind;
};

class BlurMatchesLines : public ::testing::TestWithParam<BlurCase> {};

TEST_P(BlurMatchesLines, SameBytes) {
  const auto [w, h, radius, kind] = GetParam();
  std::mt19937 rng(static_cast<unsigned>(w * 131 + h));
  TIEBitmap b(w, h, kind);
  const int C = kind == ie24RGB ? 3 : 1;
  for (int y = 0; y < h; ++y)
    for (int k = 0; k < w * C; ++k) b.RowAddress(y)[k] = static_cast<std::uint8_t>(rng());
  // Reference: BlurLine over each row, then over each gathered column.
  TGaussianKernel kernel;
  MakeGaussianKernel(kernel, radius);
  std::vector<std::uint8_t> ref(static_cast<std::size_t>(w * h * C)), line(static_cast<std::size_t>(std::max(w, h) * C)),
      out(line.size());
  for (int y = 0; y < h; ++y) {
    std::copy(b.RowAddress(y), b.RowAddress(y) + w * C, line.begin());
    if (C == 3) BlurLine24(kernel, reinterpret_cast<TColorBGR*>(line.data()), reinterpret_cast<TColorBGR*>(out.data()), w);
    else BlurLine8(kernel, line.data(), out.data(), w);
    std::copy(out.begin(), out.begin() + w * C, ref.begin() + y * w * C);
  }
  for (int x = 0; x < w; ++x) {
    for (int y = 0; y < h; ++y)
      for (int c = 0; c < C; ++c) line[static_cast<std::size_t>(y * C + c)] = ref[static_cast<std::size_t>((y * w + x) * C + c)];
    if (C == 3) BlurLine24(kernel, reinterpret_cast<TColorBGR*>(line.data()), reinterpret_cast<TColorBGR*>(out.data()), h);
    else BlurLine8(kernel, line.data(), out.data(), h);
    for (int y = 0; y < h; ++y)
      for (int c = 0; c < C; ++c) ref[static_cast<std::size_t>((y * w + x) * C + c)] = out[static_cast<std::size_t>(y * C + c)];
  }
  for (const bool avx2 : {true, false})
    for (const int bands : {1, 2, 3, 8}) {
      SetAvx2LoopsEnabled(avx2);
      SetForcedBandCount(bands);
      TIEBitmap blurred(b);
      GaussianBlur(blurred, radius, {});
      SetAvx2LoopsEnabled(true);
      SetForcedBandCount(0);
      for (int y = 0; y < h; ++y)
        for (int k = 0; k < w * C; ++k)
          ASSERT_EQ(blurred.RowAddress(y)[k], ref[static_cast<std::size_t>(y * w * C + k)])
              << k << "," << y << " avx2 " << avx2 << " bands " << bands;
    }
}

INSTANTIATE_TEST_SUITE_P(Blur, BlurMatchesLines,
                         ::testing::Values(BlurCase{1, 1, 2.0, ie24RGB}, BlurCase{1, 9, 2.0, ie8g},
                                           BlurCase{9, 1, 2.0, ie24RGB}, BlurCase{37, 29, 0.5, ie24RGB},
                                           BlurCase{40, 23, 2.0, ie8g}, BlurCase{203, 7, 7.3, ie24RGB},
                                           BlurCase{33, 250, 40.0, ie8g}, BlurCase{70, 60, 1000.0, ie24RGB},
                                           BlurCase{41, 17, 1.0, ie24RGB}, BlurCase{1000, 5, 2.0, ie24RGB},
                                           BlurCase{300, 40, 0.5, ie8g}, BlurCase{5, 300, 2.0, ie24RGB},
                                           BlurCase{7, 1000, 2.0, ie24RGB}, BlurCase{33, 600, 40.0, ie8g},
                                           BlurCase{3, 513, 9.0, ie24RGB}));

TEST(GaussianBlur, FlatPictureStaysFlat) {
  for (double radius : {0.7, 2.0, 30.0, 300.0}) {
    auto b = Make24(30, 20, [](int, int) { return TColorBGR{255, 7, 128}; });
    GaussianBlur(*b, radius, {});
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 30; ++x) ASSERT_EQ(b->RGBPixel(x, y), (TColorBGR{255, 7, 128})) << radius;
  }
}

TEST(GaussianBlur, NoRadiusOrOtherKindsChangeNothing) {
  auto b = Make8({{0, 255, 0}, {255, 0, 255}});
  for (double radius : {0.0, -3.0, std::nan("")}) {
    GaussianBlur(*b, radius, {});
    EXPECT_EQ(Bytes(*b), (std::vector<std::vector<int>>{{0, 255, 0}, {255, 0, 255}}));
  }
  auto one = Make1({"#.#", ".#."});
  GaussianBlur(*one, 2.0, {});
  EXPECT_EQ(Bits(*one), (std::vector<std::string>{"#.#", ".#."}));
}

// Rows of the horizontal pass, then columns of the vertical one, over height + width.
TEST(GaussianBlur, ProgressOverRowsThenColumns) {
  auto b = Make24(5, 3, [](int x, int y) { return Grey(x * y); });
  std::vector<int> seen;
  TIEProgressEvent ev = [&](void*, int per) { seen.push_back(per); };
  GaussianBlur(*b, 1.0, TIEProgressRec{&ev, nullptr});
  EXPECT_EQ(seen, (std::vector<int>{0, 12, 25, 37, 50, 62, 75, 87}));
}

TEST(GaussianBlurRect8, OnlyTheRectangleChangesAndItsEdgesRepeat) {
  std::mt19937 rng(4);
  std::vector<std::vector<int>> rows(12, std::vector<int>(15));
  for (auto& r : rows)
    for (int& v : r) v = static_cast<int>(rng() % 256);
  auto b = Make8(rows);
  GaussianBlurRect8(*b, 3, 2, 9, 7, 1.5);
  // The rectangle alone, blurred as a bitmap of its own.
  std::vector<std::vector<int>> inner;
  for (int y = 2; y <= 7; ++y) inner.emplace_back(rows[static_cast<std::size_t>(y)].begin() + 3, rows[static_cast<std::size_t>(y)].begin() + 10);
  auto alone = Make8(inner);
  GaussianBlur(*alone, 1.5, {});
  const auto got = Bytes(*b), blurred = Bytes(*alone);
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 15; ++x) {
      const bool inside = x >= 3 && x <= 9 && y >= 2 && y <= 7;
      const int want = inside ? blurred[static_cast<std::size_t>(y - 2)][static_cast<std::size_t>(x - 3)]
                              : rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)];
      EXPECT_EQ(got[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)], want) << x << "," << y;
    }
}

TEST(GaussianBlurRect8, RectangleIsClampedToTheBitmap) {
  auto b = Make8({{0, 0, 0, 0}, {0, 255, 0, 0}, {0, 0, 0, 0}});
  auto whole = Make8({{0, 0, 0, 0}, {0, 255, 0, 0}, {0, 0, 0, 0}});
  GaussianBlurRect8(*b, -5, -5, 50, 50, 1.0);
  GaussianBlur(*whole, 1.0, {});
  EXPECT_EQ(Bytes(*b), Bytes(*whole));
  GaussianBlurRect8(*b, 3, 2, 1, 0, 1.0);  // empty after ordering: nothing
  EXPECT_EQ(Bytes(*b), Bytes(*whole));
}

}  // namespace

namespace {

// The blurred copy against the blur of a copy: the same pixels and progress, the source
// untouched, on both kinds, no radius, a picture smaller than the kernel, in 1 to 8 bands.
struct CopyCase {
  int w, h;
  double radius;
  TIEPixelKind kind;
};

class BlurCopy : public ::testing::TestWithParam<CopyCase> {
 protected:
  void TearDown() override { SetForcedBandCount(0); }
};

TEST_P(BlurCopy, EqualsTheBlurOfACopy) {
  const auto [w, h, radius, kind] = GetParam();
  std::mt19937 rng(static_cast<unsigned>(w + 17 * h));
  TIEBitmap src(w, h, kind);
  for (int y = 0; y < h; ++y)
    for (int k = 0; k < src.RowLength(); ++k) src.RowAddress(y)[k] = static_cast<std::uint8_t>(rng());
  const TIEBitmap before(src);
  for (const int bands : {1, 3, 8}) {
    SetForcedBandCount(bands);
    std::vector<int> seenCopy, seenInPlace;
    TIEProgressEvent evCopy = [&](void*, int per) { seenCopy.push_back(per); };
    TIEProgressEvent evInPlace = [&](void*, int per) { seenInPlace.push_back(per); };
    TIEBitmap copy, inPlace(src);
    ASSERT_TRUE(GaussianBlurCopy(src, copy, radius, TIEProgressRec{&evCopy, nullptr}));
    GaussianBlur(inPlace, radius, TIEProgressRec{&evInPlace, nullptr});
    ASSERT_EQ(copy.Width(), w);
    ASSERT_EQ(copy.Height(), h);
    ASSERT_EQ(copy.PixelFormat(), kind);
    for (int y = 0; y < h; ++y) {
      ASSERT_EQ(0, std::memcmp(copy.RowAddress(y), inPlace.RowAddress(y), static_cast<std::size_t>(w * (kind == ie24RGB ? 3 : 1))))
          << "row " << y << " bands " << bands;
      ASSERT_EQ(0, std::memcmp(src.RowAddress(y), before.RowAddress(y), static_cast<std::size_t>(src.RowLength())));
    }
    EXPECT_EQ(seenCopy, seenInPlace) << bands;
  }
}

INSTANTIATE_TEST_SUITE_P(Blur, BlurCopy,
                         ::testing::Values(CopyCase{57, 43, 2.0, ie24RGB}, CopyCase{300, 70, 0.5, ie8g},
                                           CopyCase{3, 2, 9.0, ie24RGB}, CopyCase{40, 30, 0.0, ie24RGB},
                                           CopyCase{40, 30, -1.0, ie8g}));

TEST(BlurCopy, OtherKindsAndEmptyPicturesAreRefused) {
  TIEBitmap none, out;
  EXPECT_FALSE(GaussianBlurCopy(none, out, 2.0, {}));
  TIEBitmap one(8, 8, ie1g);
  EXPECT_FALSE(GaussianBlurCopy(one, out, 2.0, {}));
}

}  // namespace
