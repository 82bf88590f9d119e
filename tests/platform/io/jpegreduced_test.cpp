// Reads at a reduced size: JPEG decodes at the smallest eighth of its size that still covers
// the side asked for, pixel for pixel as libjpeg-turbo's djpeg scales it, for a fraction of
// the memory of a whole read; the parameters keep the file's size; readers that cannot
// reduce, and a read that asks for nothing, give the whole picture.
#include <gtest/gtest.h>

#include <cstring>

#include "io/imageio.h"
#include "peakmemory.h"
#include "readerfixtures.h"

namespace {

using namespace readerfixtures;

class ReducedRead : public ReaderTest {};

TEST_F(ReducedRead, JpegScalesAsDjpegDoesAndOtherReadsStayWhole) {
  if (!ToolPresent("convert") || !ToolPresent("djpeg")) GTEST_SKIP() << "ImageMagick or djpeg is not installed";
  ASSERT_TRUE(RunQuietly("convert -size 2400x1600 -seed 7 plasma:fractal -quality 85 jpg:" + Path("colour.jpg")));
  ASSERT_TRUE(RunQuietly("convert -size 1000x1500 -seed 3 plasma:fractal -colorspace Gray -quality 90 jpg:" +
                         Path("grey.jpg")));
  ASSERT_TRUE(RunQuietly("convert -size 640x480 -seed 5 plasma:fractal png:" + Path("plain.png")));
  struct Row {
    const char* file;
    int asked;
    int eighths;  // 0: not a JPEG, read whole
    int width, height, channels;
  };
  const Row rows[] = {
      {"colour.jpg", 0, 8, 2400, 1600, 3},     // no hint: the whole picture
      {"colour.jpg", 512, 2, 600, 400, 3},     // 2/8 is the first to reach 512
      {"colour.jpg", 300, 1, 300, 200, 3},     // exactly 1/8
      {"colour.jpg", 301, 2, 600, 400, 3},     // one more than 1/8 gives
      {"colour.jpg", 2399, 8, 2400, 1600, 3},  // 7/8 falls short by a pixel
      {"colour.jpg", 5000, 8, 2400, 1600, 3},  // never enlarged
      {"grey.jpg", 512, 3, 375, 563, 1},       // the longer side counts; sides round up
      {"plain.png", 64, 0, 640, 480, 3},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.file) + " asked " + std::to_string(row.asked));
    TIEBitmap bmp;
    TImageIO io(&bmp);
    io.ReducedSide = row.asked;
    ASSERT_TRUE(io.ReadFileByContent(Path(row.file)));
    EXPECT_EQ(bmp.Width(), row.width);
    EXPECT_EQ(bmp.Height(), row.height);
    // The parameters are the file's.
    TIEBitmap whole;
    TImageIO full(&whole);
    ASSERT_TRUE(full.ReadFileByContent(Path(row.file)));
    EXPECT_EQ(io.Params().Width, whole.Width());
    EXPECT_EQ(io.Params().Height, whole.Height());
    if (row.eighths == 0) {
      EXPECT_TRUE(bmp.Width() == whole.Width() && bmp.Height() == whole.Height() &&
                  std::memcmp(bmp.ContiguousBits(), whole.ContiguousBits(), std::size_t(bmp.RowLength()) * bmp.Height()) == 0);
      continue;
    }
    const std::string ref = Path("ref.pnm");
    ASSERT_TRUE(RunQuietly("djpeg -scale " + std::to_string(row.eighths) + "/8 -outfile " + ref + " " + Path(row.file)));
    EXPECT_EQ(DifferingSamples(bmp, ReadFile(ref), row.channels), 0);
  }
}

// 6000 x 4000 colour is 72 MB of pixels: asked for a 512-pixel thumbnail, the read holds
// under a tenth of what the whole read does at its peak.
TEST_F(ReducedRead, AReducedJpegCostsAFractionOfTheMemory) {
  if (!ToolPresent("convert")) GTEST_SKIP() << "ImageMagick is not installed";
  ASSERT_TRUE(RunQuietly("convert -size 6000x4000 gradient:red-blue -quality 90 jpg:" + Path("huge.jpg")));
  auto peak = [&](int asked) {
    return PeakGrowthBytes([&] {
      TIEBitmap bmp;
      TImageIO io(&bmp);
      io.ReducedSide = asked;
      EXPECT_TRUE(io.ReadFileByContent(Path("huge.jpg")));
      EXPECT_EQ(bmp.Width(), asked == 0 ? 6000 : 750);
    });
  };
  const std::int64_t whole = peak(0);
  if (whole < 0) GTEST_SKIP() << "the kernel keeps no resettable memory peak";
  const std::int64_t reduced = peak(512);
  EXPECT_GT(whole, 60ll << 20);
  EXPECT_LT(reduced, whole / 10) << "whole " << whole << " bytes, reduced " << reduced;
}

// CMYK at a reduced size keeps its four channels in the bitmap's layout (255 minus the ink);
// ImageMagick stores the inks inverted, as YCCK under Adobe's marker.
TEST_F(ReducedRead, CmykKeepsItsInks) {
  if (!ToolPresent("convert")) GTEST_SKIP() << "ImageMagick is not installed";
  ASSERT_TRUE(RunQuietly("convert -size 64x48 xc:'cmyk(20,100,180,60)' -quality 100 jpg:" + Path("k.jpg")));
  TIEBitmap bmp;
  TImageIO io(&bmp);
  io.ReducedSide = 8;
  ASSERT_TRUE(io.ReadFileByContent(Path("k.jpg")));
  ASSERT_EQ(bmp.PixelFormat(), ieCMYK);
  ASSERT_EQ(bmp.Width(), 8);
  ASSERT_EQ(bmp.Height(), 6);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 8; ++x) {
      const TCMYK p = bmp.CMYKPixel(x, y);
      EXPECT_NEAR(p.c, 255 - 20, 3);
      EXPECT_NEAR(p.m, 255 - 100, 3);
      EXPECT_NEAR(p.y, 255 - 180, 3);
      EXPECT_NEAR(p.k, 255 - 60, 3);
    }
}

}  // namespace
