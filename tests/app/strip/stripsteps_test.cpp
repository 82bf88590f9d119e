#include "strip/stripsteps.h"
#include "samebytes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "core/bandpool.h"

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

}  // namespace
