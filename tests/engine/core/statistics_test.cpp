// The picture statistics and reductions that read pixels of any kind as colours.
#include <gtest/gtest.h>

#include <array>

#include "core/iebitmap.h"
#include "quantize/quantize.h"

namespace {

// Two pixels a row whose 8-bit readings are 0x12 and 0xFF; the 16-bit one has a low byte
// that differs from its high byte, so reading the wrong byte shows.
void TwoLevels(TIEPixelKind k, TIEBitmap& b) {
  b.Allocate(2, 2, k);
  for (int y = 0; y < 2; ++y) {
    if (k == ieGray16) {
      b.SetWordPixel(0, y, 0x1234);
      b.SetWordPixel(1, y, 0xFFFF);
    } else if (k == ie32f) {
      b.SetFloatPixel(0, y, 0x12 / 255.0f + 0.001f);
      b.SetFloatPixel(1, y, 1.25f);  // beyond white reads white
    } else if (k == ieRGB48) {
      b.SetRGB48Pixel(0, y, TRGB48{0x1234, 0x1256, 0x1278});
      b.SetRGB48Pixel(1, y, TRGB48{0xFF00, 0xFF01, 0xFFFF});
    }
  }
}

// A grey palette that runs backwards: index i is grey 255 − i.
void BackwardGreyPalette(TIEBitmap& b) {
  b.Allocate(2, 1, ie8p);
  for (int i = 0; i < 256; ++i) {
    const auto v = static_cast<std::uint8_t>(255 - i);
    b.SetPaletteEntry(i, TColorBGR{v, v, v});
  }
  b.SetBytePixel(0, 0, 0);
  b.SetBytePixel(1, 0, 200);
}

}  // namespace

TEST(Statistics, AverageAndHistogramOfWideAndFloatKinds) {
  for (TIEPixelKind k : {ieGray16, ie32f, ieRGB48}) {
    TIEBitmap b;
    TwoLevels(k, b);
    int r, g, bl;
    AverageColor(b, r, g, bl);
    // (0x12 + 0xFF) div 2 in every channel.
    EXPECT_EQ(r, 136) << PixelKindName(k);
    EXPECT_EQ(g, 136) << PixelKindName(k);
    EXPECT_EQ(bl, 136) << PixelKindName(k);
    std::array<std::int64_t, 256> counts;
    GreyHistogram(b, counts);
    EXPECT_EQ(counts[0x12], 2) << PixelKindName(k);
    EXPECT_EQ(counts[255], 2) << PixelKindName(k);
    EXPECT_EQ(counts[0x34], 0) << PixelKindName(k);
  }
}

TEST(Statistics, PaletteSourceIsReadThroughItsOwnGreyPalette) {
  TIEBitmap b;
  BackwardGreyPalette(b);
  int r, g, bl;
  AverageColor(b, r, g, bl);
  EXPECT_EQ(r, (255 + 55) / 2);
  std::array<std::int64_t, 256> counts;
  GreyHistogram(b, counts);
  EXPECT_EQ(counts[255], 1);
  EXPECT_EQ(counts[55], 1);
  EXPECT_EQ(counts[0], 0);
  TIEBitmap bw;
  ThresholdToBlackWhite(b, bw, 100);
  EXPECT_TRUE(bw.BitPixel(0, 0));   // index 0 is white
  EXPECT_FALSE(bw.BitPixel(1, 0));  // index 200 is grey 55
  TIEBitmap grey(b);
  grey.SetPixelFormat(ie8g);
  EXPECT_EQ(grey.BytePixel(0, 0), 255);
  EXPECT_EQ(grey.BytePixel(1, 0), 55);
  TIEBitmap rgb(b);
  rgb.SetPixelFormat(ie24RGB);
  EXPECT_EQ(rgb.RGBPixel(1, 0), (TColorBGR{55, 55, 55}));
}
