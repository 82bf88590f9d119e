// DICOM fixtures are written by DCMTK's own tools: dump2dcm from a text dump of known samples
// (grey and colour, 8 to 16 bits, MONOCHROME1, signed samples with a rescale, windows, several
// frames), and img2dcm from BMP and JPEG files that ImageMagick made.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "io/imageio.h"
#include "childprocess.h"
#include "readerfixtures.h"

namespace {

using namespace readerfixtures;

constexpr int kW = 7, kH = 5;

struct TDump {
  const char* photometric = "MONOCHROME2";
  int samples = 1;
  int bitsAllocated = 16;
  int bitsStored = 12;
  bool isSigned = false;
  int frames = 1;
  const char* extra = "";  // more lines of the dump
  int width = kW;
  int planar = 0;  // colour samples: 0 interleaved, 1 a plane a colour
};

// The dataset as dump2dcm reads it; samples are given as stored (frames one after another).
std::string DumpText(const TDump& d, const std::vector<int>& samples) {
  std::ostringstream s;
  s << "(0008,0016) UI =SecondaryCaptureImageStorage\n"
    << "(0008,0018) UI [1.2.826.0.1.3680043.2.1143.7]\n"
    << "(0028,0002) US " << d.samples << "\n"
    << "(0028,0004) CS [" << d.photometric << "]\n";
  if (d.samples == 3) s << "(0028,0006) US " << d.planar << "\n";
  if (d.frames > 1) s << "(0028,0008) IS [" << d.frames << "]\n";
  s << "(0028,0010) US " << kH << "\n(0028,0011) US " << d.width << "\n"
    << "(0028,0100) US " << d.bitsAllocated << "\n(0028,0101) US " << d.bitsStored << "\n"
    << "(0028,0102) US " << d.bitsStored - 1 << "\n(0028,0103) US " << (d.isSigned ? 1 : 0) << "\n"
    << d.extra;
  s << "(7fe0,0010) " << (d.bitsAllocated == 16 ? "OW " : "OB ");
  char hex[8];
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const unsigned v = static_cast<unsigned>(samples[i]) & (d.bitsAllocated == 16 ? 0xFFFFu : 0xFFu);
    std::snprintf(hex, sizeof hex, d.bitsAllocated == 16 ? "%04x" : "%02x", v);
    s << (i ? "\\" : "") << hex;
  }
  s << "\n";
  return s.str();
}

class DicomReader : public ReaderTest {
 protected:
  void SetUp() override {
    if (!ToolPresent("dump2dcm") || !ToolPresent("img2dcm")) GTEST_SKIP() << "DCMTK's tools are not installed";
  }
  std::string Dump2Dcm(const TDump& d, const std::vector<int>& samples, const std::string& name = "a.dcm") {
    const std::string text = DumpText(d, samples);
    WriteFile(Path("in.dump"), Bytes(text.begin(), text.end()));
    // The pixel data is one line of the dump, of any length.
    const std::string cmd = "dump2dcm +l " + std::to_string(text.size() + 1) + " " + Path("in.dump") + " " + Path(name);
    EXPECT_TRUE(RunQuietly(cmd)) << cmd;
    return Path(name);
  }
};

std::vector<int> GreySamples(int count, int low, int high) {
  std::vector<int> v;
  for (int i = 0; i < count; ++i) v.push_back(low + static_cast<int>((std::int64_t{i} * 7919) % (high - low + 1)));
  v[0] = low;
  v[1] = high;
  return v;
}

// The file with a second transfer syntax element after the meta information's own, the meta
// group length grown to match.
Bytes WithSecondTransferSyntax(Bytes file, std::string uid) {
  if (uid.size() % 2) uid += '\0';
  const Bytes key{0x02, 0x00, 0x10, 0x00, 'U', 'I'};
  const auto at = std::search(file.begin() + 132, file.end(), key.begin(), key.end());
  EXPECT_NE(at, file.end());
  if (at == file.end()) return file;
  const auto end = at + 8 + (at[6] | at[7] << 8);
  Bytes element(key.begin(), key.end());
  element.push_back(static_cast<std::uint8_t>(uid.size()));
  element.push_back(static_cast<std::uint8_t>(uid.size() >> 8));
  element.insert(element.end(), uid.begin(), uid.end());
  file.insert(end, element.begin(), element.end());
  const std::uint32_t group = (file[140] | file[141] << 8 | file[142] << 16 | std::uint32_t{file[143]} << 24) +
                              static_cast<std::uint32_t>(element.size());
  for (int i = 0; i < 4; ++i) file[140 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(group >> (8 * i));
  return file;
}

struct TGreyCase {
  const char* name;
  TDump dump;
  int low, high;          // the stored samples' range
  long double zero, top;  // the modality values the full range of the kind stands for
  TIEPixelKind kind;
  bool turned;  // MONOCHROME1
  const char* window = "";
};

class DicomGrey : public DicomReader, public ::testing::WithParamInterface<TGreyCase> {};

// Stored samples through the rescale, spread from the possible range over the kind's full
// range, turned for MONOCHROME1.
TEST_P(DicomGrey, SamplesSpreadOverTheKindsRange) {
  const TGreyCase& c = GetParam();
  const std::vector<int> s = GreySamples(kW * kH, c.low, c.high);
  const std::string file = Dump2Dcm(c.dump, s);
  TIEBitmap bmp;
  TImageIO io(&bmp);
  ASSERT_TRUE(io.ReadFileParams(file));
  EXPECT_EQ(io.Params().FileType, ioDICOM);
  EXPECT_EQ(io.Params().Width, kW);
  EXPECT_EQ(io.Params().Height, kH);
  EXPECT_EQ(io.Params().Kind, c.kind);
  EXPECT_TRUE(bmp.IsEmpty());
  ASSERT_TRUE(io.ReadFileByContent(file));
  ASSERT_EQ(bmp.PixelFormat(), c.kind);
  const long double full = c.kind == ieGray16 ? 65535 : 255;
  double slope = 1, intercept = 0;
  std::sscanf(c.dump.extra, "(0028,1052) DS [%lf]\n(0028,1053) DS [%lf]", &intercept, &slope);
  for (int i = 0; i < kW * kH; ++i) {
    long double v = (s[i] * static_cast<long double>(slope) + intercept - c.zero) / (c.top - c.zero) * full;
    if (c.turned) v = full - v;
    const int expected = static_cast<int>(std::nearbyint(v));
    const int got = c.kind == ieGray16 ? bmp.WordPixel(i % kW, i / kW) : bmp.BytePixel(i % kW, i / kW);
    EXPECT_EQ(got, expected) << i << " stored " << s[i];
  }
}

constexpr const char* kRescale = "(0028,1052) DS [-1024]\n(0028,1053) DS [1]\n";

INSTANTIATE_TEST_SUITE_P(
    Layouts, DicomGrey,
    ::testing::Values(
        TGreyCase{"grey12", TDump{}, 0, 4095, 0, 4095, ieGray16, false},
        TGreyCase{"grey16", TDump{"MONOCHROME2", 1, 16, 16}, 0, 65535, 0, 65535, ieGray16, false},
        TGreyCase{"monochrome1_12", TDump{"MONOCHROME1"}, 0, 4095, 0, 4095, ieGray16, true},
        TGreyCase{"grey8", TDump{"MONOCHROME2", 1, 8, 8}, 0, 255, 0, 255, ie8g, false},
        TGreyCase{"monochrome1_8", TDump{"MONOCHROME1", 1, 8, 8}, 0, 255, 0, 255, ie8g, true},
        TGreyCase{"signed16_rescaled", TDump{"MONOCHROME2", 1, 16, 16, true, 1, kRescale}, -32768, 32767,
                  -32768 - 1024, 32767 - 1024, ieGray16, false},
        TGreyCase{"signed12_rescaled", TDump{"MONOCHROME2", 1, 16, 12, true, 1, kRescale}, -2048, 2047, -2048 - 1024,
                  2047 - 1024, ieGray16, false},
        // A fractional slope keeps every stored level (the toolkit's modality values, rounded
        // to integers, left 5 of these 256); a falling one turns the picture.
        TGreyCase{"grey8_fractional_slope", TDump{"MONOCHROME2", 1, 8, 8, false, 1, "(0028,1052) DS [0]\n(0028,1053) DS [0.001]\n"},
                  0, 255, 0, 0.255L, ie8g, false},
        TGreyCase{"grey12_falling_slope", TDump{"MONOCHROME2", 1, 16, 12, false, 1, "(0028,1052) DS [100]\n(0028,1053) DS [-2.5]\n"},
                  0, 4095, 100 - 2.5L * 4095, 100, ieGray16, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The file's first window becomes the grey range, in the bitmap's units (edges at
// centre - 0.5 ± (width - 1) / 2), turned with the picture for MONOCHROME1.
TEST_F(DicomReader, WindowBecomesTheGreyRange) {
  const std::vector<int> s = GreySamples(kW * kH, 0, 4095);
  struct TCase {
    const char* photometric;
    const char* extra;
    long double low, high;  // expected, in 16-bit units
  };
  const long double k = 65535.0L / 4095;
  const TCase cases[] = {
      {"MONOCHROME2", "(0028,1050) DS [2000]\n(0028,1051) DS [1000]\n", 1500 * k, 2499 * k},
      {"MONOCHROME2", "(0028,1050) DS [2000\\100]\n(0028,1051) DS [1000\\50]\n", 1500 * k, 2499 * k},
      {"MONOCHROME1", "(0028,1050) DS [2000]\n(0028,1051) DS [1000]\n", 65535 - 2499 * k, 65535 - 1500 * k},
      // The window is in rescaled units, and the possible range moves with the rescale.
      {"MONOCHROME2", "(0028,1050) DS [1000]\n(0028,1051) DS [1000]\n(0028,1052) DS [-1024]\n(0028,1053) DS [1]\n",
       (500 + 1024) * k, (1499 + 1024) * k},
      // A fractional slope: the window's edges 500 and 1499 are stored 1000 and 2998.
      {"MONOCHROME2", "(0028,1050) DS [1000]\n(0028,1051) DS [1000]\n(0028,1052) DS [0]\n(0028,1053) DS [0.5]\n",
       1000 * k, 2998 * k},
      // The slope alone: the intercept is 0.
      {"MONOCHROME2", "(0028,1050) DS [1000]\n(0028,1051) DS [1000]\n(0028,1053) DS [0.5]\n", 1000 * k, 2998 * k},
      {"MONOCHROME2", "", 0, 0},
  };
  for (const TCase& c : cases) {
    TDump d;
    d.photometric = c.photometric;
    d.extra = c.extra;
    const std::string file = Dump2Dcm(d, s);
    TIEBitmap bmp;
    TImageIO io(&bmp);
    ASSERT_TRUE(io.ReadFileByContent(file)) << c.extra;
    ASSERT_EQ(bmp.PixelFormat(), ieGray16);
    EXPECT_NEAR(bmp.GreyRangeLow(), c.low, 1e-6) << c.photometric << " " << c.extra;
    EXPECT_NEAR(bmp.GreyRangeHigh(), c.high, 1e-6) << c.photometric << " " << c.extra;
  }
  // And the engine's conversion to colour shows the window: below it black, above it white.
  TDump d;
  d.extra = "(0028,1050) DS [2000]\n(0028,1051) DS [1000]\n";
  std::vector<int> ramp(kW * kH, 0);
  ramp[1] = 1499, ramp[2] = 2000, ramp[3] = 2600;
  TIEBitmap bmp;
  TImageIO io(&bmp);
  ASSERT_TRUE(io.ReadFileByContent(Dump2Dcm(d, ramp)));
  ASSERT_TRUE(bmp.SetPixelFormat(ie24RGB));
  EXPECT_EQ(bmp.PixelColor(1, 0).g, 0);
  EXPECT_NEAR(bmp.PixelColor(2, 0).g, 127, 1);
  EXPECT_EQ(bmp.PixelColor(3, 0).g, 255);
}

// A modality table is left to the toolkit: stored samples that the table maps to one value
// read as one level, and the order of the values stays, in a short table or a long one.
TEST_F(DicomReader, ModalityTableIsApplied) {
  for (const int entries : {256, 4096}) {
    std::string lut = "(0028,3000) SQ (Sequence with undefined length)\n(fffe,e000) na (Item with undefined length)\n"
                      "(0028,3002) US " + std::to_string(entries) + "\\0\\16\n(0028,3004) LO [halves]\n(0028,3006) US ";
    for (int i = 0; i < entries; ++i) {
      if (i) lut += '\\';
      lut += std::to_string(i / 2);
    }
    lut += "\n(fffe,e00d) na\n(fffe,e0dd) na\n";
    TDump d{"MONOCHROME2", 1, 8, 8};
    d.extra = lut.c_str();
    std::vector<int> s = GreySamples(kW * kH, 0, 255);
    s[2] = 100, s[3] = 101, s[4] = 200;
    TIEBitmap bmp;
    TImageIO io(&bmp);
    ASSERT_TRUE(io.ReadFileByContent(Dump2Dcm(d, s))) << entries;
    // The table's 16 bits are the possible range, as the toolkit gives it.
    ASSERT_EQ(bmp.PixelFormat(), ieGray16) << entries;
    EXPECT_EQ(bmp.WordPixel(2, 0), bmp.WordPixel(3, 0)) << entries;
    EXPECT_LT(bmp.WordPixel(3, 0), bmp.WordPixel(4, 0)) << entries;
    for (int i = 0; i < kW * kH; ++i)
      for (int j = 0; j < kW * kH; ++j) {
        if (s[i] / 2 < s[j] / 2) {
          EXPECT_LT(bmp.WordPixel(i % kW, i / kW), bmp.WordPixel(j % kW, j / kW)) << i << " " << j;
        }
      }
  }
}

// Colour as stored, 8 and 16 bits, in rows of the picture that are padded (rendered by the
// toolkit, then copied) and not (rendered straight into the picture); of several frames the first.
TEST_F(DicomReader, ColourAndTheFirstFrame) {
  for (const int width : {kW, 8})
    for (const int bits : {8, 16}) {
      std::vector<int> rgb;
      for (int i = 0; i < width * kH * 3; ++i)
        rgb.push_back(bits == 8 ? (i * 37 + 11) % 256 : static_cast<int>((std::int64_t{i} * 1871 + 5) % 65536));
      TIEBitmap bmp;
      TImageIO io(&bmp);
      ASSERT_TRUE(io.ReadFileByContent(Dump2Dcm(TDump{"RGB", 3, bits, bits, false, 1, "", width}, rgb)));
      ASSERT_EQ(bmp.PixelFormat(), bits == 8 ? ie24RGB : ieRGB48);
      ASSERT_EQ(bmp.Width(), width);
      for (int i = 0; i < width * kH; ++i) {
        const int x = i % width, y = i / width;
        const TColorBGR c = bits == 8 ? bmp.RGBPixel(x, y) : TColorBGR{};
        const TRGB48 p = bits == 8 ? TRGB48{c.r, c.g, c.b} : bmp.RGB48Pixel(x, y);
        EXPECT_EQ(p.r, rgb[3 * i]) << width << " " << bits;
        EXPECT_EQ(p.g, rgb[3 * i + 1]) << width << " " << bits;
        EXPECT_EQ(p.b, rgb[3 * i + 2]) << width << " " << bits;
      }
    }
  {
    std::vector<int> frames = GreySamples(kW * kH, 0, 4095);
    const std::vector<int> second(kW * kH, 4095);
    frames.insert(frames.end(), second.begin(), second.end());
    TDump d;
    d.frames = 2;
    TIEBitmap bmp;
    TImageIO io(&bmp);
    ASSERT_TRUE(io.ReadFileByContent(Dump2Dcm(d, frames)));
    ASSERT_EQ(bmp.Height(), kH);
    for (int i = 0; i < kW * kH; ++i)
      EXPECT_EQ(bmp.WordPixel(i % kW, i / kW), static_cast<int>(std::nearbyint(frames[i] * 65535.0L / 4095))) << i;
  }
}

// 8-bit colour is read straight into the picture where its frame is stored as the picture's
// rows are (interleaved, little-endian words), and through the toolkit otherwise: the same
// samples either way, in every encoding dcmconv writes, for the first frame of two.
TEST_F(DicomReader, ColourFramesComeOutAlikeStraightOrThroughTheToolkit) {
  if (!ToolPresent("dcmconv")) GTEST_SKIP() << "DCMTK's dcmconv is not installed";
  constexpr int kWidth = 1531;  // rows of an odd length, and more pixel data than is read at once
  std::vector<int> rgb;
  for (int i = 0; i < kWidth * kH * 3; ++i) rgb.push_back((i * 37 + i / 4099 * 11) % 256);
  for (const int planar : {0, 1}) {
    std::vector<int> stored = rgb;
    if (planar == 1)
      for (int i = 0; i < kWidth * kH; ++i)
        for (int c = 0; c < 3; ++c) stored[static_cast<std::size_t>(c) * kWidth * kH + i] = rgb[3 * i + c];
    std::vector<int> frames = stored;
    frames.resize(stored.size() * 2, 7);  // a second frame, not shown
    TDump d{"RGB", 3, 8, 8, false, 2, "", kWidth, planar};
    const std::string plain = Dump2Dcm(d, frames);
    for (const char* encoding : {"+te", "+ti", "+tb"}) {
      SCOPED_TRACE(::testing::Message() << "planar " << planar << ", " << encoding);
      ASSERT_TRUE(RunQuietly(std::string("dcmconv ") + encoding + " " + plain + " " + Path("c.dcm")));
      TIEBitmap bmp;
      TImageIO io(&bmp);
      ASSERT_TRUE(io.ReadFileByContent(Path("c.dcm")));
      ASSERT_EQ(bmp.PixelFormat(), ie24RGB);
      ASSERT_EQ(bmp.Width(), kWidth);
      ASSERT_EQ(bmp.Height(), kH);
      int wrong = 0;
      for (int i = 0; i < kWidth * kH; ++i) {
        const TColorBGR p = bmp.RGBPixel(i % kWidth, i / kWidth);
        wrong += p.r != rgb[3 * i] || p.g != rgb[3 * i + 1] || p.b != rgb[3 * i + 2];
      }
      EXPECT_EQ(wrong, 0);
    }
  }
}

// img2dcm's own fixtures: a BMP becomes uncompressed RGB, a JPEG stays JPEG inside the file
// (lossy, so flat patches within a few levels).
TEST_F(DicomReader, FilesFromImg2dcm) {
  if (!ToolPresent("convert")) GTEST_SKIP() << "ImageMagick is not installed";
  // Pixel data of more than 4 KB is not read with the rest of the dataset, but when asked for.
  for (const auto& [w, h] : {std::pair{kW, kH}, std::pair{90, 70}}) {
    Bytes rgb;
    for (int i = 0; i < w * h; ++i)
      rgb.insert(rgb.end(), {std::uint8_t(i * 7), std::uint8_t(250 - i * 3), std::uint8_t(i * 5 + 9)});
    WriteFile(Path("in.rgb"), rgb);
    const std::string size = std::to_string(w) + "x" + std::to_string(h);
    ASSERT_TRUE(RunQuietly("convert -depth 8 -size " + size + " rgb:" + Path("in.rgb") + " bmp3:" + Path("in.bmp")));
    ASSERT_TRUE(RunQuietly("img2dcm -i BMP " + Path("in.bmp") + " " + Path("b.dcm")));
    TIEBitmap bmp;
    TImageIO io(&bmp);
    ASSERT_TRUE(io.ReadFileByContent(Path("b.dcm"))) << size;
    ASSERT_EQ(bmp.PixelFormat(), ie24RGB);
    ASSERT_EQ(bmp.Width(), w);
    for (int i = 0; i < w * h; ++i) {
      const TColorBGR p = bmp.RGBPixel(i % w, i / w);
      EXPECT_EQ(p.r, rgb[3 * i]) << size;
      EXPECT_EQ(p.g, rgb[3 * i + 1]) << size;
      EXPECT_EQ(p.b, rgb[3 * i + 2]) << size;
    }
  }
  struct TJpeg {
    const char* spec;
    const char* colour;
    TIEPixelKind kind;
    std::uint8_t r, g, b;
  };
  for (const TJpeg& j : {TJpeg{"gray", "gray(90)", ie8g, 90, 90, 90}, TJpeg{"rgb", "rgb(200,60,30)", ie24RGB, 200, 60, 30}}) {
    ASSERT_TRUE(RunQuietly(std::string("convert -size 16x16 'xc:") + j.colour + "' -quality 100 -sampling-factor 1x1 " +
                           (j.kind == ie8g ? "-colorspace Gray " : "") + "jpg:" + Path("in.jpg")));
    ASSERT_TRUE(RunQuietly("img2dcm " + Path("in.jpg") + " " + Path("j.dcm")));
    TIEBitmap bmp;
    TImageIO io(&bmp);
    ASSERT_TRUE(io.ReadFileByContent(Path("j.dcm"))) << j.spec;
    ASSERT_EQ(bmp.PixelFormat(), j.kind) << j.spec;
    const TColorBGR p = bmp.PixelColor(8, 8);
    EXPECT_NEAR(p.r, j.r, 3) << j.spec;
    EXPECT_NEAR(p.g, j.g, 3) << j.spec;
    EXPECT_NEAR(p.b, j.b, 3) << j.spec;
  }
}

TEST_F(DicomReader, ExtensionsAndResolution) {
  TDump d;
  d.extra = "(0028,0030) DS [0.254\\0.127]\n";  // rows 0.254 mm apart, columns 0.127 mm
  const Bytes file = ReadFile(Dump2Dcm(d, GreySamples(kW * kH, 0, 4095)));
  for (const char* name : {"x.dcm", "x.dic", "x.DICOM", "x.v2"}) {
    WriteFile(Path(name), file);
    TIEBitmap bmp;
    TImageIO io(&bmp);
    EXPECT_TRUE(io.ReadFileByExtension(Path(name), -1)) << name;
    EXPECT_EQ(io.Params().FileType, ioDICOM) << name;
    EXPECT_EQ(io.Params().DpiX, 200) << name;
    EXPECT_EQ(io.Params().DpiY, 100) << name;
  }
}

// Sequences nested past the bound are refused before the toolkit's recursive parser sees
// them: 8000 levels in 160 KB overflowed its stack and ended the program. Files that nest
// within the bound read in every encoding dcmconv writes, with defined and undefined lengths.
TEST_F(DicomReader, SequenceNestingIsBounded) {
  if (!ToolPresent("dcmconv")) GTEST_SKIP() << "DCMTK's dcmconv is not installed";
  const std::vector<int> s = GreySamples(kW * kH, 0, 4095);
  TIEBitmap bmp(2, 2, ie8g);
  bmp.FillAll(42);
  for (int depth : {3, 64, 65, 700}) {
    std::string nest;
    for (int i = 0; i < depth; ++i) nest += "(0040,0275) SQ (Sequence with undefined length)\n(fffe,e000) na (Item with undefined length)\n";
    nest += "(0040,0009) SH [leaf]\n";
    for (int i = 0; i < depth; ++i) nest += "(fffe,e00d) na (ItemDelimitationItem)\n(fffe,e0dd) na (SequenceDelimitationItem)\n";
    TDump d;
    d.extra = nest.c_str();
    const std::string plain = Dump2Dcm(d, s);
    for (const char* encoding : {"+te", "+ti", "+tb", "+td"}) {
      for (const char* lengths : {"+e", "-e"}) {
        const std::string what = std::to_string(depth) + " deep, " + encoding + " " + lengths;
        ASSERT_TRUE(RunQuietly(std::string("dcmconv ") + encoding + " " + lengths + " " + plain + " " + Path("n.dcm"))) << what;
        TImageIO io(&bmp);
        if (depth <= 64) {
          TIEBitmap read;
          TImageIO ok(&read);
          ASSERT_TRUE(ok.ReadFileByContent(Path("n.dcm"))) << what;
          ASSERT_EQ(read.Width(), kW) << what;
          EXPECT_EQ(read.WordPixel(1, 0), 65535) << what;
          EXPECT_EQ(read.WordPixel(2, 0), static_cast<int>(std::nearbyint(s[2] * 65535.0L / 4095))) << what;
        } else {
          EXPECT_FALSE(io.ReadFileParams(Path("n.dcm"))) << what;
          ExpectRefusedAndUntouched(io, bmp, Path("n.dcm"), what);
        }
      }
    }
  }
  // Deeper than any tool here writes: the levels spliced in by hand before the pixel data, as
  // sequences of explicit VR and as an unknown-VR element holding implicit ones.
  const Bytes base = ReadFile(Dump2Dcm(TDump{}, s));
  const Bytes pixels{0xE0, 0x7F, 0x10, 0x00, 'O', 'W'};
  const auto at = std::search(base.begin(), base.end(), pixels.begin(), pixels.end());
  ASSERT_NE(at, base.end());
  const Bytes item{0xFE, 0xFF, 0x00, 0xE0, 0xFF, 0xFF, 0xFF, 0xFF}, itemEnd{0xFE, 0xFF, 0x0D, 0xE0, 0, 0, 0, 0},
      sequenceEnd{0xFE, 0xFF, 0xDD, 0xE0, 0, 0, 0, 0};
  const Bytes explicitSQ{0x40, 0x00, 0x75, 0x02, 'S', 'Q', 0, 0, 0xFF, 0xFF, 0xFF, 0xFF},
      unknownVR{0x40, 0x00, 0x75, 0x02, 'U', 'N', 0, 0, 0xFF, 0xFF, 0xFF, 0xFF},
      implicitSQ{0x40, 0x00, 0x75, 0x02, 0xFF, 0xFF, 0xFF, 0xFF};
  for (const bool viaUnknown : {false, true}) {
    Bytes nest = viaUnknown ? unknownVR : Bytes{};
    for (int i = 0; i < 8000; ++i) {
      const Bytes& open = viaUnknown ? implicitSQ : explicitSQ;
      if (i > 0 || !viaUnknown) nest.insert(nest.end(), open.begin(), open.end());
      nest.insert(nest.end(), item.begin(), item.end());
    }
    for (int i = 0; i < 8000; ++i) {
      nest.insert(nest.end(), itemEnd.begin(), itemEnd.end());
      nest.insert(nest.end(), sequenceEnd.begin(), sequenceEnd.end());
    }
    Bytes deep(base.begin(), at);
    deep.insert(deep.end(), nest.begin(), nest.end());
    deep.insert(deep.end(), at, base.end());
    WriteFile(Path("deep.dcm"), deep);
    TImageIO io(&bmp);
    EXPECT_FALSE(io.ReadFileParams(Path("deep.dcm"))) << viaUnknown;
    ExpectRefusedAndUntouched(io, bmp, Path("deep.dcm"), viaUnknown ? "8000 deep in an unknown VR" : "8000 deep");
    // A second transfer syntax, deflated, which the toolkit ignores, made the checks inflate
    // the dataset, find nothing in it and let the toolkit parse the levels.
    WriteFile(Path("deep.dcm"), WithSecondTransferSyntax(deep, "1.2.840.10008.1.2.1.99"));
    ExpectRefusedAndUntouched(io, bmp, Path("deep.dcm"), viaUnknown ? "behind a second syntax, unknown VR" : "behind a second syntax");
  }
}

// Run-length frames from dcmcrle read as stored; a frame whose segment offset points past its
// fragment is refused before the toolkit's decoder reads there (it ended the program).
TEST_F(DicomReader, RunLengthFramesAreCheckedBeforeDecoding) {
  if (!ToolPresent("dcmcrle")) GTEST_SKIP() << "DCMTK's dcmcrle is not installed";
  std::vector<int> rgb;
  for (int i = 0; i < kW * kH * 3; ++i) rgb.push_back((i * 53 + 7) % 256);
  const std::string plain = Dump2Dcm(TDump{"RGB", 3, 8, 8}, rgb);
  ASSERT_TRUE(RunQuietly("dcmcrle " + plain + " " + Path("rle.dcm")));
  {
    TIEBitmap bmp;
    TImageIO io(&bmp);
    ASSERT_TRUE(io.ReadFileByContent(Path("rle.dcm")));
    for (int i = 0; i < kW * kH; ++i) {
      const TColorBGR p = bmp.RGBPixel(i % kW, i / kW);
      EXPECT_EQ(p.r, rgb[3 * i]) << i;
      EXPECT_EQ(p.b, rgb[3 * i + 2]) << i;
    }
  }
  Bytes file = ReadFile(Path("rle.dcm"));
  const Bytes header{3, 0, 0, 0, 64, 0, 0, 0};  // three segments, the first right after the header
  const auto at = std::search(file.begin(), file.end(), header.begin(), header.end());
  ASSERT_NE(at, file.end());
  const std::size_t third = static_cast<std::size_t>(at - file.begin()) + 12;
  file[third] = 0xF0, file[third + 1] = 0xFF, file[third + 2] = 0xFF, file[third + 3] = 0x7F;
  WriteFile(Path("bad.dcm"), file);
  TIEBitmap bmp(2, 2, ie8g);
  bmp.FillAll(42);
  TImageIO io(&bmp);
  ExpectRefusedAndUntouched(io, bmp, Path("bad.dcm"), "segment offset past the fragment");
}

// A JPEG frame that opens with another marker than SOI, or with a marker that stands alone
// before its header (TEM) or a reserved one, is refused: the toolkit's search for the frame's
// bit depth never ended on any of them. Read in a child that an alarm ends, so that a hang
// fails the test instead of stopping it.
TEST_F(DicomReader, JpegFrameHeadersAreCheckedBeforeDecoding) {
  if (!ToolPresent("convert")) GTEST_SKIP() << "ImageMagick is not installed";
  ASSERT_TRUE(RunQuietly("convert -size 16x16 xc:'rgb(200,60,30)' -quality 90 jpg:" + Path("in.jpg")));
  ASSERT_TRUE(RunQuietly("img2dcm " + Path("in.jpg") + " " + Path("j.dcm")));
  const Bytes file = ReadFile(Path("j.dcm"));
  const Bytes soi{0xFF, 0xD8, 0xFF};  // the first marker after SOI
  const auto at = std::search(file.begin(), file.end(), soi.begin(), soi.end());
  ASSERT_NE(at, file.end());
  const Bytes dqt{0xFF, 0xDB, 0x00, 0x43};  // a quantisation table, then the next marker
  const auto table = std::search(at, file.end(), dqt.begin(), dqt.end());
  ASSERT_NE(table, file.end());
  const std::size_t soiCode = static_cast<std::size_t>(at - file.begin()) + 1, afterSoi = soiCode + 2;
  const std::size_t afterTable = static_cast<std::size_t>(table - file.begin()) + 2 + 0x43 + 1;
  struct TEdit {
    std::size_t at;
    Bytes bytes;
  };
  struct TCase {
    const char* what;
    std::vector<TEdit> edits;
  };
  // Reserved codes claim the longest segment. Where SOI is missing our walk of the header
  // never starts, while the toolkit's search walks on to the reserved code after the table.
  const Bytes reserved{0x31, 0xFF, 0xFF};
  const TCase cases[] = {
      {"a restart marker in place of SOI", {{soiCode, {0xD4}}, {afterTable, reserved}}},
      {"an end of image in place of SOI", {{soiCode, {0xD9}}, {afterTable, reserved}}},
      {"a reserved code in place of SOI", {{soiCode, {0x05}}, {afterTable, reserved}}},
      {"TEM after SOI, followed by what was that segment's length", {{afterSoi, {0x01}}}},
      {"reserved 0x03 after the table", {{afterTable, {0x03, 0xFF, 0xFF}}}},
      {"reserved 0x31 after the table", {{afterTable, reserved}}},
      {"reserved 0xBF after the table", {{afterTable, {0xBF, 0xFF, 0xFF}}}},
  };
  for (const TCase& c : cases) {
    Bytes b = file;
    for (const TEdit& e : c.edits) std::copy(e.bytes.begin(), e.bytes.end(), b.begin() + static_cast<std::ptrdiff_t>(e.at));
    const std::string path = Path("marker.dcm");
    WriteFile(path, b);
    const int status = InChild([&] {
      ::alarm(20);
      TIEBitmap bmp(2, 2, ie8g);
      bmp.FillAll(42);
      TImageIO io(&bmp);
      return !io.ReadFileByContent(path) && io.Aborting() && bmp.Width() == 2 && bmp.BytePixel(1, 1) == 42;
    });
    EXPECT_EQ(status, 0) << c.what << " 1: read or changed the picture; -1: hung or crashed";
  }
}

// The checks before the toolkit follow the dataset in the encoding the toolkit reads it in,
// also where the toolkit guesses it (meta information naming a transfer syntax it does not know,
// or none): the byte order is the one whose reading of the first tag is in its dictionary, not
// the one that gives the lower group. Each of these files was refused.
TEST_F(DicomReader, TheChecksFollowTheEncodingTheToolkitGuesses) {
  if (!ToolPresent("dcmconv")) GTEST_SKIP() << "DCMTK's dcmconv is not installed";
  const std::vector<int> s = GreySamples(kW * kH, 0, 4095);
  const std::string plain = Dump2Dcm(TDump{}, s);
  const auto converted = [&](const std::string& options) {
    EXPECT_TRUE(RunQuietly("dcmconv " + options + " " + plain + " " + Path("c.dcm"))) << options;
    return ReadFile(Path("c.dcm"));
  };
  Bytes unknownSyntax = converted("+ti");
  const std::string implicitUid("1.2.840.10008.1.2\0", 18), unknownUid("1.2.3.4.5.6.7.8.9\0", 18);
  const auto uid = std::search(unknownSyntax.begin(), unknownSyntax.end(), implicitUid.begin(), implicitUid.end());
  ASSERT_NE(uid, unknownSyntax.end());
  std::copy(unknownUid.begin(), unknownUid.end(), uid);
  // Without meta information, after a preamble, led by an element the dataset does not sort.
  const auto led = [&](const Bytes& first, const Bytes& dataset) {
    Bytes file(128, 0);
    file.insert(file.end(), {'D', 'I', 'C', 'M'});
    file.insert(file.end(), first.begin(), first.end());
    file.insert(file.end(), dataset.begin(), dataset.end());
    return file;
  };
  const struct {
    const char* what;
    Bytes file;
  } cases[] = {
      {"an unknown transfer syntax over implicit VR", unknownSyntax},
      // (2010,0010) read big endian is known, (1020,1000) is not
      {"big endian led by (2010,0010)", led({0x20, 0x10, 0x00, 0x10, 'S', 'T', 0x00, 0x02, 'x', ' '}, converted("+tb -F"))},
      // neither (0300,0100) nor (0003,0001) is known
      {"little endian led by (0300,0100)", led({0x00, 0x03, 0x00, 0x01, 'L', 'O', 0x02, 0x00, 'x', ' '}, converted("+te -F"))},
  };
  for (const auto& c : cases) {
    WriteFile(Path("g.dcm"), c.file);
    TIEBitmap read;
    TImageIO io(&read);
    ASSERT_TRUE(io.ReadFileByContent(Path("g.dcm"))) << c.what;
    ASSERT_EQ(read.Width(), kW) << c.what;
    EXPECT_EQ(read.WordPixel(2, 0), static_cast<int>(std::nearbyint(s[2] * 65535.0L / 4095))) << c.what;
  }
}

TEST_F(DicomReader, BadInputIsRefused) {
  const Bytes grey = ReadFile(Dump2Dcm(TDump{}, GreySamples(kW * kH, 0, 4095)));
  const Bytes colour = ReadFile(Dump2Dcm(TDump{"RGB", 3, 8, 8}, std::vector<int>(kW * kH * 3, 77), "c.dcm"));
  // The parameters come from the header alone: a file cut inside its pixels still tells them.
  WriteFile(Path("half.dcm"), Bytes(grey.begin(), grey.end() - 20));
  {
    TImageIO params;
    ASSERT_TRUE(params.ReadFileParams(Path("half.dcm")));
    EXPECT_EQ(params.Params().Width, kW);
    EXPECT_EQ(params.Params().Kind, ieGray16);
  }
  ExpectTruncationsRefusedAndFlipsSurvived(dir_.path().toStdString(), "grey", grey);
  ExpectTruncationsRefusedAndFlipsSurvived(dir_.path().toStdString(), "colour", colour);

  TIEBitmap bmp(2, 2, ie8g);
  bmp.FillAll(42);
  TImageIO io(&bmp);
  struct THostile {
    const char* what;
    TDump dump;
    int samples;  // how many samples the pixel data holds
  };
  const THostile hostile[] = {
      {"sizes above the limit", TDump{"MONOCHROME2", 1, 16, 12, false, 1, ""}, kW * kH},
      {"32 bits allocated", TDump{"MONOCHROME2", 1, 32, 32}, kW * kH},
      {"bits stored above allocated", TDump{"MONOCHROME2", 1, 8, 12}, kW * kH},
      {"four samples", TDump{"ARGB", 4, 8, 8}, kW * kH * 4},
      {"pixel data too short", TDump{}, kW * kH / 2},
      {"unknown photometric", TDump{"HSV", 1, 8, 8}, kW * kH},
  };
  for (const THostile& h : hostile) {
    std::string text = DumpText(h.dump, std::vector<int>(static_cast<std::size_t>(h.samples), 1));
    if (std::string(h.what) == "sizes above the limit") {
      text.replace(text.find("(0028,0010) US 5"), 16, "(0028,0010) US 40000");
      text.replace(text.find("(0028,0011) US 7"), 16, "(0028,0011) US 40000");
    }
    WriteFile(Path("h.dump"), Bytes(text.begin(), text.end()));
    ASSERT_TRUE(RunQuietly("dump2dcm " + Path("h.dump") + " " + Path("h.dcm"))) << h.what;
    ExpectRefusedAndUntouched(io, bmp, Path("h.dcm"), h.what);
  }
  // An element whose length claims far more than the file holds.
  Bytes big = grey;
  const std::string key = "\x28\x00\x04\x00";  // (0028,0004), explicit VR: tag, "CS", 16-bit length
  const auto at = std::search(big.begin(), big.end(), key.begin(), key.end());
  ASSERT_NE(at, big.end());
  const std::size_t pos = static_cast<std::size_t>(at - big.begin());
  big[pos + 4] = 'O', big[pos + 5] = 'B', big.insert(big.begin() + static_cast<std::ptrdiff_t>(pos + 6), {0, 0, 0xF0, 0xFF, 0xFF, 0xFF});
  big.erase(big.begin() + static_cast<std::ptrdiff_t>(pos + 12), big.begin() + static_cast<std::ptrdiff_t>(pos + 14));
  WriteFile(Path("len.dcm"), big);
  ExpectRefusedAndUntouched(io, bmp, Path("len.dcm"), "huge element length");
  // A meta group length of two values, the first still right: the toolkit walks such meta
  // information to another end than the checks before it do, so it is refused.
  Bytes group = grey;
  const Bytes lengthFour = {0x02, 0x00, 0x00, 0x00, 'U', 'L', 0x04, 0x00};
  ASSERT_TRUE(std::equal(lengthFour.begin(), lengthFour.end(), group.begin() + 132));
  group[138] = 8;
  group.insert(group.begin() + 144, {0, 0, 0, 0});
  WriteFile(Path("group.dcm"), group);
  ExpectRefusedAndUntouched(io, bmp, Path("group.dcm"), "meta group length of 8 bytes");
}

}  // namespace
