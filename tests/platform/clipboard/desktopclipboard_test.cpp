// The cut as the desktop sees it: the picture read back by Qt's own BMP reader and the
// raw block under the program's MIME type.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <cstring>

#include "../view/testapp.h"
#include "engine/fakeview.h"
#include "clipboard/desktopclipboard.h"
#include "proc/imageproc.h"

namespace {
// Installs the desktop clipboard for one scope and clears it with SetIEClipboard(nullptr) when the
// scope ends, so that later tests do not inherit it.
struct Installed {
  Installed() { InstallDesktopClipboard(); }
  ~Installed() { SetIEClipboard(nullptr); }
};
}  // namespace

TEST(DesktopClipboard, QtReadsThePictureBlockOfEveryKindBack) {
  TestApp();
  // Each picture is drawn in 24-bit and then converted to the kind under test, so the expected
  // colours are read back from the converted picture and not from the drawn values.
  for (TIEPixelKind kind : {ie1g, ie8p, ie8g, ie24RGB, ieRGB48}) {
    TIEBitmap pic(13, 7, ie24RGB);
    for (int y = 0; y < 7; ++y)
      for (int x = 0; x < 13; ++x) pic.SetRGBPixel(x, y, MakeRGB(std::uint8_t(x * 19), std::uint8_t(y * 36), std::uint8_t((x + y) % 2 ? 255 : 0)));
    if (kind != ie24RGB) pic.SetPixelFormat(kind);
    // The corners (2,1) and (12,5) are both inside the block, giving 11 by 5 pixels; 300 dpi is
    // 300 / 0.0254 = 11811 dots per metre.
    const QImage img = ImageFromDIB(MakeDIBBlock(pic, 2, 1, 12, 5, 300, 300));
    ASSERT_FALSE(img.isNull()) << PixelKindName(kind);
    ASSERT_EQ(img.width(), 11);
    ASSERT_EQ(img.height(), 5);
    EXPECT_EQ(img.dotsPerMeterX(), 11811);
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 11; ++x) {
        const TColorBGR c = pic.PixelColor(2 + x, 1 + y);
        ASSERT_EQ(img.pixel(x, y), qRgb(c.r, c.g, c.b)) << PixelKindName(kind) << " " << x << "," << y;
      }
  }
}

TEST(DesktopClipboard, CutPutsImageAndRawBlockOnTheClipboard) {
  TestApp();
  Installed in;
  TFakeView view;
  view.picture.Allocate(20, 10, ie24RGB);
  view.picture.FillAll(0x00FF00);
  view.background = clBlue;
  TImageProc proc;
  proc.SetAttachedImageView(&view);
  // The corners are inclusive, so columns 2 to 11 and rows 3 to 7 give the 10 by 5 image checked
  // below.
  view.SelectRect(2, 3, 11, 7);
  ASSERT_TRUE(proc.SelCutToClip(true));
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  ASSERT_NE(data, nullptr);
  ASSERT_TRUE(data->hasImage());
  const QImage img = qvariant_cast<QImage>(data->imageData());
  EXPECT_EQ(img.size(), QSize(10, 5));
  EXPECT_EQ(img.pixel(4, 2), qRgb(0, 255, 0));
  const QByteArray raw = data->data(RawClipboardMimeType());
  // The expected size counts 32 bytes for each of the five rows of ten 24-bit pixels (30 bytes
  // each).
  ASSERT_EQ(raw.size(), 75 + 32 * 5 + 1);
  EXPECT_EQ(raw.left(12), QByteArray("TIEBITMAPRAW"));
  // The cut area is filled with the view's background; TColorBGR lists blue first, and (5,5) lies
  // inside the selection.
  EXPECT_EQ(view.picture.RGBPixel(5, 5), (TColorBGR{255, 0, 0}));
}
