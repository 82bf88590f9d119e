// A large single-scan JPEG is decoded in bands, each on a decompressor of its own. The rows
// must be libjpeg-turbo's own whatever the sampling, restart markers, size or band count, as
// its djpeg writes them; damaged data and a cancel must end the read as on the single road.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/bandpool.h"
#include "io/imageio.h"
#include "readerfixtures.h"

namespace {

using namespace readerfixtures;

class JpegBands : public ReaderTest {
 protected:
  void SetUp() override {
    if (!ToolPresent("convert") || !ToolPresent("cjpeg") || !ToolPresent("djpeg"))
      GTEST_SKIP() << "ImageMagick or libjpeg-turbo's tools are not installed";
    // Odd sides, neither a multiple of a sampling unit: 3 MP, over the banded road's floor.
    ASSERT_TRUE(RunQuietly("convert -size 2001x1503 -seed 11 plasma:fractal -depth 8 ppm:" + Path("src.ppm")));
  }
  void TearDown() override { SetForcedBandCount(0); }
  std::string Encode(const std::string& options, const std::string& name) {
    EXPECT_TRUE(RunQuietly("cjpeg " + options + " -outfile " + Path(name) + " " + Path("src.ppm"))) << options;
    return Path(name);
  }
};

TEST_F(JpegBands, RowsAreDjpegsForEverySamplingAndBandCount) {
  const struct {
    const char* options;
    const char* name;
  } files[] = {
      {"-quality 90 -sample 2x2", "420.jpg"},      {"-quality 85 -sample 2x1", "422.jpg"},
      {"-quality 85 -sample 1x2", "440.jpg"},      {"-quality 95 -sample 1x1", "444.jpg"},
      {"-quality 80 -sample 4x1", "411.jpg"},      {"-quality 75 -sample 2x2 -restart 3", "restart.jpg"},
      {"-quality 90 -grayscale", "grey.jpg"},      {"-quality 90 -sample 2x2 -restart 1B", "restart1b.jpg"},
  };
  for (const auto& f : files) {
    const std::string jpeg = Encode(f.options, f.name);
    const std::string ref = Path(std::string(f.name) + ".pnm");
    ASSERT_TRUE(RunQuietly("djpeg -outfile " + ref + " " + jpeg)) << f.options;
    const Bytes want = ReadFile(ref);
    // 1 is the single decompressor; 13 is more bands than most machines have cores, so some
    // bands wait for a thread and may carry on from the band before theirs.
    for (int bands : {0, 1, 2, 3, 8, 13}) {
      SetForcedBandCount(bands);
      TIEBitmap bmp;
      ASSERT_TRUE(TImageIO(&bmp).ReadFileByContent(jpeg)) << f.options << " in " << bands << " bands";
      EXPECT_EQ(DifferingSamples(bmp, want, bmp.PixelFormat() == ie8g ? 1 : 3), 0) << f.options << " in " << bands << " bands";
    }
    // Read from inside a band of another routine, every band runs on this thread, one after
    // the other.
    SetForcedBandCount(5);
    TIEBitmap inside;
    bool read = false;
    ParallelBands(2, 2, [&](int first, int, TIEBandRows&) {
      if (first == 0) read = TImageIO(&inside).ReadFileByContent(jpeg);
    });
    ASSERT_TRUE(read) << f.options << " inside a band";
    EXPECT_EQ(DifferingSamples(inside, want, inside.PixelFormat() == ie8g ? 1 : 3), 0) << f.options << " inside a band";
  }
}

std::size_t LastMarker(const Bytes& b, std::uint8_t code) {
  for (std::size_t i = b.size() - 1; i > 0; --i)
    if (b[i - 1] == 0xFF && b[i] == code) return i - 1;
  return 0;
}

// Data cut in the middle of the picture (plainly, or closed by an end or restart marker) is
// refused by the bands as by the single decompressor, whichever band meets the cut.
TEST_F(JpegBands, DataCutShortIsRefusedInEveryBandCount) {
  const Bytes jpeg = ReadFile(Encode("-quality 90 -sample 2x2", "whole.jpg"));
  const std::size_t sos = LastMarker(jpeg, 0xDA), eoi = LastMarker(jpeg, 0xD9);
  ASSERT_GT(sos, 0u);
  const std::size_t dataStart = sos + 2 + (std::size_t{jpeg[sos + 2]} << 8 | jpeg[sos + 3]);
  for (const double at : {0.05, 0.5, 0.97}) {
    Bytes cut(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(dataStart + (eoi - dataStart) * at));
    if (cut.back() == 0xFF) cut.pop_back();
    for (const int ender : {-1, 0xD9, 0xD0}) {
      Bytes file = cut;
      if (ender >= 0) file.insert(file.end(), {0xFF, static_cast<std::uint8_t>(ender)});
      if (ender == 0xD0) file.insert(file.end(), {0xFF, 0xD9});
      WriteFile(Path("cut.jpg"), file);
      for (int bands : {1, 3, 8}) {
        SetForcedBandCount(bands);
        TIEBitmap kept(2, 2, ie8g);
        kept.FillAll(42);
        TImageIO io(&kept);
        const std::string what = "cut at " + std::to_string(at) + " ender " + std::to_string(ender) + " in " +
                                 std::to_string(bands) + " bands";
        ExpectRefusedAndUntouched(io, kept, Path("cut.jpg"), what);
        EXPECT_EQ(io.ErrorText(), "the file is damaged or cut short") << what;
      }
    }
  }
}

// A yes to the cancel question ends a banded read as a cancelled refusal, and the question is
// not asked again once it has been answered yes.
TEST_F(JpegBands, ACancelStopsEveryBand) {
  const std::string jpeg = Encode("-quality 90 -sample 2x2", "c.jpg");
  SetForcedBandCount(4);
  TIEBitmap bmp;
  TImageIO io(&bmp);
  const int total = CancelQuestions(io, jpeg);
  ASSERT_GT(total, 8);
  for (int stopAt : {1, total / 2, total - 2}) ExpectCancelledAt(io, bmp, jpeg, stopAt, true);
}

}  // namespace
