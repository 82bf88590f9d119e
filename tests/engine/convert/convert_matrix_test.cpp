// Every pair of pixel kinds, one pixel each, through the bitmap's own kind change.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "convert/convert.h"
#include "core/iebitmap.h"
#include "pixels.h"

namespace {

// One table row: a 1x1 picture of kind from holding in, converted to kind to, must read back as
// out. Both pixels use PutPix/GetPix channel order, and braces with fewer values zero the
// remaining channels.
struct TCase {
  TIEPixelKind from;
  TPix in;
  TIEPixelKind to;
  TPix out;
};

// Lets gtest print each row readably in failure messages: source kind, its four numbers, target
// kind.
std::ostream& operator<<(std::ostream& os, const TCase& c) {
  return os << PixelKindName(c.from) << "(" << c.in[0] << "," << c.in[1] << "," << c.in[2] << "," << c.in[3]
            << ") -> " << PixelKindName(c.to);
}

// Colour (200, 100, 50): percent grey 117, 16-bit grey 30184, float grey 117.65 / 255.
// Pure red is (135, 80, 67) in CIELab. One-bit results use the ordered dither, whose value at
// (0, 0) is 0: white from grey 4 up.
const TCase kCases[] = {
    {ie1g, {1}, ie8p, {255, 255, 255}},
    {ie1g, {0}, ie8p, {0, 0, 0}},
    {ie1g, {1}, ie8g, {255}},
    {ie1g, {1}, ieGray16, {65535}},
    {ie1g, {0}, ie24RGB, {0, 0, 0}},
    {ie1g, {1}, ie24RGB, {255, 255, 255}},
    {ie1g, {1}, ie32f, {1.0}},
    {ie1g, {1}, ieCMYK, {255, 255, 255, 255}},
    {ie1g, {0}, ieCMYK, {255, 255, 255, 0}},
    {ie1g, {1}, ieRGB48, {65535, 65535, 65535}},
    {ie1g, {0}, ieCIELab, {0, 0, 0}},
    {ie1g, {1}, ieCIELab, {255, 0, 0}},  // white: L = 100 exactly, 2.55 L = 255
    {ie1g, {0}, ieRGB32, {0, 0, 0, 255}},

    {ie8p, {200, 100, 50}, ie1g, {1}},
    {ie8p, {3, 3, 3}, ie1g, {0}},
    {ie8p, {200, 100, 50}, ie8g, {117}},
    {ie8p, {200, 100, 50}, ieGray16, {30184}},
    {ie8p, {200, 100, 50}, ie24RGB, {200, 100, 50}},
    {ie8p, {200, 100, 50}, ie32f, {117.65 / 255}},
    {ie8p, {200, 100, 50}, ieCMYK, {255, 127, 63, 200}},
    {ie8p, {200, 100, 50}, ieRGB48, {51400, 25700, 12850}},
    {ie8p, {255, 0, 0}, ieCIELab, {135, 80, 67}},
    {ie8p, {200, 100, 50}, ieRGB32, {200, 100, 50, 255}},

    {ie8g, {117}, ie1g, {1}},
    {ie8g, {3}, ie1g, {0}},
    {ie8g, {4}, ie1g, {1}},
    {ie8g, {117}, ie8p, {117, 117, 117}},
    {ie8g, {117}, ieGray16, {30069}},
    {ie8g, {117}, ie24RGB, {117, 117, 117}},
    {ie8g, {117}, ie32f, {117 / 255.0}},
    {ie8g, {117}, ieCMYK, {255, 255, 255, 117}},
    {ie8g, {117}, ieRGB48, {30069, 30069, 30069}},
    {ie8g, {117}, ieCIELab, {125, 0, 0}},
    {ie8g, {117}, ieRGB32, {117, 117, 117, 255}},

    {ieGray16, {30184}, ie1g, {1}},
    {ieGray16, {1023}, ie1g, {0}},
    {ieGray16, {1024}, ie1g, {1}},
    {ieGray16, {30184}, ie8p, {117, 117, 117}},
    {ieGray16, {30184}, ie8g, {117}},
    {ieGray16, {30184}, ie24RGB, {117, 117, 117}},
    {ieGray16, {30184}, ie32f, {30184 / 65535.0}},
    {ieGray16, {30184}, ieCMYK, {255, 255, 255, 117}},
    {ieGray16, {30184}, ieRGB48, {30184, 30184, 30184}},
    {ieGray16, {30184}, ieCIELab, {125, 0, 0}},
    {ieGray16, {30184}, ieRGB32, {117, 117, 117, 255}},

    {ie24RGB, {200, 100, 50}, ie1g, {1}},
    {ie24RGB, {200, 100, 50}, ie8g, {117}},
    {ie24RGB, {255, 255, 255}, ie8g, {255}},
    {ie24RGB, {200, 100, 50}, ieGray16, {30184}},
    {ie24RGB, {255, 255, 255}, ieGray16, {65535}},
    {ie24RGB, {200, 100, 50}, ie32f, {117.65 / 255}},
    {ie24RGB, {200, 100, 50}, ieCMYK, {255, 127, 63, 200}},
    {ie24RGB, {0, 0, 0}, ieCMYK, {255, 255, 255, 0}},
    {ie24RGB, {200, 100, 50}, ieRGB48, {51400, 25700, 12850}},
    {ie24RGB, {255, 0, 0}, ieCIELab, {135, 80, 67}},
    {ie24RGB, {200, 100, 50}, ieCIELab, {136, 36, 45}},
    {ie24RGB, {200, 100, 50}, ieRGB32, {200, 100, 50, 255}},

    {ie32f, {0.5}, ie1g, {1}},
    {ie32f, {0.5}, ie8p, {127, 127, 127}},
    {ie32f, {0.5}, ie8g, {127}},
    {ie32f, {0.5}, ieGray16, {32767}},
    {ie32f, {0.5}, ie24RGB, {127, 127, 127}},
    {ie32f, {0.5}, ieCMYK, {255, 255, 255, 127}},
    {ie32f, {0.5}, ieRGB48, {32767, 32767, 32767}},
    {ie32f, {0.5}, ieCIELab, {135, 0, 0}},
    {ie32f, {0.5}, ieRGB32, {127, 127, 127, 255}},

    {ieCMYK, {255, 127, 63, 200}, ie1g, {1}},
    {ieCMYK, {255, 127, 63, 200}, ie8g, {116}},
    {ieCMYK, {255, 127, 63, 200}, ieGray16, {29982}},
    {ieCMYK, {255, 127, 63, 200}, ie24RGB, {200, 99, 49}},
    {ieCMYK, {255, 127, 63, 200}, ie32f, {116.8626 / 255}},
    {ieCMYK, {255, 127, 63, 200}, ieRGB48, {51400, 25443, 12593}},
    {ieCMYK, {255, 127, 63, 200}, ieCIELab, {136, 36, 45}},
    {ieCMYK, {255, 127, 63, 200}, ieRGB32, {200, 99, 49, 255}},

    {ieRGB48, {51400, 25700, 12850}, ie1g, {1}},
    {ieRGB48, {51400, 25700, 12850}, ie8g, {117}},
    {ieRGB48, {51400, 25700, 12850}, ieGray16, {30184}},
    {ieRGB48, {51400, 25700, 12850}, ie24RGB, {200, 100, 50}},
    {ieRGB48, {51400, 25700, 12850}, ie32f, {30236.05 / 65535}},
    {ieRGB48, {65535, 65535, 65535}, ie32f, {1.0}},
    {ieRGB48, {51400, 25700, 12850}, ieCMYK, {255, 127, 63, 200}},
    {ieRGB48, {65535, 0, 0}, ieCIELab, {135, 80, 67}},
    {ieRGB48, {51400, 25700, 12850}, ieRGB32, {200, 100, 50, 255}},

    {ieCIELab, {135, 80, 67}, ie1g, {1}},
    {ieCIELab, {135, 80, 67}, ie8g, {53}},
    {ieCIELab, {135, 80, 67}, ie24RGB, {254, 0, 0}},
    {ieCIELab, {0, 0, 0}, ie24RGB, {0, 0, 0}},
    {ieCIELab, {135, 80, 67}, ieGray16, {(254 * 54484) / 1000}},
    {ieCIELab, {135, 80, 67}, ie32f, {0.2126 * 254 / 255}},
    {ieCIELab, {135, 80, 67}, ieCMYK, {255, 0, 0, 254}},
    {ieCIELab, {135, 80, 67}, ieRGB48, {254 * 257, 0, 0}},
    {ieCIELab, {135, 80, 67}, ieRGB32, {254, 0, 0, 255}},

    {ieRGB32, {200, 100, 50, 7}, ie1g, {1}},
    {ieRGB32, {200, 100, 50, 7}, ie8g, {117}},
    {ieRGB32, {200, 100, 50, 7}, ieGray16, {30184}},
    {ieRGB32, {200, 100, 50, 7}, ie24RGB, {200, 100, 50}},
    {ieRGB32, {200, 100, 50, 7}, ie32f, {117.65 / 255}},
    {ieRGB32, {200, 100, 50, 7}, ieCMYK, {255, 127, 63, 200}},
    {ieRGB32, {200, 100, 50, 7}, ieRGB48, {51400, 25700, 12850}},
    {ieRGB32, {255, 0, 0, 7}, ieCIELab, {135, 80, 67}},
};

// Kinds that reach ie8p through the quantizer.
bool QuantizedSource(TIEPixelKind k) {
  // These five kinds reach ie8p only through the quantizer, so the coverage test and the whole-row
  // test skip them as sources when the target is ie8p. The other four sources (ie1g, ie8g,
  // ieGray16, ie32f) do have ie8p rows in kCases.
  return k == ie24RGB || k == ieCMYK || k == ieRGB48 || k == ieCIELab || k == ieRGB32;
}

class ConversionMatrix : public ::testing::TestWithParam<TCase> {};

// Each row builds a 1x1 bitmap, writes the pixel, converts in place, and compares all four
// channels. For CMYK, the table's (255, 127, 63, 200) for (200, 100, 50) follows k = max(r, g, b)
// = 200 and c = 255·r/k: 255·100/200 = 127.5 truncates to 127, and 255·50/200 = 63.75 truncates to
// 63.
TEST_P(ConversionMatrix, GivesThePixel) {
  const TCase& c = GetParam();
  TIEBitmap bmp(1, 1, c.from);
  // Mode 0 is what the one-bit rows assume. For example, ieGray16 1023 reduces to grey 3 and gives
  // black, while 1024 reduces to grey 4 and gives white.
  bmp.SetBWConversionMode(0);
  PutPix(bmp, 0, 0, c.in);
  bmp.SetPixelFormat(c.to);
  // SetPixelFormat's result is not checked, so a refused change shows up here rather than as wrong
  // channel values.
  ASSERT_EQ(bmp.PixelFormat(), c.to);
  ASSERT_EQ(bmp.Width(), 1);
  const TPix got = GetPix(bmp, 0, 0);
  // Every channel is compared, including unused ones. Zeroed table channels must match GetPix,
  // which returns 0 there.
  for (int i = 0; i < 4; ++i) {
    // ie32f results are floats and the expectations are doubles such as 117.65 / 255, so they are
    // compared with a tolerance. Every other kind must match exactly, for example ie32f 0.5 to
    // ie8g: 0.5·255 = 127.5 truncates to 127.
    if (c.to == ie32f) EXPECT_NEAR(got[i], c.out[i], 1e-6) << i;
    else EXPECT_EQ(got[i], c.out[i]) << "channel " << i;
  }
}

// Creates one parameterised test per row of kCases.
INSTANTIATE_TEST_SUITE_P(AllPairs, ConversionMatrix, ::testing::ValuesIn(kCases));

TEST(ConversionMatrix, CoversEveryPairOfDifferentKinds) {
  // Indexed directly by kind value, so every kind used in kCases must be below kPixelKindCount.
  bool seen[kPixelKindCount][kPixelKindCount] = {};
  for (const TCase& c : kCases) seen[c.from][c.to] = true;
  // Iterates the kinds as integers from ie1g to ieRGB32, which relies on them being consecutive
  // enum values.
  for (int s = ie1g; s <= ieRGB32; ++s)
    for (int d = ie1g; d <= ieRGB32; ++d) {
      // ie24RGB (and the kinds reaching it first) to ie8p depends on the quantizer: its own test.
      const bool quantized = d == ie8p && QuantizedSource(TIEPixelKind(s));
      // Conversions to the same kind are not required.
      if (s != d && !quantized) {
        EXPECT_TRUE(seen[s][d]) << PixelKindName(TIEPixelKind(s)) << " -> " << PixelKindName(TIEPixelKind(d));
      }
    }
}

// Pixels that are written at odd positions in wider rows come out as the same pixel converted
// alone: catches row strides, offsets and the one-row buffer of the indirect pairs.
TEST(ConversionMatrix, WholeRowsMatchSinglePixels) {
  // A fixed seed makes a failing source, target and position reproducible.
  std::mt19937 rng(7);
  // 13 pixels is not a multiple of 8, so one-bit rows end partway through their second byte.
  const int w = 13, h = 3;
  for (int s = ie1g; s <= ieRGB32; ++s)
    for (int d = ie1g; d <= ieRGB32; ++d) {
      const TIEPixelKind sk = TIEPixelKind(s), dk = TIEPixelKind(d);
      if (sk == dk || dk == ie1g) continue;  // one-bit results depend on the position
      if (dk == ie8p && QuantizedSource(sk)) continue;  // the quantizer's palette depends on the whole picture
      TIEBitmap src(w, h, sk);
      for (int y = 0; y < h; ++y) {
        std::uint8_t* row = src.RowAddress(y);
        // Fills every byte of each row with random data, so odd bit patterns reach the converter.
        for (int i = 0; i < src.RowLength(); ++i) row[i] = std::uint8_t(rng());
        if (sk == ie32f)  // keep floats ordinary here; the odd values have their own test
          for (int x = 0; x < w; ++x) src.Row<float>(y)[x] = float(rng() % 1200) / 1000.0f;
      }
      // A random palette makes each ie8p index stand for a different colour, so a wrong index or
      // row offset changes the result.
      if (sk == ie8p)
        for (int i = 0; i < 256; ++i) src.SetPaletteEntry(i, MakeRGB(std::uint8_t(rng()), std::uint8_t(rng()), std::uint8_t(rng())));
      // The copy is converted as a whole, while src stays unchanged as the source of the single
      // pixels.
      TIEBitmap whole(src);
      whole.SetPixelFormat(dk);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          // Each pixel is copied into its own 1x1 bitmap and converted alone, giving the reference
          // result for that position.
          TIEBitmap one(1, 1, sk);
          // For ie1g, BitsPerPixel / 8 is 0, so nothing is copied here; the next line copies the
          // bit instead.
          std::memcpy(one.RowAddress(0), src.PixelAddress(y, x), std::size_t(src.BitsPerPixel() / 8));
          if (sk == ie1g) one.SetBitPixel(0, 0, src.BitPixel(x, y));
          // The single pixel needs the whole palette, 256 entries of three bytes, to mean the same
          // colour.
          if (sk == ie8p) std::memcpy(one.PaletteData(), src.PaletteData(), 256 * 3);
          one.SetPixelFormat(dk);
          ASSERT_EQ(GetPix(whole, x, y), GetPix(one, 0, 0))
              << PixelKindName(sk) << " -> " << PixelKindName(dk) << " at " << x << "," << y;
        }
    }
}

}  // namespace
