// Cut and clear of the selection and the two clipboard blocks.
#include <gtest/gtest.h>

#include <cstring>

#include "../fakeview.h"
#include "geometry/clipboard.h"
#include "geomfixtures.h"
#include "proc/imageproc.h"

using namespace geomtest;

namespace {

// Stands in for the system clipboard: it records every block it is given, or refuses them all when
// accept is false.
struct TFakeClipboard : IIEClipboard {
  bool accept = true;
  int placed = 0;
  std::vector<std::uint8_t> dib, raw;
  bool hasRaw = false;
  bool Place(const std::vector<std::uint8_t>& d, const std::vector<std::uint8_t>* r) override {
    // A refused block leaves the count and the stored bytes unchanged, so placed counts only
    // accepted calls.
    if (!accept) return false;
    ++placed;
    dib = d;
    hasRaw = r != nullptr;
    raw = r ? *r : std::vector<std::uint8_t>{};
    return true;
  }
};

// Installs the fake clipboard for the life of one test and removes it afterwards, so later tests
// start with no clipboard.
struct Installed {
  TFakeClipboard clip;
  Installed() { SetIEClipboard(&clip); }
  ~Installed() { SetIEClipboard(nullptr); }
};

template <class T>
T Read(const std::vector<std::uint8_t>& b, std::size_t at) {
  // memcpy reads a field at any byte offset without needing aligned storage.
  T v;
  std::memcpy(&v, b.data() + at, sizeof v);
  return v;
}

// The DIB as a grid of pixels, read as the header says (bottom row first, rows padded to four
// bytes), 24-bit blocks only.
TColorBGR DIBPixel(const std::vector<std::uint8_t>& b, int x, int y) {
  const int w = Read<std::int32_t>(b, 4), h = Read<std::int32_t>(b, 8);
  // A 24-bit row of w pixels is padded to a multiple of four bytes; the 40-byte header comes
  // first, and row y is stored h - 1 - y rows in.
  const int stride = (w * 3 + 3) / 4 * 4;
  const std::size_t at = 40 + std::size_t(h - 1 - y) * stride + std::size_t(x) * 3;
  return TColorBGR{b[at], b[at + 1], b[at + 2]};
}

// A picture in a view with a blue background, with the processor attached to it, so cut and clear
// fill with blue.
struct Picture {
  TFakeView view;
  TImageProc proc;
  explicit Picture(std::unique_ptr<TIEBitmap> p) : view(std::move(p)) {
    view.background = clBlue;
    proc.SetAttachedImageView(&view);
  }
};

// Blue in the blue, green, red byte order of TColorBGR.
constexpr TColorBGR kBlue{255, 0, 0};

}  // namespace

TEST(Cut, RectangleGoesToTheClipboardAndTurnsToBackground) {
  Installed in;
  Picture p(MakePicture(ie24RGB, 30, 20));
  TIEBitmap orig(p.view.picture);
  p.view.SelectRect(5, 4, 14, 13);
  ASSERT_TRUE(p.proc.SelCutToClip(true));
  EXPECT_EQ(p.proc.UndoCaptionAt(0), "SelCutToClip");
  const auto& dib = in.clip.dib;
  ASSERT_EQ(Read<std::int32_t>(dib, 4), 10);
  ASSERT_EQ(Read<std::int32_t>(dib, 8), 10);
  EXPECT_EQ(Read<std::uint16_t>(dib, 14), 24);
  EXPECT_EQ(Read<std::int32_t>(dib, 24), 11811);  // 300 dots per inch
  // Ten 24-bit pixels take 30 bytes, padded to 32 per row, after the 40-byte header.
  EXPECT_EQ(dib.size(), 40u + 10 * 32);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) {
      EXPECT_EQ(DIBPixel(dib, x, y), orig.RGBPixel(5 + x, 4 + y));
      EXPECT_EQ(p.view.picture.RGBPixel(5 + x, 4 + y), kBlue);
    }
  EXPECT_EQ(p.view.picture.RGBPixel(4, 4), orig.RGBPixel(4, 4));
  EXPECT_TRUE(in.clip.hasRaw);
  // A 24-bit raw block has no palette entries, so its width field sits at offset 20.
  EXPECT_EQ(Read<std::int32_t>(in.clip.raw, 20), 10);
}

TEST(Cut, EllipseGivesItsBoxWithBackgroundOutside) {
  Installed in;
  Picture p(MakePicture(ie24RGB, 30, 30));
  TIEBitmap orig(p.view.picture);
  p.view.mask.Allocate(30, 30, 1);
  p.view.mask.SelectEllipse(2, 2, 21, 21, 1);
  p.view.selected = true;
  ASSERT_TRUE(p.proc.SelCutToClip(false));
  EXPECT_FALSE(in.clip.hasRaw);
  const int x1 = p.view.mask.X1(), y1 = p.view.mask.Y1();
  // The block covers the mask's bounding box, so its width is X2 - X1 + 1.
  EXPECT_EQ(Read<std::int32_t>(in.clip.dib, 4), p.view.mask.X2() - x1 + 1);
  EXPECT_EQ(DIBPixel(in.clip.dib, 0, 0), kBlue);  // a corner of the box lies outside the ellipse
  // The centre (11, 11) lies inside the ellipse, so the block holds its old colour there and the
  // picture turns it blue; (2, 2) is a corner outside the ellipse and keeps its colour.
  const int cx = 11 - x1, cy = 11 - y1;
  EXPECT_EQ(DIBPixel(in.clip.dib, cx, cy), orig.RGBPixel(11, 11));
  EXPECT_EQ(p.view.picture.RGBPixel(11, 11), kBlue);
  EXPECT_EQ(p.view.picture.RGBPixel(2, 2), orig.RGBPixel(2, 2));
}

TEST(Cut, AClipboardThatCannotBeWrittenCostsNothing) {
  Installed in;
  in.clip.accept = false;
  Picture p(MakePicture(ie24RGB, 8, 8));
  TIEBitmap orig(p.view.picture);
  p.view.SelectRect(1, 1, 3, 3);
  // When the clipboard refuses the block, the picture is untouched and no undo step is kept.
  EXPECT_FALSE(p.proc.SelCutToClip(true));
  EXPECT_TRUE(SamePixels(p.view.picture, orig));
  EXPECT_EQ(p.proc.UndoCount(), 0);
  // No selection, or no clipboard at all: nothing either.
  in.clip.accept = true;
  // With no selection, or with no clipboard installed, the cut fails before it reaches any
  // clipboard.
  p.view.Deselect();
  EXPECT_FALSE(p.proc.SelCutToClip(true));
  SetIEClipboard(nullptr);
  p.view.SelectRect(1, 1, 3, 3);
  EXPECT_FALSE(p.proc.SelCutToClip(true));
  EXPECT_TRUE(SamePixels(p.view.picture, orig));
  EXPECT_EQ(p.proc.UndoCount(), 0);
  EXPECT_EQ(in.clip.placed, 0);
}

TEST(Clear, WholePictureKeepsAlphaAndClearSelWithoutSelectionStillTakesAStep) {
  auto pic = MakePicture(ie24RGB, 6, 5);
  AddAlpha(*pic);
  Picture p(std::move(pic));
  TIEBitmap origAlpha(*p.view.picture.AlphaBitmap());
  TIEBitmap orig(p.view.picture);
  // With nothing selected, ClearSel still records a step and refreshes the view, but leaves every
  // pixel as it was.
  EXPECT_TRUE(p.proc.ClearSel());
  EXPECT_EQ(p.proc.UndoCaptionAt(0), "ClearSel");
  EXPECT_EQ(p.view.refreshes, 1);
  EXPECT_TRUE(SamePixels(p.view.picture, orig));
  // A selection weight of 128 moves each channel halfway towards the background: with blue 255, b
  // becomes b + ((255 - b) * 128 >> 8).
  p.view.SelectRect(0, 0, 1, 1, 128, 8);  // soft: half way to the background
  EXPECT_TRUE(p.proc.ClearSel());
  const TColorBGR o = orig.RGBPixel(0, 0), n = p.view.picture.RGBPixel(0, 0);
  EXPECT_EQ(n.b, o.b + ((255 - o.b) * 128 >> 8));
  EXPECT_TRUE(p.proc.Clear());
  EXPECT_EQ(p.proc.UndoCaptionAt(0), "Clear");
  EXPECT_EQ(p.view.picture.RGBPixel(5, 4), kBlue);
  EXPECT_TRUE(SamePixels(*p.view.picture.AlphaBitmap(), origAlpha));
}

TEST(RawBlock, LayoutFieldByField) {
  for (TIEPixelKind kind : {ie8p, ie24RGB, ie1g}) {
    auto pic = MakePicture(kind, 5, 3);
    // Sets the grey range that the block must carry as two doubles.
    pic->SetGreyRange(0.25, 0.75);
    // Stale bytes in the row padding must not leave the program.
    for (int y = 0; y < 3; ++y) {
      const int used = kind == ie24RGB ? 15 : kind == ie8p ? 5 : 0;
      std::memset(pic->RowAddress(y) + used + (kind == ie1g ? 1 : 0), 0xAB, pic->RowLength() - used - (kind == ie1g ? 1 : 0));
      if (kind == ie1g) pic->RowAddress(y)[0] |= 0x07;  // bits after pixel 4
    }
    const std::vector<std::uint8_t> b = WriteRawBlock(*pic);
    const std::size_t n = kind == ie8p ? 256 : 0, rl = pic->RowLength();
    // 20 header bytes, 3 bytes per palette entry, 55 bytes of size and format fields, the rows,
    // then one flag byte.
    ASSERT_EQ(b.size(), 75 + 3 * n + rl * 3 + 1) << PixelKindName(kind);
    EXPECT_EQ(b.size(), RawBlockSize(*pic));
    EXPECT_EQ(std::string(b.begin(), b.begin() + 12), "TIEBITMAPRAW");
    EXPECT_EQ(Read<std::uint32_t>(b, 12), 0u);
    EXPECT_EQ(Read<std::uint32_t>(b, 16), n);
    // The third byte of palette entry 9 is its red value.
    if (n) { EXPECT_EQ(b[20 + 3 * 9 + 2], pic->PaletteEntry(9).r); }
    const std::size_t at = 20 + 3 * n;
    EXPECT_EQ(Read<std::int32_t>(b, at), 5);
    EXPECT_EQ(Read<std::int32_t>(b, at + 4), 3);
    EXPECT_EQ(b[at + 8], kind);
    EXPECT_EQ(b[at + 9], 0);
    EXPECT_EQ(Read<std::uint32_t>(b, at + 10), 256u);
    EXPECT_EQ(Read<double>(b, at + 14), 0.25);
    EXPECT_EQ(Read<double>(b, at + 22), 0.75);
    // Bytes 30 to 50 after the width are reserved and written as zero.
    for (std::size_t i = at + 30; i < at + 51; ++i) EXPECT_EQ(b[i], 0) << "reserved byte " << i - at;
    EXPECT_EQ(Read<std::uint32_t>(b, at + 51), 32u);
    const std::size_t rows = at + 55;
    for (int y = 0; y < 3; ++y) {
      const std::uint8_t* r = b.data() + rows + y * rl;
      for (int x = 0; x < 5; ++x) {
        if (kind == ie1g) {
          // 1-bit pixels are packed from the most significant bit down.
          EXPECT_EQ((r[0] >> (7 - x)) & 1, int(RawPixel(*pic, x, y)));
        } else {
          const int bytes = pic->BitsPerPixel() / 8;
          EXPECT_EQ(0, std::memcmp(r + x * bytes, pic->PixelAddress(y, x), bytes));
        }
      }
      const std::size_t used = kind == ie24RGB ? 15 : kind == ie8p ? 5 : 1;
      // The padding and the spare low bits come out as zeros, whatever the bitmap held there.
      for (std::size_t i = used; i < rl; ++i) EXPECT_EQ(r[i], 0) << "padding " << i;
      if (kind == ie1g) { EXPECT_EQ(r[0] & 0x07, 0); }
    }
    EXPECT_EQ(b.back(), 0);  // no alpha channel
  }
  auto pic = MakePicture(ie24RGB, 3, 2);
  AddAlpha(*pic);
  const auto b = WriteRawBlock(*pic);
  // A 3 by 2 24-bit picture has 12-byte rows, so the colour part ends at 75 + 24 + 1 bytes, with
  // the alpha flag 1 as its last byte, followed by alpha rows of 4 bytes each and one final byte.
  const std::size_t alphaRows = 75 + 12 * 2 + 1;
  ASSERT_EQ(b.size(), alphaRows + 4 * 2 + 1);
  EXPECT_EQ(b[alphaRows - 1], 1);
  EXPECT_EQ(b[alphaRows + 4 + 1], pic->AlphaBitmap()->BytePixel(1, 1));
  EXPECT_EQ(b[alphaRows + 3], 0);  // alpha row padding
}

TEST(DIBBlock, KindsAndTheirTables) {
  struct Case {
    TIEPixelKind kind;
    int bits, colours;
  };
  // Palette kinds carry 2 or 256 table entries of 4 bytes each, and the 48-bit and float kinds are
  // written as 24-bit with no table.
  for (Case c : {Case{ie1g, 1, 2}, Case{ie8p, 8, 256}, Case{ie8g, 8, 256}, Case{ie24RGB, 24, 0}, Case{ieRGB48, 24, 0},
                 Case{ie32f, 24, 0}}) {
    auto pic = MakePicture(c.kind, 11, 3);
    // Columns 1 to 10 and rows 0 to 2 at 96 and 72 dots per inch, which the header stores as 3780
    // and 2835 pixels per metre.
    const auto b = MakeDIBBlock(*pic, 1, 0, 10, 2, 96, 72);
    // Rows are padded to 32 bits: 10 one-bit pixels take 4 bytes and 10 24-bit pixels take 32.
    const int stride = (10 * c.bits + 31) / 32 * 4;
    ASSERT_EQ(b.size(), std::size_t(40 + 4 * c.colours + stride * 3)) << PixelKindName(c.kind);
    EXPECT_EQ(Read<std::uint16_t>(b, 14), c.bits);
    EXPECT_EQ(Read<std::uint32_t>(b, 32), std::uint32_t(c.colours));
    EXPECT_EQ(Read<std::int32_t>(b, 24), 3780);
    EXPECT_EQ(Read<std::int32_t>(b, 28), 2835);
    // The first stored row is the bottom one, picture row 2.
    const std::uint8_t* bottom = b.data() + 40 + 4 * c.colours;  // picture row 2
    if (c.kind == ie1g) {
      for (int x = 0; x < 10; ++x) EXPECT_EQ((bottom[x / 8] >> (7 - x % 8)) & 1, int(RawPixel(*pic, x + 1, 2)));
      // Only 10 of the 16 bits in the first two bytes are pixels, and the last 6 must be zero.
      EXPECT_EQ(bottom[1] & 0x3F, 0);
    } else if (c.bits == 24) {
      const TColorBGR px = pic->PixelColor(1, 2);
      EXPECT_EQ(bottom[0], px.b);
      EXPECT_EQ(bottom[2], px.r);
      EXPECT_EQ(bottom[30], 0);  // padding
    } else {
      EXPECT_EQ(bottom[0], pic->BytePixel(1, 2));
      // The grey table maps each index to an equal grey, so entry 77 has a green byte of 77.
      if (c.kind == ie8g) { EXPECT_EQ(b[40 + 4 * 77 + 1], 77); }
    }
  }
}
