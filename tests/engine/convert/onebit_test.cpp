// One-bit pictures expanded to 24-bit colour.
#include <gtest/gtest.h>

#include <vector>

#include "convert/convert.h"
#include "proc/imageproc.h"

namespace {

// Entry v of the table holds eight pixels of three bytes each. Pixel 0 comes from the byte's high
// bit (0x80 >> 0), and every byte of a pixel is 255 or 0.
TEST(OneBitExpansion, EntryHoldsTheEightPixelsOfItsByte) {
  const TOneBitExpansion& t = OneBitExpansionTable();
  for (int v = 0; v < 256; ++v)
    for (int bit = 0; bit < 8; ++bit)
      for (int c = 0; c < 3; ++c)
        ASSERT_EQ(t[std::size_t(v)][std::size_t(bit * 3 + c)], (v & (0x80 >> bit)) ? 255 : 0);
}

// Widths of whole bytes and with 1..7 pixels left over; the alpha channel stays.
TEST(ConvertTo24BitRows, ExpandsEveryPixel) {
  // Widths below, at and just past byte boundaries, so both whole bytes and leftover bits are
  // expanded.
  for (int w : {1, 7, 8, 9, 16, 21}) {
    TIEBitmap src(w, 3, ie1g);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < w; ++x) src.SetBitPixel(x, y, (x * 7 + y * 3) % 5 < 2);
    // Alpha is set on the last pixel of the last row, which lies in a row's partial final byte for
    // most of these widths.
    src.SetAlphaAt(w - 1, 2, 9);
    TIEBitmap dst;
    std::vector<int> reports;
    TIEProgressEvent onProgress = [&](void*, int per) { reports.push_back(per); };
    // The progress record holds the address of onProgress, which lives through the call.
    ConvertTo24BitRows(src, dst, TIEProgressRec{&onProgress, nullptr});
    ASSERT_EQ(dst.PixelFormat(), ie24RGB);
    ASSERT_EQ(dst.Width(), w);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < w; ++x)
        ASSERT_EQ(dst.RGBPixel(x, y), src.BitPixel(x, y) ? MakeRGB(255, 255, 255) : MakeRGB(0, 0, 0)) << w << " " << x;
    ASSERT_TRUE(dst.HasAlpha());
    EXPECT_EQ(dst.AlphaChannelIfAny()->BytePixel(w - 1, 2), 9);
    // For 3 rows, 100/3.5 = 28.57, 57.14 and 85.71, so no report reaches 100.
    EXPECT_EQ(reports, (std::vector<int>{28, 57, 85}));  // trunc((row + 1) x 100 / 3.5)
  }
}

// Converting a one-bit picture records one undo step with that caption and fires OnFinishWork
// once, and Undo brings the one-bit kind back.
TEST(ConvertTo24Bit, ConvertsOneBitPicturesWithAnUndoStep) {
  TIEBitmap bmp(10, 4, ie1g);
  bmp.FillAll(0);
  bmp.SetBitPixel(3, 2, true);
  auto proc = TImageProc::CreateForBitmap(&bmp);
  proc->AutoUndo = true;
  int finished = 0;
  proc->OnFinishWork = [&](TImageProc*) { ++finished; };
  proc->ConvertTo24Bit();
  ASSERT_EQ(bmp.PixelFormat(), ie24RGB);
  EXPECT_EQ(bmp.RGBPixel(3, 2), MakeRGB(255, 255, 255));
  EXPECT_EQ(bmp.RGBPixel(4, 2), MakeRGB(0, 0, 0));
  EXPECT_EQ(finished, 1);
  ASSERT_EQ(proc->UndoCount(), 1);
  EXPECT_EQ(proc->UndoCaptionAt(0), "ConvertTo24Bit");
  proc->Undo();
  EXPECT_EQ(bmp.PixelFormat(), ie1g);

  // Any other kind: nothing at all.
  TIEBitmap grey(10, 4, ie8g);
  // The same processor is reused on another bitmap with its undo list cleared, so any step
  // recorded from here on would be new.
  proc->AttachBitmap(&grey);
  proc->ClearUndoList();
  proc->ConvertTo24Bit();
  EXPECT_EQ(grey.PixelFormat(), ie8g);
  EXPECT_EQ(proc->UndoCount(), 0);
  // Still 1: a picture of another kind neither changes, nor records undo, nor fires OnFinishWork.
  EXPECT_EQ(finished, 1);
}

// The expanded picture is the same picture: its one-bit mode and grey window stay, so that a
// later reduction to one bit dithers as it would have before.
TEST(ConvertTo24Bit, KeepsThePicturesSettings) {
  TIEBitmap bmp(6, 2, ie1g);
  bmp.FillAll(0);
  bmp.SetBWConversionMode(0);
  // A grey window of 20 to 90 and mode 0 differ from what an expanded picture would otherwise be
  // given, so losing them shows.
  bmp.SetGreyRange(20, 90);
  auto proc = TImageProc::CreateForBitmap(&bmp);
  // The call reports success for a one-bit picture.
  ASSERT_TRUE(proc->ConvertTo24Bit());
  EXPECT_EQ(bmp.BWConversionMode(), 0);
  EXPECT_EQ(bmp.GreyRangeLow(), 20);
  EXPECT_EQ(bmp.GreyRangeHigh(), 90);
}

TEST(ConvertTo24Bit, KeepsTheAlphaChannel) {
  TIEBitmap bmp(9, 3, ie1g);
  // All pixels are white; only two alpha values are set, so the rest keep the default.
  bmp.FillAll(1);
  bmp.SetAlphaAt(8, 2, 17);
  bmp.SetAlphaAt(0, 0, 0);
  auto proc = TImageProc::CreateForBitmap(&bmp);
  EXPECT_TRUE(proc->ConvertTo24Bit());
  ASSERT_EQ(bmp.PixelFormat(), ie24RGB);
  ASSERT_TRUE(bmp.HasAlpha());
  EXPECT_EQ(bmp.AlphaAt(8, 2), 17);
  EXPECT_EQ(bmp.AlphaAt(0, 0), 0);
  // An untouched pixel reads 255.
  EXPECT_EQ(bmp.AlphaAt(4, 1), 255);
  // Not full because two pixels are below 255.
  EXPECT_FALSE(bmp.AlphaChannelIfAny()->Full());
}

}  // namespace
