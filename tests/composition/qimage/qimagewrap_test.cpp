/*
 * Tests WrapAsQImage, which presents an engine bitmap as a QImage. The first test covers five
 * pixel kinds. For each it checks the Qt format and that the image's stride and first byte are the
 * bitmap's own, then spot-checks colours and a refused kind. The second fills every kind with a
 * byte pattern. It requires each pixel Qt reads to equal the engine's PixelColor, or a null image
 * for kinds outside the wrapped five.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

#include "qimage/qimagewrap.h"

TEST(QImageWrap, SharesTheBitmapRowsWithoutACopy) {
  struct Case { TIEPixelKind kind; QImage::Format format; } cases[] = {
      {ie24RGB, QImage::Format_BGR888}, {ie8g, QImage::Format_Grayscale8}, {ie8p, QImage::Format_Indexed8},
      {ie1g, QImage::Format_Mono}, {ieRGB32, QImage::Format_RGB32}};
  for (const Case& c : cases) {
    TIEBitmap b(7, 3, c.kind);
    b.FillAll(0);
    QImage img = WrapAsQImage(b);
    ASSERT_FALSE(img.isNull()) << PixelKindName(c.kind);
    EXPECT_EQ(img.format(), c.format);
    EXPECT_EQ(img.bytesPerLine(), b.RowLength());
    // The same address as row 0 shows the image uses the bitmap's memory rather than a copy.
    EXPECT_EQ(img.constBits(), b.RowAddress(0));
  }
  TIEBitmap c(2, 2, ie24RGB);
  // Filled in the bitmap's byte order, the value 0x0000FF must come out of Qt as pure red.
  c.FillAll(0x0000FF);  // red
  EXPECT_EQ(WrapAsQImage(c).pixel(1, 1), qRgb(255, 0, 0));
  TIEBitmap p(2, 1, ie8p);
  p.FillAll(3);
  p.SetPaletteEntry(3, MakeRGB(10, 20, 30));
  EXPECT_EQ(WrapAsQImage(p).pixel(0, 0), qRgb(10, 20, 30));
  TIEBitmap lab(2, 2, ieCIELab);
  // CIELab has no Qt format here, so the wrap gives a null image.
  EXPECT_TRUE(WrapAsQImage(lab).isNull());
}

// Every kind either wraps with pixels that Qt reads as the engine reads them, or gives a
// null image: the kinds whose rows Qt has no format for.
TEST(QImageWrap, EveryKindReadsAsTheEngineReadsItOrIsRefused) {
  const TIEPixelKind wrapped[] = {ie1g, ie8p, ie8g, ie24RGB, ieRGB32};
  for (int k = 1; k < kPixelKindCount; ++k) {
    const auto kind = static_cast<TIEPixelKind>(k);
    TIEBitmap b(11, 3, kind);
    for (int y = 0; y < b.Height(); ++y)
      for (int i = 0; i < b.RowLength(); ++i) b.RowAddress(y)[i] = static_cast<std::uint8_t>(37 * i + 91 * y + 5);
    if (kind == ie8p)
      for (int i = 0; i < 256; ++i) b.SetPaletteEntry(i, MakeRGB(std::uint8_t(i), std::uint8_t(255 - i), std::uint8_t(i * 7)));
    const QImage img = WrapAsQImage(b);
    if (std::find(std::begin(wrapped), std::end(wrapped), kind) == std::end(wrapped)) {
      EXPECT_TRUE(img.isNull()) << PixelKindName(kind);
      continue;
    }
    ASSERT_FALSE(img.isNull()) << PixelKindName(kind);
    for (int y = 0; y < b.Height(); ++y)
      for (int x = 0; x < b.Width(); ++x) {
        const TColorBGR c = b.PixelColor(x, y);
        ASSERT_EQ(img.pixel(x, y), qRgb(c.r, c.g, c.b)) << PixelKindName(kind) << " " << x << "," << y;
      }
  }
}
