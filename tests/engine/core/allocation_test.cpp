// Allocation that cannot be had, or sizes past the int range: every path fails cleanly and
// never loses or corrupts the picture it was to replace.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <new>
#include <vector>

#include "../addresslimit.h"
#include "core/globalsettings.h"
#include "core/iebitmap.h"
#include "../storagelimit.h"
#include "core/pixelstorage.h"
#include "proc/iemask.h"

namespace {

// A picture whose every pixel and channel differs, so any change shows.
struct Patterned : TIEBitmap {
  Patterned(int w, int h, TIEPixelKind kind) : TIEBitmap(w, h, kind) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < RowLength(); ++x) RowAddress(y)[x] = static_cast<std::uint8_t>(7 * x + 13 * y + 1);
  }
};

void ExpectSamePixels(const TIEBitmap& a, const TIEBitmap& b) {
  ASSERT_EQ(a.Width(), b.Width());
  ASSERT_EQ(a.Height(), b.Height());
  ASSERT_EQ(a.PixelFormat(), b.PixelFormat());
  for (int y = 0; y < a.Height(); ++y)
    for (int x = 0; x < a.RowLength(); ++x) ASSERT_EQ(a.RowAddress(y)[x], b.RowAddress(y)[x]) << x << "," << y;
}

}  // namespace

TEST(Allocation, SizesPastTheIntRangeAreRefusedNotWrapped) {
  TIEWorkBitmap work;
  EXPECT_FALSE(work.Allocate(INT_MAX, INT_MAX, 32));
  EXPECT_TRUE(work.IsEmpty());
  EXPECT_EQ(work.Width(), 0);
  EXPECT_EQ(work.Height(), 0);
  EXPECT_TRUE(work.Allocate(3, 2, 32));  // still usable afterwards
  EXPECT_EQ(work.RowLength(), 12);

  struct Case { int w, h, bpp; } masks[] = {{INT_MAX, 2, 8}, {INT_MAX, INT_MAX, 1}, {0, 5, 8}, {-3, 5, 1}};
  for (const Case& c : masks) {
    TIEMask m;
    EXPECT_FALSE(m.Allocate(c.w, c.h, c.bpp)) << c.w << "x" << c.h;
    EXPECT_EQ(m.Width(), 0);
    EXPECT_EQ(m.Height(), 0);
    EXPECT_TRUE(m.IsEmpty());
    m.SetValue(5, 5, 1);  // a 0 x 0 mask takes no values
    EXPECT_EQ(m.Value(0, 0), 0);
  }
  TIEMask ok;
  EXPECT_TRUE(ok.Allocate(9, 2, 1));
  ok.SetValue(8, 1, 1);
  EXPECT_EQ(ok.Value(8, 1), 1);

  TIEBitmap b;
  EXPECT_FALSE(b.Allocate(INT_MAX, INT_MAX, ie32f));
  EXPECT_EQ(b.Width(), 0);
}

// CopyArea with offsets and sizes at the ends of the int range copies exactly what a plain
// per-pixel clip in 64 bits copies (UBSan sees any overflow on the way).
TEST(Allocation, CopyAreaClampsExtremeOffsetsAndSizes) {
  const Patterned src(5, 4, ie8g);
  struct Case { int sx, sy, dx, dy, w, h; } cases[] = {
      {0, 0, 0, 0, INT_MAX, INT_MAX},       {INT_MIN, 0, 0, 0, INT_MAX, 2},   {0, 0, INT_MIN, INT_MIN, INT_MAX, INT_MAX},
      {INT_MAX, INT_MAX, 0, 0, 4, 4},       {0, 0, INT_MAX, 0, INT_MAX, 1},   {1, 1, -1, -1, INT_MAX, INT_MAX},
      {INT_MIN, INT_MIN, INT_MIN, INT_MIN, INT_MAX, INT_MAX}, {-2, -1, 1, 1, INT_MIN, INT_MIN}, {2, 1, 0, 0, 2, 2}};
  for (const Case& c : cases) {
    TIEBitmap dst(4, 3, ie8g);
    dst.FillAll(0);
    src.CopyArea(dst, c.sx, c.sy, c.dx, c.dy, c.w, c.h);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 4; ++x) {
        const std::int64_t i = std::int64_t(x) - c.dx, j = std::int64_t(y) - c.dy;
        const std::int64_t sx = c.sx + i, sy = c.sy + j;
        const bool copied = i >= 0 && i < c.w && j >= 0 && j < c.h && sx >= 0 && sx < 5 && sy >= 0 && sy < 4;
        const int want = copied ? src.BytePixel(static_cast<int>(sx), static_cast<int>(sy)) : 0;
        ASSERT_EQ(dst.BytePixel(x, y), want) << c.sx << " " << c.sy << " " << c.dx << " " << c.dy << " " << c.w << " " << c.h
                                             << " at " << x << "," << y;
      }
  }
}

TEST(Allocation, AssignFromOwnAlphaChannelReadsItBeforeLettingGo) {
  Patterned b(5, 3, ie24RGB);
  TIEBitmap* alpha = b.AlphaBitmap();
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) alpha->SetBytePixel(x, y, static_cast<std::uint8_t>(40 * y + x));
  EXPECT_TRUE(b.AssignFrom(*alpha));
  EXPECT_EQ(b.PixelFormat(), ie8g);
  EXPECT_EQ(b.Width(), 5);
  EXPECT_FALSE(b.HasAlpha());
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) ASSERT_EQ(b.BytePixel(x, y), 40 * y + x);
}

// New storage is had before the old is freed: when it cannot be had the call says so and the
// picture is exactly as it was.
TEST(Allocation, RunningOutLeavesThePictureAsItWas) {
  {
    Patterned target(6, 4, ie24RGB);
    const TIEBitmap before(target);
    const Patterned source(3, 3, ie8g);
    StorageRunsOutAfter none(0);
    EXPECT_FALSE(target.AssignFrom(source));
    ExpectSamePixels(target, before);
  }
  {
    // CMYK to one bit goes through a 24-bit intermediate; without it there is no result.
    Patterned cmyk(9, 5, ieCMYK);
    const TIEBitmap before(cmyk);
    StorageRunsOutAfter oneLeft(1);  // the one-bit picture, not the intermediate
    EXPECT_FALSE(cmyk.SetPixelFormat(ie1g));
    ExpectSamePixels(cmyk, before);
  }
  {
    Patterned grey(9, 5, ie8g);
    grey.AlphaBitmap()->SetBytePixel(1, 1, 3);
    const TIEBitmap before(grey);
    for (int left : {0, 1}) {  // no pixels, or pixels but no alpha channel
      StorageRunsOutAfter runsOut(left);
      EXPECT_FALSE(grey.ChangePixelFormat({ie24RGB}, true)) << left;
      ExpectSamePixels(grey, before);
      ASSERT_TRUE(grey.HasAlpha());
      EXPECT_EQ(grey.AlphaAt(1, 1), 3);
    }
    EXPECT_TRUE(grey.ChangePixelFormat({ie24RGB}, true));
    EXPECT_EQ(grey.AlphaAt(1, 1), 3);
  }
  {
    StorageRunsOutAfter none(0);
    TIEBitmap b;
    EXPECT_FALSE(b.Allocate(4, 4, ie24RGB));
    EXPECT_EQ(b.Width(), 0);
  }
}

// The copies that replace a bitmap's storage have the new storage first: a copy of another
// size, or into platform-bitmap storage, that cannot be had leaves the pixels and the alpha
// channel as they were (they used to be released first).
TEST(Allocation, CopiesThatReplaceStorageKeepThePictureWhenMemoryRunsOut) {
  const Patterned other(3, 7, ie8g);
  for (int left : {0, 1}) {
    Patterned target(6, 4, ie24RGB);
    target.AlphaBitmap()->SetBytePixel(2, 2, 9);
    const TIEBitmap before(target);
    {
      StorageRunsOutAfter runsOut(0);
      target.CopyFromBitmap(other);
    }
    ExpectSamePixels(target, before);
    ASSERT_TRUE(target.HasAlpha());
    EXPECT_EQ(target.AlphaAt(2, 2), 9);

    target.SetLocation(ieTBitmap);
    {
      StorageRunsOutAfter runsOut(left);  // not even the copy, or the copy but not the block
      EXPECT_FALSE(target.AssignFrom(other)) << left;
    }
    ExpectSamePixels(target, before);
    EXPECT_EQ(target.AlphaAt(2, 2), 9) << left;
  }
  Patterned target(6, 4, ie24RGB);
  target.SetLocation(ieTBitmap);
  ASSERT_TRUE(target.AssignFrom(other));
  ExpectSamePixels(target, other);
  EXPECT_TRUE(target.IsContiguous());
  target.CopyFromBitmap(Patterned(5, 5, ie24RGB));
  ExpectSamePixels(target, Patterned(5, 5, ie24RGB));
}

#ifndef PICTAVO_ADDRESS_LIMIT_UNAVAILABLE
namespace {

// The child's side: exits 0 when every request failed cleanly.
[[noreturn]] void RowTableWithoutMemory() {
  alarm(60);
  TIEGlobalSettings& s = GlobalSettings();
  s.DefaultMemoryThreshold = INT64_MAX;  // memory only: no temporary file to fall back on
  s.FallbackToTempFile = false;
  const Patterned kept(6, 4, ie24RGB);
  const std::uint8_t corner = kept.RowAddress(3)[17];
  if (!address_limit::LimitTo(std::uint64_t(1) << 30)) {
    std::fputs("the address-space limit could not be set\n", stderr);
    std::_Exit(3);
  }
  int failed = 0;
  auto check = [&](bool ok, const char* what) {
    if (!ok) {
      std::fprintf(stderr, "%s\n", what);
      ++failed;
    }
  };
  try {
    std::vector<std::uint8_t*> rows;
    check(AllocateMemoryStorage(4, INT_MAX, true, rows) == nullptr, "the storage claims rows it has no table for");
    check(rows.empty(), "the row table is left behind");
    TIEBitmap big;
    check(!big.Allocate(1, INT_MAX, ie8g), "the bitmap claims pixels it has no table for");
    check(big.IsEmpty() && big.Width() == 0 && big.Height() == 0, "the bitmap is left half made");
    TIEBitmap after;
    check(after.Allocate(300, 300, ie24RGB), "memory was not given back");
    check(kept.Width() == 6 && kept.RowAddress(3)[17] == corner, "another picture changed");
  } catch (const std::bad_alloc&) {
    std::fputs("std::bad_alloc left the storage\n", stderr);
    std::_Exit(2);
  }
  std::_Exit(failed == 0 ? 0 : 1);
}

}  // namespace
#endif

// The row table of a picture is memory too. When it cannot be had (a few bytes wide, INT_MAX
// rows: 16 GB of row addresses, asked for before the pixels), the storage and the bitmap say
// so instead of throwing, and what was had is given back.
TEST(AllocationDeathTest, RowTableThatCannotBeHadFailsCleanly) {
#ifdef PICTAVO_ADDRESS_LIMIT_UNAVAILABLE
  GTEST_SKIP() << "no address-space limit can be set under the sanitizers";
#else
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(RowTableWithoutMemory(), ::testing::ExitedWithCode(0), "");
#endif
}
