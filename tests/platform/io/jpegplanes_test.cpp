// The JPEG writer converts and samples the picture itself (on the band pool) and hands the
// library ready planes, or goes on to the quantised coefficients and leaves the library only
// their coding; the file must be the very file the library writes from the BGR rows on its
// own. Every road writes the same pictures here and the bytes are compared, over the sizes
// whose edges need padding, every quality of a table, the coding options, band counts and
// the AVX2 loops on and off; cjpeg, which never sees our planes, writes the same bytes.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/bandpool.h"
#include "core/pixelstorage.h"
#include "io/jpegwriter.h"
#include "io/writers.h"
#include "readerfixtures.h"

namespace {

using namespace readerfixtures;

using pictavo::io::TJpegRoad;
constexpr TJpegRoad kOwnRoads[] = {TJpegRoad::Planes, TJpegRoad::Coefficients};
const char* Name(TJpegRoad road) { return road == TJpegRoad::Planes ? " planes" : " coefficients"; }

// What the writer puts into a file, read back from a memory file; empty when it fails.
Bytes Written(const TIEBitmap& picture, const TImageIO::TSaveParams& params, TJpegRoad road) {
  pictavo::io::SetJpegRoadForTests(road);
  const int fd = ::memfd_create("jpeg", 0);
  Bytes out;
  if (fd < 0) return out;
  if (pictavo::io::WriteJPEG(fd, picture, params)) {
    const off_t n = ::lseek(fd, 0, SEEK_END);
    out.resize(static_cast<std::size_t>(n));
    if (::pread(fd, out.data(), out.size(), 0) != n) out.clear();
  }
  ::close(fd);
  pictavo::io::SetJpegRoadForTests(TJpegRoad::Coefficients);
  return out;
}

enum class TContent { Noise, Extremes, Steps };

// Noise reaches every rounding; pixels of only 0 and 255 reach the ends of each fixed-point
// range; steps give long runs and sharp edges, the entropy coder's other side.
std::unique_ptr<TIEBitmap> Picture(int w, int h, TContent content, std::uint32_t seed) {
  auto out = std::make_unique<TIEBitmap>(w, h, ie24RGB);
  TIEBitmap& bmp = *out;
  for (int y = 0; y < h; ++y) {
    std::uint8_t* p = bmp.RowAddress(y);
    for (int x = 0; x < 3 * w; ++x) {
      seed = seed * 1664525u + 1013904223u;
      const std::uint8_t v = static_cast<std::uint8_t>(seed >> 24);
      p[x] = content == TContent::Noise      ? v
             : content == TContent::Extremes ? (v & 1 ? 255 : 0)
                                             : static_cast<std::uint8_t>(((x / 3 / 7 + y / 5) * 37 + x % 3 * 91) & 0xff);
    }
  }
  return out;
}

class JpegPlanesTest : public ReaderTest {
 protected:
  // The writer's one trial of its own roads is made before any storage is counted or refused.
  void SetUp() override { ASSERT_TRUE(pictavo::io::JpegOwnRoadsAgree()); }
  void TearDown() override {
    pictavo::io::SetJpegRoadForTests(TJpegRoad::Coefficients);
    SetForcedBandCount(0);
    SetAvx2LoopsEnabled(true);
    SetPixelStorageFailureForTests(-1);
  }
};

struct TSize {
  int w, h;
};
// Widths and heights on either side of the 8- and 16-pixel blocks, single rows and columns,
// and heights past the group of iMCU rows converted at once (256 rows).
const TSize kSizes[] = {{1, 1},  {2, 1},   {1, 2},   {3, 3},   {7, 5},    {8, 8},   {9, 8},   {8, 9},
                        {15, 15}, {16, 16}, {17, 16}, {16, 17}, {17, 17},  {31, 33}, {33, 31}, {47, 2},
                        {1, 50}, {100, 1}, {129, 70}, {70, 255}, {61, 257}, {37, 300}, {24, 529}};
const int kQualities[] = {1, 2, 5, 10, 25, 40, 50, 60, 75, 80, 85, 90, 92, 95, 97, 98, 99, 100};

TEST_F(JpegPlanesTest, OwnPlanesWriteTheLibrarysOwnBytes) {
  int n = 0;
  for (const TSize s : kSizes)
    for (const TContent content : {TContent::Noise, TContent::Extremes, TContent::Steps}) {
      const auto owned = Picture(s.w, s.h, content, 7u + static_cast<std::uint32_t>(n));
      const TIEBitmap& picture = *owned;
      // Each size and content takes its turn through the qualities and coding options.
      for (int k = 0; k < 4; ++k, ++n) {
        TImageIO::TSaveParams p;
        p.JPEG_Quality = kQualities[n % std::size(kQualities)];
        p.JPEG_OptimalHuffman = n % 3 == 1;
        p.JPEG_Progressive = n % 4 == 2;
        if (n % 5 == 3) p.DpiX = 300, p.DpiY = 72;
        const std::string what = std::to_string(s.w) + "x" + std::to_string(s.h) + " content " +
                                 std::to_string(static_cast<int>(content)) + " quality " +
                                 std::to_string(p.JPEG_Quality) + (p.JPEG_OptimalHuffman ? " optimised" : "") +
                                 (p.JPEG_Progressive ? " progressive" : "");
        const Bytes library = Written(picture, p, TJpegRoad::Library);
        ASSERT_FALSE(library.empty()) << what;
        // The AVX2 loops and their baseline twin take turns over the table.
        const bool avx2 = n / 4 % 2 == 0;
        SetAvx2LoopsEnabled(avx2);
        for (const TJpegRoad road : kOwnRoads)
          EXPECT_EQ(Written(picture, p, road), library) << what << (avx2 ? " AVX2" : " baseline") << Name(road);
        SetAvx2LoopsEnabled(true);
      }
    }
}

TEST_F(JpegPlanesTest, BandCountsAndAvx2LoopsNeverChangeTheFile) {
  const auto owned = Picture(203, 611, TContent::Noise, 99);
  const TIEBitmap& picture = *owned;
  TImageIO::TSaveParams p;
  p.JPEG_Quality = 90;
  const Bytes library = Written(picture, p, TJpegRoad::Library);
  ASSERT_FALSE(library.empty());
  for (const bool avx2 : {true, false})
    for (const int bands : {1, 2, 3, 7, 16}) {
      SetAvx2LoopsEnabled(avx2);
      SetForcedBandCount(bands);
      for (const TJpegRoad road : kOwnRoads)
        EXPECT_EQ(Written(picture, p, road), library) << bands << " bands, AVX2 " << avx2 << Name(road);
    }
}

// Every quality on one picture with padding on both edges: the quantisation tables change
// with each, the planes must not.
TEST_F(JpegPlanesTest, EveryQualityWritesTheLibrarysBytes) {
  const auto owned = Picture(45, 27, TContent::Noise, 3);
  const TIEBitmap& picture = *owned;
  for (int q = 1; q <= 100; ++q) {
    TImageIO::TSaveParams p;
    p.JPEG_Quality = q;
    const Bytes library = Written(picture, p, TJpegRoad::Library);
    for (const TJpegRoad road : kOwnRoads) EXPECT_EQ(Written(picture, p, road), library) << "quality " << q << Name(road);
  }
}

// Smoothing is left to the library (its smoothed sampling is not the planes'); it must go on
// working as before.
TEST_F(JpegPlanesTest, SmoothingStillGoesTheLibrarysWay) {
  const auto owned = Picture(77, 41, TContent::Steps, 5);
  const TIEBitmap& picture = *owned;
  for (const int smooth : {1, 30, 100}) {
    TImageIO::TSaveParams p;
    p.JPEG_Smooth = smooth;
    TImageIO::TSaveParams none = p;
    none.JPEG_Smooth = 0;
    const Bytes smoothed = Written(picture, p, TJpegRoad::Coefficients);
    EXPECT_EQ(smoothed, Written(picture, p, TJpegRoad::Library)) << smooth;
    EXPECT_NE(smoothed, Written(picture, none, TJpegRoad::Coefficients)) << smooth;
  }
}

// cjpeg reads the PPM and converts it itself: with no resolution given both files carry the
// same JFIF header, so the whole files are equal.
TEST_F(JpegPlanesTest, CjpegWritesTheSameFile) {
  if (!ToolPresent("cjpeg")) GTEST_SKIP() << "cjpeg is missing";
  int n = 0;
  for (const TSize s : {TSize{1, 1}, TSize{17, 9}, TSize{250, 131}, TSize{33, 300}})
    for (const int q : {1, 50, 90, 100}) {
      const auto owned = Picture(s.w, s.h, n % 2 ? TContent::Steps : TContent::Noise, 11u + n);
      const TIEBitmap& picture = *owned;
      ++n;
      std::vector<int> samples;
      for (int y = 0; y < s.h; ++y)
        for (int x = 0; x < s.w; ++x)
          for (const int c : {2, 1, 0}) samples.push_back(picture.RowAddress(y)[3 * x + c]);
      WriteFile(Path("in.ppm"), Pnm(s.w, s.h, 3, 255, samples));
      TImageIO::TSaveParams p;
      p.JPEG_Quality = q;
      const std::string what = std::to_string(s.w) + "x" + std::to_string(s.h) + " quality " + std::to_string(q);
      ASSERT_TRUE(RunQuietly("cjpeg -baseline -quality " + std::to_string(q) + " -outfile '" + Path("ref.jpg") + "' '" +
                             Path("in.ppm") + "'"))
          << what;
      EXPECT_EQ(Written(picture, p, TJpegRoad::Coefficients), ReadFile(Path("ref.jpg"))) << what;
    }
}

// The planes are memory of the save's own: when it cannot be had the save fails, and a full
// disk in the middle of the planes' road fails it too.
TEST_F(JpegPlanesTest, NoMemoryOrAFullDiskFailsTheSave) {
  const auto owned = Picture(640, 600, TContent::Noise, 17);
  const TIEBitmap& picture = *owned;
  TImageIO::TSaveParams p;
  for (int allowed = 0; allowed < 3; ++allowed) {
    SetPixelStorageFailureForTests(allowed);
    EXPECT_TRUE(Written(picture, p, TJpegRoad::Coefficients).empty()) << allowed;
    EXPECT_GT(PixelStorageRequestsForTests(), allowed) << allowed;
  }
  SetPixelStorageFailureForTests(-1);
  EXPECT_FALSE(Written(picture, p, TJpegRoad::Coefficients).empty());
  const int full = ::open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  EXPECT_FALSE(pictavo::io::WriteJPEG(full, picture, p));
  ::close(full);
}

}  // namespace
