// What a read may cost before it is refused: only regular files are opened (and never waited
// on), the type is told from the header, a picture larger than its data can hold is refused
// before its pixels are allocated, running out of memory is a refusal, and a read can be
// cancelled. The fixtures are written by ImageMagick, libjpeg-turbo's jpegtran and OpenJPEG's
// opj_compress, or put together byte by byte where no tool writes such a file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "boundedread.h"
#include "childprocess.h"
#include "core/bandpool.h"
#include "core/globalsettings.h"
#include "core/pixelstorage.h"
#include "io/imageio.h"
#include "io/readers.h"
#include "readerfixtures.h"

namespace {

using namespace readerfixtures;
using boundedread::ReadBounded;
using boundedread::TRoad;

void PutBe32(Bytes& b, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<std::uint8_t>(v >> s));
}
void PutLe16(Bytes& b, int v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void PngChunk(Bytes& png, const char* type, const Bytes& body) {
  PutBe32(png, static_cast<std::uint32_t>(body.size()));
  const std::size_t start = png.size();
  png.insert(png.end(), type, type + 4);
  png.insert(png.end(), body.begin(), body.end());
  PutBe32(png, Crc32(png.data() + start, png.size() - start));
}
// A PNG of the given header whose image data is an empty zlib stream: a few dozen bytes.
Bytes TinyPng(std::uint32_t width, std::uint32_t height, int depth, int colour, int interlace) {
  Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  Bytes ihdr;
  PutBe32(ihdr, width);
  PutBe32(ihdr, height);
  ihdr.insert(ihdr.end(), {static_cast<std::uint8_t>(depth), static_cast<std::uint8_t>(colour), 0, 0,
                           static_cast<std::uint8_t>(interlace)});
  PngChunk(png, "IHDR", ihdr);
  PngChunk(png, "IDAT", {0x78, 0x01, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01});
  PngChunk(png, "IEND", {});
  return png;
}
// A GIF whose screen and first frame are the given size, with a few bytes of image data.
Bytes TinyGif(int width, int height, bool transparent) {
  Bytes gif = {'G', 'I', 'F', '8', '9', 'a'};
  PutLe16(gif, width);
  PutLe16(gif, height);
  gif.insert(gif.end(), {0x80, 0, 0, 0, 0, 0, 255, 255, 255});  // a two-colour screen palette
  if (transparent) gif.insert(gif.end(), {0x21, 0xF9, 4, 1, 0, 0, 1, 0});
  gif.push_back(0x2C);
  PutLe16(gif, 0);
  PutLe16(gif, 0);
  PutLe16(gif, width);
  PutLe16(gif, height);
  gif.insert(gif.end(), {0, 2, 3, 0x44, 0x01, 0x00, 0, 0x3B});
  return gif;
}

// Offset of the first marker of the given code in a JPEG.
std::size_t JpegMarker(const Bytes& jpeg, std::uint8_t code, std::size_t from = 2) {
  for (std::size_t i = from; i + 1 < jpeg.size(); ++i)
    if (jpeg[i] == 0xFF && jpeg[i + 1] == code) return i;
  return std::string::npos;
}

class ReaderBounds : public ReaderTest {
 protected:
  void SetUp() override {
    if (!ToolPresent("convert")) GTEST_SKIP() << "ImageMagick is not installed";
  }
  void TearDown() override { SetPixelStorageFailureForTests(-1); }
  std::string Convert(const std::string& args, const std::string& out) {
    EXPECT_TRUE(RunQuietly("convert " + args + Path(out))) << args;
    return Path(out);
  }
};

TEST_F(ReaderBounds, OnlyRegularFilesAreOpenedAndNeverWaitedOn) {
  ASSERT_EQ(::mkfifo(Path("pipe.png").c_str(), 0600), 0);
  ASSERT_EQ(::mkdir(Path("folder.jpg").c_str(), 0700), 0);
  struct TCase {
    std::string path;
    TRoad road;
  } cases[] = {
      {Path("pipe.png"), TRoad::kContent}, {Path("pipe.png"), TRoad::kExtension}, {Path("pipe.png"), TRoad::kParams},
      {Path("folder.jpg"), TRoad::kContent}, {"/dev/zero", TRoad::kContent},     {"/dev/zero", TRoad::kParams},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(ReadBounded(c.path, 256, 1.0, c.road, 5), boundedread::kRefusedInTime) << c.path;
  TIEBitmap bmp;
  TImageIO io(&bmp);
  EXPECT_FALSE(io.ReadFileByContent(Path("folder.jpg")));
  EXPECT_EQ(io.ErrorText(), "it is not a regular file");
  EXPECT_FALSE(io.ReadFileByContent(Path("missing.png")));
  EXPECT_EQ(io.ErrorText(), "the file does not exist");
}

TEST_F(ReaderBounds, TypeIsToldFromTheHeaderWithoutReadingTheFile) {
  // 3 GB that take no disk: sparse files past a short head.
  const std::uint64_t size = std::uint64_t{3} << 30;
  const Bytes png = ReadFile(Convert("-size 8x8 xc:red png24:", "head.png"));
  struct TCase {
    std::string name;
    Bytes head;
    TRoad road;
    int outcome;
  } cases[] = {
      {"text.dat", {'h', 'e', 'l', 'l', 'o'}, TRoad::kContent, boundedread::kRefusedInTime},
      {"text.png", {'h', 'e', 'l', 'l', 'o'}, TRoad::kExtension, boundedread::kRefusedInTime},
  };
  for (const TCase& c : cases) {
    WriteFile(Path(c.name), c.head);
    ASSERT_EQ(::truncate(Path(c.name).c_str(), static_cast<off_t>(size)), 0);
    EXPECT_EQ(ReadBounded(Path(c.name), 256, 1.0, c.road), c.outcome) << c.name;
  }
  // A picture's parameters come from its header, however long the file: the file is mapped,
  // not read, so little of it comes into memory.
  WriteFile(Path("picture.dat"), png);
  ASSERT_EQ(::truncate(Path("picture.dat").c_str(), static_cast<off_t>(size)), 0);
  EXPECT_LT(boundedread::PeakGrowthMb([&] { return TImageIO().ReadFileParams(Path("picture.dat")); }), 64);
  TIEBitmap bmp;
  TImageIO io(&bmp);
  EXPECT_FALSE(io.ReadFileByContent(Path("text.dat")));
  EXPECT_EQ(io.ErrorText(), "the format is not recognized");
  ASSERT_TRUE(io.ReadFileParams(Path("picture.dat")));
  EXPECT_EQ(io.Params().FileType, ioPNG);
  EXPECT_EQ(io.Params().FileSize, size);
  EXPECT_EQ(io.Params().Width, 8);
}

// Files of a few dozen bytes to a kilobyte that declare a picture of 30000 x 30000: their
// data cannot fill it, so nothing of it is allocated; under a small address limit the read is
// a refusal, not an abort.
TEST_F(ReaderBounds, PicturesLargerThanTheirDataAreRefusedBeforeAllocating) {
  Bytes jpeg = ReadFile(Convert("-size 16x16 -seed 3 plasma:fractal -quality 90 jpg:", "small.jpg"));
  const std::size_t sof = JpegMarker(jpeg, 0xC0);
  ASSERT_NE(sof, std::string::npos);
  for (int k : {5, 7}) jpeg[sof + k] = 30000 >> 8, jpeg[sof + k + 1] = 30000 & 0xFF;
  const struct {
    const char* name;
    Bytes data;
  } cases[] = {
      {"rgba.png", TinyPng(30000, 30000, 8, 6, 0)},
      {"rgba-interlaced.png", TinyPng(30000, 30000, 8, 6, 1)},
      {"grey16.png", TinyPng(30000, 30000, 16, 0, 0)},
      {"palette.gif", TinyGif(30000, 30000, false)},
      {"transparent.gif", TinyGif(30000, 30000, true)},
      {"frame.jpg", jpeg},
  };
  for (const auto& c : cases) {
    ASSERT_LT(c.data.size(), 1300u) << c.name;
    WriteFile(Path(c.name), c.data);
    TIEBitmap bmp(2, 2, ie8g);
    bmp.FillAll(42);
    TImageIO io(&bmp);
    SetPixelStorageFailureForTests(-1);
    ExpectRefusedAndUntouched(io, bmp, Path(c.name), c.name);
    EXPECT_EQ(PixelStorageRequestsForTests(), 0) << c.name;
    EXPECT_EQ(ReadBounded(Path(c.name)), boundedread::kRefusedInTime) << c.name;
  }
}

// Valid pictures read where memory runs out: in a child whose address space has room for
// less than the read needs (the picture, its staging and the library's buffers; allocations
// this large are always fresh mappings), and here with pixel storage refused. Either is a
// refusal with the picture on screen kept, never an exception that ends the program.
TEST_F(ReaderBounds, RunningOutOfMemoryIsARefusal) {
  const std::string big = "-size 3000x3000 gradient:red-blue ";
  struct TCase {
    std::string file;
    std::uint64_t tooFewMb;
  };
  std::vector<TCase> cases = {
      {Convert(big + "-alpha set -channel A -evaluate set 50% +channel -interlace PNG png32:", "a.png"), 48},  // 27 + 9 + 36 MB
      {Convert(big + "-interlace JPEG -quality 90 jpg:", "p.jpg"), 48},  // 27 + 54 MB
      {Convert("-size 3000x3000 xc:red -fill blue -draw 'rectangle 0,0 99,99' -transparent red gif:", "t.gif"), 24},  // 27 + 9 MB
  };
  if (ToolPresent("opj_compress")) {
    Convert("-size 2000x2000 gradient:red-blue ppm:", "in.ppm");
    if (RunQuietly("opj_compress -i " + Path("in.ppm") + " -o " + Path("j.jp2"))) cases.push_back({Path("j.jp2"), 40});
  }
  for (const TCase& c : cases) {
    EXPECT_EQ(ReadBounded(c.file, c.tooFewMb, 10.0), boundedread::kRefusedInTime) << c.file;
    EXPECT_EQ(ReadBounded(c.file, 1024, 10.0), boundedread::kRead) << c.file;
    // No storage at all, and (for the pictures with an alpha channel) none for the alpha.
    for (int successes : {0, 1}) {
      TIEBitmap bmp(2, 2, ie8g);
      bmp.FillAll(42);
      TImageIO io(&bmp);
      SetPixelStorageFailureForTests(successes);
      ExpectRefusedAndUntouched(io, bmp, c.file, c.file + " with storage refused after " + std::to_string(successes));
      SetPixelStorageFailureForTests(-1);
      if (c.file.find(".gif") == std::string::npos && c.file.find("a.png") == std::string::npos) break;
    }
  }
}

// OpenJPEG holds every sample as 32 bits and a working copy of the tile beside the picture:
// the estimate counts that, and a codestream whose tile data is not all there is refused
// before the library lays out its buffers.
TEST_F(ReaderBounds, JpegTwoThousandCountsTheLibrarysBuffersAndWantsItsTileData) {
  if (!ToolPresent("opj_compress")) GTEST_SKIP() << "opj_compress is not installed";
  Convert("-size 64x48 -seed 2 plasma:fractal ppm:", "in.ppm");
  ASSERT_TRUE(RunQuietly("opj_compress -n 3 -i " + Path("in.ppm") + " -o " + Path("v.j2k")));
  const Bytes j2k = ReadFile(Path("v.j2k"));
  // One tile the size of the picture, as the small file has.
  auto declare = [&](std::uint32_t side, std::size_t keep) {
    Bytes b(j2k.begin(), j2k.begin() + static_cast<std::ptrdiff_t>(keep));
    for (std::size_t at : {8, 12, 24, 28}) {
      b[at] = static_cast<std::uint8_t>(side >> 24), b[at + 1] = static_cast<std::uint8_t>(side >> 16);
      b[at + 2] = static_cast<std::uint8_t>(side >> 8), b[at + 3] = static_cast<std::uint8_t>(side);
    }
    return b;
  };
  // 30000 x 30000 colour of 16 bits: 5.4 GB of picture. Decoded in pieces the library holds
  // little more than its records of the one tile's code-blocks (about a byte a sample) beside
  // it; such a picture is refused only where even that does not fit, and opens where a little
  // more does (whole, it would take three times the picture beside it).
  const std::uint64_t samples = std::uint64_t{30000} * 30000 * 3, picture = 2 * samples;
  WriteFile(Path("huge.j2k"), declare(30000, j2k.size()));
  if (picture + samples > TImageIO::MaxPixelBytes()) {
    TIEBitmap bmp(2, 2, ie8g);
    TImageIO io(&bmp);
    EXPECT_FALSE(io.ReadFileParams(Path("huge.j2k")));
    EXPECT_EQ(io.ErrorText(), "the picture is too large to open on this machine");
  } else if (picture + 2 * samples <= TImageIO::MaxPixelBytes()) {
    TImageIO io;
    EXPECT_TRUE(io.ReadFileParams(Path("huge.j2k")));
  }
  // The refusal comes after the library has made its records of the tile's code-blocks: a third
  // of a second here on an idle machine, but over a second, of the clock and of the read's own
  // processor time, while a full test run went on beside it.
  EXPECT_EQ(ReadBounded(Path("huge.j2k"), 256, 3.0), boundedread::kRefusedInTime);
  // 20000 x 20000 on a codestream cut in its tile data.
  WriteFile(Path("cut.j2k"), declare(20000, j2k.size() - 40));
  TIEBitmap bmp(2, 2, ie8g);
  bmp.FillAll(42);
  TImageIO io(&bmp);
  SetPixelStorageFailureForTests(-1);
  ExpectRefusedAndUntouched(io, bmp, Path("cut.j2k"), "cut");
  EXPECT_EQ(io.ErrorText(), "the file is damaged or cut short");
  EXPECT_EQ(PixelStorageRequestsForTests(), 0);
  EXPECT_EQ(ReadBounded(Path("cut.j2k")), boundedread::kRefusedInTime);
  const int grown = boundedread::PeakGrowthMb([&] { return !TImageIO(&bmp).ReadFileByContent(Path("cut.j2k")); });
  EXPECT_GE(grown, 0);
  EXPECT_LT(grown, 256);
}

// An open costs at most three times the picture it makes: the picture itself (colour and
// alpha), a staged row or the interlaced rows, and a progressive file's coefficients.
TEST_F(ReaderBounds, AnOpenCostsAtMostThreeTimesItsPicture) {
  const std::string big = "-size 2500x2000 gradient:red-blue ";
  struct TCase {
    std::string file;
    std::uint64_t pictureBytes;
    std::uint64_t threadMb = 0;  // what the library keeps for each of its threads, beyond the picture's
  };
  const TCase cases[] = {
      {Convert(big + "-alpha set -channel A -evaluate set 50% +channel png32:", "a.png"), 2500 * 2000 * 4},
      {Convert(big + "-alpha set -channel A -evaluate set 50% +channel -interlace PNG png32:", "ai.png"), 2500 * 2000 * 4},
      {Convert(big + "png24:", "c.png"), 2500 * 2000 * 3},
      {Convert(big + "-quality 85 jpg:", "b.jpg"), 2500 * 2000 * 3},
      {Convert(big + "-quality 85 -interlace JPEG jpg:", "p.jpg"), 2500 * 2000 * 3},
      {Convert("-size 2500x2000 xc:red -fill blue -draw 'rectangle 0,0 99,99' -transparent red gif:", "t.gif"), 2500 * 2000 * 4},
      {Convert("-size 2500x2000 xc:red -fill blue -draw 'rectangle 0,0 99,99' -interlace GIF gif:", "i.gif"), 2500 * 2000},
  };
  std::vector<TCase> all(std::begin(cases), std::end(cases));
  // A Photoshop file of four layers beside its merged picture: five times the picture's size,
  // of which only the merged picture is read.
  const std::string layer = " \\( -size 2500x2000 gradient:green-yellow \\)";
  all.push_back({Convert(big + layer + layer + layer + layer + " -depth 8 -compress None psd:", "layers.psd"), 2500 * 2000 * 3});
  // JPEG 2000, decoded in pieces of rows (the whole picture at once would hold every sample
  // as 32 bits): lossy and lossless, tiled, deep, and with alpha.
  if (ToolPresent("opj_compress")) {
    Convert("-size 2500x2000 -seed 4 plasma:fractal -depth 8 ppm:", "p.ppm");
    Convert(big + "-depth 8 ppm:", "g.ppm");
    Convert("-size 2500x2000 -seed 4 plasma:fractal -depth 16 ppm:", "p16.ppm");
    Convert(Path("p.ppm") + " \\( " + big + "\\) -alpha off -compose copy_opacity -composite png32:", "pa.png");
    const struct {
      const char* input;
      const char* out;
      const char* options;
      std::uint64_t pictureBytes;
    } jp2[] = {
        {"p.ppm", "p20.jp2", "-r 20", 2500 * 2000 * 3},
        {"p.ppm", "p50.j2k", "-r 50", 2500 * 2000 * 3},
        {"g.ppm", "g.jp2", "", 2500 * 2000 * 3},
        {"p.ppm", "t.j2k", "-r 20 -t 512,512", 2500 * 2000 * 3},
        {"p16.ppm", "p16.jp2", "-r 20", 2500 * 2000 * 6},
        {"pa.png", "pa.jp2", "-r 20", 2500 * 2000 * 4},
    };
    for (const auto& j : jp2)
      if (RunQuietly("opj_compress -i " + Path(j.input) + " -o " + Path(j.out) + " " + j.options))
        // OpenJPEG's threads each hold some working memory of their own, which a loaded
        // machine leaves in use side by side (the reader counts two megabytes a thread).
        all.push_back({Path(j.out), j.pictureBytes, 2 * static_cast<std::uint64_t>(UsableCores())});
      else
        ADD_FAILURE() << j.out;
  }
  // DICOM as DCMTK's tools write it: uncompressed colour from a BMP, JPEG kept whole, run-length
  // frames, and 12-bit grey samples from a raw file. The toolkit parses the file and builds its
  // own samples of the frame before the picture is made.
  if (ToolPresent("img2dcm") && ToolPresent("dcmcrle") && ToolPresent("dump2dcm")) {
    const std::string plasma = "-size 2500x2000 -seed 4 plasma:fractal ";
    const bool made =
        RunQuietly("img2dcm -i BMP " + Convert(plasma + "bmp3:", "p.bmp") + " " + Path("u.dcm")) &&
        RunQuietly("img2dcm " + Convert(plasma + "-quality 90 jpg:", "p.jpg") + " " + Path("j.dcm")) &&
        RunQuietly("dcmcrle " + Path("u.dcm") + " " + Path("r.dcm"));
    EXPECT_TRUE(made);
    Bytes grey;  // 12 bits stored in 16, little-endian
    for (int i = 0; i < 2500 * 2000; ++i)
      grey.insert(grey.end(), {static_cast<std::uint8_t>(i * 7), static_cast<std::uint8_t>(i / 2500 % 16)});
    WriteFile(Path("g.raw"), grey);
    const std::string dump = std::string(
                                 "(0002,0010) UI =LittleEndianExplicit\n(0008,0016) UI =SecondaryCaptureImageStorage\n"
                                 "(0008,0018) UI 1.2.3.4\n(0028,0002) US 1\n(0028,0004) CS MONOCHROME2\n"
                                 "(0028,0010) US 2000\n(0028,0011) US 2500\n(0028,0100) US 16\n(0028,0101) US 12\n"
                                 "(0028,0102) US 11\n(0028,0103) US 0\n(7fe0,0010) OW =") +
                             Path("g.raw") + "\n";
    WriteFile(Path("g.dump"), Bytes(dump.begin(), dump.end()));
    EXPECT_TRUE(RunQuietly("dump2dcm +E " + Path("g.dump") + " " + Path("g.dcm")));
    // The toolkit's libraries and dictionary are loaded once a process, with its first file.
    EXPECT_TRUE(RunQuietly("img2dcm -i BMP " + Convert("-size 8x8 xc:red bmp3:", "tiny.bmp") + " " + Path("tiny.dcm")));
    TIEBitmap tiny;
    EXPECT_TRUE(TImageIO(&tiny).ReadFileByContent(Path("tiny.dcm")));
    all.push_back({Path("u.dcm"), 2500 * 2000 * 3});
    all.push_back({Path("j.dcm"), 2500 * 2000 * 3});
    all.push_back({Path("r.dcm"), 2500 * 2000 * 3});
    all.push_back({Path("g.dcm"), 2500 * 2000 * 2});
  }
  for (const TCase& c : all) {
    const int grown = boundedread::PeakGrowthMb([&] {
      GlobalSettings().DefaultMemoryThreshold = std::int64_t{1} << 50;  // the picture in memory, where it counts
      // JPEG 2000 as it reads pictures larger than an everyday one, at a size quick to test.
      pictavo::io::SetJpeg2000WholePixelsForTests(0);
      TIEBitmap bmp;
      return TImageIO(&bmp).ReadFileByContent(c.file);
    });
    ASSERT_GE(grown, 0) << c.file;
    EXPECT_LE(static_cast<std::uint64_t>(grown), 3 * c.pictureBytes / (1 << 20) + 8 + c.threadMb) << c.file;
  }
}

// An everyday JPEG 2000 picture is decoded whole: the library's 32-bit samples and its copy of
// the coded data are all the open may hold at its peak. The file is mapped and its pages given
// back once the library has copied them, and the picture's pages grow as the samples copied
// into it are given back, so neither the file nor the picture adds to the peak. Noise is stored
// at about its own size, so the file is as large as the picture.
TEST_F(ReaderBounds, AWholeJpeg2000DecodeCostsTheLibrarysOwnMemoryAlone) {
  if (!ToolPresent("opj_compress")) GTEST_SKIP() << "OpenJPEG's opj_compress is not installed";
  constexpr std::uint64_t kWide = 4000, kHigh = 3000;
  Convert("-size 4000x3000 xc: +noise Random -depth 8 ppm:", "n.ppm");
  ASSERT_TRUE(RunQuietly("opj_compress -i " + Path("n.ppm") + " -o " + Path("n.jp2")));
  struct stat st {};
  ASSERT_EQ(::stat(Path("n.jp2").c_str(), &st), 0);
  ASSERT_GT(static_cast<std::uint64_t>(st.st_size), kWide * kHigh * 3 / 2);
  const int grown = boundedread::PeakGrowthMb([&] {
    GlobalSettings().DefaultMemoryThreshold = std::int64_t{1} << 50;  // the picture in memory, where it counts
    TIEBitmap bmp;
    return TImageIO(&bmp).ReadFileByContent(Path("n.jp2")) && bmp.Width() == static_cast<int>(kWide);
  });
  ASSERT_GE(grown, 0);
  // The library's records of its code-blocks take less than half a byte a sample.
  const std::uint64_t samplesMb = kWide * kHigh * 3 * 4 >> 20, recordsMb = kWide * kHigh * 3 / 2 >> 20;
  const std::uint64_t codedMb = static_cast<std::uint64_t>(st.st_size) >> 20;
  EXPECT_LE(static_cast<std::uint64_t>(grown),
            samplesMb + recordsMb + codedMb + 8 + 2 * static_cast<std::uint64_t>(UsableCores()));
}

// Another program may cut a file short (a save over it truncates it first) while it is
// decoded: the read then ends as it ends, but never with the program.
TEST_F(ReaderBounds, AFileCutShortWhileItIsDecodedDoesNotEndTheProgram) {
  const std::string plasma = "-size 600x800 -seed 9 plasma:fractal ";
  const std::string files[] = {
      Convert(plasma + "png24:", "c.png"),
      Convert(plasma + "-quality 95 -interlace JPEG jpg:", "p.jpg"),
      Convert(plasma + "-colors 200 gif:", "c.gif"),
      Convert(plasma + "ppm:", "c.ppm"),
  };
  std::vector<std::string> all(std::begin(files), std::end(files) - 1);
  // JPEG 2000 and DICOM are decoded from the file's mapping, whose pages they give back and may
  // touch again.
  if (ToolPresent("opj_compress") && RunQuietly("opj_compress -i " + files[3] + " -o " + Path("c.j2k")))
    all.push_back(Path("c.j2k"));
  if (ToolPresent("img2dcm") && RunQuietly("img2dcm -i BMP " + Convert(plasma + "bmp3:", "c.bmp") + " " + Path("c.dcm")))
    all.push_back(Path("c.dcm"));
  for (const std::string& f : all) {
    const Bytes original = ReadFile(f);
    const int status = InChild([&] {
      TIEBitmap bmp;
      TImageIO io(&bmp);
      int asked = 0;
      io.OnQueryCancel = [&] {
        if (++asked == 2) (void)::truncate(f.c_str(), 0);
        return false;
      };
      io.ReadFileByContent(f);
      return asked > 2;
    });
    EXPECT_EQ(status, 0) << f;
    WriteFile(f, original);
  }
}

// The read asks the cancel question while it decodes, not only before and after, and a yes
// ends it as a refusal that says so.
TEST_F(ReaderBounds, ReadsAskWhetherToStopAndStopWhenTold) {
  const std::string plasma = "-size 300x700 -seed 9 plasma:fractal ";
  std::vector<std::string> files = {
      Convert(plasma + "png24:", "c.png"),
      Convert(plasma + "-alpha set -channel A -fx 'j/h' png32:", "a.png"),
      Convert(plasma + "-quality 90 jpg:", "c.jpg"),
      Convert(plasma + "-interlace JPEG jpg:", "p.jpg"),
      Convert(plasma + "-colors 64 -interlace GIF gif:", "c.gif"),
  };
  if (ToolPresent("opj_compress")) {
    Convert(plasma + "ppm:", "in.ppm");
    if (RunQuietly("opj_compress -i " + Path("in.ppm") + " -o " + Path("c.j2k"))) files.push_back(Path("c.j2k"));
  }
  for (const std::string& f : files) {
    TIEBitmap bmp;
    TImageIO io(&bmp);
    const int total = CancelQuestions(io, f);
    ASSERT_NE(total, -1) << f;
    // Once before and once after the decoding, and between.
    EXPECT_GT(total, 4) << f;
    for (int stopAt : {1, 3, total}) ExpectCancelledAt(io, bmp, f, stopAt, false);
  }
}

}  // namespace

// Where ReadBounded's reads run, each in a fresh run of the test program; skipped otherwise.
TEST(ReaderBoundsChild, ReadTheFileNamedInTheEnvironment) {
  boundedread::RunBoundedReadFromEnvironment();
  GTEST_SKIP() << "runs only inside a bounded read";
}
