// Reducing a picture to its palette, row by row.
#include <gtest/gtest.h>

#include <vector>

#include "../core/quantfixtures.h"
#include "quantize/quantize.h"

namespace {

TEST(ReduceColorsTest, ProgressAfterEachRowAndOtherKindsLeftAlone) {
  auto bmp = MakeGradient();
  std::vector<int> reports;
  TIEProgressEvent handler = [&](void*, int per) { reports.push_back(per); };
  ReduceColors(*bmp, 16, nullptr, TIEProgressRec{&handler, nullptr});
  // Each of the gradient's 64 rows reports once. The percentages are divided by 64.5, so the last
  // row reports 99, not 100.
  ASSERT_EQ(reports.size(), 64u);
  EXPECT_EQ(reports.front(), 1);   // trunc(100 / 64.5)
  EXPECT_EQ(reports.back(), 99);   // trunc(6400 / 64.5)

  // An 8-bit grey picture is not a kind ReduceColors changes: its kind and pixels stay as they
  // were.
  TIEBitmap grey(3, 3, ie8g);
  grey.FillAll(77);
  ReduceColors(grey, 4, nullptr);
  EXPECT_EQ(grey.PixelFormat(), ie8g);
  EXPECT_EQ(grey.BytePixel(1, 1), 77);
}

}  // namespace
