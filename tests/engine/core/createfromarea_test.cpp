// The area copy into a new bitmap, for every pair of kinds: the new pixels always come from
// the source, never from whatever the fresh storage happened to hold.
#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <string>
#include <memory>

#include "../storagelimit.h"
#include "core/iebitmap.h"
#include "core/pixelstorage.h"

namespace {

constexpr TIEPixelKind kKinds[] = {ie1g, ie8p, ie8g, ieGray16, ie24RGB, ie32f, ieCMYK, ieRGB48, ieCIELab, ieRGB32};

// 9 × 5 with every pixel of another colour, pure black at (2, 1) and pure white at (3, 1),
// then brought to kind by the picture's own conversion.
std::unique_ptr<TIEBitmap> Source(TIEPixelKind kind) {
  auto out = std::make_unique<TIEBitmap>(9, 5, ie24RGB);
  TIEBitmap& b = *out;
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 9; ++x)
      b.SetRGBPixel(x, y, MakeRGB(static_cast<std::uint8_t>(25 * x + 7), static_cast<std::uint8_t>(50 * y + 3),
                                  static_cast<std::uint8_t>(200 - 11 * x - 13 * y)));
  b.SetRGBPixel(2, 1, MakeRGB(0, 0, 0));
  b.SetRGBPixel(3, 1, MakeRGB(255, 255, 255));
  EXPECT_TRUE(b.SetPixelFormat(kind));
  return out;
}

// Pixel (x, y) of a and pixel (x + dx, y + dy) of b hold the same bytes (the same bit for ie1g).
bool SamePixel(const TIEBitmap& a, int x, int y, const TIEBitmap& b, int dx, int dy) {
  if (a.PixelFormat() == ie1g) return a.BitPixel(x, y) == b.BitPixel(x + dx, y + dy);
  const int bytes = a.BitsPerPixel() / 8;
  return std::memcmp(a.PixelAddress(y, x), b.PixelAddress(y + dy, x + dx), static_cast<std::size_t>(bytes)) == 0;
}

}  // namespace

TEST(CreateFromArea, EveryPairOfKindsHoldsTheSourcePixels) {
  for (TIEPixelKind from : kKinds) {
    const auto source = Source(from);
    const TIEBitmap& src = *source;
    TIEBitmap rgb(src);
    ASSERT_TRUE(rgb.SetPixelFormat(ie24RGB));
    for (TIEPixelKind to : kKinds) {
      SCOPED_TRACE(std::string(PixelKindName(from)) + " -> " + PixelKindName(to));
      // Corners given the wrong way round: the rectangle is (2, 1)..(7, 3).
      const std::unique_ptr<TIEBitmap> area = TIEBitmap::CreateFromArea(src, 7, 3, 2, 1, to);
      ASSERT_EQ(area->PixelFormat(), to);
      ASSERT_EQ(area->Width(), 6);
      ASSERT_EQ(area->Height(), 3);
      ASSERT_EQ(area->PaletteLength(), to == ie8p ? 256 : 0);
      TIEBitmap whole(src);
      ASSERT_TRUE(whole.SetPixelFormat(to));
      for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 6; ++x) {
          SCOPED_TRACE(testing::Message() << "pixel " << x << "," << y);
          if (to == ie24RGB) {
            EXPECT_EQ(area->RGBPixel(x, y), src.PixelColor(x + 2, y + 1));
          } else if (to == from) {
            EXPECT_TRUE(SamePixel(*area, x, y, src, 2, 1));
            EXPECT_EQ(area->PixelColor(x, y), src.PixelColor(x + 2, y + 1));
          } else if (to == ie8p) {
            // Eighteen colours fit the palette: each comes back as it was.
            EXPECT_EQ(area->PixelColor(x, y), rgb.PixelColor(x + 2, y + 1));
          } else if (to == ie1g) {
            // Black and white stay what they are under any reduction.
            if (x == 0 && y == 0) {
              EXPECT_FALSE(area->BitPixel(x, y));
            } else if (x == 1 && y == 0) {
              EXPECT_TRUE(area->BitPixel(x, y));
            }
          } else {
            // The other conversions work pixel by pixel: the area is that part of the whole.
            EXPECT_TRUE(SamePixel(*area, x, y, whole, 2, 1));
          }
        }
    }
  }
}

TEST(CreateFromArea, ClipsToTheSourceAndIsEmptyOutsideIt) {
  const auto source = Source(ie8g);
  const TIEBitmap& src = *source;
  struct Case { int x1, y1, x2, y2, w, h; } cases[] = {
      {-3, -2, 4, 2, 5, 3}, {6, 3, 40, 40, 3, 2}, {9, 0, 12, 4, 0, 0}, {0, 5, 8, 9, 0, 0}, {-5, -5, -1, -1, 0, 0}};
  for (const Case& c : cases) {
    const auto area = TIEBitmap::CreateFromArea(src, c.x1, c.y1, c.x2, c.y2, ie24RGB);
    EXPECT_EQ(area->Width(), c.w) << c.x1 << "," << c.y1;
    EXPECT_EQ(area->Height(), c.h) << c.x1 << "," << c.y1;
    if (c.w > 0) {
      EXPECT_EQ(area->RGBPixel(0, 0), src.PixelColor(std::max(c.x1, 0), std::max(c.y1, 0)));
    }
  }
  // An all-white grey picture reads white in 24 bits.
  TIEBitmap white(30, 20, ie8g);
  white.FillAll(255);
  const auto area = TIEBitmap::CreateFromArea(white, 3, 4, 20, 15, ie24RGB);
  for (int y = 0; y < area->Height(); ++y)
    for (int x = 0; x < area->Width(); ++x) ASSERT_EQ(area->RGBPixel(x, y), MakeRGB(255, 255, 255)) << x << "," << y;
}

TEST(CreateFromArea, StorageRunningOutGivesAnEmptyBitmap) {
  const auto source = Source(ieGray16);
  const TIEBitmap& src = *source;
  int requests = 0;
  {
    StorageRunsOutAfter count(1 << 30);
    (void)TIEBitmap::CreateFromArea(src, 1, 1, 6, 3, ieRGB48);
    requests = PixelStorageRequestsForTests();
  }
  ASSERT_GE(requests, 2);
  for (int n = 0; n < requests; ++n) {
    StorageRunsOutAfter fail(n);
    const auto area = TIEBitmap::CreateFromArea(src, 1, 1, 6, 3, ieRGB48);
    EXPECT_TRUE(area->IsEmpty()) << n;
  }
}
