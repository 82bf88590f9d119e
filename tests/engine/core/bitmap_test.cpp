/*
 * Checks the engine's bitmap type and the small helpers around it against numbers worked out by
 * hand. Each test builds tiny bitmaps of one pixel kind, writes through the typed setters, fills
 * or raw row addresses, and reads back through the matching getters or byte offsets. Much of it
 * follows the Full mark, which says every value sits at its kind's maximum and which fills, pixel
 * writes, alpha writes and assignments must keep right. Alpha channels are made on demand as
 * bitmaps of their own. The core-count checks read the process-wide GlobalSettings object.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "core/bits.h"
#include "core/colorspace.h"
#include "core/globalsettings.h"
#include "core/iebitmap.h"

TEST(Bitmap, RowLengthIsPaddedToFourBytes) {
  // Bits and channels as the layouts define them, row lengths worked out by hand: width ×
  // bits rounded up to whole 32-bit words.
  struct Case { int w; TIEPixelKind k; int rl, bits, channels; } cases[] = {
      {1, ie24RGB, 4, 24, 3},  {3, ie24RGB, 12, 24, 3}, {9, ie1g, 4, 1, 1},     {33, ie1g, 8, 1, 1},
      {32, ie1g, 4, 1, 1},     {5, ie8g, 8, 8, 1},      {5, ie8p, 8, 8, 1},     {3, ieGray16, 8, 16, 1},
      {3, ieRGB48, 20, 48, 3}, {2, ieCMYK, 8, 32, 4},   {1, ie32f, 4, 32, 1},   {3, ieCIELab, 12, 24, 3},
      {3, ieRGB32, 12, 32, 4}, {7, ieCIELab, 24, 24, 3}};
  // 33 one-bit pixels are 33 bits, rounded up to two 32-bit words, so 8 bytes; 3 RGB48 pixels are
  // 144 bits, five words, so 20 bytes; 7 CIELab pixels are 168 bits, six words, so 24 bytes.
  for (const Case& c : cases) {
    TIEBitmap b(c.w, 2, c.k);
    EXPECT_EQ(b.RowLength(), c.rl) << c.w << " " << PixelKindName(c.k);
    // The static form answers from width and kind alone, with no bitmap, and must agree with the
    // allocated row.
    EXPECT_EQ(TIEBitmap::RowLengthFor(c.w, c.k), c.rl) << c.w << " " << PixelKindName(c.k);
    EXPECT_EQ(b.BitsPerPixel(), c.bits) << PixelKindName(c.k);
    EXPECT_EQ(b.ChannelCount(), c.channels) << PixelKindName(c.k);
  }
}

TEST(Bitmap, PixelAddressOfEveryKind) {
  // Byte offsets of pixel 5 by the layouts; a one-bit row answers with its first byte.
  struct Case { TIEPixelKind k; std::ptrdiff_t offset; } cases[] = {
      {ie1g, 0},  {ie8p, 5},     {ie8g, 5},      {ieGray16, 10}, {ie24RGB, 15},
      {ie32f, 20}, {ieCMYK, 20}, {ieRGB48, 30}, {ieCIELab, 15}, {ieRGB32, 20}};
  // The offset is the pixel index times the bytes per pixel: 5 × 3 = 15 for 24-bit kinds, 5 × 6 =
  // 30 for RGB48, 5 × 4 = 20 for float, CMYK and RGB32.
  for (const Case& c : cases) {
    TIEBitmap b(40, 3, c.k);
    EXPECT_EQ(b.PixelAddress(2, 5) - b.RowAddress(2), c.offset) << PixelKindName(c.k);
    EXPECT_EQ(b.PixelAddress(2, 5, 4) - b.RowAddress(2), c.offset) << PixelKindName(c.k);
    const TIEBitmap& cb = b;
    EXPECT_EQ(cb.PixelAddress(1, 5) - cb.RowAddress(1), c.offset) << PixelKindName(c.k);
  }
  // Pixel 39 of a one-bit row lies in byte 4, yet the answer is still the row's first byte.
  TIEBitmap bits(40, 1, ie1g);
  EXPECT_EQ(bits.PixelAddress(0, 39), bits.RowAddress(0));
}

// A failed Allocate leaves the bitmap empty with zero width and height, whether the cause is a
// zero width, no pixel kind or a size too large to hold.
TEST(Bitmap, AllocationFailsCleanly) {
  TIEBitmap b;
  EXPECT_TRUE(b.IsEmpty());
  EXPECT_FALSE(b.Allocate(0, 10, ie24RGB));
  EXPECT_EQ(b.Width(), 0);
  EXPECT_EQ(b.Height(), 0);
  EXPECT_FALSE(b.Allocate(10, 10, ieNoFormat));
  // A size whose buffer would overflow every sane limit is refused, not wrapped.
  EXPECT_FALSE(b.Allocate(2000000000, 2000000000, ieRGB48));
  EXPECT_TRUE(b.IsEmpty());
  EXPECT_EQ(b.Width(), 0);
  // A paletted 8-bit bitmap gets 256 palette entries, and a freshly allocated bitmap carries no
  // Full mark.
  EXPECT_TRUE(b.Allocate(4, 4, ie8p));
  EXPECT_EQ(b.PaletteLength(), 256);
  EXPECT_FALSE(b.Full());
}

// The mark is kept up to date by single-pixel writes as well as fills: writing 255 over a full
// grey bitmap keeps it, writing 3 clears it.
TEST(Bitmap, FullMarkFollowsFillsAndWrites) {
  TIEBitmap g(4, 3, ie8g);
  g.FillAll(255);
  EXPECT_TRUE(g.Full());
  g.FillAll(254);
  EXPECT_FALSE(g.Full());
  g.FillAll(255);
  g.SetBytePixel(1, 1, 255);
  EXPECT_TRUE(g.Full());
  g.SetBytePixel(1, 1, 3);
  EXPECT_FALSE(g.Full());

  TIEBitmap c(2, 2, ie24RGB);
  // 16777215 is 0xFFFFFF, every byte at 255, so the fill reads back as white and sets the mark.
  c.FillAll(16777215);
  EXPECT_TRUE(c.Full());
  EXPECT_EQ(c.RGBPixel(1, 1), (TColorBGR{255, 255, 255}));
  c.SetRGBPixel(0, 0, TColorBGR{255, 255, 254});
  EXPECT_FALSE(c.Full());

  TIEBitmap m(9, 2, ie1g);
  // For one-bit bitmaps a fill value of 1 sets every bit, which is that kind's maximum.
  m.FillAll(1);
  EXPECT_TRUE(m.Full());
  m.FillAll(0);
  EXPECT_FALSE(m.Full());

  TIEBitmap f(2, 2, ie32f);
  // The float kind's maximum is 1.0, so 0.999 in one pixel is enough to clear the mark.
  f.FillAll(1.0);
  EXPECT_TRUE(f.Full());
  f.SetFloatPixel(0, 0, 0.999f);
  EXPECT_FALSE(f.Full());

  // The 32-bit dword write leaves the mark alone.
  TIEBitmap d(2, 2, ieRGB32);
  d.FillAll(clWhite);
  EXPECT_TRUE(d.Full());
  d.SetDwordPixel(0, 0, 0);
  EXPECT_TRUE(d.Full());
}

TEST(Bitmap, FillAllByKind) {
  TIEBitmap c(3, 2, ie24RGB);
  c.FillAll(0x0000FF);  // red, in the platform colour's layout
  EXPECT_EQ(c.RGBPixel(2, 1), MakeRGB(255, 0, 0));
  TIEBitmap w(3, 1, ieGray16);
  w.FillAll(70000);  // low 16 bits
  EXPECT_EQ(w.WordPixel(2, 0), 70000 & 0xFFFF);
  TIEBitmap r48(2, 1, ieRGB48);
  // Each 8-bit channel of the platform colour widens to 16 bits by × 257: red 0x80 becomes 32896
  // and green 0xFF becomes 65535.
  r48.FillAll(0x00FF80);
  EXPECT_EQ(r48.RGB48Pixel(1, 0), (TRGB48{128 * 257, 255 * 257, 0}));
  TIEBitmap k(2, 1, ieCMYK);
  // Black fills CMYK with the same four values RGBToCMYKValue gives for black below.
  k.FillAll(clBlack);
  EXPECT_EQ(k.CMYKPixel(0, 0), (TCMYK{255, 255, 255, 0}));
  TIEBitmap q(2, 1, ieRGB32);
  q.RowAddress(0)[3] = 77;
  // The bytes land blue, green, red: 0x30, the colour's low byte, is written third.
  q.FillAll(0x102030);
  EXPECT_EQ(q.RowAddress(0)[0], 0x10);
  EXPECT_EQ(q.RowAddress(0)[2], 0x30);
  EXPECT_EQ(q.RowAddress(0)[3], 77);  // the fourth byte is not the engine's
  TIEBitmap f(2, 1, ie32f);
  f.FillAll(0.7);
  EXPECT_FLOAT_EQ(f.FloatPixel(1, 0), 0.7f);
  // The float that FillAll keeps with its fraction reaches FillArea truncated to 0, and only the
  // area's single pixel gets it.
  f.FillArea(0, 0, 0, 0, 0.7);  // the area fill truncates first
  EXPECT_FLOAT_EQ(f.FloatPixel(0, 0), 0.0f);
  EXPECT_FLOAT_EQ(f.FloatPixel(1, 0), 0.7f);
}

// FillArea takes inclusive corners clipped to the bitmap: (3, 2) to (100, 100) on 5 × 4 fills
// columns 3..4 of rows 2..3, four pixels.
TEST(Bitmap, FillAreaClipsToTheBitmap) {
  TIEBitmap g(5, 4, ie8g);
  g.FillAll(0);
  g.FillArea(3, 2, 100, 100, 9);
  int filled = 0;
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 5; ++x) filled += g.BytePixel(x, y) == 9;
  EXPECT_EQ(filled, 4);  // columns 3..4 of rows 2..3
  EXPECT_EQ(g.BytePixel(4, 3), 9);
  g.FillArea(4, 0, 2, 3, 7);  // x1 > x2 fills nothing
  EXPECT_EQ(g.BytePixel(3, 0), 0);
  g.FillArea(-5, -5, 0, 0, 8);
  EXPECT_EQ(g.BytePixel(0, 0), 8);

  TIEBitmap m(12, 1, ie1g);
  m.FillAll(0);
  // The inclusive run of bits 3..9, seven bits, crosses a byte boundary and leaves the bits on
  // both sides clear.
  m.FillArea(3, 0, 9, 0, 1);
  for (int x = 0; x < 12; ++x) EXPECT_EQ(m.BitPixel(x, 0), x >= 3 && x <= 9) << x;
}

// A new alpha channel starts at 255 and Full; FillArea rescans the whole channel, so putting the
// one pixel back to 255 sets the mark again.
TEST(Bitmap, FillAreaOnAnAlphaChannelRescansFull) {
  TIEBitmap b(3, 3, ie24RGB);
  TIEBitmap* a = b.AlphaBitmap();
  ASSERT_TRUE(a);
  EXPECT_TRUE(a->Full());
  a->FillArea(0, 0, 0, 0, 10);
  EXPECT_FALSE(a->Full());
  a->FillArea(0, 0, 0, 0, 255);
  EXPECT_TRUE(a->Full());
}

// Reading alpha makes the channel at 255, so a 24-bit bitmap gains alpha by being asked; lowering
// one alpha value clears the Full mark of both the channel and its bitmap.
TEST(Bitmap, AlphaOnDemand) {
  TIEBitmap b(4, 4, ie24RGB);
  b.FillAll(clWhite);
  EXPECT_FALSE(b.HasAlpha());
  EXPECT_EQ(b.AlphaAt(2, 2), 255);
  EXPECT_TRUE(b.HasAlpha());
  EXPECT_TRUE(b.AlphaBitmap()->Full());
  EXPECT_TRUE(b.AlphaBitmap()->IsAlpha());
  b.SetAlphaAt(1, 1, 100);
  EXPECT_FALSE(b.AlphaBitmap()->Full());
  EXPECT_FALSE(b.Full());
  EXPECT_EQ(b.AlphaAt(1, 1), 100);
  // An alpha channel has none of its own.
  EXPECT_EQ(b.AlphaBitmap()->AlphaBitmap(), nullptr);
}

// AssignFrom replaces the size, kind, palette and alpha, dropping the destination's own alpha when
// the source has none, and never carries the Full mark over.
TEST(Bitmap, AssignFromTakesEverythingAndDropsFull) {
  TIEBitmap s(3, 2, ie8p);
  s.FillAll(5);
  s.SetPaletteEntry(5, MakeRGB(1, 2, 3));
  s.SetAlphaAt(0, 0, 9);
  TIEBitmap d(7, 7, ie24RGB);
  d.AlphaBitmap();
  d.AssignFrom(s);
  EXPECT_EQ(d.Width(), 3);
  EXPECT_EQ(d.PixelFormat(), ie8p);
  EXPECT_EQ(d.PaletteEntry(5), MakeRGB(1, 2, 3));
  EXPECT_EQ(d.BytePixel(2, 1), 5);
  ASSERT_TRUE(d.HasAlpha());
  EXPECT_EQ(d.AlphaAt(0, 0), 9);
  EXPECT_FALSE(d.Full());
  TIEBitmap noAlpha(2, 2, ie8g);
  d.AssignFrom(noAlpha);
  EXPECT_FALSE(d.HasAlpha());
  // Even a source whose every value is at the maximum leaves the copy without the mark.
  TIEBitmap white(2, 2, ie8g);
  white.FillAll(255);
  ASSERT_TRUE(white.Full());
  d.AssignFrom(white);
  EXPECT_EQ(d.BytePixel(1, 1), 255);
  EXPECT_FALSE(d.Full());
}

// CopyFromBitmap takes the pixels and the kind but not the source's alpha; the destination keeps
// its own alpha while the size is unchanged, and an empty source leaves it as it was.
TEST(Bitmap, CopyFromBitmapKeepsOwnAlphaOnlyWhileTheSizeFits) {
  TIEBitmap s(4, 3, ie24RGB);
  s.FillAll(clRed);
  s.SetAlphaAt(0, 0, 1);  // never copied
  TIEBitmap same(4, 3, ie8g);
  same.SetAlphaAt(2, 2, 50);
  same.CopyFromBitmap(s);
  EXPECT_EQ(same.PixelFormat(), ie24RGB);
  ASSERT_TRUE(same.HasAlpha());
  EXPECT_EQ(same.AlphaAt(2, 2), 50);
  EXPECT_EQ(same.AlphaAt(0, 0), 255);

  TIEBitmap other(2, 2, ie24RGB);
  other.SetAlphaAt(1, 1, 50);
  other.CopyFromBitmap(s);
  EXPECT_EQ(other.Width(), 4);
  // An alpha channel of the old size would be read out of bounds: it is dropped.
  EXPECT_FALSE(other.HasAlpha());

  TIEBitmap empty;
  same.CopyFromBitmap(empty);
  EXPECT_EQ(same.Width(), 4);
}

// The pixel at (x, y) holds 10 y + x, so each value read back shows which source pixel it came
// from.
TEST(Bitmap, CopyAreaClipsAndShifts) {
  TIEBitmap s(4, 4, ie8g);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) s.SetBytePixel(x, y, static_cast<std::uint8_t>(10 * y + x));
  TIEBitmap d(3, 3, ie8g);
  d.FillAll(255);
  // A negative destination moves the first source column and row along.
  s.CopyArea(d, 0, 0, -1, -2, 10, 10);
  // A destination at (-1, -2) skips one source column and two source rows, so d(0, 0) takes s(1,
  // 2) = 21 and d(2, 1) takes s(3, 3) = 33.
  EXPECT_EQ(d.BytePixel(0, 0), 21);
  EXPECT_EQ(d.BytePixel(2, 1), 33);
  EXPECT_EQ(d.BytePixel(0, 2), 255);  // only two source rows remained
  // Different kinds copy nothing, except one bit into 24 bits.
  TIEBitmap c(3, 3, ie24RGB);
  c.FillAll(clRed);
  // 8-bit grey into 24-bit is a mismatch, so the red fill survives.
  s.CopyArea(c, 0, 0, 0, 0, 3, 3);
  EXPECT_EQ(c.RGBPixel(0, 0), MakeRGB(255, 0, 0));
  TIEBitmap m(3, 1, ie1g);
  m.FillAll(0);
  m.SetBitPixel(1, 0, true);
  // Copying one bit into 24 bits turns clear bits black and set bits white, here in row 2.
  m.CopyArea(c, 0, 0, 0, 2, 3, 1);
  EXPECT_EQ(c.RGBPixel(0, 2), (TColorBGR{0, 0, 0}));
  EXPECT_EQ(c.RGBPixel(1, 2), (TColorBGR{255, 255, 255}));
}

TEST(Bitmap, CopyAreaOfOneBitPicturesAtAnyBitOffset) {
  TIEBitmap s(20, 1, ie1g);
  s.FillAll(0);
  for (int x : {3, 4, 9, 17}) s.SetBitPixel(x, 0, true);
  TIEBitmap d(20, 1, ie1g);
  d.FillAll(1);
  s.CopyArea(d, 3, 0, 5, 0, 7, 1);  // source bits 3..9 to destination 5..11
  // Source bits 3 and 4 land on 5 and 6 and bit 9 on 11, a shift of two within the byte; bit 17
  // lies outside the copied run and every destination bit outside 5..11 stays set.
  for (int x = 0; x < 20; ++x) {
    const bool expect = (x < 5 || x > 11) ? true : (x - 5 + 3 == 3 || x - 5 + 3 == 4 || x - 5 + 3 == 9);
    EXPECT_EQ(d.BitPixel(x, 0), expect) << x;
  }
}

TEST(Bits, CopyBitsNeverReadsPastTheRow) {
  std::uint8_t src[2] = {0xFF, 0x0F};
  std::uint8_t dst[4] = {0, 0, 0, 0};
  // The source holds 2 bytes, 16 bits, and starts at bit 6, so 10 bits are left and the requested
  // 100 are cut to those; destination bits past 12 stay clear.
  CopyBits(dst, src, 3, 2, 100, 6);  // only 10 bits are left in the source row
  std::uint8_t expect[4] = {0, 0, 0, 0};
  for (int i = 0; i < 10; ++i) SetRowBit(expect, 3 + i, RowBitIsSet(src, 6 + i));
  EXPECT_EQ(std::memcmp(dst, expect, 4), 0);
  std::uint8_t keep[1] = {0xAA};
  // A negative destination offset and a zero count both leave the destination byte untouched.
  CopyBits(keep, src, -1, 2, 3, 0);
  CopyBits(keep, src, 0, 2, 0, 0);
  EXPECT_EQ(keep[0], 0xAA);
}

// Each kind maps to 8-bit BGR: 16-bit grey keeps the high byte 0x12, float 0.5 truncates to 127
// and 1.5 clamps to 255 while NaN gives 0, RGB48 keeps each high byte, and RGB32's low byte 0x11
// becomes blue.
TEST(Bitmap, PixelColorOfEveryKind) {
  TIEBitmap m(1, 1, ie1g);
  m.FillAll(1);
  EXPECT_EQ(m.PixelColor(0, 0), (TColorBGR{255, 255, 255}));
  TIEBitmap w(1, 1, ieGray16);
  w.SetWordPixel(0, 0, 0x12FF);
  EXPECT_EQ(w.PixelColor(0, 0), (TColorBGR{0x12, 0x12, 0x12}));
  TIEBitmap f(1, 1, ie32f);
  f.SetFloatPixel(0, 0, 0.5f);
  EXPECT_EQ(f.PixelColor(0, 0).r, 127);
  f.SetFloatPixel(0, 0, 1.5f);  // beyond white stays white
  EXPECT_EQ(f.PixelColor(0, 0).r, 255);
  f.SetFloatPixel(0, 0, std::nanf(""));
  EXPECT_EQ(f.PixelColor(0, 0).r, 0);
  TIEBitmap r(1, 1, ieRGB48);
  r.SetRGB48Pixel(0, 0, TRGB48{0xAB00, 0x1200, 0x34FF});
  EXPECT_EQ(r.PixelColor(0, 0), MakeRGB(0xAB, 0x12, 0x34));
  TIEBitmap k(1, 1, ieCMYK);
  k.SetCMYKPixel(0, 0, TCMYK{255, 0, 255, 255});
  EXPECT_EQ(k.PixelColor(0, 0), MakeRGB(255, 0, 255));
  TIEBitmap q(1, 1, ieRGB32);
  q.SetDwordPixel(0, 0, 0xFF332211);
  EXPECT_EQ(q.PixelColor(0, 0), (TColorBGR{0x11, 0x22, 0x33}));
}

// Red converts to the listed Lab values 135, 80 and 67; the CMYK round trip of (200, 100, 50)
// comes back as (200, 99, 49), one level lower on green and blue.
TEST(ColorSpace, ListedValues) {
  const TCIELab red = RGBToCIELab(MakeRGB(255, 0, 0));
  EXPECT_EQ(red.l, 135);
  EXPECT_EQ(red.a, 80);
  EXPECT_EQ(red.b, 67);
  EXPECT_EQ(RGBToCMYKValue(MakeRGB(0, 0, 0)), (TCMYK{255, 255, 255, 0}));
  // Integer divisions on both ways: the round trip may lose a level.
  EXPECT_EQ(RGBToCMYKValue(MakeRGB(200, 100, 50)), (TCMYK{255, 127, 63, 200}));
  EXPECT_EQ(CMYKToRGBPixel(TCMYK{255, 127, 63, 200}), MakeRGB(200, 99, 49));
  EXPECT_EQ(CIELabToRGB(RGBToCIELab(MakeRGB(0, 0, 0))), MakeRGB(0, 0, 0));
}

// When the current kind is outside a non-empty allowed set and conversion is permitted, the first
// allowed kind in a fixed order of preference is chosen; without permission the call returns false
// and changes nothing.
TEST(Bitmap, ChangePixelFormatChoosesTheTarget) {
  struct Case { TIEPixelKind from; TIEPixelKindSet allowed; bool convert; bool result; TIEPixelKind to; } cases[] = {
      {ie8g, {ie24RGB}, true, true, ie24RGB},
      {ie24RGB, {ie1g}, true, true, ie1g},           // no preferred target allowed: 10 down to 1
      {ie24RGB, {}, true, true, ie24RGB},             // the empty set accepts anything
      {ie8g, {ie8g, ie24RGB}, true, true, ie8g},      // already allowed
      {ie8g, {ie24RGB}, false, false, ie8g},          // may not convert
      {ie24RGB, {ie8g, ie8p}, true, true, ie8p},      // ie8p comes before ie8g in the list
      {ie1g, {ie24RGB, ie32f}, true, true, ie32f},
  };
  for (const Case& c : cases) {
    TIEBitmap b(4, 4, c.from);
    b.FillAll(0);
    EXPECT_EQ(b.ChangePixelFormat(c.allowed, c.convert), c.result) << PixelKindName(c.from);
    EXPECT_EQ(b.PixelFormat(), c.to) << PixelKindName(c.from);
  }
}

// Ceiling and floor worked out by hand, including the int range's edges, where both
// saturate instead of wrapping.
TEST(Helpers, RoundUpAndDown) {
  // RoundUp is the ceiling and RoundDown the floor, both clamped to the int range, so 3e9 gives
  // 2147483647 and -2147483648.5 gives the minimum; NaN gives 0.
  struct Case { long double x; int up, down; } cases[] = {
      {-1.5L, -1, -2},   {2.0L, 2, 2},     {2.1L, 3, 2},      {2.9L, 3, 2},
      {-0.25L, 0, -1},   {0.0L, 0, 0},     {1e-30L, 1, 0},    {-1e-30L, 0, -1},
      {2147483646.5L, 2147483647, 2147483646},
      {2147483647.0L, 2147483647, 2147483647},
      {2147483647.5L, 2147483647, 2147483647},
      {3e9L, 2147483647, 2147483647},
      {-2147483647.5L, -2147483647, -2147483647 - 1},
      {-2147483648.0L, -2147483647 - 1, -2147483647 - 1},
      {-2147483648.5L, -2147483647 - 1, -2147483647 - 1},
      {-3e9L, -2147483647 - 1, -2147483647 - 1},
      {1e300L, 2147483647, 2147483647},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RoundUp(c.x), c.up) << static_cast<double>(c.x);
    EXPECT_EQ(RoundDown(c.x), c.down) << static_cast<double>(c.x);
  }
  EXPECT_EQ(RoundUp(std::nanl("")), 0);
  EXPECT_EQ(RoundDown(std::nanl("")), 0);
}

TEST(Helpers, Rounding) {
  // With the bounds reversed, (5, 10, 0) returns the first bound, 10.
  EXPECT_EQ(ClampInt(5, 10, 0), 10);
  EXPECT_EQ(ClampInt(5, 0, 10), 5);
  // Halves round to even: 2.5 gives 2, 3.5 gives 4, -2.5 gives -2; RoundToByte also rounds 254.5
  // to 254 and clamps -0.5 to 0, while TruncToInt cuts toward zero, saturates and maps NaN to 0.
  EXPECT_EQ(RoundToInt(2.5L), 2);
  EXPECT_EQ(RoundToInt(3.5L), 4);
  EXPECT_EQ(RoundToInt(-2.5L), -2);
  EXPECT_EQ(RoundToInt(2.5), 2);
  EXPECT_EQ(RoundToInt(-3.5), -4);
  EXPECT_EQ(RoundToByte(254.5), 254);
  EXPECT_EQ(RoundToByte(-0.5), 0);
  EXPECT_EQ(TruncToInt(std::nanl("")), 0);
  EXPECT_EQ(TruncToInt(1e30L), 2147483647);
  EXPECT_EQ(TruncToInt(-2.9L), -2);
  EXPECT_EQ(SwapRB(0x00112233u), 0x00332211u);
  EXPECT_EQ(GrayValue(MakeRGB(255, 255, 255)), 255);
  EXPECT_EQ(GrayValue(MakeRGB(200, 100, 50)), 117);  // 11700 div 100
  // Red in the low byte of a platform colour; system colours resolve to the classic desktop
  // values while no platform layer has installed its own.
  EXPECT_EQ(ColorToBGR(0x00332211u), MakeRGB(0x11, 0x22, 0x33));
  EXPECT_EQ(ColorToBGR(clAppWorkSpace), MakeRGB(171, 171, 171));
  // ColorToBGRA takes the same colour as ColorToBGR and puts the given alpha, 7, in its last
  // field.
  EXPECT_EQ(ColorToBGR(kSystemColorFlag | 13), MakeRGB(51, 153, 255));
  EXPECT_EQ(ColorToBGRA(kSystemColorFlag | 13, 7), (TColorBGRA{255, 153, 51, 7}));
}

TEST(Settings, CoreCountFromTopology) {
  // Distinct pairs of physical id and core id are counted: processors 0 and 1 share core 0, so
  // three processors give 2, and the same core id on two sockets counts twice; text with no core
  // ids gives 0.
  const char* two = "processor\t: 0\nphysical id\t: 0\ncore id\t: 0\n\n"
                    "processor\t: 1\nphysical id\t: 0\ncore id\t: 0\n\n"
                    "processor\t: 2\nphysical id\t: 0\ncore id\t: 1\n\n";
  EXPECT_EQ(CountPhysicalCores(two), 2);
  const char* sockets = "physical id : 0\ncore id : 0\n\nphysical id : 1\ncore id : 0\n";
  EXPECT_EQ(CountPhysicalCores(sockets), 2);
  EXPECT_EQ(CountPhysicalCores("processor : 0\n"), 0);
  EXPECT_GE(GlobalSettings().ProcessorCoreCount(), 1);
  EXPECT_GT(GlobalSettings().PhysicalMemory(), 0u);
}

// A zero width makes the work bitmap empty; three 24-bit pixels are 72 bits, rounded up to three
// 32-bit words, so 12 bytes.
TEST(WorkBitmap, EmptyBelowOnePixel) {
  TIEWorkBitmap w(0, 5, 32);
  EXPECT_TRUE(w.IsEmpty());
  TIEWorkBitmap v(3, 2, 24);
  EXPECT_FALSE(v.IsEmpty());
  EXPECT_EQ(v.RowLength(), 12);
}
