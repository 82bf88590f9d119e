// JPEG 2000 pictures larger than an everyday one and too large to decode at once within three
// times their memory are decoded in pieces of rows. Every piece's samples must be the ones OpenJPEG's own opj_decompress
// gives for the whole picture, whatever cuts the pieces: tiles above, below or across their
// edges, few wavelet levels, small code-blocks, subsampled components, and a channel
// definition that reorders the components; and so must the whole decode of an everyday
// picture, which gives memory back as it copies. A cancel asked while the pieces decode ends
// the read at once and keeps the picture on screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "io/imageio.h"
#include "io/readers.h"
#include "readerfixtures.h"

namespace {

using namespace readerfixtures;

constexpr int kW = 2500, kH = 2000;  // 15 MB of colour: pieces, not the whole at once

const std::uint64_t kEverydayPixels = pictavo::io::Jpeg2000WholePixels();

class Jp2Pieces : public ReaderTest {
 protected:
  void SetUp() override {
    if (!ToolPresent("opj_compress") || !ToolPresent("opj_decompress") || !ToolPresent("convert"))
      GTEST_SKIP() << "OpenJPEG's tools or ImageMagick are not installed";
    // Pieces as for pictures larger than an everyday one, at a size quick to test.
    pictavo::io::SetJpeg2000WholePixelsForTests(0);
  }
  void TearDown() override { pictavo::io::SetJpeg2000WholePixelsForTests(kEverydayPixels); }
  std::string Make(const std::string& args, const std::string& out) {
    EXPECT_TRUE(RunQuietly("convert " + args + Path(out))) << args;
    return out;
  }
  // Colour (c.ppm), colour with alpha (a.png), and four planes for colour with alpha whose
  // second and third are at half the sides (yuv.raw). (Three such planes alone would be taken
  // for sYCC and converted, which opj_decompress's planes are not.)
  void MakeColourSources(int seed) {
    const std::string sides = "-size " + std::to_string(kW) + "x" + std::to_string(kH);
    Make(sides + " -seed " + std::to_string(seed) + " plasma:fractal -depth 8 ppm:", "c.ppm");
    Make(Path("c.ppm") + " \\( " + sides + " gradient: \\) -alpha off -compose copy_opacity -composite png32:", "a.png");
    Make(Path("c.ppm") + " -channel R -separate -depth 8 gray:", "y.raw");
    Make(Path("c.ppm") + " -resize 50% -channel G -separate -depth 8 gray:", "u.raw");
    Make(Path("c.ppm") + " -resize 50% -channel B -separate -depth 8 gray:", "v.raw");
    Bytes yuv;
    for (const char* plane : {"y.raw", "u.raw", "v.raw", "y.raw"}) {
      const Bytes b = ReadFile(Path(plane));
      yuv.insert(yuv.end(), b.begin(), b.end());
    }
    WriteFile(Path("yuv.raw"), yuv);
  }
  // The alpha file a.jp2 with a channel definition that swaps red and blue: the library
  // applies it once a decoder.
  std::string SwapRedAndBlue() {
    Bytes jp2 = ReadFile(Path("a.jp2"));
    const auto cdef = std::search(jp2.begin(), jp2.end(), std::begin("cdef"), std::end("cdef") - 1);
    EXPECT_NE(cdef, jp2.end());
    if (cdef == jp2.end()) return Path("a.jp2");
    const std::size_t entries = static_cast<std::size_t>(cdef - jp2.begin()) + 6;
    EXPECT_EQ(jp2[entries + 5], 1);   // red is the first colour
    EXPECT_EQ(jp2[entries + 17], 3);  // blue the third
    std::swap(jp2[entries + 5], jp2[entries + 17]);
    WriteFile(Path("swapped.jp2"), jp2);
    return Path("swapped.jp2");
  }
  std::string Compress(const std::string& input, const std::string& out, const std::string& options) {
    const std::string cmd = "opj_compress -i " + Path(input) + " -o " + Path(out) + " " + options;
    EXPECT_TRUE(RunQuietly(cmd)) << cmd;
    return Path(out);
  }
};

// One component as opj_decompress writes it (PGX: a text head, then big-endian samples).
struct TPlane {
  int width = 0, height = 0, bits = 0;
  Bytes data;
  std::size_t head = 0;
  int At(int x, int y) const {
    const std::size_t bytes = bits > 8 ? 2 : 1, i = head + (static_cast<std::size_t>(y) * width + x) * bytes;
    return bytes == 2 ? (data[i] << 8) | data[i + 1] : data[i];
  }
};
bool ReadPlane(const std::string& path, TPlane& p) {
  p.data = ReadFile(path);
  const auto newline = std::find(p.data.begin(), p.data.end(), '\n');
  if (newline == p.data.end()) return false;
  std::istringstream head(std::string(p.data.begin(), newline));
  std::string pg, order, sign;
  head >> pg >> order >> sign >> p.bits >> p.width >> p.height;
  p.head = static_cast<std::size_t>(newline - p.data.begin()) + 1;
  return pg == "PG" && order == "ML" && sign == "+" && p.width > 0 &&
         p.data.size() >= p.head + std::size_t(p.width) * p.height * (p.bits > 8 ? 2 : 1);
}

// The picture as the reader made it, sample by sample against opj_decompress's components:
// colour components in the picture's order, the fourth as the alpha, a subsampled one
// repeated over the pixels it stands for.
void ExpectSamplesOfTheLibrary(const std::string& file, const std::string& dir, const std::string& what) {
  TIEBitmap bmp;
  TImageIO io(&bmp);
  ASSERT_TRUE(io.ReadFileByContent(file)) << what << ": " << io.ErrorText();
  ASSERT_TRUE(RunQuietly("opj_decompress -i " + file + " -o " + dir + "/ref.pgx")) << what;
  std::vector<TPlane> planes;
  for (int c = 0;; ++c) {
    TPlane p;
    if (!ReadPlane(dir + "/ref_" + std::to_string(c) + ".pgx", p)) break;
    planes.push_back(std::move(p));
    std::remove((dir + "/ref_" + std::to_string(c) + ".pgx").c_str());
  }
  ASSERT_FALSE(planes.empty()) << what;
  ASSERT_EQ(bmp.Width(), kW) << what;
  ASSERT_EQ(bmp.Height(), kH) << what;
  const bool grey = planes.size() == 1, wide = planes[0].bits > 8;
  ASSERT_EQ(bmp.PixelFormat(), grey ? (wide ? ieGray16 : ie8g) : (wide ? ieRGB48 : ie24RGB)) << what;
  ASSERT_EQ(bmp.HasAlpha(), planes.size() == 4) << what;
  long long wrong = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      auto ref = [&](int c) {
        const TPlane& p = planes[static_cast<std::size_t>(c)];
        return p.At(x * p.width / kW, y * p.height / kH);
      };
      int got[4] = {};
      switch (bmp.PixelFormat()) {
        case ie8g: got[0] = bmp.BytePixel(x, y); break;
        case ieGray16: got[0] = bmp.WordPixel(x, y); break;
        case ie24RGB: {
          const TColorBGR p = bmp.RGBPixel(x, y);
          got[0] = p.r, got[1] = p.g, got[2] = p.b;
          break;
        }
        case ieRGB48: {
          const TRGB48 p = bmp.RGB48Pixel(x, y);
          got[0] = p.r, got[1] = p.g, got[2] = p.b;
          break;
        }
        default: FAIL() << what;
      }
      if (bmp.HasAlpha()) got[3] = bmp.AlphaAt(x, y);
      for (std::size_t c = 0; c < planes.size(); ++c)
        if (got[c] != ref(static_cast<int>(c)) && ++wrong <= 3)
          ADD_FAILURE() << what << ": component " << c << " at " << x << "," << y << " is " << got[c] << ", not "
                        << ref(static_cast<int>(c));
    }
  EXPECT_EQ(wrong, 0) << what;
}

TEST_F(Jp2Pieces, EveryPieceHasTheSamplesOfTheWholeDecode) {
  MakeColourSources(4);
  Make(Path("c.ppm") + " -colorspace gray pgm:", "g.pgm");
  Make(Path("g.pgm") + " -depth 16 pgm:", "g16.pgm");
  const struct {
    const char* what;
    const char* input;
    const char* out;
    const char* options;
  } cases[] = {
      {"colour, lossy", "c.ppm", "c.jp2", "-r 20"},
      {"colour, lossless codestream", "c.ppm", "c.j2k", ""},
      {"tiles lower than a piece", "c.ppm", "t.j2k", "-r 20 -t 512,256"},
      {"tiles taller than a piece", "c.ppm", "tall.j2k", "-r 20 -t 1000,1500"},
      {"one resolution", "c.ppm", "n1.jp2", "-r 20 -n 1"},
      {"small code-blocks and precincts", "c.ppm", "b.jp2", "-r 20 -b 16,16 -c [64,64],[64,64],[32,32] -p RPCL"},
      {"grey, 16 bits", "g16.pgm", "g16.jp2", "-r 30"},
      {"grey", "g.pgm", "g.j2k", "-r 40"},
      {"colour and alpha", "a.png", "a.jp2", "-r 20"},
      {"subsampled components", "yuv.raw", "s.j2k", "-r 10 -F 2500,2000,4,8,u@1x1:2x2:2x2:1x1"},
  };
  for (const auto& c : cases) ExpectSamplesOfTheLibrary(Compress(c.input, c.out, c.options), Path(""), c.what);

  // The same alpha file with a channel definition that swaps red and blue: every piece needs
  // a decoder of its own.
  ExpectSamplesOfTheLibrary(SwapRedAndBlue(), Path(""), "channels swapped by their definition");
}

// An everyday picture is decoded whole, and its file is read from a mapping: each band of the
// copy gives back the library's rows it has copied, and the stream the file's pages it has
// read. No sample may be lost to that, least of all a subsampled component's row that two
// bands read, or a component the file's channel definition moved.
TEST_F(Jp2Pieces, TheWholeDecodeGivesBackOnlyWhatItHasCopied) {
  pictavo::io::SetJpeg2000WholePixelsForTests(kEverydayPixels);
  MakeColourSources(6);
  ExpectSamplesOfTheLibrary(Compress("c.ppm", "c.j2k", ""), Path(""), "whole: colour, lossless");
  ExpectSamplesOfTheLibrary(Compress("yuv.raw", "s.j2k", "-r 10 -F 2500,2000,4,8,u@1x1:2x2:2x2:1x1"), Path(""),
                            "whole: subsampled components");
  Compress("a.png", "a.jp2", "-r 20");
  ExpectSamplesOfTheLibrary(SwapRedAndBlue(), Path(""), "whole: channels swapped by their definition");
}

// A yes to the cancel question at any point of the read, between pieces or while a piece is
// copied out, ends it as a cancelled refusal with the picture on screen kept, and nothing
// more of the file is decoded: the question is not asked again but for the open's own last
// look.
TEST_F(Jp2Pieces, ACancelStopsTheReadWithinAPiece) {
  Make("-size " + std::to_string(kW) + "x" + std::to_string(kH) + " -seed 5 plasma:fractal -depth 8 ppm:", "c.ppm");
  for (const std::string& file : {Compress("c.ppm", "c.jp2", "-r 20"), Compress("c.ppm", "t.j2k", "-r 20 -t 512,256")}) {
    TIEBitmap bmp;
    TImageIO io(&bmp);
    const int total = CancelQuestions(io, file);
    ASSERT_GT(total, 40) << file;  // every 64 rows copied, and before every piece
    for (int stopAt : {2, total / 4, total / 2, total - 2}) ExpectCancelledAt(io, bmp, file, stopAt, true);
  }
}

}  // namespace
