// A JPEG of several scans (progressive, or one scan a component) is gathered whole as
// coefficients before its first row comes out, and the reader gives each row of coefficients
// back as the rows of pixels pass it. The rows must still be libjpeg-turbo's own, as its djpeg
// writes them, whatever the sampling, with block smoothing reading rows above the current one
// (a file whose scans leave the last bits out), and at a reduced scale; and the picture's rows
// must take the room the coefficients leave.
#include <gtest/gtest.h>

#include <string>

#include "boundedread.h"
#include "core/globalsettings.h"
#include "io/imageio.h"
#include "readerfixtures.h"

namespace {

using namespace readerfixtures;

class JpegScans : public ReaderTest {
 protected:
  void SetUp() override {
    if (!ToolPresent("convert") || !ToolPresent("cjpeg") || !ToolPresent("djpeg"))
      GTEST_SKIP() << "ImageMagick or libjpeg-turbo's tools are not installed";
  }
  std::string Script(const std::string& name, const std::string& text) {
    WriteFile(Path(name), Bytes(text.begin(), text.end()));
    return Path(name);
  }
};

TEST_F(JpegScans, RowsAreDjpegsWhileTheCoefficientsAreGivenBack) {
  // Odd sides, neither a multiple of a sampling unit, and tall enough for many rows of blocks.
  ASSERT_TRUE(RunQuietly("convert -size 2001x1203 -seed 5 plasma:fractal -depth 8 ppm:" + Path("src.ppm")));
  ASSERT_TRUE(RunQuietly("convert " + Path("src.ppm") + " -colorspace Gray -depth 8 pgm:" + Path("grey.pgm")));
  // Every coefficient's last bit left out: the decoder smooths the blocks from their neighbours.
  const std::string coarse = Script("coarse.txt", "0,1,2: 0-0, 0, 1;\n0: 1-63, 0, 1;\n1: 1-63, 0, 1;\n2: 1-63, 0, 1;\n");
  const std::string perComponent = Script("split.txt", "0;\n1;\n2;\n");
  const struct {
    std::string options;
    std::string source;
    int eighths;
  } files[] = {
      {"-quality 92 -sample 1x1 -progressive", "src.ppm", 8},
      {"-quality 85 -sample 2x2 -progressive", "src.ppm", 8},
      {"-quality 85 -sample 2x1 -progressive", "src.ppm", 8},
      {"-quality 85 -sample 1x2 -progressive", "src.ppm", 8},
      {"-quality 90 -progressive", "grey.pgm", 8},
      {"-quality 90 -sample 2x2 -scans " + coarse, "src.ppm", 8},
      {"-quality 90 -sample 1x1 -scans " + coarse, "src.ppm", 8},
      {"-quality 90 -sample 2x2 -scans " + perComponent, "src.ppm", 8},
      {"-quality 92 -sample 1x1 -progressive", "src.ppm", 3},
      {"-quality 90 -sample 2x2 -scans " + coarse, "src.ppm", 1},
  };
  for (const auto& f : files) {
    SCOPED_TRACE(f.options + " at " + std::to_string(f.eighths) + "/8");
    const std::string jpeg = Path("scans.jpg"), ref = Path("ref.pnm");
    ASSERT_TRUE(RunQuietly("cjpeg " + f.options + " -outfile " + jpeg + " " + Path(f.source)));
    ASSERT_TRUE(RunQuietly("djpeg -scale " + std::to_string(f.eighths) + "/8 -outfile " + ref + " " + jpeg));
    TIEBitmap bmp;
    TImageIO io(&bmp);
    io.ReducedSide = f.eighths == 8 ? 0 : (2001 * f.eighths + 7) / 8;
    ASSERT_TRUE(io.ReadFileByContent(jpeg));
    EXPECT_EQ(DifferingSamples(bmp, ReadFile(ref), bmp.PixelFormat() == ie8g ? 1 : 3), 0);
  }
}

// 4000 x 3000 in 4:4:4 is 36 MB of pixels and 72 MB of coefficients: held whole together they
// would be three times the picture. The rows given back leave room for the picture's, so the
// peak stays near the coefficients' alone.
TEST_F(JpegScans, TheCoefficientsMakeRoomForThePicture) {
  ASSERT_TRUE(RunQuietly("convert -size 4000x3000 -seed 2 plasma:fractal -depth 8 ppm:" + Path("big.ppm")));
  ASSERT_TRUE(RunQuietly("cjpeg -quality 90 -sample 1x1 -progressive -outfile " + Path("big.jpg") + " " + Path("big.ppm")));
  constexpr int kPictureMb = 4000 * 3000 * 3 >> 20;
  const int grown = boundedread::PeakGrowthMb([&] {
    GlobalSettings().DefaultMemoryThreshold = std::int64_t{1} << 50;  // the picture in memory, where it counts
    TIEBitmap bmp;
    return TImageIO(&bmp).ReadFileByContent(Path("big.jpg")) && bmp.Width() == 4000;
  });
  ASSERT_GE(grown, 0);
  EXPECT_LE(grown, kPictureMb * 5 / 2);
}

}  // namespace
