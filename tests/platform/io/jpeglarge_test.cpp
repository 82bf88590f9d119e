// A picture large enough for the JPEG reader's page preparation: the pixels are libjpeg-turbo's
// own, byte for byte as its djpeg writes them, and a file cut short still fails cleanly
// while the preparation runs.
#include <gtest/gtest.h>

#include <cstring>

#include "io/imageio.h"
#include "readerfixtures.h"

namespace {

using namespace readerfixtures;

class JpegLarge : public ReaderTest {};

TEST_F(JpegLarge, PixelsMatchDjpegAndCutFilesFail) {
  if (!ToolPresent("convert") || !ToolPresent("djpeg")) GTEST_SKIP() << "ImageMagick or djpeg is not installed";
  // 2400 x 1600 colour: 11.5 MB of pixels.
  ASSERT_TRUE(RunQuietly("convert -size 2400x1600 -seed 7 plasma:fractal -quality 85 jpg:" + Path("big.jpg")));
  ASSERT_TRUE(RunQuietly("djpeg -outfile " + Path("big.ppm") + " " + Path("big.jpg")));
  const Bytes ppm = ReadFile(Path("big.ppm"));
  const std::string head = "P6\n2400 1600\n255\n";
  ASSERT_GT(ppm.size(), head.size());
  ASSERT_EQ(std::memcmp(ppm.data(), head.data(), head.size()), 0);
  TIEBitmap bmp;
  TImageIO io(&bmp);
  ASSERT_TRUE(io.ReadFileByContent(Path("big.jpg")));
  ASSERT_EQ(bmp.PixelFormat(), ie24RGB);
  ASSERT_EQ(bmp.Width(), 2400);
  ASSERT_EQ(bmp.Height(), 1600);
  int differing = 0;
  for (int y = 0; y < 1600; ++y) {
    const std::uint8_t* row = bmp.RowAddress(y);
    const std::uint8_t* want = ppm.data() + head.size() + std::size_t{2400} * 3 * y;
    for (int x = 0; x < 2400; ++x)
      differing += row[3 * x] != want[3 * x + 2] || row[3 * x + 1] != want[3 * x + 1] || row[3 * x + 2] != want[3 * x];
  }
  EXPECT_EQ(differing, 0);

  const Bytes jpeg = ReadFile(Path("big.jpg"));
  TIEBitmap kept(2, 2, ie8g);
  kept.FillAll(42);
  TImageIO cut(&kept);
  for (const std::size_t len : {jpeg.size() / 10, jpeg.size() / 2, jpeg.size() - 3}) {
    WriteFile(Path("cut.jpg"), Bytes(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(len)));
    ExpectRefusedAndUntouched(cut, kept, Path("cut.jpg"), "cut at " + std::to_string(len));
  }
}

}  // namespace
