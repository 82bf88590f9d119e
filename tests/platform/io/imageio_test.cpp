// The readers are checked against ImageMagick: each fixture is raw samples that the test
// makes, written into the format by `convert`, and read back by us.
#include "io/imageio.h"
#include "platform/io/filebytes.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using pictavo::test::Bytes;
using pictavo::test::ReadFile;
using pictavo::test::WriteFile;

// Each test gets its own temporary directory, which goes away with the fixture.
class ImageIOTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return dir_.path().toStdString() + "/" + name; }
  // Runs convert on raw samples; the arguments name the input layout and the output.
  std::string Convert(const Bytes& raw, const std::string& inputSpec, const std::string& output,
                      const std::string& options = {}) {
    // The input is always in.raw, overwritten by each call. The output is "prefix:name":
    // "png24:a.png" gives the file dir/a.png and the prefix png24:. Without a colon, find gives
    // npos and npos + 1 wraps to 0, so the whole string becomes the name and the prefix is empty.
    WriteFile(Path("in.raw"), raw);
    const std::string out = Path(output.substr(output.find(':') + 1));
    const std::string cmd = "convert " + inputSpec + ":" + Path("in.raw") + " " + options + " " +
                            output.substr(0, output.find(':') + 1) + out + " 2>/dev/null";
    // A failing command is recorded, but the path is still returned.
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    return out;
  }
  QTemporaryDir dir_;
};

// A pattern with every channel different and odd widths, so that row padding shows.
constexpr int kW = 7, kH = 5;
// Each sample is ((x*37 + y*91 + c*53) % levels) * (255 / (levels - 1)), so levels must be at
// least 2. With 2 levels samples are 0 or 255; with 16 they are multiples of 17, e.g. x = 1, y =
// 0, c = 0 gives 5 * 17 = 85.
Bytes Pattern(int channels, int levels = 256) {
  Bytes b;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x)
      for (int c = 0; c < channels; ++c) b.push_back(static_cast<std::uint8_t>(((x * 37 + y * 91 + c * 53) % levels) * (255 / (levels - 1))));
  return b;
}
// Few colours, for palette formats.
Bytes FewColours() {
  // Four colours, so palette writers keep them exactly; pixel (x, y) takes colour (x + 2y) % 4.
  static const std::uint8_t kColours[4][3] = {{255, 0, 0}, {0, 128, 255}, {10, 200, 30}, {250, 250, 250}};
  Bytes b;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x)
      for (int c = 0; c < 3; ++c) b.push_back(kColours[(x + 2 * y) % 4][c]);
  return b;
}

// rgb holds packed rows of kW pixels, three bytes each. Comparing through PixelColor lets any
// pixel kind be checked, and tolerance allows for lossy formats.
void ExpectRGB(const TIEBitmap& bmp, const Bytes& rgb, int tolerance = 0) {
  ASSERT_EQ(bmp.Width(), kW);
  ASSERT_EQ(bmp.Height(), kH);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const TColorBGR c = bmp.PixelColor(x, y);
      const std::uint8_t* s = &rgb[static_cast<std::size_t>((y * kW + x) * 3)];
      EXPECT_NEAR(c.r, s[0], tolerance) << x << "," << y;
      EXPECT_NEAR(c.g, s[1], tolerance) << x << "," << y;
      EXPECT_NEAR(c.b, s[2], tolerance) << x << "," << y;
    }
}

// Repeats each grey sample into R, G and B so that grey reads can be compared through ExpectRGB.
Bytes GreyToRGB(const Bytes& g) {
  Bytes b;
  for (auto v : g) b.insert(b.end(), {v, v, v});
  return b;
}

struct TLosslessCase {
  const char* name;
  bool grey;           // the source is grey samples
  int levels;          // grey levels of the source (2 for black and white)
  const char* output;  // convert's output prefix and file name
  const char* options;
  TIEPixelKind kind;
  TIOFileType type;
};

class LosslessRead : public ImageIOTest, public ::testing::WithParamInterface<TLosslessCase> {};

TEST_P(LosslessRead, PixelsKindAndTypeMatchWhatConvertWasGiven) {
  const TLosslessCase& c = GetParam();
  // Grey cases use the pattern at their levels, palette kinds the four colours, and the rest the
  // full colour pattern.
  const Bytes source = c.grey ? Pattern(1, c.levels) : c.kind == ie8p ? FewColours() : Pattern(3);
  const std::string file = Convert(source, std::string(c.grey ? "-depth 8 -size 7x5 gray" : "-depth 8 -size 7x5 rgb"),
                                   c.output, c.options);
  TIEBitmap bmp;
  TImageIO io(&bmp);
  // The parameters are read on their own first and checked against the case before any decoding.
  ASSERT_TRUE(io.ReadFileParams(file));
  EXPECT_EQ(io.Params().FileType, c.type);
  EXPECT_EQ(io.Params().Width, kW);
  EXPECT_EQ(io.Params().Height, kH);
  EXPECT_EQ(io.Params().Kind, c.kind);
  EXPECT_TRUE(bmp.IsEmpty()) << "reading the parameters decodes nothing";
  // Then comes the full read by content, compared exactly.
  ASSERT_TRUE(io.ReadFileByContent(file));
  EXPECT_FALSE(io.Aborting());
  EXPECT_EQ(bmp.PixelFormat(), c.kind);
  ExpectRGB(bmp, c.grey ? GreyToRGB(source) : source);
}

// The lambda turns each case's name into its test's suffix.
INSTANTIATE_TEST_SUITE_P(
    Formats, LosslessRead,
    ::testing::Values(
        TLosslessCase{"png_rgb", false, 256, "png24:a.png", "", ie24RGB, ioPNG},
        TLosslessCase{"png_interlaced", false, 256, "png24:a.png", "-interlace PNG", ie24RGB, ioPNG},
        TLosslessCase{"png_grey", true, 256, "png:a.png", "-define png:color-type=0 -define png:bit-depth=8", ie8g, ioPNG},
        TLosslessCase{"png_grey4", true, 16, "png:a.png", "-define png:color-type=0 -define png:bit-depth=4", ie8g, ioPNG},
        TLosslessCase{"png_bw", true, 2, "png:a.png", "-define png:color-type=0 -define png:bit-depth=1", ie1g, ioPNG},
        TLosslessCase{"png_palette", false, 256, "png8:a.png", "", ie8p, ioPNG},
        TLosslessCase{"gif", false, 256, "gif:a.gif", "", ie8p, ioGIF},
        TLosslessCase{"gif_interlaced", false, 256, "gif:a.gif", "-interlace GIF", ie8p, ioGIF},
        TLosslessCase{"bmp24", false, 256, "bmp3:a.bmp", "", ie24RGB, ioBMP},
        TLosslessCase{"bmp32_bitfields", false, 256, "bmp:a.bmp", "-define bmp:format=bmp4 -alpha on", ie24RGB, ioBMP},
        TLosslessCase{"bmp8", false, 256, "bmp3:a.bmp", "-type Palette", ie8p, ioBMP},
        TLosslessCase{"bmp8_rle", false, 256, "bmp3:a.bmp", "-type Palette -compress RLE", ie8p, ioBMP},
        TLosslessCase{"bmp4", false, 256, "bmp3:a.bmp", "-type Palette -colors 4", ie8p, ioBMP},
        TLosslessCase{"bmp1", true, 2, "bmp3:a.bmp", "-type Bilevel", ie8p, ioBMP},
        TLosslessCase{"bmp_os2", false, 256, "bmp2:a.bmp", "-type Palette", ie8p, ioBMP},
        TLosslessCase{"ppm_raw", false, 256, "ppm:a.ppm", "", ie24RGB, ioPXM},
        TLosslessCase{"ppm_plain", false, 256, "ppm:a.ppm", "-compress none", ie24RGB, ioPXM},
        TLosslessCase{"pgm_raw", true, 256, "pgm:a.pgm", "", ie8g, ioPXM},
        TLosslessCase{"pgm_plain", true, 256, "pgm:a.pgm", "-compress none", ie8g, ioPXM},
        TLosslessCase{"pbm_raw", true, 2, "pbm:a.pbm", "", ie1g, ioPXM},
        TLosslessCase{"pbm_plain", true, 2, "pbm:a.pbm", "-compress none", ie1g, ioPXM}),
    [](const auto& info) { return std::string(info.param.name); });

// 16-bit samples keep every bit: grey to ieGray16, colour to ieRGB48.
TEST_F(ImageIOTest, SixteenBitSamplesKeepTheirDepth) {
  Bytes grey16, rgb16;  // big-endian, as convert reads them with -endian MSB
  for (int i = 0; i < kW * kH; ++i) {
    // g wraps to 16 bits; the largest i, 34, gives 63617, so the values spread across the range.
    const std::uint16_t g = static_cast<std::uint16_t>(i * 1871 + 3);
    grey16.insert(grey16.end(), {std::uint8_t(g >> 8), std::uint8_t(g)});
    for (int c = 0; c < 3; ++c) {
      // This wraps too: i = 34 and c = 2 give 73241, which is stored as 7705.
      const std::uint16_t v = static_cast<std::uint16_t>(i * 977 + c * 20011 + 1);
      rgb16.insert(rgb16.end(), {std::uint8_t(v >> 8), std::uint8_t(v)});
    }
  }
  // Reads sample i of a big-endian buffer.
  auto be = [](const Bytes& b, std::size_t i) { return std::uint16_t((b[2 * i] << 8) | b[2 * i + 1]); };
  for (const char* out : {"png:g.png", "pgm:g.pgm"}) {
    const std::string file = Convert(grey16, "-endian MSB -depth 16 -size 7x5 gray", out, "-depth 16");
    TIEBitmap bmp;
    TImageIO io(&bmp);
    ASSERT_TRUE(io.ReadFileByContent(file)) << out;
    ASSERT_EQ(bmp.PixelFormat(), ieGray16) << out;
    // Samples are compared exactly, so every bit of the 16 must survive the read.
    for (int i = 0; i < kW * kH; ++i) EXPECT_EQ(bmp.WordPixel(i % kW, i / kW), be(grey16, i)) << out << " " << i;
  }
  for (const char* out : {"png:c.png", "ppm:c.ppm"}) {
    const std::string file = Convert(rgb16, "-endian MSB -depth 16 -size 7x5 rgb", out, "-depth 16");
    TIEBitmap bmp;
    TImageIO io(&bmp);
    ASSERT_TRUE(io.ReadFileByContent(file)) << out;
    ASSERT_EQ(bmp.PixelFormat(), ieRGB48) << out;
    for (int i = 0; i < kW * kH; ++i) {
      const TRGB48 p = bmp.RGB48Pixel(i % kW, i / kW);
      EXPECT_EQ(p.r, be(rgb16, 3 * i)) << out << " " << i;
      EXPECT_EQ(p.g, be(rgb16, 3 * i + 1)) << out << " " << i;
      EXPECT_EQ(p.b, be(rgb16, 3 * i + 2)) << out << " " << i;
    }
  }
}

// Transparency arrives as the alpha channel: PNG's own, PNG palette transparency, GIF's
// transparent colour. The colour of transparent pixels is not compared.
TEST_F(ImageIOTest, TransparencyBecomesTheAlphaChannel) {
  Bytes rgba;
  const Bytes rgb = FewColours();
  for (int i = 0; i < kW * kH; ++i) {
    rgba.insert(rgba.end(), rgb.begin() + 3 * i, rgb.begin() + 3 * i + 3);
    // Every third pixel is fully transparent and the rest are opaque.
    rgba.push_back(i % 3 == 0 ? 0 : 255);
  }
  struct TCase {
    const char* out;
    const char* options;
    bool partial;  // alpha values other than 0 and 255 survive
  };
  // PNG with its own alpha, palette PNG and GIF; partial is false in each, so only 0 and 255
  // occur.
  for (const TCase& c : {TCase{"png32:a.png", "", false}, TCase{"png8:p.png", "", false}, TCase{"gif:a.gif", "", false}}) {
    const std::string file = Convert(rgba, "-depth 8 -size 7x5 rgba", c.out, c.options);
    TIEBitmap bmp;
    TImageIO io(&bmp);
    ASSERT_TRUE(io.ReadFileByContent(file)) << c.out;
    EXPECT_TRUE(io.Params().HasAlpha) << c.out;
    ASSERT_TRUE(bmp.HasAlpha()) << c.out;
    for (int i = 0; i < kW * kH; ++i) {
      EXPECT_EQ(bmp.AlphaAt(i % kW, i / kW), rgba[4 * i + 3]) << c.out << " " << i;
      // Colour is compared only on opaque pixels, and only red and blue.
      if (rgba[4 * i + 3] == 255) {
        const TColorBGR p = bmp.PixelColor(i % kW, i / kW);
        EXPECT_EQ(p.r, rgba[4 * i]) << c.out << " " << i;
        EXPECT_EQ(p.b, rgba[4 * i + 2]) << c.out << " " << i;
      }
    }
  }
  // Partial alpha through PNG, also read by the stream entry.
  Bytes soft = rgba;
  // Alpha i * 7 runs from 0 to 238, values that on/off transparency cannot hold.
  for (int i = 0; i < kW * kH; ++i) soft[4 * i + 3] = static_cast<std::uint8_t>(i * 7);
  const std::string file = Convert(soft, "-depth 8 -size 7x5 rgba", "png32:s.png");
  const Bytes data = ReadFile(file);
  std::istringstream stream(std::string(data.begin(), data.end()));
  TIEBitmap bmp;
  TImageIO io(&bmp);
  // The stream entry reads the same bytes without a file name.
  ASSERT_TRUE(io.ReadPNGStream(stream));
  for (int i = 0; i < kW * kH; ++i) EXPECT_EQ(bmp.AlphaAt(i % kW, i / kW), i * 7) << i;
  TIEBitmap fromFile;
  // The same reader is pointed at a second bitmap so that the file entry can be compared with the
  // stream one.
  io.AttachBitmap(&fromFile);
  ASSERT_TRUE(io.ReadPNGFile(file));
  // Pixel (3, 2) is i = 17, whose alpha is 119.
  EXPECT_EQ(fromFile.AlphaAt(3, 2), bmp.AlphaAt(3, 2));
}

// JPEG is lossy: flat areas come back within a few levels. CMYK keeps four channels in the
// bitmap's layout (255 minus the ink) whichever way the writer stored them.
TEST_F(ImageIOTest, JpegGreyColourAndCmyk) {
  Bytes flat;
  for (int i = 0; i < kW * kH; ++i) flat.insert(flat.end(), {200, 60, 30});
  {
    // Quality 100 and 1x1 sampling keep the chroma at full resolution, so a flat colour stays
    // within 3 levels.
    const std::string file = Convert(flat, "-depth 8 -size 7x5 rgb", "jpg:a.jpg", "-quality 100 -sampling-factor 1x1");
    TIEBitmap bmp;
    TImageIO io(&bmp);
    ASSERT_TRUE(io.ReadFileByContent(file));
    EXPECT_EQ(io.Params().FileType, ioJPEG);
    EXPECT_EQ(bmp.PixelFormat(), ie24RGB);
    ExpectRGB(bmp, flat, 3);
  }
  {
    Bytes grey(kW * kH, 77);
    const std::string file = Convert(grey, "-depth 8 -size 7x5 gray", "jpg:g.jpg", "-quality 100");
    TIEBitmap bmp;
    TImageIO io(&bmp);
    ASSERT_TRUE(io.ReadFileByContent(file));
    EXPECT_EQ(bmp.PixelFormat(), ie8g);
    EXPECT_NEAR(bmp.BytePixel(3, 2), 77, 2);
  }
  {
    Bytes cmyk;  // inks
    for (int i = 0; i < kW * kH; ++i) cmyk.insert(cmyk.end(), {20, 100, 180, 60});
    const std::string file = Convert(cmyk, "-depth 8 -size 7x5 cmyk", "jpg:k.jpg", "-quality 100");
    TIEBitmap bmp;
    TImageIO io(&bmp);
    ASSERT_TRUE(io.ReadFileByContent(file));
    ASSERT_EQ(bmp.PixelFormat(), ieCMYK);
    const TCMYK p = bmp.CMYKPixel(3, 2);
    // Each channel is stored as 255 minus the ink, so cyan 20 reads back as 235.
    EXPECT_NEAR(p.c, 255 - 20, 3);
    EXPECT_NEAR(p.m, 255 - 100, 3);
    EXPECT_NEAR(p.y, 255 - 180, 3);
    EXPECT_NEAR(p.k, 255 - 60, 3);
  }
}

TEST_F(ImageIOTest, ResolutionComesFromTheFile) {
  for (const char* out : {"png:r.png", "jpg:r.jpg", "bmp3:r.bmp"}) {
    // The horizontal and vertical densities differ, so swapped axes would show. Only the
    // parameters are read, with no bitmap attached.
    const std::string file = Convert(Pattern(3), "-depth 8 -size 7x5 rgb", out, "-units PixelsPerInch -density 300x150");
    TImageIO io;
    ASSERT_TRUE(io.ReadFileParams(file)) << out;
    EXPECT_EQ(io.Params().DpiX, 300) << out;
    EXPECT_EQ(io.Params().DpiY, 150) << out;
  }
}

// Refused and accepted types by their signatures; files convert can write come from it, the
// rest are the signatures' own bytes.
TEST_F(ImageIOTest, ContentDetectionNamesEveryTypeByItsNumber) {
  struct TWritten {
    const char* out;
    TIOFileType type;
  };
  for (const TWritten& w : {TWritten{"tiff:a.tif", ioTIFF}, TWritten{"ico:a.ico", ioICO},
                            TWritten{"pcx:a.pcx", ioPCX}, TWritten{"dcx:a.dcx", ioDCX},
                            TWritten{"tga:a.tga", ioTGA}, TWritten{"psd:a.psd", ioPSD}, TWritten{"wbmp:a.wbmp", ioWBMP},
                            TWritten{"png:a.png", ioPNG}, TWritten{"gif:a.gif", ioGIF}, TWritten{"jpg:a.jpg", ioJPEG},
                            TWritten{"bmp:a.bmp", ioBMP}, TWritten{"ppm:a.ppm", ioPXM}}) {
    const std::string file = Convert(Pattern(3), "-depth 8 -size 7x5 rgb", w.out);
    TIEBitmap bmp;
    TImageIO io(&bmp);
    // The result is not checked; only the detected type is.
    io.ReadFileParams(file);
    EXPECT_EQ(io.Params().FileType, w.type) << w.out;
    // Renamed, the content still tells.
    std::rename(file.c_str(), Path("renamed.dat").c_str());
    io.ReadFileParams(Path("renamed.dat"));
    EXPECT_EQ(io.Params().FileType, w.type) << w.out << " renamed";
  }
  // Pads to pad bytes with zeros and leaves longer lists as they are.
  auto bytes = [](std::initializer_list<int> v, std::size_t pad = 64) {
    Bytes b;
    for (int x : v) b.push_back(static_cast<std::uint8_t>(x));
    b.resize(std::max(b.size(), pad), 0);
    return b;
  };
  // Pads or cuts the text to 64 bytes.
  auto text = [](const char* s) { Bytes b(s, s + std::char_traits<char>::length(s)); b.resize(64, 0); return b; };
  // Byte 0 is 1 and " EMF" sits at 40.
  Bytes emf(64, 0);
  emf[0] = 1;
  emf[40] = ' ', emf[41] = 'E', emf[42] = 'M', emf[43] = 'F';
  // A 128-byte preamble, then DICM.
  Bytes dicom(200, 0);
  dicom[128] = 'D', dicom[129] = 'I', dicom[130] = 'C', dicom[131] = 'M';
  // RIFF, then a chunk size, then the AVI form type.
  Bytes avi = bytes({'R', 'I', 'F', 'F', 0x10, 0, 0, 0, 'A', 'V', 'I', ' '});
  struct TRaw {
    const char* name;
    Bytes content;
    TIOFileType type;
  };
  // The last four contents carry no signature, so iev, lyr and all are expected from the extension
  // alone and txt as unknown.
  const TRaw raws[] = {
      {"a.cur", bytes({0, 0, 2, 0, 1, 0}), ioCUR},
      {"a.wmf", bytes({0xD7, 0xCD, 0xC6, 0x9A}), ioWMF},
      {"b.wmf", bytes({1, 0, 9, 0, 0, 3}), ioWMF},
      {"a.emf", emf, ioEMF},
      {"a.avi", avi, ioAVI},
      {"a.wmv", bytes({0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11, 0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C}), ioWMV},
      {"a.mpg", bytes({0, 0, 1, 0xBA}), ioMPEG},
      {"a.hdp", bytes({'I', 'I', 0xBC, 1}), ioHDP},
      {"a.eps", bytes({0xC5, 0xD0, 0xD3, 0xC6}), ioPS},
      {"a.ps", text("%!PS-Adobe-3.0\n"), ioPS},
      {"a.pdf", text("%PDF-1.4\n"), ioPDF},
      {"a.dcm", dicom, ioDICOM},
      {"a.jp2", bytes({0, 0, 0, 0x0C, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A}), ioJP2},
      {"a.j2k", bytes({0xFF, 0x4F, 0xFF, 0x51}), ioJ2K},
      {"a.nef", bytes({'I', 'I', 42, 0, 8, 0, 0, 0}), ioRAW},
      {"a.cr2", bytes({'I', 'I', 42, 0, 16, 0, 0, 0, 'C', 'R', 2, 0}), ioRAW},
      {"a.raf", text("FUJIFILMCCD-RAW 0201"), ioRAW},
      {"a.iev", text("anything"), ioIEV},
      {"a.lyr", text("anything"), ioLYR},
      {"a.all", text("anything"), ioALL},
      {"a.txt", text("plain words, not a picture"), ioUnknown},
  };
  for (const TRaw& r : raws) {
    WriteFile(Path(r.name), r.content);
    TImageIO io;
    io.ReadFileParams(Path(r.name));
    EXPECT_EQ(io.Params().FileType, r.type) << r.name;
  }
}

// Whatever a file claims, a failed read leaves the attached picture as it was and raises the
// aborting flag: truncations at every length, sizes beyond the limit, and plain garbage.
TEST_F(ImageIOTest, BadInputFailsAndLeavesThePictureAlone) {
  const Bytes rgb = Pattern(3);
  std::vector<std::pair<std::string, Bytes>> valid;
  for (const char* out : {"png24:v.png", "jpg:v.jpg", "gif:v.gif", "bmp3:v.bmp", "ppm:v.ppm"})
    valid.emplace_back(out, ReadFile(Convert(rgb, "-depth 8 -size 7x5 rgb", out)));

  // A 2x2 grey picture filled with 42 is the sentinel that every failed read must leave as it was.
  TIEBitmap bmp(2, 2, ie8g);
  bmp.FillAll(42);
  auto expectUntouched = [&](const std::string& what) {
    ASSERT_EQ(bmp.Width(), 2) << what;
    EXPECT_EQ(bmp.PixelFormat(), ie8g) << what;
    EXPECT_EQ(bmp.BytePixel(1, 1), 42) << what;
  };
  TImageIO io(&bmp);
  for (const auto& [name, data] : valid) {
    // Lengths go 0 to 8 one by one, then 10, 12, 14, 16, 19, 22, growing by about an eighth each
    // time and always short of the whole file.
    for (std::size_t len = 0; len + 1 < data.size(); len += 1 + len / 8) {
      WriteFile(Path("cut"), Bytes(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(len)));
      EXPECT_FALSE(io.ReadFileByContent(Path("cut"))) << name << " cut at " << len;
      EXPECT_TRUE(io.Aborting());
      expectUntouched(name);
    }
  }
  // Sizes past 30000 (or negative, or of 32-bit overflow) are refused before allocation.
  struct TPatch {
    std::size_t file, at;
    Bytes value;
  };
  // The first field indexes valid: 0 is PNG, 2 GIF and 3 BMP.
  const TPatch patches[] = {
      {0, 16, {0, 0, 0x75, 0x31}},      // PNG width 30001
      {0, 16, {0xFF, 0xFF, 0xFF, 0xFF}},  // PNG width 2^32-1
      {3, 18, {0x31, 0x75, 0, 0}},      // BMP width 30001
      {3, 22, {0x00, 0x00, 0x00, 0x80}},  // BMP height INT_MIN
      {3, 18, {0xFF, 0xFF, 0xFF, 0x7F}},  // BMP width 2^31-1
      {3, 10, {0xFF, 0xFF, 0xFF, 0xFF}},  // BMP pixels past the end
      {3, 14, {0xFF, 0xFF, 0xFF, 0x7F}},  // BMP header longer than the file
      {2, 6, {0xFF, 0xFF, 0xFF, 0xFF}},   // GIF screen 65535 square
  };
  for (const TPatch& p : patches) {
    Bytes data = valid[p.file].second;
    // Overwrites value.size() bytes at at in a copy of the valid file.
    std::copy(p.value.begin(), p.value.end(), data.begin() + static_cast<std::ptrdiff_t>(p.at));
    WriteFile(Path("big"), data);
    EXPECT_FALSE(io.ReadFileByContent(Path("big"))) << valid[p.file].first << " at " << p.at;
    expectUntouched("patched");
  }
  // In order: a width of 30001, a valid header with no samples, a width too long for any integer,
  // a plain file with too few samples, a maxval of 0, and a plain file with a non-digit sample.
  const std::string headers[] = {"P6 30001 5 255\n", "P6 7 5 255\n", "P5 99999999999999999999 1 255\n",
                                 "P2 2 2 255\n1 2 3", "P5 2 2 0\n\1\2\3\4", "P3 1 1 255\n1 2 x"};
  for (const std::string& h : headers) {
    WriteFile(Path("h.ppm"), Bytes(h.begin(), h.end()));
    EXPECT_FALSE(io.ReadFileByContent(Path("h.ppm"))) << h;
    expectUntouched(h);
  }
  // Flipped bytes anywhere: a read may succeed or fail, but never crash or overrun.
  std::uint32_t seed = 12345;
  for (const auto& [name, data] : valid)
    for (int round = 0; round < 200; ++round) {
      Bytes bad = data;
      for (int k = 0; k < 4; ++k) {
        // A linear congruential step, wrapping modulo 2^32.
        seed = seed * 1664525u + 1013904223u;
        // The position is the seed modulo the size and the value its top byte; four bytes change
        // per round, over 200 rounds per file.
        bad[seed % bad.size()] = static_cast<std::uint8_t>(seed >> 24);
      }
      WriteFile(Path("flip"), bad);
      TIEBitmap scratch;
      // A fresh bitmap each round, with the result ignored: only that the read returns counts.
      TImageIO(&scratch).ReadFileByContent(Path("flip"));
    }
  // A missing file, an unknown extension, and content that is not the extension's format.
  EXPECT_FALSE(io.ReadFileByContent(Path("missing.png")));
  WriteFile(Path("v.xyz"), valid[0].second);
  EXPECT_FALSE(io.ReadFileByExtension(Path("v.xyz")));
  WriteFile(Path("png.jpg"), valid[0].second);
  // PNG bytes named .jpg are refused when read by extension.
  EXPECT_FALSE(io.ReadFileByExtension(Path("png.jpg")));
  expectUntouched("by extension");
  WriteFile(Path("v.png"), valid[0].second);
  // A matching extension reads, replacing the 2x2 sentinel with the 7x5 picture and clearing the
  // aborting flag.
  EXPECT_TRUE(io.ReadFileByExtension(Path("v.png"), -1));
  EXPECT_FALSE(io.Aborting());
  EXPECT_EQ(bmp.Width(), kW);
}

}  // namespace
