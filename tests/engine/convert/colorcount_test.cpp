// Colour counting and the colour hash.
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "../fakeview.h"
#include "convert/convert.h"
#include "proc/imageproc.h"

namespace {

// Keys are placed by their low 13 bits here, so 5, 5 + 8192 and 5 + 3 x 8192 share one slot.
// Insert returns true only for a key not yet held, and Count ends at 5: those three, 6 and the top
// 32-bit value.
TEST(THash1, CountsDistinctKeysThroughCollisions) {
  THash1 h(13);
  EXPECT_EQ(h.SlotCount(), 8192);
  // All in slot 5: the second key turns the slot into a chain, later keys append.
  EXPECT_TRUE(h.Insert(5));
  EXPECT_FALSE(h.Insert(5));
  EXPECT_TRUE(h.Insert(5 + 8192));
  EXPECT_FALSE(h.Insert(5));
  EXPECT_FALSE(h.Insert(5 + 8192));
  EXPECT_TRUE(h.Insert(5 + 3 * 8192));
  EXPECT_FALSE(h.Insert(5 + 3 * 8192));
  EXPECT_TRUE(h.Insert(6));
  EXPECT_TRUE(h.Insert(0xFFFFFFFFu));
  EXPECT_EQ(h.Count(), 5);
}

TEST(THash1, AgreesWithASetOnManyKeys) {
  // Table sizes of 0, 1 and 13 bits all must give the same answers, and the one-slot and two-slot
  // tables force long chains.
  for (int bits : {0, 1, 13}) {
    THash1 h(bits);
    std::set<std::uint32_t> ref;
    std::mt19937 rng(11);
    for (int i = 0; i < 20000; ++i) {
      const std::uint32_t key = rng() % 5000 * 4099;  // many collide in every table size
      // std::set's insert reports a new key through .second, the same answer Insert must give.
      EXPECT_EQ(h.Insert(key), ref.insert(key).second);
    }
    EXPECT_EQ(h.Count(), int(ref.size())) << bits;
  }
}

TEST(CountColorsInRect, LimitsTheRectangleAndAgreesWithTheHash) {
  TIEBitmap bmp(37, 29, ie24RGB);
  std::mt19937 rng(5);
  for (int y = 0; y < 29; ++y)
    for (int x = 0; x < 37; ++x) bmp.SetRGBPixel(x, y, MakeRGB(std::uint8_t(rng() % 4), std::uint8_t(rng() % 9), std::uint8_t(rng())));
  THash1 h(13);
  for (int y = 3; y < 29; ++y)
    for (int x = 0; x < 20; ++x) h.Insert(BGRToUInt(bmp.RGBPixel(x, y)));
  // The corners read as x1, y1, x2, y2 with the far edge exclusive. They are clipped to the
  // picture, so -5..20 by 3..1000 counts columns 0..19 and rows 3..28.
  EXPECT_EQ(CountColorsInRect(bmp, -5, 3, 20, 1000), h.Count());
  // An empty box (x1 equal to x2) counts nothing.
  EXPECT_EQ(CountColorsInRect(bmp, 5, 5, 5, 9), 0);
  EXPECT_EQ(CountColorsInRect(bmp, 0, 0, 1, 1), 1);
  TIEBitmap grey(4, 4, ie8g);
  // 8-bit grey is not counted by this function.
  EXPECT_EQ(CountColorsInRect(grey, 0, 0, 4, 4), 0);
}

TEST(CountColors, ByKind) {
  TIEBitmap bmp(2, 2, ie24RGB);
  bmp.SetRGBPixel(0, 0, MakeRGB(255, 0, 0));
  bmp.SetRGBPixel(1, 0, MakeRGB(255, 0, 0));
  bmp.SetRGBPixel(0, 1, MakeRGB(0, 0, 255));
  bmp.SetRGBPixel(1, 1, MakeRGB(0, 255, 0));
  auto proc = TImageProc::CreateForBitmap(&bmp);
  EXPECT_EQ(proc->CountColors(), 3);
  // Reallocating the attached bitmap changes what CountColors sees, and a one-bit picture reports
  // 2 even when every pixel is 0.
  bmp.Allocate(3, 3, ie1g);
  bmp.FillAll(0);
  EXPECT_EQ(proc->CountColors(), 2);
  bmp.Allocate(3, 3, ie8g);
  EXPECT_EQ(proc->CountColors(), 0);
  TIEBitmap empty;
  proc->AttachBitmap(&empty);
  EXPECT_EQ(proc->CountColors(), 0);
}

// With a selection only its box counts: 16 distinct colours, 4 of them inside (1, 1)..(2, 2)
// (inclusive), one of those twice.
TEST(CountColors, InsideTheSelectionBox) {
  TFakeView view;
  view.picture.Allocate(4, 4, ie24RGB);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) view.picture.SetRGBPixel(x, y, MakeRGB(std::uint8_t(x * 50), std::uint8_t(y * 50), 9));
  view.picture.SetRGBPixel(2, 2, view.picture.RGBPixel(1, 1));
  TImageProc proc;
  proc.SetAttachedImageView(&view);
  EXPECT_EQ(proc.CountColors(), 15);
  view.SelectRect(1, 1, 2, 2);
  EXPECT_EQ(proc.CountColors(), 3);
  // Column 3, rows 0..3: four distinct colours, none of them copied.
  view.SelectRect(3, 0, 3, 3);
  EXPECT_EQ(proc.CountColors(), 4);
  view.Deselect();
  EXPECT_EQ(proc.CountColors(), 15);
}

}  // namespace
