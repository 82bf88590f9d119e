// Arguments at the ends of the int range: every sum is taken in 64 bits (or wider) and held in
// range, so nothing overflows (the sanitizer build checks) and what can be drawn is drawn.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>

#include "composition/fixtures.h"
#include "merge/alphamerge.h"
#include "objects/imagevect.h"
#include "render/composite.h"

// Each case writes Left/Right from left/right and Top/Bottom from the same numbers, then applies
// the same call to both axes, so every expectation is checked horizontally and vertically. For
// example, "ordinary move" shifts 10..20 to start at 15 and keeps its width of 10, giving 15..25.
TEST(Extremes, ObjectEdgesFollowInSixtyFourBitsAndStopAtTheRange) {
  struct Case {
    const char* name;
    int left, right;  // before
    int setLeft;      // SetObjectLeft, or INT_MIN + 1 for SetObjectWidth(width)
    int width;
    // A right edge that would pass INT_MAX is held there. In "left to INT_MAX", 0..63 moved to
    // INT_MAX would end at INT_MAX + 63, so both edges come out as INT_MAX.
    int wantLeft, wantRight;
  } cases[] = {
      {"left to INT_MIN", 0, 63, INT_MIN, 0, INT_MIN, INT_MIN + 63},
      {"left to INT_MAX", 0, 63, INT_MAX, 0, INT_MAX, INT_MAX},
      {"from INT_MIN to INT_MAX", INT_MIN, INT_MIN + 5, INT_MAX, 0, INT_MAX, INT_MAX},
      {"from INT_MAX to INT_MIN", INT_MAX - 5, INT_MAX, INT_MIN, 0, INT_MIN, INT_MIN + 5},
      {"width INT_MAX from the far right", INT_MAX - 5, INT_MAX, INT_MIN + 1, INT_MAX, INT_MAX - 5, INT_MAX},
      {"width INT_MIN", -10, 20, INT_MIN + 1, INT_MIN, -10, INT_MIN},
      {"ordinary move", 10, 20, 15, 0, 15, 25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TImageVect view;
    view.SetObjectKind(-1, okBox);
    const int h = view.AddObjectFromTemplate();
    view.ObjectRecord(h)->Left = c.left, view.ObjectRecord(h)->Right = c.right;
    view.ObjectRecord(h)->Top = c.left, view.ObjectRecord(h)->Bottom = c.right;
    // INT_MIN + 1 selects the width branch because no case moves an edge to that value. In "width
    // INT_MIN", a box at -10..20 gets a right edge of INT_MIN and keeps its left edge.
    if (c.setLeft == INT_MIN + 1) {
      view.SetObjectWidth(h, c.width);
      view.SetObjectHeight(h, c.width);
    } else {
      view.SetObjectLeft(h, c.setLeft);
      view.SetObjectTop(h, c.setLeft);
    }
    EXPECT_EQ(view.ObjectRecord(h)->Left, c.wantLeft);
    EXPECT_EQ(view.ObjectRecord(h)->Right, c.wantRight);
    EXPECT_EQ(view.ObjectRecord(h)->Top, c.wantLeft);
    EXPECT_EQ(view.ObjectRecord(h)->Bottom, c.wantRight);
  }
}

// Each case is judged by whether the bottom-right pixel (5, 4) received the source. Coord(5, 4) is
// RGB(5, 4, 87), which differs from the destination's fill of RGB(1, 2, 3), so a pixel that was
// not drawn shows up.
TEST(Extremes, UpdateRectanglesAtTheEndsOfTheRange) {
  auto src = Painted24(6, 5, Coord);
  struct Case {
    TIERect update;
    bool drawsAll;
  } cases[] = {{{INT_MIN, INT_MIN, INT_MIN, INT_MIN}, false},
               {{0, 0, INT_MAX, INT_MAX}, true},
               {{INT_MIN, INT_MIN, INT_MAX, INT_MAX}, true},
               {{3, 2, INT_MIN, INT_MIN}, false}};
  for (const Case& c : cases) {
    // A fresh destination for each case, so an earlier draw cannot make a later case look drawn.
    auto dst = Solid24(6, 5, RGB(1, 2, 3));
    TIECompositeParams p;
    p.dxDst = p.dxSrc = 6, p.dyDst = p.dySrc = 5;
    p.update = &c.update;
    // CompositeInto must return true even for an empty or reversed update rectangle; only the
    // pixel check tells whether anything was drawn.
    EXPECT_TRUE(CompositeInto(*src, *dst, nullptr, p));
    EXPECT_EQ(dst->RGBPixel(5, 4) == Coord(5, 4), c.drawsAll) << c.update.x1 << "," << c.update.x2;
  }
}

// Destination and source rectangles lie far outside the 8 x 8 and 4 x 4 bitmaps, with and without
// filtering. The only requirement is that CompositeObject returns true; the sanitizer build
// catches any overflow on the way.
TEST(Extremes, CompositeObjectWithUnclippedRectangles) {
  struct Case {
    int xDst, dxDst, xSrc, dxSrc;
    TResampleFilter filter;
  } cases[] = {
      {INT_MIN, INT_MAX, 0, 4, rfNone},       {0, 8, INT_MIN, INT_MAX, rfNone},   {INT_MIN, 1, 0, INT_MAX, rfNone},
      {-3, 8, INT_MAX - 1, INT_MAX, rfNone},  {0, 8, INT_MIN, INT_MAX, rfBilinear}, {0, 8, INT_MAX, 4, rfBilinear},
      {INT_MAX, INT_MAX, 0, 4, rfNone},       {0, 8, -2, 4, rfBilinear},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.xDst << " " << c.dxDst << " " << c.xSrc << " " << c.dxSrc);
    for (TIEPixelKind kind : {ie24RGB, ie8g}) {
      auto src = Painted24(4, 4, Coord);
      // The coloured source is converted to each kind in turn, so the 8-bit grey path is exercised
      // with the same extreme rectangles.
      ASSERT_TRUE(src->SetPixelFormat(kind));
      auto dst = Solid24(8, 8, RGB(0, 0, 0));
      EXPECT_TRUE(CompositeObject(*src, *dst, c.xDst, 0, c.dxDst, 8, c.xSrc, 0, c.dxSrc, 4, c.filter, 255, 1.0));
    }
  }
}
