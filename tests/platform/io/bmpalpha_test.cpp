// BMP alpha and damaged BMP offsets. Fixtures are RGBA samples that ImageMagick writes as BMP
// (the V5 header it uses for RGBA, ARGB1555 and ARGB4444), and ImageMagick's own reading of
// those files is what our pixels are compared with.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "io/imageio.h"
#include "readerfixtures.h"

namespace {

using namespace readerfixtures;

constexpr int kW = 7, kH = 5;

class BmpAlpha : public ReaderTest {
 protected:
  void SetUp() override {
    if (!ToolPresent("convert")) GTEST_SKIP() << "ImageMagick is not installed";
  }
  // Every alpha level class: clear, opaque and in between.
  static Bytes Samples() {
    Bytes b;
    for (int i = 0; i < kW * kH; ++i)
      b.insert(b.end(), {std::uint8_t(i * 7), std::uint8_t(250 - i * 5), std::uint8_t(i * 3 + 40),
                         std::uint8_t(i % 5 == 0 ? 0 : i % 5 == 1 ? 255 : i * 7 + 10)});
    return b;
  }
  std::string Write(const std::string& options, const std::string& name) {
    WriteFile(Path("in.rgba"), Samples());
    const std::string file = Path(name);
    EXPECT_TRUE(RunQuietly("convert -depth 8 -size 7x5 rgba:" + Path("in.rgba") + " " + options + " bmp:" + file));
    return file;
  }
  // The file as ImageMagick reads it, eight bits a channel.
  Bytes TheirPixels(const std::string& file) {
    EXPECT_TRUE(RunQuietly("convert " + file + " -depth 8 rgba:" + Path("their.rgba")));
    return ReadFile(Path("their.rgba"));
  }
};

std::uint32_t LoadOffset(const Bytes& bmp) {
  return static_cast<std::uint32_t>(bmp[10] | (bmp[11] << 8) | (bmp[12] << 16) | (bmp[13] << 24));
}

// ImageMagick widens few-bit channels by a shift; ours spread them over 0..255 (15 -> 255):
// the same top bits, widened by rounding.
int Widened(int theirs, int bits) {
  const int max = (1 << bits) - 1, q = theirs >> (8 - bits);
  return (q * 255 + max / 2) / max;
}

void ExpectPixels(TIEBitmap& bmp, const Bytes& rgba, const std::string& what, int colourBits = 8, int alphaBits = 8) {
  ASSERT_EQ(rgba.size(), std::size_t{kW * kH * 4}) << what;
  ASSERT_EQ(bmp.Width(), kW) << what;
  ASSERT_TRUE(bmp.HasAlpha()) << what;
  for (int i = 0; i < kW * kH; ++i) {
    const int x = i % kW, y = i / kW;
    EXPECT_EQ(bmp.AlphaAt(x, y), Widened(rgba[4 * i + 3], alphaBits)) << what << " " << i;
    const TColorBGR c = bmp.RGBPixel(x, y);
    EXPECT_EQ(c.r, Widened(rgba[4 * i], colourBits)) << what << " " << i;
    EXPECT_EQ(c.g, Widened(rgba[4 * i + 1], colourBits)) << what << " " << i;
    EXPECT_EQ(c.b, Widened(rgba[4 * i + 2], colourBits)) << what << " " << i;
  }
}

// The alpha mask of the V4/V5 headers and of BI_ALPHABITFIELDS is kept (the files opened
// opaque).
TEST_F(BmpAlpha, AlphaMasksAreKept) {
  struct TCase {
    const char* what;
    const char* options;
    int colourBits, alphaBits;
  };
  for (const TCase& c : {TCase{"32-bit V5", "", 8, 8}, TCase{"ARGB1555", "-define bmp:subtype=ARGB1555", 5, 1},
                         TCase{"ARGB4444", "-define bmp:subtype=ARGB4444", 4, 4}}) {
    const std::string file = Write(c.options, "a.bmp");
    TIEBitmap bmp;
    TImageIO io(&bmp);
    ASSERT_TRUE(io.ReadFileParams(file)) << c.what;
    EXPECT_TRUE(io.Params().HasAlpha) << c.what;
    ASSERT_TRUE(io.ReadFileByContent(file)) << c.what;
    EXPECT_EQ(bmp.PixelFormat(), ie24RGB) << c.what;
    ExpectPixels(bmp, TheirPixels(file), c.what, c.colourBits, c.alphaBits);
  }

  // The same pixels behind the 40-byte header with four masks after it (BI_ALPHABITFIELDS),
  // which no tool here writes: the V5 file's masks and pixels moved behind a short header.
  const Bytes v5 = ReadFile(Write("", "v5.bmp"));
  ASSERT_EQ(v5[14], 124);
  const std::uint32_t offset = LoadOffset(v5);
  Bytes short40(v5.begin(), v5.begin() + 14 + 40);
  short40.insert(short40.end(), v5.begin() + 54, v5.begin() + 70);  // red, green, blue, alpha masks
  short40.insert(short40.end(), v5.begin() + offset, v5.end());
  short40[14] = 40;
  short40[30] = 6;  // BI_ALPHABITFIELDS
  const std::uint32_t at = 14 + 40 + 16;
  for (int k = 0; k < 4; ++k) short40[10 + k] = static_cast<std::uint8_t>(at >> (8 * k));
  WriteFile(Path("ab.bmp"), short40);
  TIEBitmap bmp;
  TImageIO io(&bmp);
  ASSERT_TRUE(io.ReadFileByContent(Path("ab.bmp")));
  ExpectPixels(bmp, TheirPixels(Path("v5.bmp")), "BI_ALPHABITFIELDS");

  // A mask over alpha bits that are all zero carries no alpha: the picture stays visible.
  Bytes clear = v5;
  for (std::size_t i = offset + 3; i < clear.size(); i += 4) clear[i] = 0;
  WriteFile(Path("clear.bmp"), clear);
  TIEBitmap opaque;
  TImageIO(&opaque).ReadFileByContent(Path("clear.bmp"));
  ASSERT_EQ(opaque.Width(), kW);
  EXPECT_FALSE(opaque.HasAlpha());
}

// Pixels that would start inside the headers are refused (an offset of 0 showed the headers as
// pixels), and the picture already shown stays.
TEST_F(BmpAlpha, PixelsInsideTheHeadersAreRefused) {
  WriteFile(Path("in.rgba"), Samples());
  struct TCase {
    const char* what;
    const char* options;
    std::uint32_t offset;
  };
  for (const TCase& c : {TCase{"24-bit, offset 0", "-alpha off bmp3", 0}, TCase{"24-bit, offset in the header", "-alpha off bmp3", 30},
                         TCase{"palette, offset before the palette", "-type Palette bmp3", 54},
                         TCase{"V5, offset 0", "bmp", 0}}) {
    std::string format = c.options;
    const std::string options = format.substr(0, format.rfind(' ') == std::string::npos ? 0 : format.rfind(' '));
    format = format.substr(format.rfind(' ') + 1);
    ASSERT_TRUE(RunQuietly("convert -depth 8 -size 7x5 rgba:" + Path("in.rgba") + " " + options + " " + format + ":" + Path("o.bmp")))
        << c.what;
    Bytes file = ReadFile(Path("o.bmp"));
    TIEBitmap check;
    ASSERT_TRUE(TImageIO(&check).ReadFileByContent(Path("o.bmp"))) << c.what;
    for (int k = 0; k < 4; ++k) file[10 + k] = static_cast<std::uint8_t>(c.offset >> (8 * k));
    WriteFile(Path("bad.bmp"), file);
    TIEBitmap bmp(2, 2, ie8g);
    bmp.FillAll(42);
    TImageIO io(&bmp);
    ExpectRefusedAndUntouched(io, bmp, Path("bad.bmp"), c.what);
  }
}

}  // namespace
