#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <vector>

#include "core/greyweights.h"
#include "core/iebitmap.h"
#include "core/ierect.h"
#include "core/pixelkinds.h"
#include "core/rowprogress.h"

namespace {

// Bits and channels of each kind as the file formats define them, written out here rather
// than read from the engine's tables.
struct TKindFacts {
  TIEPixelKind kind;
  int bits, channels;
};
constexpr TKindFacts kFacts[] = {{ie1g, 1, 1},     {ie8p, 8, 1},    {ie8g, 8, 1},      {ieGray16, 16, 1},
                                 {ie24RGB, 24, 3}, {ie32f, 32, 1},  {ieCMYK, 32, 4},   {ieRGB48, 48, 3},
                                 {ieCIELab, 24, 3}, {ieRGB32, 32, 4}};

}  // namespace

TEST(PixelKinds, DispatchReachesTheTraitsOfEveryKind) {
  for (const TKindFacts& f : kFacts) {
    int bits = 0, channels = 0;
    TIEPixelKind seen = ieNoFormat;
    EXPECT_TRUE(DispatchKind(f.kind, [&]<TIEPixelKind K>(KindTag<K>) {
      seen = K;
      bits = TIEKindTraits<K>::kBits;
      channels = TIEKindTraits<K>::kChannels;
    }));
    EXPECT_EQ(seen, f.kind);
    EXPECT_EQ(bits, f.bits) << PixelKindName(f.kind);
    EXPECT_EQ(channels, f.channels) << PixelKindName(f.kind);
  }
  bool called = false;
  EXPECT_FALSE(DispatchKind(ieNoFormat, [&]<TIEPixelKind K>(KindTag<K>) { called = true; }));
  EXPECT_FALSE(DispatchKind(static_cast<TIEPixelKind>(11), [&]<TIEPixelKind K>(KindTag<K>) { called = true; }));
  EXPECT_FALSE(called);
}

// One row of three pixels per kind, each read back as triples; the figures are worked out
// by hand from the kinds' layouts.
TEST(PixelKinds, RowReaderDecodesEveryKind) {
  struct Case {
    TIEPixelKind kind;
    std::vector<std::uint8_t> bytes;  // the first bytes of the row
    TColorBGR expected[3];
  };
  const TColorBGR k{0, 0, 0}, w{255, 255, 255};
  const float f[3] = {0.5f, -2.0f, 7.0f};
  std::vector<std::uint8_t> floats(12);
  std::memcpy(floats.data(), f, 12);
  const std::uint16_t g16[3] = {0x12FF, 0xFF00, 0x00FF};
  std::vector<std::uint8_t> words(6);
  std::memcpy(words.data(), g16, 6);
  const std::uint16_t rgb48[9] = {0xAB00, 0x0100, 0xFFFF, 0, 0, 0, 0x8000, 0x7FFF, 0x0080};
  std::vector<std::uint8_t> wide(18);
  std::memcpy(wide.data(), rgb48, 18);
  const Case cases[] = {
      {ie1g, {0xA0}, {w, k, w}},
      {ie8g, {0, 128, 255}, {k, {128, 128, 128}, w}},
      {ieGray16, words, {{0x12, 0x12, 0x12}, w, k}},
      {ie24RGB, {1, 2, 3, 4, 5, 6, 7, 8, 9}, {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}},
      // 0.5 × 255 = 127.5 truncates; values past either end are held there.
      {ie32f, floats, {{127, 127, 127}, k, w}},
      // Stored as 255 minus the ink: no ink is white, full cyan ink takes the red away.
      {ieCMYK, {255, 255, 255, 255, 0, 255, 255, 255, 255, 255, 255, 0}, {w, {255, 255, 0}, k}},
      {ieRGB48, wide, {{0xFF, 0x01, 0xAB}, k, {0x00, 0x7F, 0x80}}},
      {ieCIELab, {0, 0, 0, 0, 0, 0, 0, 0, 0}, {k, k, k}},
      {ieRGB32, {1, 2, 3, 99, 4, 5, 6, 0, 7, 8, 9, 255}, {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}},
  };
  for (const Case& c : cases) {
    TIEBitmap b(3, 2, c.kind);
    std::memcpy(b.RowAddress(1), c.bytes.data(), c.bytes.size());
    TColorBGR out[3];
    ReadRowBGR(b, 1, out);
    for (int x = 0; x < 3; ++x) {
      EXPECT_EQ(out[x], c.expected[x]) << PixelKindName(c.kind) << " x " << x;
      EXPECT_EQ(b.PixelColor(x, 1), c.expected[x]) << PixelKindName(c.kind) << " x " << x;
    }
    // A span in the middle of the row reads the same pixels.
    TColorBGR one{7, 7, 7};
    ReadRowBGR(b, 1, 1, 2, &one);
    EXPECT_EQ(one, c.expected[1]) << PixelKindName(c.kind);
  }
}

// The only colour source of an ie8p picture is its own palette, grey or not.
TEST(PixelKinds, PaletteIndicesReadThroughTheBitmapsOwnPalette) {
  TIEBitmap b(4, 1, ie8p);
  for (int i = 0; i < 256; ++i) b.SetPaletteEntry(i, TColorBGR{std::uint8_t(255 - i), std::uint8_t(255 - i), std::uint8_t(255 - i)});
  const std::uint8_t idx[4] = {0, 1, 200, 255};
  std::memcpy(b.RowAddress(0), idx, 4);
  TColorBGR out[4];
  ReadRowBGR(b, 0, out);
  const std::uint8_t expected[4] = {255, 254, 55, 0};
  for (int x = 0; x < 4; ++x) EXPECT_EQ(out[x], (TColorBGR{expected[x], expected[x], expected[x]})) << x;
}

// Every colour channel of a CMYK pixel depends on its own ink and the fourth byte only, so
// all 65536 of those pairs in every channel position cover all 2^32 pixels. The conversion's
// rows (to 24 and 32 bits) and the reader must give k × ink div 255 for each.
TEST(PixelKinds, CMYKReadsAsItsFormulaForEveryInkPair) {
  TIEBitmap cmyk(256, 256, ieCMYK);
  for (int k = 0; k < 256; ++k)
    for (int v = 0; v < 256; ++v)
      cmyk.Row<TCMYK>(k)[v] = TCMYK{std::uint8_t(v), std::uint8_t((v + 85) & 255), std::uint8_t((v + 170) & 255), std::uint8_t(k)};
  TIEBitmap to24(cmyk), to32(cmyk);
  ASSERT_TRUE(to24.SetPixelFormat(ie24RGB));
  ASSERT_TRUE(to32.SetPixelFormat(ieRGB32));
  std::vector<TColorBGR> row(256);
  for (int k = 0; k < 256; ++k) {
    ReadRowBGR(cmyk, k, row.data());
    for (int v = 0; v < 256; ++v) {
      const TCMYK c = cmyk.Row<TCMYK>(k)[v];
      const TColorBGR want = MakeRGB(std::uint8_t(k * c.c / 255), std::uint8_t(k * c.m / 255), std::uint8_t(k * c.y / 255));
      ASSERT_EQ(row[std::size_t(v)], want) << k << "," << v;
      ASSERT_EQ(to24.Row<TColorBGR>(k)[v], want) << k << "," << v;
      const TColorBGRA p = to32.Row<TColorBGRA>(k)[v];
      ASSERT_EQ((TColorBGR{p.b, p.g, p.r}), want) << k << "," << v;
      ASSERT_EQ(p.a, 255);
    }
  }
}

// The reader takes CIELab through the companding table; every L, a, b triple (a sample under
// the sanitizers) must come out as the one-pixel formula gives it, in rows of the reader and
// of the conversion to 32 bits (the one to 24 bits is checked with the conversion's tables).
TEST(PixelKinds, CIELabReadsAsItsFormulaForEveryTriple) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  constexpr int kStride = 7;  // a sample
#else
  constexpr int kStride = 1;
#endif
  const int rows = 4096 / kStride;
  TIEBitmap lab(4096, rows, ieCIELab);
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < 4096; ++x) {
      const int i = y * kStride * 4096 + x;
      lab.Row<TCIELab>(y)[x] = TCIELab{std::uint8_t(i >> 16), std::int8_t(i >> 8), std::int8_t(i)};
    }
  TIEBitmap to32(lab);
  ASSERT_TRUE(to32.SetPixelFormat(ieRGB32));
  std::vector<TColorBGR> row(4096);
  for (int y = 0; y < rows; ++y) {
    ReadRowBGR(lab, y, row.data());
    for (int x = 0; x < 4096; ++x) {
      const TCIELab c = lab.Row<TCIELab>(y)[x];
      const TColorBGR want = CIELabToRGB(c);
      ASSERT_EQ(row[std::size_t(x)], want) << int(c.l) << " " << int(c.a) << " " << int(c.b);
      const TColorBGRA p = to32.Row<TColorBGRA>(y)[x];
      ASSERT_EQ((TColorBGR{p.b, p.g, p.r}), want) << int(c.l) << " " << int(c.a) << " " << int(c.b);
    }
  }
}

TEST(Rect, HalfOpenWithInclusiveEdges) {
  const TIERect r = TIERect::FromInclusive(2, 3, 5, 3);
  EXPECT_EQ(r, (TIERect{2, 3, 6, 4}));
  EXPECT_EQ(r.Width(), 4);
  EXPECT_EQ(r.Height(), 1);
  EXPECT_EQ(r.LastX(), 5);
  EXPECT_EQ(r.LastY(), 3);
  EXPECT_TRUE(r.Contains(5, 3));
  EXPECT_FALSE(r.Contains(6, 3));
  // The inclusive end at the top of the int range does not wrap.
  EXPECT_EQ(TIERect::FromInclusive(0, 0, INT_MAX, INT_MAX).x2, INT_MAX);
  EXPECT_EQ((TIERect{INT_MIN, 0, INT_MAX, 1}).Width(), std::int64_t(UINT32_MAX));

  TIEBitmap b(10, 8, ie8g);
  EXPECT_EQ((TIERect{-5, -1, 100, 4}).ClippedTo(b), (TIERect{0, 0, 10, 4}));
  EXPECT_TRUE((TIERect{12, 0, 20, 8}).ClippedTo(b).IsEmpty());
  EXPECT_TRUE((TIERect{3, 3, 3, 9}).IsEmpty());
  EXPECT_EQ((TIERect{3, 3, 2, 9}).Width(), 0);
}

TEST(RowProgress, FormulasGiveTheirFigures) {
  struct Case {
    TIEProgressScale scale;
    std::vector<std::int64_t> rowsDone;
    std::vector<int> expected;
  };
  const Case cases[] = {
      // Trunc(done × 100 / (rows − 0.5)): 10 rows end at 105, one row reports 200.
      {TIEProgressScale::PastLastRow(10), {1, 5, 9, 10}, {10, 52, 94, 105}},
      {TIEProgressScale::PastLastRow(1), {1}, {200}},
      // Three rows: 100 / 2.5 = 40 a row, exactly.
      {TIEProgressScale::PastLastRow(3), {1, 2, 3}, {40, 80, 120}},
      // Two passes over 10 rows share one scale of 19 rows.
      {TIEProgressScale::PastLastRow(10, 2), {10, 11, 20}, {52, 57, 105}},
      // Trunc(done × 100 / (rows + 0.5)) stays below 100.
      {TIEProgressScale::BelowHundred(10), {1, 10}, {9, 95}},
      {TIEProgressScale::BelowHundred(1), {1}, {66}},
      // Trunc(r × 100 / rows) of the row index.
      {TIEProgressScale::RowIndexOverRows(8), {1, 2, 8}, {0, 12, 87}},
      // Trunc(r × 100 / (rows − 1)); one row counts as the whole.
      {TIEProgressScale::RowIndexOverSpan(5), {1, 2, 5}, {0, 25, 100}},
      {TIEProgressScale::RowIndexOverSpan(1), {1}, {100}},
  };
  for (const Case& c : cases)
    for (std::size_t i = 0; i < c.rowsDone.size(); ++i) EXPECT_EQ(c.scale.Percent(c.rowsDone[i]), c.expected[i]) << i;
}

TEST(RowProgress, WalkerReportsAfterEachRowAndOnlyChangesWhenAsked) {
  std::vector<int> seen;
  TIEProgressEvent handler = [&](void*, int per) { seen.push_back(per); };
  const TIEProgressRec rec{&handler, nullptr};
  std::vector<int> rows;
  TIERowProgress every(rec, TIEProgressScale::RowIndexOverRows(300));
  WalkRows(TIERect{0, 10, 1, 14}, every, [&](int y) { rows.push_back(y); });
  EXPECT_EQ(rows, (std::vector<int>{10, 11, 12, 13}));
  EXPECT_EQ(seen, (std::vector<int>{0, 0, 0, 1}));
  seen.clear();
  TIERowProgress changes(rec, TIEProgressScale::RowIndexOverRows(300), true);
  WalkRows(TIERect{0, 0, 1, 4}, changes, [](int) {});
  EXPECT_EQ(seen, (std::vector<int>{0, 1}));
  // Without a handler nothing is asked of the scale.
  TIERowProgress silent(TIEProgressRec{}, TIEProgressScale::RowIndexOverRows(0));
  EXPECT_FALSE(silent.Active());
  silent.RowsDone(1);
}

TEST(GreyWeights, WeightedPercentGreyHeldAtTheByteEnds) {
  const TIEGreyWeights standard(21, 71, 8);
  EXPECT_EQ(standard(TColorBGR{255, 255, 255}), 255);
  // 10 × 21 + 20 × 71 + 30 × 8 = 1870 → 18
  EXPECT_EQ(standard(MakeRGB(10, 20, 30)), 18);
  const TIEGreyWeights heavy(100, 100, 100);
  EXPECT_EQ(heavy(TColorBGR{255, 255, 255}), 765);
  EXPECT_EQ(heavy.Byte(TColorBGR{255, 255, 255}), 255);
  const TIEGreyWeights negative(-50, 0, 0);
  EXPECT_EQ(negative.Byte(MakeRGB(200, 0, 0)), 0);
  // Weights past any sane size do not overflow.
  const TIEGreyWeights huge(INT_MAX, INT_MAX, INT_MAX);
  EXPECT_EQ(huge.Wide(255, 255, 255), std::int64_t(INT_MAX) * 765 / 100);
  EXPECT_EQ(huge(TColorBGR{255, 255, 255}), INT_MAX);
}
