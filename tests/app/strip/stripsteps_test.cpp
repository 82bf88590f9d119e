#include "strip/stripsteps.h"
#include "samebytes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "core/bandpool.h"
#include "core/pixelstorage.h"

namespace {

std::unique_ptr<TIEBitmap> Noise(int w, int h, TIEPixelKind kind, unsigned seed) {
  auto b = std::make_unique<TIEBitmap>(w, h, kind);
  unsigned s = seed;
  const int n = w * (kind == ie24RGB ? 3 : 1);
  for (int y = 0; y < h; ++y)
    for (int i = 0; i < n; ++i) {
      s = s * 1103515245u + 12345u;
      b->RowAddress(y)[i] = static_cast<std::uint8_t>(s >> 16);
    }
  return b;
}


TEST(StripThumbWidth, RoundsInLongDoubleAndStaysBetweenOneAnd4096) {
  struct Case {
    int w, h, th, expect;
  } cases[] = {
      {1500, 1000, 90, 134},  // 135 − 1
      {100, 400, 90, 21},     // 22.5 rounds to even, 22
      {7, 20, 90, 31},        // 31.5 → 32 in long double (double makes it 31.4999…)
      {10, 700, 90, 1},       // 1.29 → 1 − 1 = 0: held at 1
      {1, 180, 90, 1},        // 0.5 → 0 − 1 = −1: held at 1
      {5000, 1, 90, 4096},    // a line: 449999, held at 4096
      {1, 1, 90, 89},
      {4096, 90, 90, 4095},
      {4098, 90, 90, 4096},
  };
  for (const Case& c : cases) EXPECT_EQ(StripThumbWidth(c.w, c.h, c.th), c.expect) << c.w << "x" << c.h;
}

TEST(StripFamilies, TableHoldsEveryEffectFamilyInIdOrder) {
  for (int id = 1; id <= kEffectFamilyCount; ++id) {
    ASSERT_NE(EffectFamily(id), nullptr);
    EXPECT_EQ(EffectFamily(id)->id, id);
    EXPECT_TRUE(IsStripFamily(id));
  }
  for (int id : {15, 19, 23, 99}) {
    EXPECT_EQ(EffectFamily(id), nullptr);
    EXPECT_TRUE(IsDecorationFamily(id));
    EXPECT_TRUE(IsStripFamily(id));
  }
  for (int id : {0, 24, 98, 100, -1}) EXPECT_FALSE(IsStripFamily(id)) << id;
}

TEST(StripSteps, CellsPastTheFamilyDoNothing) {
  for (int id = 1; id <= kEffectFamilyCount; ++id) {
    auto b = Noise(6, 5, ie24RGB, 7);
    const TIEBitmap before(*b);
    std::unique_ptr<TImageProc> p = TImageProc::CreateForBitmap(b.get());
    for (int k : {0, -1, EffectFamily(id)->cells + 1}) {
      EXPECT_FALSE(StripApplyStep(*p, id, k)) << id << " " << k;
      EXPECT_FALSE(StripPreviewStep(*p, id, k)) << id << " " << k;
    }
    EXPECT_TRUE(SameBytes(*b, before)) << id;
  }
}

// The tile apply without the tiled canvas gives the literal road's bytes: shapes that wrap
// oddly (one column, one row, sides smaller than n), both kinds, with and without an alpha
// channel (opaque, as Shadow leaves its margin's inside, or half transparent noise), every n,
// any band count.
TEST(StripTile, RowsMadeOnTheFlyGiveTheLiteralBytes) {
  struct Shape {
    int w, h;
  } shapes[] = {{1, 1}, {1, 7}, {9, 1}, {3, 2}, {17, 11}, {40, 23}};
  enum Alpha { none, opaque, varied };
  for (TIEPixelKind kind : {ie24RGB, ie8g})
    for (Alpha alpha : {none, opaque, varied})
      for (const Shape& s : shapes)
        for (int n = 2; n <= 10; ++n)
          for (int bands : {0, 3}) {
            SetForcedBandCount(bands);
            auto fast = Noise(s.w, s.h, kind, unsigned(n * 31 + s.w));
            if (alpha == opaque) fast->AlphaBitmap();
            if (alpha == varied) {
              auto noise = Noise(s.w, s.h, ie8g, unsigned(n * 7 + s.h));
              noise->CopyArea(*fast->AlphaBitmap(), 0, 0, 0, 0, s.w, s.h);
              fast->AlphaBitmap()->SetFull(false);
            }
            auto literal = std::make_unique<TIEBitmap>(*fast);
            auto pf = TImageProc::CreateForBitmap(fast.get());
            auto pl = TImageProc::CreateForBitmap(literal.get());
            pf->AutoUndo = pl->AutoUndo = true;
            ASSERT_TRUE(StripApplyTile(*pf, n));
            ASSERT_TRUE(StripApplyTileLiteral(*pl, n));
            EXPECT_TRUE(SameBytes(*fast, *literal)) << kind << " " << s.w << "x" << s.h << " n " << n;
            ASSERT_EQ(fast->HasAlpha(), literal->HasAlpha());
            if (literal->HasAlpha()) {
              EXPECT_TRUE(SameBytes(*fast->AlphaBitmap(), *literal->AlphaBitmap()))
                  << "alpha " << alpha << " " << kind << " " << s.w << "x" << s.h << " n " << n;
              EXPECT_EQ(fast->AlphaBitmap()->Full(), literal->AlphaBitmap()->Full()) << alpha;
            }
            // The undo step is MakeTile's, holding the picture before (where a side allows one).
            EXPECT_EQ(pf->UndoCount(), pl->UndoCount());
            if (pl->UndoCount() > 0) {
              EXPECT_EQ(pf->UndoCaptionAt(0), pl->UndoCaptionAt(0));
            }
          }
  SetForcedBandCount(0);
  auto b = Noise(20, 10, ie24RGB, 3);
  auto p = TImageProc::CreateForBitmap(b.get());
  p->AutoUndo = true;
  ASSERT_TRUE(StripApplyTile(*p, 10));
  EXPECT_EQ(p->UndoCaptionAt(0), "MakeTile 10, 10");
  EXPECT_EQ(b->Width(), 20);
  EXPECT_EQ(b->Height(), 10);
}

// Half transparent, the alpha channel takes the same exact box as the colour.
TEST(StripTile, AlphaGivesTheLiteralBytes) {
  auto a = Noise(12, 9, ie24RGB, 5);
  a->AlphaBitmap()->FillAll(128);
  a->AlphaBitmap()->SetFull(false);
  auto b = std::make_unique<TIEBitmap>(*a);
  auto pa = TImageProc::CreateForBitmap(a.get());
  auto pb = TImageProc::CreateForBitmap(b.get());
  ASSERT_TRUE(StripApplyTile(*pa, 4));
  ASSERT_TRUE(StripApplyTileLiteral(*pb, 4));
  EXPECT_TRUE(SameBytes(*a, *b));
  EXPECT_TRUE(SameBytes(*a->AlphaBitmap(), *b->AlphaBitmap()));
}

TEST(StripTile, ThumbsKeepTheCellSize) {
  auto base = Noise(21, 90, ie24RGB, 9);
  for (int n = 2; n <= 10; ++n) {
    TIEBitmap out;
    ASSERT_TRUE(StripTileThumb(*base, n, rfNearest, out));
    EXPECT_EQ(out.Width(), 21);
    EXPECT_EQ(out.Height(), 90);
  }
}

// The reduction behind Tiles as it was first written, the oracle of the tests below: every
// destination row the sum of its own n source rows, walked along the tiled row with a prefix
// row, divided in double and rounded.
void PlainTiledReduction(const TIEBitmap& picture, int n, TIEBitmap& out) {
  const int w = picture.Width(), h = picture.Height(), channels = picture.PixelFormat() == ie24RGB ? 3 : 1;
  out.Allocate(w, h, picture.PixelFormat());
  const std::size_t rowEnd = static_cast<std::size_t>(w) * channels;
  const double area = static_cast<double>(n) * n;
  const std::int64_t laps = n / w;
  const int rest = n % w;
  std::vector<std::int64_t> columns(rowEnd), pre(rowEnd + channels), acc(rowEnd);
  for (int y = 0; y < h; ++y) {
    std::fill(columns.begin(), columns.end(), 0);
    for (int j = 0; j < n; ++j) {
      const std::uint8_t* src = picture.RowAddress(static_cast<int>((static_cast<std::int64_t>(y) * n + j) % h));
      for (std::size_t i = 0; i < rowEnd; ++i) columns[i] += src[i];
    }
    for (std::size_t i = 0; i < rowEnd; ++i) pre[i + channels] = pre[i] + columns[i];
    for (int x = 0; x < w; ++x) {
      const int s = static_cast<int>((static_cast<std::int64_t>(x) * n) % w), e = s + rest;
      for (int c = 0; c < channels; ++c) {
        const std::int64_t whole = pre[rowEnd + c];
        const std::int64_t from = pre[static_cast<std::size_t>(s) * channels + c];
        const std::int64_t part = e <= w ? pre[static_cast<std::size_t>(e) * channels + c] - from
                                         : whole - from + pre[static_cast<std::size_t>(e - w) * channels + c];
        out.RowAddress(y)[static_cast<std::size_t>(x) * channels + c] = RoundToByte(static_cast<double>(laps * whole + part) / area);
      }
    }
  }
}

// Noise, or the same picture brought to its extremes: all 255 (the largest box sum) or only
// 0 and 255, so that many boxes fall on an exact half.
enum Fill { noise, saturated, steps };

std::unique_ptr<TIEBitmap> Picture(int w, int h, TIEPixelKind kind, Fill fill, unsigned seed) {
  auto b = Noise(w, h, kind, seed);
  const int n = w * (kind == ie24RGB ? 3 : 1);
  if (fill != noise)
    for (int y = 0; y < h; ++y)
      for (int i = 0; i < n; ++i) {
        std::uint8_t& v = b->RowAddress(y)[i];
        v = fill == saturated || (v & 16) ? 255 : 0;
      }
  return b;
}

// The fast road takes its boxes in another order, slides them and shares rows and columns
// between boxes; none of that may change a byte, on any band count. Sizes and n chosen for the
// ways a box meets the picture, down the rows and along them: n = 1;
// n coprime with the side (every box its own start) and sharing a factor with it (boxes
// shared by several rows or columns, sliding by more than one); n dividing the side (boxes
// that never overlap); n = h − 1, h and past h (boxes round the whole picture); n past the
// rounding table and column sums past 16 bits; sides smaller than n; one row, one column.
TEST(TiledReduction, GivesThePlainSumsBytesOnEveryBandCount) {
  struct Case {
    int w, h, n;
  } cases[] = {
      {1, 1, 1},   {1, 1, 2},   {1, 1, 9},    {1, 37, 2},   {1, 37, 9},   {2, 50, 10},  {3, 200, 9},
      {3, 200, 3}, {17, 11, 1}, {17, 11, 2},  {17, 11, 10}, {17, 11, 11}, {17, 11, 12}, {17, 11, 25},
      {13, 12, 2}, {13, 12, 3}, {13, 12, 4},  {13, 12, 6},  {13, 12, 8},  {13, 12, 9},  {13, 12, 10},
      {13, 12, 5}, {13, 12, 7}, {13, 12, 24}, {9, 1, 3},    {300, 4, 9},  {40, 23, 9},  {8, 60, 16},
      {8, 60, 17}, {8, 60, 24}, {8, 60, 45},  {8, 60, 59},  {8, 60, 60},  {8, 60, 61},  {31, 90, 10},
      {7, 97, 10}, {5, 130, 65}, {6, 128, 96}, {12, 30, 8},  {30, 45, 12}, {12, 50, 20}, {10, 31, 15},
      {24, 20, 9}, {18, 40, 12}, {16, 70, 24}, {31, 90, 17}, {50, 40, 21},
      {3, 300, 258}, {4, 263, 260},  // column sums past 16 bits
  };
  for (TIEPixelKind kind : {ie24RGB, ie8g})
    for (Fill fill : {noise, saturated, steps})
      for (const Case& c : cases) {
        auto picture = Picture(c.w, c.h, kind, fill, unsigned(c.w * 131 + c.h * 7 + c.n));
        TIEBitmap expect;
        PlainTiledReduction(*picture, c.n, expect);
        for (int bands : {0, 1, 2, 3, 7, 64}) {
          SetForcedBandCount(bands);
          TIEBitmap out;
          ASSERT_TRUE(TiledReduction(*picture, c.n, out));
          EXPECT_TRUE(SameBytes(out, expect))
              << kind << " fill " << fill << " " << c.w << "x" << c.h << " n " << c.n << " bands " << bands;
        }
      }
  SetForcedBandCount(0);
}

// Memory running out at any request leaves no half-made result behind and says so; once
// there is enough, the bytes are the plain ones.
TEST(TiledReduction, RefusedMemoryGivesFalseAndNoPicture) {
  auto picture = Picture(19, 30, ie24RGB, noise, 3);
  TIEBitmap expect;
  PlainTiledReduction(*picture, 8, expect);
  SetForcedBandCount(3);
  bool succeeded = false;
  int refusals = 0;
  for (int left = 0; left < 40 && !succeeded; ++left) {
    SetPixelStorageFailureForTests(left);
    TIEBitmap out;
    succeeded = TiledReduction(*picture, 8, out);
    SetPixelStorageFailureForTests(-1);
    if (succeeded) {
      EXPECT_TRUE(SameBytes(out, expect));
    } else {
      ++refusals;
      EXPECT_TRUE(out.IsEmpty()) << left;
    }
  }
  SetForcedBandCount(0);
  EXPECT_TRUE(succeeded);
  // The picture, the rounding table and every band's column sums.
  EXPECT_GE(refusals, 4);
}

}  // namespace
