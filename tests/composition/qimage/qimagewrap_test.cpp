#include <gtest/gtest.h>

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
    EXPECT_EQ(img.constBits(), b.RowAddress(0));
  }
  TIEBitmap c(2, 2, ie24RGB);
  c.FillAll(0x0000FF);  // red
  EXPECT_EQ(WrapAsQImage(c).pixel(1, 1), qRgb(255, 0, 0));
  TIEBitmap p(2, 1, ie8p);
  p.FillAll(3);
  p.SetPaletteEntry(3, MakeRGB(10, 20, 30));
  EXPECT_EQ(WrapAsQImage(p).pixel(0, 0), qRgb(10, 20, 30));
  TIEBitmap lab(2, 2, ieCIELab);
  EXPECT_TRUE(WrapAsQImage(lab).isNull());
}
