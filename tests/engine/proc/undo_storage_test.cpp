// Undo with a redo step, on both of its roads: the saved copy written over the picture's own
// storage when it fits, and the picture handed to the redo step as it is when it does not.
// Either way Undo, Redo and Undo again give back the exact pictures (kind, size, rows, alpha
// channel, palette), and a step whose memory cannot be had leaves picture and history alone.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "../fakeview.h"
#include "../storagelimit.h"
#include "proc/imageproc.h"

namespace {

struct Shot {
  int width = 0, height = 0;
  TIEPixelKind kind = ieNoFormat;
  std::vector<std::uint8_t> rows, alpha, palette;
  bool hasAlpha = false;
  bool operator==(const Shot&) const = default;
};

void Rows(const TIEBitmap& b, std::vector<std::uint8_t>& out) {
  const std::size_t n = static_cast<std::size_t>((static_cast<std::int64_t>(b.Width()) * b.BitsPerPixel() + 7) / 8);
  for (int y = 0; y < b.Height(); ++y) out.insert(out.end(), b.RowAddress(y), b.RowAddress(y) + n);
}

Shot Take(const TIEBitmap& b) {
  Shot s;
  s.width = b.Width();
  s.height = b.Height();
  s.kind = b.PixelFormat();
  Rows(b, s.rows);
  if (const TIEBitmap* a = b.AlphaChannelIfAny()) {
    s.hasAlpha = true;
    Rows(*a, s.alpha);
  }
  if (const TColorBGR* p = b.PaletteData()) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(p);
    s.palette.assign(bytes, bytes + sizeof(TColorBGR) * 256);
  }
  return s;
}

void Paint(TIEBitmap& b, int seed) {
  for (int y = 0; y < b.Height(); ++y)
    for (int i = 0; i < b.RowLength(); ++i) b.RowAddress(y)[i] = static_cast<std::uint8_t>(seed + y * 29 + i * 3);
}

struct Case {
  std::string name;
  TIEPixelKind kind;
  bool startWithAlpha;
  std::function<bool(TImageProc&)> op;
};

class UndoRoads : public ::testing::TestWithParam<Case> {};

TEST_P(UndoRoads, UndoRedoUndoGiveTheExactPictures) {
  const Case& c = GetParam();
  TIEBitmap pic(37, 23, c.kind);
  Paint(pic, 1);
  if (c.kind == ie8p)
    for (int i = 0; i < 256; ++i) pic.SetPaletteEntry(i, TColorBGR{std::uint8_t(i), std::uint8_t(7 * i), std::uint8_t(255 - i)});
  if (c.startWithAlpha) Paint(*pic.AlphaBitmap(), 5);
  TImageProc proc;
  proc.AttachBitmap(&pic);
  const Shot before = Take(pic);
  ASSERT_TRUE(c.op(proc));
  const Shot after = Take(pic);
  ASSERT_FALSE(after == before);
  proc.Undo(true);
  EXPECT_TRUE(Take(pic) == before);
  ASSERT_EQ(proc.RedoCount(), 1);
  EXPECT_TRUE(Take(*proc.RedoEntryAt(0)->image) == after);
  proc.Redo();
  EXPECT_TRUE(Take(pic) == after);
  proc.Undo(true);  // the undo step is still there, and the redo step is taken again
  EXPECT_TRUE(Take(pic) == before);
  ASSERT_EQ(proc.RedoCount(), 1);
  EXPECT_TRUE(Take(*proc.RedoEntryAt(0)->image) == after);
}

// Without memory the picture stays as it is, whichever road the shapes would take, and the
// redo list keeps what it had.
TEST_P(UndoRoads, WithoutMemoryUndoLeavesPictureAndRedoAlone) {
  const Case& c = GetParam();
  TIEBitmap pic(37, 23, c.kind);
  Paint(pic, 2);
  if (c.startWithAlpha) Paint(*pic.AlphaBitmap(), 6);
  TImageProc proc;
  proc.AttachBitmap(&pic);
  ASSERT_TRUE(c.op(proc));
  const Shot after = Take(pic);
  {
    StorageRunsOutAfter none(0);
    proc.Undo(true);
  }
  EXPECT_TRUE(Take(pic) == after);
  EXPECT_EQ(proc.RedoCount(), 0);
  EXPECT_EQ(proc.UndoCount(), 1);
}

// Through a view the entry names the layer it goes back to. The picture's own layer takes the
// road that hands the picture to the redo step; another layer gets the copy while the picture
// stays whole.
TEST(UndoRoadsThroughAView, TheLayerTheEntryNamesGetsTheCopy) {
  for (int current : {0, 1}) {
    TFakeView view;
    view.picture.Allocate(37, 23, ie24RGB);
    Paint(view.picture, 4);
    view.extraLayers.push_back(std::make_unique<TIEBitmap>(37, 23, ie24RGB));
    Paint(*view.extraLayers[0], 8);
    view.current = current;
    TImageProc proc;
    proc.SetAttachedImageView(&view);
    const Shot before = Take(view.picture);
    ASSERT_TRUE(proc.Reflection(0, 200, 80));
    const Shot after = Take(view.picture);
    proc.Undo(true);
    ASSERT_EQ(proc.RedoCount(), 1);
    EXPECT_TRUE(Take(*proc.RedoEntryAt(0)->image) == after) << current;
    if (current == 0) {
      EXPECT_TRUE(Take(view.picture) == before);
    } else {
      EXPECT_TRUE(Take(view.picture) == after);
      EXPECT_TRUE(Take(*view.extraLayers[0]) == before);
    }
  }
}

auto Fill(std::uint8_t v) {
  return [v](TImageProc& p) {
    return p.RunDirect({}, "fill", [v](TIEBitmap& b, const TIEProgressRec&) { Paint(b, v); });
  };
}

INSTANTIATE_TEST_SUITE_P(
    Undo, UndoRoads,
    ::testing::Values(
        Case{"SameShape", ie24RGB, false, Fill(90)},
        Case{"SameShapeWithAlpha", ie24RGB, true,
             [](TImageProc& p) {
               return p.RunDirect({}, "both", [](TIEBitmap& b, const TIEProgressRec&) {
                 Paint(b, 70);
                 Paint(*b.AlphaBitmap(), 71);
               });
             }},
        Case{"AlphaAdded", ie24RGB, false,
             [](TImageProc& p) {
               return p.RunDirect({}, "alpha", [](TIEBitmap& b, const TIEProgressRec&) { Paint(*b.AlphaBitmap(), 3); });
             }},
        Case{"AlphaRemoved", ie24RGB, true,
             [](TImageProc& p) {
               return p.RunDirect({}, "no alpha", [](TIEBitmap& b, const TIEProgressRec&) { b.RemoveAlphaChannel(); });
             }},
        Case{"Palette", ie8p, false,
             [](TImageProc& p) {
               return p.RunDirect({}, "palette", [](TIEBitmap& b, const TIEProgressRec&) {
                 b.SetPaletteEntry(3, TColorBGR{1, 2, 3});
                 Paint(b, 40);
               });
             }},
        Case{"Grown", ie24RGB, false, [](TImageProc& p) { return p.Reflection(0, 200, 80); }},
        Case{"GrownWithAlpha", ie24RGB, true, [](TImageProc& p) { return p.MakeTile(2, 3); }},
        Case{"KindChanged", ie8g, false,
             [](TImageProc& p) {
               return p.RunFrame({ie24RGB}, "colour", [](TIEBitmap& b, int, int, int, int, const TIEProgressRec&) {
                 Paint(b, 11);
               });
             }}),
    [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
