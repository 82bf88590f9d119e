// Reflection, soft and inner shadows and tiles: sizes, placement, alpha and a few exact pixels.
#include <gtest/gtest.h>

#include <random>

#include "../filter/filter_fixtures.h"
#include "../blur/noise.h"
#include "effects/effects.h"
#include "proc/imageproc.h"

using namespace filter_test;

namespace {

// ---- reflection ----

TEST(Reflection, MirrorBelowFadingToTheBottom) {
  auto b = Noise24(100, 50, 1);
  auto src = TIEBitmap::CreateCopy(*b);
  std::vector<int> seen;
  TIEProgressEvent ev = [&](void*, int per) { seen.push_back(per); };
  ReflectionRoutine(*b, 0, 200, 100, TIEProgressRec{&ev, nullptr});
  ASSERT_EQ(b->Width(), 100);
  ASSERT_EQ(b->Height(), 100);
  ASSERT_TRUE(b->HasAlpha());
  for (int y = 0; y < 50; ++y)
    for (int x = 0; x < 100; ++x) {
      ASSERT_EQ(b->RGBPixel(x, y), src->RGBPixel(x, y));
      ASSERT_EQ(b->RGBPixel(x, 99 - y), src->RGBPixel(x, y));
      ASSERT_EQ(b->AlphaBitmap()->RowAddress(y)[x], 255);
    }
  EXPECT_EQ(b->AlphaBitmap()->RowAddress(99)[0], 0);
  EXPECT_EQ(b->AlphaBitmap()->RowAddress(50)[0], 200);  // Trunc(255 × 0.98) = 249, at most 200
  EXPECT_FALSE(b->AlphaBitmap()->Full());
  EXPECT_EQ(seen.front(), 0);
  EXPECT_EQ(seen.back(), 98);
  EXPECT_EQ(seen.size(), 50u);
}

// f = y / H − (100 − P) / 100 is exact in decimal: at y = 35 of 50 and P = 50 it is 0.2, so
// alpha 255 fades to 51, not 50.
TEST(Reflection, FadeIsExactInDecimal) {
  auto b = Noise24(4, 50, 2);
  b->AlphaBitmap()->RowAddress(40)[1] = 100;
  ReflectionRoutine(*b, 0, 255, 50, {});
  EXPECT_EQ(b->AlphaBitmap()->RowAddress(99 - 35)[0], 51);
  EXPECT_EQ(b->AlphaBitmap()->RowAddress(99 - 40)[1], 30);  // 100 × 0.3
  EXPECT_EQ(b->AlphaBitmap()->RowAddress(99 - 10)[0], 0);   // negative: the minimum
}

// ---- soft shadow ----

TEST(SoftShadow, GrowsByTheMarginWithTheContentCentred) {
  auto b = Noise24(100, 80, 3);
  auto src = TIEBitmap::CreateCopy(*b);
  SoftShadowRoutine(*b, 4, 4, 5.0, true, clBlack, 100, {});
  ASSERT_EQ(b->Width(), 133);
  ASSERT_EQ(b->Height(), 113);
  EXPECT_EQ(ShadowMargin(4, 4, 5.0), 33);
  for (int y = 0; y < 80; y += 7)
    for (int x = 0; x < 100; x += 9) {
      ASSERT_EQ(b->RGBPixel(x + 16, y + 16), src->RGBPixel(x, y));
      ASSERT_EQ(b->AlphaBitmap()->RowAddress(y + 16)[x + 16], 255);
    }
  // Below and right of the picture the offset shadow shows, black and partly opaque; the far
  // top-left corner stays transparent.
  const int a = b->AlphaBitmap()->RowAddress(16 + 81)[16 + 101];
  EXPECT_GT(a, 0);
  EXPECT_LT(a, 255);
  EXPECT_EQ(b->RGBPixel(16 + 101, 16 + 81), MakeRGB(0, 0, 0));
  EXPECT_EQ(b->AlphaBitmap()->RowAddress(0)[0], 0);
}

TEST(SoftShadow, OpaquePictureWithoutGrowthKeepsItsColoursAndAlpha) {
  auto b = Noise24(30, 20, 4);
  auto src = TIEBitmap::CreateCopy(*b);
  SoftShadowRoutine(*b, 4, 4, 5.0, false, clRed, 100, {});
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 30; ++x) {
      ASSERT_EQ(b->RGBPixel(x, y), src->RGBPixel(x, y));
      ASSERT_EQ(b->AlphaBitmap()->RowAddress(y)[x], 255);
    }
}

// A grey picture used to keep its grey bytes under the shadow's alpha, so the shadow showed
// the canvas fill instead of its colour.
TEST(SoftShadow, GreyPictureGetsAColouredShadow) {
  auto b = Make8(std::vector<std::vector<int>>(20, std::vector<int>(20, 200)));
  SoftShadowRoutine(*b, 3, 3, 2.0, true, clRed, 100, {});
  ASSERT_EQ(b->PixelFormat(), ie24RGB);
  const int m = ShadowMargin(3, 3, 2.0) / 2;
  EXPECT_EQ(b->RGBPixel(m + 21, m + 21), MakeRGB(255, 0, 0));
  EXPECT_GT(b->AlphaBitmap()->RowAddress(m + 21)[m + 21], 0);
  EXPECT_EQ(b->RGBPixel(m + 5, m + 5), Grey(200));
}

// Intensity 0 divides the shadow's alpha by 3; a half-transparent pixel lets half the shadow
// through and becomes more opaque.
TEST(SoftShadow, IntensityAndTranslucentPixels) {
  auto full = Make24(9, 9, [](int, int) { return Grey(250); });
  full->AlphaBitmap()->FillAll(0);
  full->AlphaBitmap()->RowAddress(4)[4] = 255;
  auto weak = TIEBitmap::CreateCopy(*full);
  SoftShadowRoutine(*full, 0, 0, 1.0, false, clBlack, 100, {});
  SoftShadowRoutine(*weak, 0, 0, 1.0, false, clBlack, 0, {});
  const int a = full->AlphaBitmap()->RowAddress(4)[5];
  ASSERT_GT(a, 0);
  EXPECT_EQ(weak->AlphaBitmap()->RowAddress(4)[5], a / 3);
  EXPECT_EQ(full->AlphaBitmap()->RowAddress(4)[4], 255);

  auto half = Make24(1, 1, [](int, int) { return Grey(200); });
  half->AlphaBitmap()->RowAddress(0)[0] = 128;
  half->AlphaBitmap()->SetFull(false);
  SoftShadowRoutine(*half, 0, 0, 0.0, false, clBlack, 100, {});
  // a = o = 128: t = (0 × 128 + 127 × 200) / 255 = 99; pixel = (200 × 128 + 127 × 99) / 255 = 149;
  // alpha = 128 + 127 × 128 / 255 = 191.
  EXPECT_EQ(half->RGBPixel(0, 0), Grey(149));
  EXPECT_EQ(half->AlphaBitmap()->RowAddress(0)[0], 191);
}

// ---- inner shadow ----

TEST(InnerShadow, EdgesPulledTowardTheColourCentreKept) {
  auto b = Make24(40, 30, [](int, int) { return Grey(255); });
  InnerShadowRoutine(*b, 0, 0, 4.0, clBlack, {});
  EXPECT_EQ(b->Width(), 40);
  EXPECT_LT(b->RGBPixel(0, 0).r, b->RGBPixel(3, 3).r);
  EXPECT_LT(b->RGBPixel(3, 3).r, 255);
  EXPECT_EQ(b->RGBPixel(20, 15), Grey(255));
  ASSERT_TRUE(b->HasAlpha());
  EXPECT_EQ(b->AlphaBitmap()->RowAddress(0)[0], 255);
  EXPECT_FALSE(b->AlphaBitmap()->Full());
}

// Without blur (radius 0) the mask is the alpha channel in a border of 0 that is margin div 2
// wide, moved by the offset: with offset (1, 0) the margin is 2 and column 0 sees the border
// (w = 255), every other column the alpha of its left neighbour; with (0, −1) the last row
// sees the border. Exact bytes: c + floor((shadow − c) × w / 256).
TEST(InnerShadow, OffsetsShiftTheMaskByExactlyTheirPixels) {
  const struct {
    int ox, oy;
    std::vector<std::vector<int>> reds;
  } cases[] = {
      {1, 0, {{0, 200, 200, 200}, {0, 200, 153, 200}, {0, 200, 200, 200}}},
      {0, -1, {{200, 153, 200, 200}, {200, 200, 200, 200}, {0, 0, 0, 0}}},
      {-1, 0, {{200, 200, 200, 0}, {153, 200, 200, 0}, {200, 200, 200, 0}}},
  };
  for (const auto& c : cases) {
    auto b = Make24(4, 3, [](int, int) { return Grey(200); });
    // Where the mask shows this alpha value w = 60: 200 + floor(−200 × 60 / 256) = 200 − 47.
    b->AlphaBitmap()->RowAddress(1)[1] = 195;
    InnerShadowRoutine(*b, c.ox, c.oy, 0.0, clBlack, {});
    EXPECT_EQ(Reds(*b), c.reds) << c.ox << "," << c.oy;
  }
}

// With a blur the band along the edges is the same on opposite sides (the mask is centred by
// exactly margin div 2), darkest in the corners and untouched in the middle.
TEST(InnerShadow, TheEdgeBandIsSymmetric) {
  auto b = Make24(9, 7, [](int, int) { return Grey(255); });
  InnerShadowRoutine(*b, 0, 0, 2.0, clBlack, {});
  const auto r = Reds(*b);
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 9; ++x) {
      ASSERT_EQ(r[y][x], r[y][8 - x]) << x << "," << y;
      ASSERT_EQ(r[y][x], r[6 - y][x]) << x << "," << y;
    }
  EXPECT_LT(r[0][0], r[0][4]);
  EXPECT_LT(r[0][4], r[3][4] + 1);
  EXPECT_LT(r[0][0], 255);
}

// c + floor((shadow − c) × w / 256): toward a lighter colour the step rounds down, toward a
// darker one it rounds away from c.
TEST(InnerShadow, FloorOfTheStep) {
  auto dark = Make24(1, 1, [](int, int) { return Grey(0); });
  InnerShadowRoutine(*dark, 0, 0, 0.0, clWhite, {});
  // M: the pixel in a border of 0, not blurred: 255, so w = 0.
  EXPECT_EQ(dark->RGBPixel(0, 0), Grey(0));
  auto b = Make24(3, 1, [](int, int) { return Grey(100); });
  b->AlphaBitmap()->RowAddress(0)[1] = 155;  // w = 100 there
  InnerShadowRoutine(*b, 0, 0, 0.0, clBlack, {});
  EXPECT_EQ(b->RGBPixel(1, 0), Grey(60));  // 100 + floor(−100 × 100 / 256) = 100 − 40
}

TEST(InnerShadow, OtherKindsKeepTheirColours) {
  auto b = Make8({{10, 20, 30}, {40, 50, 60}});
  InnerShadowRoutine(*b, 1, 1, 2.0, clBlack, {});
  EXPECT_EQ(Bytes(*b), (std::vector<std::vector<int>>{{10, 20, 30}, {40, 50, 60}}));
  EXPECT_TRUE(b->HasAlpha());
}

// ---- tiles ----

TEST(MakeTile, SixIdenticalCellsWithAlpha) {
  auto b = Noise24(40, 30, 5);
  b->AlphaBitmap()->RowAddress(3)[7] = 9;
  auto src = TIEBitmap::CreateCopy(*b);
  ASSERT_TRUE(MakeTileRoutine(*b, 3, 2));
  ASSERT_EQ(b->Width(), 120);
  ASSERT_EQ(b->Height(), 60);
  for (int j = 0; j < 2; ++j)
    for (int i = 0; i < 3; ++i)
      for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) {
          ASSERT_EQ(b->RGBPixel(i * 40 + x, j * 30 + y), src->RGBPixel(x, y));
          ASSERT_EQ(b->AlphaBitmap()->RowAddress(j * 30 + y)[i * 40 + x], src->AlphaBitmap()->RowAddress(y)[x]);
        }
}

TEST(MakeTile, OneBitWidthsOffTheByte) {
  auto b = Make1({"#..#.##.#....", ".#.#...##.#.#"});
  ASSERT_TRUE(MakeTileRoutine(*b, 3, 2));
  const std::string r0 = "#..#.##.#....", r1 = ".#.#...##.#.#";
  EXPECT_EQ(Bits(*b), (std::vector<std::string>{r0 + r0 + r0, r1 + r1 + r1, r0 + r0 + r0, r1 + r1 + r1}));
}

// Counts below 1 and sizes past the int range are refused before anything is saved.
TEST(MakeTile, RefusedCountsTakeNoUndo) {
  auto b = Noise24(40, 30, 6);
  TImageProc proc;
  proc.AttachBitmap(b.get());
  EXPECT_FALSE(proc.MakeTile(0, 2));
  EXPECT_FALSE(proc.MakeTile(2, -1));
  EXPECT_FALSE(proc.MakeTile(2147483647, 1));
  EXPECT_FALSE(proc.MakeTile(1, 100000000));
  EXPECT_EQ(proc.UndoCount(), 0);
  EXPECT_EQ(b->Width(), 40);
  EXPECT_TRUE(proc.MakeTile(2, 2));
  EXPECT_EQ(proc.UndoCount(), 1);
  EXPECT_EQ(proc.UndoCaptionAt(0), "MakeTile 2, 2");
  EXPECT_EQ(b->Width(), 80);
}

// ---- the operations ----

TEST(CanvasEffectOps, CaptionsAndWholePicture) {
  TFakeView view(Noise24(30, 20, 7));
  TImageProc proc;
  proc.SetAttachedImageView(&view);
  view.SelectRect(2, 2, 10, 10);  // the shadows ignore it
  EXPECT_TRUE(proc.AddSoftShadow(4, 4, 5.0, true, clBlack, 100));
  EXPECT_EQ(proc.UndoCaptionAt(0), "AddSoftShadow");
  EXPECT_EQ(view.picture.Width(), 30 + 33);
  EXPECT_TRUE(proc.AddInnerShadow(0, 0, 4.0, clBlack));
  EXPECT_EQ(proc.UndoCaptionAt(0), "AddInnerShadow");
  view.Deselect();
  EXPECT_TRUE(proc.Reflection(0, 200, 100));
  EXPECT_EQ(proc.UndoCaptionAt(0), "Reflection 0, 200, 100");
  EXPECT_EQ(view.picture.Height(), 2 * (20 + 33));
}

TEST(CanvasEffectOps, AnySize) {
  for (auto [w, h] : {std::pair{1, 1}, std::pair{20, 20}, std::pair{1, 20}, std::pair{20, 1}, std::pair{4000, 3000}}) {
    for (int op = 0; op < 4; ++op) {
      auto bmp = TIEBitmap::CreateSized(w, h, ie24RGB);
      bmp->FillAll(0x336699);
      auto proc = TImageProc::CreateForBitmap(bmp.get());
      switch (op) {
        case 0: proc->Reflection(0, 200, 100); EXPECT_EQ(bmp->Height(), 2 * h); break;
        case 1: proc->AddSoftShadow(4, 4, 5.0, true, clBlack, 100); EXPECT_EQ(bmp->Width(), w + 33); break;
        case 2: proc->AddInnerShadow(0, 0, 4.0, clBlack); EXPECT_EQ(bmp->Width(), w); break;
        default: proc->MakeTile(2, 2); EXPECT_EQ(bmp->Width(), 2 * w); break;
      }
    }
  }
}

}  // namespace
