/*
 * Checks the alpha handling of the merge code against exact bytes. FlattenAlpha blends a channel
 * onto a background colour and then removes it. SyncOpaqueMark sets an 8-bit channel's Full mark
 * from its pixels. CompositeOverAlpha draws one alpha-carrying bitmap over another, and
 * CompositeObject stretches a source into a destination while writing a weighted alpha. Bitmaps
 * come from the fixture helpers Solid24, Painted24 and PaintAlpha, and most checks read one
 * interior pixel such as (1,1). SetForcedBandCount is global state, so the band test sets it back
 * to 0 before it ends.
 */
#include "merge/alphamerge.h"

#include <gtest/gtest.h>

#include "composition/fixtures.h"
#include "core/bandpool.h"
#include "render/composite.h"

namespace {

// One uniform pixel colour and alpha, the background it is merged onto, and the colour expected at
// every pixel afterwards.
struct FlattenCase {
  TColorBGR pixel;
  int alpha;
  TColor background;
  TColorBGR expected;
};

TEST(FlattenAlpha, MergesOntoTheBackgroundAndDropsTheChannel) {
  // Worked numbers: at alpha 128 on black, 200 * 128 / 256 = 100 and 255 * 128 / 256 = 127.5,
  // which floors to 127. The last case shows a TColor keeps red in its low byte, so 0x00332211
  // flattens to red 0x11 and blue 0x33.
  const FlattenCase cases[] = {
      {RGB(200, 100, 50), 0, clWhite, RGB(255, 255, 255)},
      {RGB(200, 100, 50), 255, clWhite, RGB(200, 100, 50)},  // below the background: unchanged
      {RGB(200, 200, 200), 255, clBlack, RGB(199, 199, 199)},  // above: one step lower (by 256)
      {RGB(200, 0, 255), 128, clBlack, RGB(100, 0, 127)},
      {RGB(0, 0, 0), 128, clWhite, RGB(127, 127, 127)},  // 255 + floor(-127.5)
      {RGB(10, 20, 30), 0, 0x00332211, RGB(0x11, 0x22, 0x33)},
  };
  // Each case builds a fresh 3x2 bitmap, so no channel or pixel state carries from one case to the
  // next.
  for (const FlattenCase& c : cases) {
    auto b = Solid24(3, 2, c.pixel);
    PaintAlpha(*b, [&](int, int) { return c.alpha; });
    // The true argument asks for the merge; the next test passes false to get the drop alone.
    FlattenAlpha(*b, true, c.background);
    EXPECT_FALSE(b->HasAlpha());
    EXPECT_EQ(b->RGBPixel(1, 1), c.expected) << c.alpha;
  }
}

TEST(FlattenAlpha, WithoutMergeOrOnOtherKindsOnlyDropsTheChannel) {
  auto b = Solid24(2, 2, RGB(200, 100, 50));
  PaintAlpha(*b, [](int, int) { return 0; });
  // With the merge off, even a fully transparent channel leaves the colour bytes as they were.
  FlattenAlpha(*b, false, clWhite);
  EXPECT_FALSE(b->HasAlpha());
  EXPECT_EQ(b->RGBPixel(0, 0), RGB(200, 100, 50));
  TIEBitmap g(2, 2, ie8g);
  g.FillAll(90);
  PaintAlpha(g, [](int, int) { return 0; });
  // An 8-bit grey bitmap is not merged either: its pixel keeps 90 although its alpha was 0 and the
  // background is white.
  FlattenAlpha(g, true, clWhite);
  EXPECT_FALSE(g.HasAlpha());
  EXPECT_EQ(g.BytePixel(1, 1), 90);
  // An alpha channel itself is left alone.
  TIEBitmap* a = b->AlphaBitmap();
  a->FillAll(7);
  FlattenAlpha(*a, true, clWhite);
  EXPECT_EQ(a->BytePixel(0, 0), 7);
}

TEST(FlattenAlpha, AnyBandCountGivesTheSameBytes) {
  // A width of 37 and a height of 301 do not split evenly into bands, and the alpha pattern (x *
  // 31 + y * 17) & 255 varies from pixel to pixel.
  auto make = [] {
    auto b = Painted24(37, 301, Coord);
    PaintAlpha(*b, [](int x, int y) { return (x * 31 + y * 17) & 255; });
    return b;
  };
  auto ref = make();
  // The reference is flattened as a single band; every other count must reproduce its bytes
  // exactly.
  SetForcedBandCount(1);
  FlattenAlpha(*ref, true, 0x00406080);
  for (int bands : {2, 3, 8}) {
    auto b = make();
    SetForcedBandCount(bands);
    FlattenAlpha(*b, true, 0x00406080);
    EXPECT_EQ(Pixels24(*b), Pixels24(*ref)) << bands;
  }
  // Resets the forced count to 0 so that no band count leaks into later tests.
  SetForcedBandCount(0);
}

TEST(SyncOpaqueMark, SetsOnlyWhenEveryPixelIsOpaque) {
  TIEBitmap a(3, 2, ie8g);  // rows of 4 bytes: one byte of padding
  a.FillAll(255);
  a.RowAddress(0)[3] = 0;  // padding is not a pixel
  // The mark is cleared first, so a true result can only come from the scan of the pixels.
  a.SetFull(false);
  SyncOpaqueMark(a);
  EXPECT_TRUE(a.Full());
  // A single 254 in the last pixel of the last row is enough to clear the mark.
  a.RowAddress(1)[2] = 254;
  SyncOpaqueMark(a);
  EXPECT_FALSE(a.Full());
}

// alphaLevel caps the source alpha, opacity scales it, and op selects the colour blend applied
// before the alpha merge.
struct OverCase {
  const char* name;
  TColorBGR src;
  int srcAlpha;
  TColorBGR dst;
  int dstAlpha;
  int alphaLevel;
  double opacity;
  TPixelBlendOp op;
  TColorBGR expected;
  int expectedAlpha;
};

TEST(CompositeOverAlpha, SourceOverDestination) {
  // "both partial" traced: the out alpha is 100 + 100 * 155 / 255 ≈ 160.8, giving 161. The colour
  // is (200 * 100 + 50 * 60.8) / 160.8 ≈ 143. Level 51 over opaque black gives 255 * 51 / 255 =
  // 51. Multiply gives 128 * 200 / 256 = 100, then 50 and 25.
  const OverCase cases[] = {
      {"both transparent: the blend result", RGB(9, 8, 7), 0, RGB(1, 2, 3), 0, 255, 1.0, pboNormal, RGB(9, 8, 7), 0},
      {"opaque source replaces", RGB(9, 8, 7), 255, RGB(1, 2, 3), 77, 255, 1.0, pboNormal, RGB(9, 8, 7), 255},
      {"half over opaque", RGB(255, 255, 255), 128, RGB(0, 0, 0), 255, 255, 1.0, pboNormal, RGB(128, 128, 128), 255},
      {"half over transparent", RGB(255, 0, 0), 128, RGB(0, 0, 0), 0, 255, 1.0, pboNormal, RGB(255, 0, 0), 128},
      {"both partial", RGB(200, 200, 200), 100, RGB(50, 50, 50), 100, 255, 1.0, pboNormal, RGB(143, 143, 143), 161},
      {"alpha level caps the source", RGB(255, 255, 255), 255, RGB(0, 0, 0), 255, 51, 1.0, pboNormal, RGB(51, 51, 51), 255},
      {"opacity as a decimal", RGB(255, 255, 255), 255, RGB(0, 0, 0), 0, 255, 0.2, pboNormal, RGB(255, 255, 255), 51},
      {"blend into the destination", RGB(128, 128, 128), 255, RGB(200, 100, 50), 255, 255, 1.0, pboMultiply,
       RGB(100, 50, 25), 255},
  };
  for (const OverCase& c : cases) {
    auto dst = Solid24(3, 3, c.dst);
    PaintAlpha(*dst, [&](int, int) { return c.dstAlpha; });
    auto src = Solid24(3, 3, c.src);
    PaintAlpha(*src, [&](int, int) { return c.srcAlpha; });
    // The arguments are the position 0,0, then -1,-1 for the source's own size, the level, no
    // filter, the op, no resampling, a source origin of 0,0 and the opacity.
    CompositeOverAlpha(*dst, *src, 0, 0, -1, -1, c.alphaLevel, rfNone, c.op, false, 0, 0, c.opacity);
    EXPECT_EQ(dst->RGBPixel(1, 1), c.expected) << c.name;
    EXPECT_EQ(dst->AlphaAt(1, 1), c.expectedAlpha) << c.name;
  }
}

TEST(CompositeOverAlpha, PositionsCutsAndLimits) {
  auto src = Painted24(4, 4, Coord);
  src->AlphaBitmap();  // opaque
  // Negative position: the part inside is drawn, source shifted.
  auto dst = Solid24(5, 5, RGB(0, 0, 0));
  // At position -1,-2, destination (0,0) takes source (1,2). Destination (3,0) would need source
  // column 4 and (0,2) would need source row 4, so both stay black.
  CompositeOverAlpha(*dst, *src, -1, -2, -1, -1, 255, rfNone, pboNormal, false, 0, 0, 1.0);
  EXPECT_EQ(dst->RGBPixel(0, 0), Coord(1, 2));
  EXPECT_EQ(dst->RGBPixel(2, 1), Coord(3, 3));
  EXPECT_EQ(dst->RGBPixel(3, 0), RGB(0, 0, 0));
  EXPECT_EQ(dst->RGBPixel(0, 2), RGB(0, 0, 0));
  // A size larger than the source without resampling stops at the source's edge.
  auto dst2 = Solid24(9, 9, RGB(0, 0, 0));
  // The source origin 1,0 means destination (2,2) reads source (1,0), and (4,5) reads source
  // (3,3).
  CompositeOverAlpha(*dst2, *src, 2, 2, 7, 7, 255, rfNone, pboNormal, false, 1, 0, 1.0);
  EXPECT_EQ(dst2->RGBPixel(2, 2), Coord(1, 0));
  EXPECT_EQ(dst2->RGBPixel(4, 5), Coord(3, 3));
  EXPECT_EQ(dst2->RGBPixel(5, 2), RGB(0, 0, 0));  // would be source column 4
  EXPECT_EQ(dst2->RGBPixel(2, 6), RGB(0, 0, 0));  // would be source row 4
  // dst2 had no channel before the call; the channel the composite creates is opaque and is
  // untouched outside the drawn part.
  EXPECT_EQ(dst2->AlphaAt(5, 2), 255);             // created opaque, untouched
  // Beyond the right edge nothing is drawn.
  auto dst3 = Solid24(3, 3, RGB(0, 0, 0));
  // At x = 3 on a 3-wide destination the drawn area is empty, so every byte stays as it was.
  CompositeOverAlpha(*dst3, *src, 3, 0, -1, -1, 255, rfNone, pboNormal, false, 0, 0, 1.0);
  EXPECT_EQ(Pixels24(*dst3), Pixels24(*Solid24(3, 3, RGB(0, 0, 0))));
}

TEST(CompositeOverAlpha, ResamplesWhenAsked) {
  auto src = Solid24(2, 2, RGB(10, 20, 30));
  src->AlphaBitmap();
  auto dst = Solid24(6, 6, RGB(0, 0, 0));
  // With resampling on, the 2x2 source fills the whole 4x4 area from (1,1) to (4,4), unlike the
  // clipped case above.
  CompositeOverAlpha(*dst, *src, 1, 1, 4, 4, 255, rfNone, pboNormal, true, 0, 0, 1.0);
  EXPECT_EQ(dst->RGBPixel(4, 4), RGB(10, 20, 30));
  EXPECT_EQ(dst->RGBPixel(5, 5), RGB(0, 0, 0));
}

TEST(CompositeObject, ConstantAlphaFillsTheDrawnArea) {
  auto src = Solid24(4, 4, RGB(40, 50, 60));
  auto dst = Solid24(6, 6, RGB(0, 0, 0));
  // The arguments are the destination rectangle (1,1,4,4), the source rectangle (0,0,4,4), no
  // filter, alpha 200 and opacity 0.5. Because the source has no channel, every drawn pixel gets
  // 200 * 0.5 = 100.
  CompositeObject(*src, *dst, 1, 1, 4, 4, 0, 0, 4, 4, rfNone, 200, 0.5);
  EXPECT_EQ(dst->AlphaAt(2, 2), 100);
  EXPECT_EQ(dst->AlphaAt(0, 0), 255);
  EXPECT_EQ(dst->AlphaAt(5, 5), 255);
  EXPECT_EQ(dst->RGBPixel(4, 4), RGB(40, 50, 60));
  // The channel holds values below 255 now: its mark is clear, so a render sees the holes.
  EXPECT_FALSE(dst->AlphaBitmap()->Full());
  auto out = Solid24(6, 6, RGB(0, 0, 0));
  CompositeIntoDefaults(*dst, *out, 0, 0, 6, 6, 0, 0, 6, 6);
  EXPECT_EQ(out->RGBPixel(4, 4), RGB(15, 19, 23));  // weight 100: floor(40 * 100 / 256)
}

TEST(CompositeObject, SourceAlphaIsCopiedAndWeighted) {
  auto src = Painted24(2, 2, Coord);
  PaintAlpha(*src, [](int x, int y) { return x == 0 ? 250 : 100 + y; });
  auto dst = Solid24(4, 4, RGB(0, 0, 0));
  // Doubled: columns and rows come from ((x - xDst) * step) >> 14.
  CompositeObject(*src, *dst, 0, 0, 4, 4, 0, 0, 2, 2, rfNone, 200, 1.0);
  EXPECT_EQ(dst->AlphaAt(0, 0), 200);  // min(200, 250)
  EXPECT_EQ(dst->AlphaAt(3, 3), 101);
  EXPECT_EQ(dst->RGBPixel(3, 1), Coord(1, 0));
  EXPECT_EQ(dst->RGBPixel(1, 3), Coord(0, 1));
  EXPECT_FALSE(dst->AlphaBitmap()->Full());
}

TEST(CompositeObject, OneBitAndOtherKinds) {
  TIEBitmap bits(8, 1, ie1g);
  // Set bits arrive as white and clear bits as black, whatever the destination held before.
  bits.RowAddress(0)[0] = 0xA0;  // columns 0 and 2 set
  auto dst = Solid24(8, 1, RGB(7, 7, 7));
  CompositeObject(bits, *dst, 0, 0, 8, 1, 0, 0, 8, 1, rfNone, 255, 1.0);
  EXPECT_EQ(dst->RGBPixel(0, 0), RGB(255, 255, 255));
  EXPECT_EQ(dst->RGBPixel(1, 0), RGB(0, 0, 0));
  EXPECT_EQ(dst->RGBPixel(2, 0), RGB(255, 255, 255));
  EXPECT_TRUE(dst->AlphaBitmap()->Full());  // only 255 written
  TIEBitmap grey(8, 1, ie8g);
  grey.FillAll(3);
  auto dst2 = Solid24(8, 1, RGB(7, 7, 7));
  // An alpha of 10 on the grey source reaches the channel directly, with the opacity at 1.0.
  CompositeObject(grey, *dst2, 0, 0, 8, 1, 0, 0, 8, 1, rfNone, 10, 1.0);
  EXPECT_EQ(dst2->RGBPixel(4, 0), RGB(7, 7, 7));  // no pixels, only the alpha
  EXPECT_EQ(dst2->AlphaAt(4, 0), 10);
}

TEST(CompositeObject, FilteredStretchWritesThePixelsOfEveryKind) {
  // A source of grey 100 everywhere (and its colour kinds) stretched by a filter: the pixels
  // arrive, not only their alpha.
  for (TIEPixelKind kind : {ie8g, ieGray16, ieRGB48, ie8p, ieCMYK, ie32f, ieCIELab, ieRGB32, ie24RGB}) {
    for (TResampleFilter filter : {rfBilinear, rfBicubic}) {
      SCOPED_TRACE(testing::Message() << PixelKindName(kind) << " filter " << int(filter));
      auto src = Solid24(4, 3, RGB(100, 100, 100));
      ASSERT_TRUE(src->SetPixelFormat(kind));
      auto dst = Solid24(12, 9, RGB(255, 255, 255));
      // The 4x3 source is stretched onto a 10x7 area at (1,1). A tolerance of 1 allows for filter
      // rounding and for the conversion of each pixel kind back to grey 100.
      EXPECT_TRUE(CompositeObject(*src, *dst, 1, 1, 10, 7, 0, 0, 4, 3, filter, 255, 1.0));
      for (int y = 1; y < 8; ++y)
        for (int x = 1; x < 11; ++x) {
          const TColorBGR c = dst->RGBPixel(x, y);
          ASSERT_NEAR(c.g, 100, 1) << x << "," << y;
          ASSERT_NEAR(c.r, c.g, 1) << x << "," << y;
        }
      // Opposite corners outside the drawn area stay white, so the filter does not spill past the
      // rectangle.
      EXPECT_EQ(dst->RGBPixel(0, 0), RGB(255, 255, 255));
      EXPECT_EQ(dst->RGBPixel(11, 8), RGB(255, 255, 255));
    }
  }
}

TEST(CompositeObject, NeverReadsOutsideTheSource) {
  auto src = Painted24(4, 4, Coord);
  auto dst = Solid24(8, 8, RGB(0, 0, 0));
  // Column x reads source column x + 1 + 1: columns 0 and 1 are inside, 2 would be column 4.
  CompositeObject(*src, *dst, -1, 0, 8, 8, 1, 0, 8, 8, rfNone, 255, 1.0);
  EXPECT_EQ(dst->RGBPixel(0, 0), Coord(2, 0));
  EXPECT_EQ(dst->RGBPixel(1, 3), Coord(3, 3));
  EXPECT_EQ(dst->RGBPixel(2, 0), RGB(0, 0, 0));  // source column 4: not drawn
  EXPECT_EQ(dst->RGBPixel(0, 4), RGB(0, 0, 0));  // source row 4: not drawn
}

}  // namespace
