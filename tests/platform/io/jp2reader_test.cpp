// JPEG 2000 fixtures are written by OpenJPEG's opj_compress (lossless, so every sample is
// compared exactly) from PNM files of known samples, and by ImageMagick for alpha.
#include <gtest/gtest.h>

#include <algorithm>

#include "io/imageio.h"
#include "readerfixtures.h"

namespace {

using namespace readerfixtures;

constexpr int kW = 7, kH = 5;

std::vector<int> Samples(int channels, int maxval) {
  std::vector<int> v;
  for (int i = 0; i < kW * kH * channels; ++i) v.push_back(static_cast<int>((std::int64_t{i} * 7919 + 13) % (maxval + 1)));
  return v;
}

class Jp2Reader : public ReaderTest {
 protected:
  void SetUp() override {
    if (!ToolPresent("opj_compress")) GTEST_SKIP() << "opj_compress is not installed";
  }
  // opj_compress from the given input file to out (the extension picks jp2 or codestream).
  std::string Compress(const std::string& input, const std::string& out, const std::string& options = {}) {
    const std::string cmd = "opj_compress -n 2 -i " + Path(input) + " -o " + Path(out) + " " + options;
    EXPECT_TRUE(RunQuietly(cmd)) << cmd;
    return Path(out);
  }
};

struct TJp2Case {
  const char* name;
  int channels;
  int maxval;
  const char* out;
  TIEPixelKind kind;
  TIOFileType type;
};

class Jp2Lossless : public Jp2Reader, public ::testing::WithParamInterface<TJp2Case> {};

// Every sample as given to the writer; depths that are not 8 or 16 bits spread over the
// kind's full range, rounded.
TEST_P(Jp2Lossless, SamplesKindAndTypeMatchWhatTheWriterWasGiven) {
  const TJp2Case& c = GetParam();
  const std::vector<int> s = Samples(c.channels, c.maxval);
  WriteFile(Path("in.pnm"), Pnm(kW, kH, c.channels, c.maxval, s));
  const std::string file = Compress("in.pnm", c.out);
  TIEBitmap bmp;
  TImageIO io(&bmp);
  ASSERT_TRUE(io.ReadFileParams(file));
  EXPECT_EQ(io.Params().FileType, c.type);
  EXPECT_EQ(io.Params().Width, kW);
  EXPECT_EQ(io.Params().Height, kH);
  EXPECT_EQ(io.Params().Kind, c.kind);
  EXPECT_TRUE(bmp.IsEmpty());
  ASSERT_TRUE(io.ReadFileByContent(file));
  ASSERT_EQ(bmp.PixelFormat(), c.kind);
  const int full = c.kind == ieGray16 || c.kind == ieRGB48 ? 65535 : 255;
  auto expected = [&](int i) { return static_cast<int>((std::int64_t{s[i]} * full * 2 + c.maxval) / (2 * c.maxval)); };
  for (int i = 0; i < kW * kH; ++i) {
    const int x = i % kW, y = i / kW;
    switch (c.kind) {
      case ie8g: EXPECT_EQ(bmp.BytePixel(x, y), expected(i)) << i; break;
      case ieGray16: EXPECT_EQ(bmp.WordPixel(x, y), expected(i)) << i; break;
      case ie24RGB: {
        const TColorBGR p = bmp.RGBPixel(x, y);
        EXPECT_EQ(p.r, expected(3 * i)) << i;
        EXPECT_EQ(p.g, expected(3 * i + 1)) << i;
        EXPECT_EQ(p.b, expected(3 * i + 2)) << i;
        break;
      }
      case ieRGB48: {
        const TRGB48 p = bmp.RGB48Pixel(x, y);
        EXPECT_EQ(p.r, expected(3 * i)) << i;
        EXPECT_EQ(p.g, expected(3 * i + 1)) << i;
        EXPECT_EQ(p.b, expected(3 * i + 2)) << i;
        break;
      }
      default: FAIL();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, Jp2Lossless,
    ::testing::Values(TJp2Case{"rgb_jp2", 3, 255, "a.jp2", ie24RGB, ioJP2},
                      TJp2Case{"rgb_codestream", 3, 255, "a.j2k", ie24RGB, ioJ2K},
                      TJp2Case{"grey_jp2", 1, 255, "a.jp2", ie8g, ioJP2},
                      TJp2Case{"grey_codestream", 1, 255, "a.j2k", ie8g, ioJ2K},
                      TJp2Case{"grey16_jp2", 1, 65535, "a.jp2", ieGray16, ioJP2},
                      TJp2Case{"grey12_jp2", 1, 4095, "a.jp2", ieGray16, ioJP2},
                      TJp2Case{"rgb16_jp2", 3, 65535, "a.jp2", ieRGB48, ioJP2},
                      TJp2Case{"rgb16_codestream", 3, 65535, "a.j2k", ieRGB48, ioJ2K}),
    [](const auto& info) { return std::string(info.param.name); });

// Alpha from a PAM file, kept by the writer as a last component with a channel definition:
// colour with alpha, and grey with alpha.
TEST_F(Jp2Reader, AlphaBecomesTheAlphaChannel) {
  for (const int colours : {3, 1}) {
    Bytes samples;
    for (int i = 0; i < kW * kH; ++i) {
      for (int c = 0; c < colours; ++c) samples.push_back(std::uint8_t(i * 7 + c * 97));
      samples.push_back(std::uint8_t(i * 5 + 40));
    }
    const std::string head = "P7\nWIDTH 7\nHEIGHT 5\nDEPTH " + std::to_string(colours + 1) + "\nMAXVAL 255\nTUPLTYPE " +
                             (colours == 3 ? "RGB_ALPHA" : "GRAYSCALE_ALPHA") + "\nENDHDR\n";
    Bytes pam(head.begin(), head.end());
    pam.insert(pam.end(), samples.begin(), samples.end());
    WriteFile(Path("in.pam"), pam);
    const std::string file = Compress("in.pam", "a.jp2");
    TIEBitmap bmp;
    TImageIO io(&bmp);
    ASSERT_TRUE(io.ReadFileByContent(file)) << colours;
    EXPECT_TRUE(io.Params().HasAlpha);
    ASSERT_EQ(bmp.PixelFormat(), ie24RGB);
    ASSERT_TRUE(bmp.HasAlpha());
    for (int i = 0; i < kW * kH; ++i) {
      const std::uint8_t* s = &samples[static_cast<std::size_t>(i * (colours + 1))];
      const TColorBGR p = bmp.RGBPixel(i % kW, i / kW);
      EXPECT_EQ(p.r, s[0]) << colours << " " << i;
      EXPECT_EQ(p.g, s[colours == 3 ? 1 : 0]) << colours << " " << i;
      EXPECT_EQ(p.b, s[colours == 3 ? 2 : 0]) << colours << " " << i;
      EXPECT_EQ(bmp.AlphaAt(i % kW, i / kW), s[colours]) << colours << " " << i;
    }
  }
}
// Components sampled every second column and row cover the two-by-two block they stand for.
// (Even sides: the writer's raw input reader rounds odd subsampled sides down.)
TEST_F(Jp2Reader, SubsampledComponentsCoverTheirBlocks) {
  constexpr int kW = 8, kH = 6, kCw = kW / 2, kCh = kH / 2;
  Bytes planes;
  for (int i = 0; i < kW * kH; ++i) planes.push_back(std::uint8_t(i * 7));
  for (int c = 1; c < 3; ++c)
    for (int i = 0; i < kCw * kCh; ++i) planes.push_back(std::uint8_t(c * 90 + i * 11));
  WriteFile(Path("in.raw"), planes);
  const std::string file = Compress("in.raw", "s.j2k", "-F 8,6,3,8,u@1x1:2x2:2x2");
  TIEBitmap bmp;
  TImageIO io(&bmp);
  ASSERT_TRUE(io.ReadFileByContent(file));
  ASSERT_EQ(bmp.PixelFormat(), ie24RGB);
  ASSERT_EQ(bmp.Width(), kW);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const TColorBGR p = bmp.RGBPixel(x, y);
      const int sub = (y / 2) * kCw + x / 2;
      EXPECT_EQ(p.r, planes[y * kW + x]) << x << "," << y;
      EXPECT_EQ(p.g, planes[kW * kH + sub]) << x << "," << y;
      EXPECT_EQ(p.b, planes[kW * kH + kCw * kCh + sub]) << x << "," << y;
    }
}

std::uint32_t Be32(const Bytes& b, std::size_t at) {
  return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
}
void PutBe32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int k = 0; k < 4; ++k) b[at + k] = static_cast<std::uint8_t>(v >> (24 - 8 * k));
}
// Offset of the first top-level box of this type.
std::size_t FindBox(const Bytes& b, const char* type) {
  for (std::size_t pos = 0; pos + 8 <= b.size(); pos += Be32(b, pos)) {
    if (std::equal(type, type + 4, b.begin() + static_cast<std::ptrdiff_t>(pos + 4))) return pos;
    if (Be32(b, pos) < 8) break;
  }
  return std::string::npos;
}

// The colour space the header's colour box names: sYCC samples come back as red, green and
// blue (the standard's own pairs: Y 76, Cb 85, Cr 255 is red; the neutral axis is grey), and
// CMYK inks are kept as the bitmap's CMYK (255 minus the ink). The writer names sRGB; the
// test renames the space in the box.
TEST_F(Jp2Reader, ColourSpaceOfTheColourBox) {
  struct TCase {
    const char* what;
    int comps;
    std::vector<int> samples;  // one flat value per component
    std::uint32_t enumerated;
    TIEPixelKind kind;
    std::vector<int> expected;  // red, green, blue; or the bitmap's four CMYK bytes
    int tolerance;
  };
  const TCase cases[] = {
      {"sYCC red", 3, {76, 85, 255}, 18, ie24RGB, {254, 0, 0}, 2},
      {"sYCC grey", 3, {100, 128, 128}, 18, ie24RGB, {100, 100, 100}, 0},
      {"CMYK", 4, {10, 100, 200, 30}, 12, ieCMYK, {245, 155, 55, 225}, 0},
  };
  for (const TCase& c : cases) {
    Bytes planes;
    for (int v : c.samples) planes.insert(planes.end(), 64, static_cast<std::uint8_t>(v));
    WriteFile(Path("in.raw"), planes);
    Bytes jp2 = ReadFile(Compress("in.raw", "c.jp2", "-F 8,8," + std::to_string(c.comps) + ",8,u"));
    const auto colr = std::search(jp2.begin(), jp2.end(), std::begin("colr"), std::end("colr") - 1);
    ASSERT_NE(colr, jp2.end()) << c.what;
    const std::size_t at = static_cast<std::size_t>(colr - jp2.begin()) + 4;
    ASSERT_EQ(jp2[at], 1) << c.what;  // an enumerated space follows
    PutBe32(jp2, at + 3, c.enumerated);
    WriteFile(Path("c.jp2"), jp2);
    TIEBitmap bmp;
    TImageIO io(&bmp);
    ASSERT_TRUE(io.ReadFileByContent(Path("c.jp2"))) << c.what;
    ASSERT_EQ(bmp.PixelFormat(), c.kind) << c.what;
    EXPECT_FALSE(bmp.HasAlpha()) << c.what;
    if (c.kind == ieCMYK) {
      const TCMYK p = bmp.CMYKPixel(3, 3);
      EXPECT_EQ(p.c, c.expected[0]);
      EXPECT_EQ(p.m, c.expected[1]);
      EXPECT_EQ(p.y, c.expected[2]);
      EXPECT_EQ(p.k, c.expected[3]);
    } else {
      const TColorBGR p = bmp.RGBPixel(3, 3);
      EXPECT_NEAR(p.r, c.expected[0], c.tolerance) << c.what;
      EXPECT_NEAR(p.g, c.expected[1], c.tolerance) << c.what;
      EXPECT_NEAR(p.b, c.expected[2], c.tolerance) << c.what;
    }
  }
}

// Every extension of the family opens by extension; the codestream ones name type 14.
TEST_F(Jp2Reader, ExtensionsOfTheFamilyOpen) {
  WriteFile(Path("in.pnm"), Pnm(kW, kH, 3, 255, Samples(3, 255)));
  const Bytes jp2 = ReadFile(Compress("in.pnm", "a.jp2"));
  const Bytes j2k = ReadFile(Compress("in.pnm", "a.j2k"));
  struct TName {
    const char* name;
    const Bytes* content;
    TIOFileType type;
  };
  for (const TName& n : {TName{"b.jp2", &jp2, ioJP2}, TName{"b.j2k", &j2k, ioJ2K}, TName{"b.jpc", &j2k, ioJ2K},
                         TName{"b.J2C", &j2k, ioJ2K}}) {
    WriteFile(Path(n.name), *n.content);
    TIEBitmap bmp;
    TImageIO io(&bmp);
    EXPECT_TRUE(io.ReadFileByExtension(Path(n.name), -1)) << n.name;
    EXPECT_EQ(io.Params().FileType, n.type) << n.name;
    EXPECT_EQ(bmp.Width(), kW) << n.name;
  }
}

// The writer names no resolution; a resolution box put into its header (capture and display
// boxes, the display one winning) gives the dots per inch.
TEST_F(Jp2Reader, ResolutionComesFromTheHeaderBox) {
  WriteFile(Path("in.pnm"), Pnm(kW, kH, 3, 255, Samples(3, 255)));
  Bytes jp2 = ReadFile(Compress("in.pnm", "a.jp2"));
  {
    TImageIO io;
    ASSERT_TRUE(io.ReadFileParams(Path("a.jp2")));
    EXPECT_EQ(io.Params().DpiX, 0);
  }
  const std::size_t header = FindBox(jp2, "jp2h");
  ASSERT_NE(header, std::string::npos);
  // 300 dpi across is 11811 per metre: 11811 / 1 × 10^0; 150 dpi down is 5905.5: 59055 / 1 × 10^-1.
  auto res = [](const char* type, std::uint16_t vn, std::int8_t ve, std::uint16_t hn, std::int8_t he) {
    Bytes b = {0, 0, 0, 18, std::uint8_t(type[0]), std::uint8_t(type[1]), std::uint8_t(type[2]), std::uint8_t(type[3]),
               std::uint8_t(vn >> 8), std::uint8_t(vn), 0, 1, std::uint8_t(hn >> 8), std::uint8_t(hn), 0, 1,
               std::uint8_t(ve), std::uint8_t(he)};
    return b;
  };
  Bytes box = {0, 0, 0, 0, 'r', 'e', 's', ' '};
  for (const Bytes& inner : {res("resc", 100, 0, 100, 0), res("resd", 59055, -1, 11811, 0)})
    box.insert(box.end(), inner.begin(), inner.end());
  PutBe32(box, 0, static_cast<std::uint32_t>(box.size()));
  const std::size_t headerEnd = header + Be32(jp2, header);
  jp2.insert(jp2.begin() + static_cast<std::ptrdiff_t>(headerEnd), box.begin(), box.end());
  PutBe32(jp2, header, Be32(jp2, header) + static_cast<std::uint32_t>(box.size()));
  WriteFile(Path("r.jp2"), jp2);
  TIEBitmap bmp;
  TImageIO io(&bmp);
  ASSERT_TRUE(io.ReadFileByContent(Path("r.jp2")));
  EXPECT_EQ(io.Params().DpiX, 300);
  EXPECT_EQ(io.Params().DpiY, 150);
}

TEST_F(Jp2Reader, BadInputIsRefused) {
  WriteFile(Path("in.pnm"), Pnm(kW, kH, 3, 255, Samples(3, 255)));
  const Bytes jp2 = ReadFile(Compress("in.pnm", "a.jp2"));
  const Bytes j2k = ReadFile(Compress("in.pnm", "a.j2k"));
  ExpectTruncationsRefusedAndFlipsSurvived(dir_.path().toStdString(), "jp2", jp2);
  ExpectTruncationsRefusedAndFlipsSurvived(dir_.path().toStdString(), "j2k", j2k);

  // The size header sits right after the codestream's first marker: Lsiz, Rsiz, Xsiz, Ysiz,
  // XOsiz, YOsiz, XTsiz, YTsiz, XTOsiz, YTOsiz, Csiz.
  struct TPatch {
    const char* what;
    std::size_t at;  // from the size marker's length field
    std::uint32_t value;
    int bytes;
  };
  const TPatch patches[] = {
      {"width 30001", 4, 30001, 4},          {"height 30001", 8, 30001, 4},
      {"width 2^32-1", 4, 0xFFFFFFFF, 4},    {"offset past the width", 12, 8, 4},
      {"one-pixel tiles, huge picture", 20, 1, 4},  // with width and height below
      {"no components", 36, 0, 2},           {"five components", 36, 5, 2},
      {"zero tile width", 20, 0, 4},
  };
  TIEBitmap bmp(2, 2, ie8g);
  bmp.FillAll(42);
  TImageIO io(&bmp);
  for (const Bytes* source : {&jp2, &j2k}) {
    Bytes base = *source;
    std::size_t siz = 0;
    for (std::size_t i = 0; i + 1 < base.size(); ++i)
      if (base[i] == 0xFF && base[i + 1] == 0x51) {
        siz = i + 2;
        break;
      }
    ASSERT_NE(siz, 0u);
    for (const TPatch& p : patches) {
      Bytes bad = base;
      if (p.bytes == 4) PutBe32(bad, siz + p.at, p.value);
      else bad[siz + p.at] = std::uint8_t(p.value >> 8), bad[siz + p.at + 1] = std::uint8_t(p.value);
      if (std::string(p.what).find("huge") != std::string::npos) {
        PutBe32(bad, siz + 4, 20000);
        PutBe32(bad, siz + 8, 20000);
        PutBe32(bad, siz + 24, 1);
      }
      WriteFile(Path("bad"), bad);
      ExpectRefusedAndUntouched(io, bmp, Path("bad"), p.what);
      TImageIO params;
      EXPECT_FALSE(params.ReadFileParams(Path("bad")) && params.Params().Width > TImageIO::kMaxSide) << p.what;
    }
  }
}

}  // namespace
