// JPEG files that are not what they claim, and camera files that say how they are to be
// turned. Fixtures come from ImageMagick and libjpeg-turbo's jpegtran; the turned pictures
// are compared with ImageMagick's -auto-orient of the same file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "boundedread.h"
#include "core/pixelstorage.h"
#include "io/imageio.h"
#include "readerfixtures.h"

namespace {

using namespace readerfixtures;

std::size_t FindMarker(const Bytes& jpeg, std::uint8_t code, std::size_t from = 2) {
  for (std::size_t i = from; i + 1 < jpeg.size(); ++i)
    if (jpeg[i] == 0xFF && jpeg[i + 1] == code) return i;
  return std::string::npos;
}
std::size_t FindLastMarker(const Bytes& jpeg, std::uint8_t code) {
  for (std::size_t i = jpeg.size() - 2; i > 1; --i)
    if (jpeg[i] == 0xFF && jpeg[i + 1] == code) return i;
  return std::string::npos;
}

// A binary PPM or PGM as ImageMagick writes it: its size and samples.
struct TNetpbm {
  int width = 0, height = 0, channels = 0;
  Bytes samples;
};
TNetpbm ReadNetpbm(const std::string& path) {
  TNetpbm p;
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int maxval = 0;
  in >> magic >> p.width >> p.height >> maxval;
  in.get();
  p.channels = magic == "P6" ? 3 : 1;
  p.samples.resize(static_cast<std::size_t>(p.width) * p.height * p.channels);
  in.read(reinterpret_cast<char*>(p.samples.data()), static_cast<std::streamsize>(p.samples.size()));
  return p;
}

class JpegFaults : public ReaderTest {
 protected:
  void SetUp() override {
    if (!ToolPresent("convert") || !ToolPresent("jpegtran")) GTEST_SKIP() << "ImageMagick or jpegtran is not installed";
  }
  void TearDown() override { SetPixelStorageFailureForTests(-1); }
  std::string Convert(const std::string& args, const std::string& out) {
    EXPECT_TRUE(RunQuietly("convert " + args + Path(out))) << args;
    return Path(out);
  }
  std::string WithArithmeticCoding(const std::string& in, const std::string& out) {
    EXPECT_TRUE(RunQuietly("jpegtran -arithmetic -outfile " + Path(out) + " " + in));
    return Path(out);
  }
  // A progressive copy of in with jpegtran's scan script of the given lines.
  std::string WithScans(const std::string& in, const std::vector<std::string>& script, const std::string& out) {
    std::ofstream s(Path("scans.txt"));
    for (const std::string& line : script) s << line << "\n";
    s.close();
    EXPECT_TRUE(RunQuietly("jpegtran -scans " + Path("scans.txt") + " -outfile " + Path(out) + " " + in));
    return Path(out);
  }
};

// Data that stops at a marker before the picture is full: libjpeg would make the missing
// rows up. Cut in the middle of the entropy-coded data and closed with an end marker, or with
// the scan's data replaced from the middle by a restart marker.
TEST_F(JpegFaults, DataEndingAtAMarkerBeforeThePictureIsFullIsRefused) {
  const std::string plasma = "-size 96x64 -seed 4 plasma:fractal -quality 90 ";
  const struct {
    const char* name;
    std::string file;
  } sources[] = {
      {"baseline", Convert(plasma + "jpg:", "base.jpg")},
      {"progressive", Convert(plasma + "-interlace JPEG jpg:", "prog.jpg")},
      {"grey", Convert(plasma + "-colorspace Gray jpg:", "grey.jpg")},
      {"arithmetic", WithArithmeticCoding(Path("base.jpg"), "arith.jpg")},
  };
  for (const auto& s : sources) {
    const Bytes jpeg = ReadFile(s.file);
    TIEBitmap whole;
    ASSERT_TRUE(TImageIO(&whole).ReadFileByContent(s.file)) << s.name;
    const std::size_t sos = FindLastMarker(jpeg, 0xDA), eoi = FindLastMarker(jpeg, 0xD9);
    ASSERT_LT(sos, eoi);
    const std::size_t dataStart = sos + 2 + (std::size_t{jpeg[sos + 2]} << 8 | jpeg[sos + 3]);
    for (const std::uint8_t ender : {std::uint8_t{0xD9}, std::uint8_t{0xD0}}) {
      Bytes cut(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(dataStart + (eoi - dataStart) / 2));
      if (cut.back() == 0xFF) cut.pop_back();
      cut.insert(cut.end(), {0xFF, ender});
      if (ender != 0xD9) cut.insert(cut.end(), {0xFF, 0xD9});
      WriteFile(Path("cut.jpg"), cut);
      TIEBitmap kept(2, 2, ie8g);
      kept.FillAll(42);
      TImageIO io(&kept);
      ExpectRefusedAndUntouched(io, kept, Path("cut.jpg"), std::string(s.name) + " ended by marker " + std::to_string(ender));
      EXPECT_EQ(io.ErrorText(), "the file is damaged or cut short") << s.name;
    }
  }
}

// A frame header claiming 30000 x 30000 on 1.2 KB of data: refused before a pixel is
// allocated, whichever kind the picture would be.
TEST_F(JpegFaults, FrameLargerThanItsDataIsRefusedBeforeAllocating) {
  for (const char* colour : {"", "-colorspace Gray ", "-colorspace CMYK "}) {
    Bytes jpeg = ReadFile(Convert(std::string("-size 16x16 -seed 2 plasma:fractal ") + colour + "-quality 95 jpg:", "f.jpg"));
    ASSERT_LT(jpeg.size(), 1300u) << colour;
    const std::size_t sof = FindMarker(jpeg, 0xC0);
    ASSERT_NE(sof, std::string::npos);
    for (int k : {5, 7}) jpeg[sof + k] = 30000 >> 8, jpeg[sof + k + 1] = 30000 & 0xFF;
    WriteFile(Path("huge.jpg"), jpeg);
    TIEBitmap kept(2, 2, ie8g);
    kept.FillAll(42);
    TImageIO io(&kept);
    SetPixelStorageFailureForTests(-1);
    ExpectRefusedAndUntouched(io, kept, Path("huge.jpg"), colour);
    EXPECT_EQ(PixelStorageRequestsForTests(), 0) << colour;
    // What the open dialog's preview asks says the same.
    EXPECT_FALSE(io.ReadFileParams(Path("huge.jpg"))) << colour;
  }
}

// Writers use about ten scans; one a coefficient band and each DC bit apart is already far
// more than any. Past that the file is refused at once, however many scans follow.
TEST_F(JpegFaults, ScanCountIsBoundedAndATooLongFileIsRefusedAtOnce) {
  const std::string grey = Convert("-size 2000x1500 -seed 6 plasma:fractal -colorspace Gray -quality 80 jpg:", "g.jpg");
  std::vector<std::string> oneBand = {"0: 0 0 0 0;"};
  for (int k = 1; k <= 63; ++k) oneBand.push_back("0: " + std::to_string(k) + " " + std::to_string(k) + " 0 0;");
  std::vector<std::string> longer = {"0: 0 0 0 5;", "0: 0 0 5 4;", "0: 0 0 4 3;", "0: 0 0 3 2;", "0: 0 0 2 1;", "0: 0 0 1 0;"};
  longer.insert(longer.end(), oneBand.begin() + 1, oneBand.end());
  ASSERT_EQ(oneBand.size(), 64u);
  ASSERT_EQ(longer.size(), 69u);

  TIEBitmap plain, banded;
  ASSERT_TRUE(TImageIO(&plain).ReadFileByContent(grey));
  const std::string bandedFile = WithScans(grey, oneBand, "64.jpg");
  ASSERT_TRUE(TImageIO(&banded).ReadFileByContent(bandedFile));  // the same coefficients, in 64 scans
  ASSERT_EQ(banded.Width(), 2000);
  EXPECT_EQ(std::memcmp(banded.RowAddress(1000), plain.RowAddress(1000), 2000), 0);

  const std::string tooMany = WithScans(grey, longer, "69.jpg");
  EXPECT_EQ(boundedread::ReadBounded(tooMany), boundedread::kRefusedInTime);
  // The last scan again and again, a thousand times: each would cost a pass over three million
  // pixels.
  Bytes jpeg = ReadFile(tooMany);
  const std::size_t sos = FindLastMarker(jpeg, 0xDA), eoi = FindLastMarker(jpeg, 0xD9);
  const Bytes scan(jpeg.begin() + static_cast<std::ptrdiff_t>(sos), jpeg.begin() + static_cast<std::ptrdiff_t>(eoi));
  jpeg.resize(eoi);
  for (int i = 0; i < 1000; ++i) jpeg.insert(jpeg.end(), scan.begin(), scan.end());
  jpeg.insert(jpeg.end(), {0xFF, 0xD9});
  WriteFile(Path("1000.jpg"), jpeg);
  EXPECT_EQ(boundedread::ReadBounded(Path("1000.jpg")), boundedread::kRefusedInTime);
}

// An Exif block with only the orientation tag, in either byte order, put after the start
// marker of a file ImageMagick wrote.
Bytes WithOrientation(const Bytes& jpeg, int orientation, bool little) {
  auto u16 = [&](Bytes& b, int v) {
    if (little) b.insert(b.end(), {std::uint8_t(v), std::uint8_t(v >> 8)});
    else b.insert(b.end(), {std::uint8_t(v >> 8), std::uint8_t(v)});
  };
  auto u32 = [&](Bytes& b, std::uint32_t v) {
    if (little) u16(b, int(v & 0xFFFF)), u16(b, int(v >> 16));
    else u16(b, int(v >> 16)), u16(b, int(v & 0xFFFF));
  };
  Bytes tiff = little ? Bytes{'I', 'I'} : Bytes{'M', 'M'};
  u16(tiff, 42);
  u32(tiff, 8);
  u16(tiff, 1);  // one entry: Orientation, a SHORT
  u16(tiff, 0x0112);
  u16(tiff, 3);
  u32(tiff, 1);
  u16(tiff, orientation);
  u16(tiff, 0);
  u32(tiff, 0);
  Bytes body = {'E', 'x', 'i', 'f', 0, 0};
  body.insert(body.end(), tiff.begin(), tiff.end());
  Bytes out(jpeg.begin(), jpeg.begin() + 2);
  out.insert(out.end(), {0xFF, 0xE1, std::uint8_t((body.size() + 2) >> 8), std::uint8_t(body.size() + 2)});
  out.insert(out.end(), body.begin(), body.end());
  out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
  return out;
}

TEST_F(JpegFaults, ExifOrientationTurnsThePictureAsImageMagicksAutoOrientDoes) {
  // Colour without subsampling and grey, neither square, so that every turn shows.
  const struct {
    const char* name;
    std::string file;
    TIEPixelKind kind;
    const char* pnm;
  } sources[] = {
      {"colour", Convert("-size 13x7 -seed 8 plasma:fractal -sampling-factor 1x1 -quality 100 jpg:", "c.jpg"), ie24RGB, "ppm"},
      {"grey", Convert("-size 6x11 -seed 8 plasma:fractal -colorspace Gray -quality 100 jpg:", "g.jpg"), ie8g, "pgm"},
  };
  for (const auto& s : sources) {
    const Bytes plain = ReadFile(s.file);
    for (int orientation = 1; orientation <= 8; ++orientation)
      for (const bool little : {true, false}) {
        const std::string what = std::string(s.name) + " orientation " + std::to_string(orientation) + (little ? " II" : " MM");
        WriteFile(Path("o.jpg"), WithOrientation(plain, orientation, little));
        ASSERT_TRUE(RunQuietly("convert " + Path("o.jpg") + " -auto-orient " + s.pnm + ":" + Path("o.pnm")));
        const TNetpbm want = ReadNetpbm(Path("o.pnm"));
        TIEBitmap bmp;
        TImageIO io(&bmp);
        ASSERT_TRUE(io.ReadFileParams(Path("o.jpg"))) << what;
        EXPECT_EQ(io.Params().Width, want.width) << what;
        EXPECT_EQ(io.Params().Height, want.height) << what;
        ASSERT_TRUE(io.ReadFileByContent(Path("o.jpg"))) << what;
        ASSERT_EQ(bmp.PixelFormat(), s.kind) << what;
        ASSERT_EQ(bmp.Width(), want.width) << what;
        ASSERT_EQ(bmp.Height(), want.height) << what;
        int differing = 0;
        for (int y = 0; y < want.height; ++y)
          for (int x = 0; x < want.width; ++x) {
            const std::uint8_t* w = &want.samples[(static_cast<std::size_t>(y) * want.width + x) * want.channels];
            const std::uint8_t* got = bmp.RowAddress(y) + x * want.channels;
            for (int c = 0; c < want.channels; ++c)
              differing += got[want.channels == 3 ? 2 - c : c] != w[c];  // blue, green, red against red, green, blue
          }
        EXPECT_EQ(differing, 0) << what;
        // Reduced, to 3/8 of either side here, it is turned alike; the parameters stay whole.
        TIEBitmap small;
        TImageIO reduced(&small);
        reduced.ReducedSide = 5;
        ASSERT_TRUE(reduced.ReadFileByContent(Path("o.jpg"))) << what;
        EXPECT_EQ(small.Width(), (want.width * 3 + 7) / 8) << what;
        EXPECT_EQ(small.Height(), (want.height * 3 + 7) / 8) << what;
        EXPECT_EQ(reduced.Params().Width, want.width) << what;
        // Saved again, the picture stays upright and says nothing of turning.
        if (orientation == 6 && little) {
          ASSERT_TRUE(io.WriteJPEGFile(Path("saved.jpg"))) << what;
          ASSERT_EQ(std::system(("identify -format '%w %h [%[EXIF:Orientation]]' " + Path("saved.jpg") + " > " + Path("id.txt") + " 2>/dev/null").c_str()), 0);
          const Bytes id = ReadFile(Path("id.txt"));
          EXPECT_EQ(std::string(id.begin(), id.end()), std::to_string(want.width) + " " + std::to_string(want.height) + " []");
        }
      }
  }
}

}  // namespace
