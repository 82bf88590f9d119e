// Camera raw has no free writer, so the test writes the smallest honest one itself: an
// uncompressed DNG whose Bayer mosaic samples flat colour patches, with a colour matrix that
// makes the camera's colours linear sRGB and a neutral white balance. LibRaw develops it
// through our reader; flat patches must come back as the sRGB colours they stand for,
// within what demosaicing leaves.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <cstring>

#include "childprocess.h"
#include "io/imageio.h"
#include "io/readers.h"
#include "readerfixtures.h"

namespace {

using namespace readerfixtures;

// A little-endian TIFF with one directory; values longer than four bytes follow it.
class TTiffWriter {
 public:
  enum Type : std::uint16_t { kByte = 1, kAscii = 2, kShort = 3, kLong = 4, kRational = 5, kSRational = 10 };
  void Add(std::uint16_t tag, Type type, std::uint32_t count, Bytes value) {
    entries_.push_back({tag, type, count, std::move(value)});
  }
  void Short(std::uint16_t tag, std::initializer_list<std::uint16_t> v) {
    Bytes b;
    for (auto x : v) Put(b, x, 2);
    Add(tag, kShort, static_cast<std::uint32_t>(v.size()), b);
  }
  void Long(std::uint16_t tag, std::uint32_t v) {
    Bytes b;
    Put(b, v, 4);
    Add(tag, kLong, 1, b);
  }
  void Ascii(std::uint16_t tag, const std::string& s) {
    Bytes b(s.begin(), s.end());
    b.push_back(0);
    Add(tag, kAscii, static_cast<std::uint32_t>(b.size()), b);
  }
  void Rationals(std::uint16_t tag, bool isSigned, const std::vector<double>& v) {
    Bytes b;
    for (double x : v) {
      Put(b, static_cast<std::uint32_t>(static_cast<std::int32_t>(std::lrint(x * 10000000))), 4);
      Put(b, 10000000, 4);
    }
    Add(tag, isSigned ? kSRational : kRational, static_cast<std::uint32_t>(v.size()), b);
  }
  // The file, with the strip's offset filled in for tag 273.
  Bytes Build(const Bytes& strip) {
    std::sort(entries_.begin(), entries_.end(), [](const TEntry& a, const TEntry& b) { return a.tag < b.tag; });
    const std::uint32_t ifdSize = 2 + 12 * static_cast<std::uint32_t>(entries_.size()) + 4;
    std::uint32_t extra = 8 + ifdSize;
    Bytes out = {'I', 'I', 42, 0, 8, 0, 0, 0}, tail;
    Put(out, static_cast<std::uint32_t>(entries_.size()), 2);
    std::uint32_t stripAt = 0;
    for (const TEntry& e : entries_) extra += e.value.size() > 4 ? static_cast<std::uint32_t>((e.value.size() + 1) & ~1u) : 0;
    stripAt = extra;
    std::uint32_t next = 8 + ifdSize;
    for (TEntry& e : entries_) {
      if (e.tag == 273) e.value = {}, Put(e.value, stripAt, 4);
      Put(out, e.tag, 2);
      Put(out, e.type, 2);
      Put(out, e.count, 4);
      if (e.value.size() <= 4) {
        Bytes v = e.value;
        v.resize(4, 0);
        out.insert(out.end(), v.begin(), v.end());
      } else {
        Put(out, next, 4);
        tail.insert(tail.end(), e.value.begin(), e.value.end());
        if (e.value.size() % 2) tail.push_back(0);
        next += static_cast<std::uint32_t>((e.value.size() + 1) & ~1u);
      }
    }
    Put(out, 0, 4);
    out.insert(out.end(), tail.begin(), tail.end());
    out.insert(out.end(), strip.begin(), strip.end());
    return out;
  }

 private:
  static void Put(Bytes& b, std::uint32_t v, int n) {
    for (int k = 0; k < n; ++k) b.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
  }
  struct TEntry {
    std::uint16_t tag;
    Type type;
    std::uint32_t count;
    Bytes value;
  };
  std::vector<TEntry> entries_;
};

constexpr int kPatch = 24, kCols = 4, kRows = 2, kW = kPatch * kCols, kH = kPatch * kRows;
struct TLinear {
  double r, g, b;
};
// Linear sRGB of each patch, row by row. The white patch is an eighth of the picture, so
// LibRaw's automatic brightness finds its white point at the sensor's white.
const TLinear kPatches[kRows][kCols] = {
    {{0.6, 0.05, 0.05}, {0.05, 0.5, 0.05}, {0.05, 0.05, 0.7}, {0.2, 0.2, 0.2}},
    {{1.0, 1.0, 1.0}, {0.02, 0.02, 0.02}, {0.5, 0.45, 0.03}, {0.04, 0.35, 0.4}},
};

std::uint8_t SrgbByte(double linear) {
  const double v = linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
  return static_cast<std::uint8_t>(std::lrint(std::clamp(v, 0.0, 1.0) * 255));
}

// The mosaic (red, green / green, blue), the sensor's white at 65535. With exposure below 1
// the patches are darker by so much; with black, the sensor's black lies at that level.
Bytes Dng(int width = kW, int height = kH, const std::string& make = "Pictavo", const std::string& model = "Test Bayer",
          double exposure = 1, std::uint16_t black = 0) {
  Bytes strip;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const TLinear& c = kPatches[std::min(y / kPatch, kRows - 1)][std::min(x / kPatch, kCols - 1)];
      const double v = (y % 2 == 0) ? (x % 2 == 0 ? c.r : c.g) : (x % 2 == 0 ? c.g : c.b);
      const auto s = static_cast<std::uint16_t>(std::lrint(black + v * exposure * (65535 - black)));
      strip.push_back(static_cast<std::uint8_t>(s));
      strip.push_back(static_cast<std::uint8_t>(s >> 8));
    }
  TTiffWriter t;
  t.Long(254, 0);
  t.Long(256, static_cast<std::uint32_t>(width));
  t.Long(257, static_cast<std::uint32_t>(height));
  t.Short(258, {16});
  t.Short(259, {1});
  t.Short(262, {32803});  // colour filter array
  t.Ascii(271, make);
  t.Ascii(272, model);
  t.Long(273, 0);
  t.Short(274, {1});
  t.Short(277, {1});
  t.Long(278, static_cast<std::uint32_t>(height));
  t.Long(279, static_cast<std::uint32_t>(strip.size()));
  t.Short(284, {1});
  t.Short(33421, {2, 2});
  t.Add(33422, TTiffWriter::kByte, 4, {0, 1, 1, 2});
  t.Add(50706, TTiffWriter::kByte, 4, {1, 4, 0, 0});
  t.Add(50707, TTiffWriter::kByte, 4, {1, 1, 0, 0});
  t.Ascii(50708, "Pictavo Test Bayer");
  t.Long(50714, black);
  t.Long(50717, 65535);
  // XYZ (D65) to linear sRGB: the camera sees sRGB's own primaries.
  t.Rationals(50721, true, {3.2404542, -1.5371385, -0.4985314, -0.9692660, 1.8760108, 0.0415560, 0.0556434, -0.2040259, 1.0572252});
  t.Rationals(50728, false, {1, 1, 1});  // as-shot white balance: neutral
  t.Short(50778, {21});                  // the matrix is for D65
  return t.Build(strip);
}

// The DNG with its orientation (tag 274 of the raw directory) set.
Bytes Oriented(Bytes dng, std::uint8_t orientation) {
  const std::size_t entries = dng[8] | (dng[9] << 8);
  for (std::size_t e = 0; e < entries; ++e) {
    std::uint8_t* entry = dng.data() + 10 + 12 * e;
    if ((entry[0] | (entry[1] << 8)) == 274) entry[8] = orientation, entry[9] = 0;
  }
  return dng;
}

class RawReader : public ReaderTest {};

TEST_F(RawReader, FlatPatchesComeBackAsTheirColours) {
  WriteFile(Path("a.dng"), Dng());
  TIEBitmap bmp;
  TImageIO io(&bmp);
  ASSERT_TRUE(io.ReadFileParams(Path("a.dng")));
  EXPECT_EQ(io.Params().FileType, ioRAW);
  EXPECT_EQ(io.Params().Width, kW);
  EXPECT_EQ(io.Params().Height, kH);
  EXPECT_EQ(io.Params().Kind, ie24RGB);
  EXPECT_TRUE(bmp.IsEmpty()) << "reading the parameters develops nothing";
  ASSERT_TRUE(io.ReadFileByContent(Path("a.dng")));
  EXPECT_FALSE(io.Aborting());
  ASSERT_EQ(bmp.PixelFormat(), ie24RGB);
  ASSERT_EQ(bmp.Width(), kW);
  ASSERT_EQ(bmp.Height(), kH);
  for (int row = 0; row < kRows; ++row)
    for (int col = 0; col < kCols; ++col) {
      const TLinear& c = kPatches[row][col];
      // The middle of the patch, away from the edges that demosaicing blends.
      for (int y = row * kPatch + 8; y < row * kPatch + kPatch - 8; y += 3)
        for (int x = col * kPatch + 8; x < col * kPatch + kPatch - 8; x += 3) {
          const TColorBGR p = bmp.RGBPixel(x, y);
          EXPECT_NEAR(p.r, SrgbByte(c.r), 4) << "patch " << row << "," << col << " at " << x << "," << y;
          EXPECT_NEAR(p.g, SrgbByte(c.g), 4) << "patch " << row << "," << col << " at " << x << "," << y;
          EXPECT_NEAR(p.b, SrgbByte(c.b), 4) << "patch " << row << "," << col << " at " << x << "," << y;
        }
    }
}

// A hash of the picture's pixels.
std::uint64_t PixelHash(const TIEBitmap& bmp) {
  std::uint64_t h = 1469598103934665603ull;
  for (int y = 0; y < bmp.Height(); ++y)
    for (int x = 0; x < 3 * bmp.Width(); ++x) h = (h ^ bmp.RowAddress(y)[x]) * 1099511628211ull;
  return h;
}

// Reads file in a forked child, developed lean or as LibRaw alone develops: the largest
// resident size of the process the read starts for LibRaw, in kilobytes, and a hash of the
// picture's pixels; false when the read fails.
bool DevelopInChild(const std::string& file, bool lean, long& peakKb, std::uint64_t& hash) {
  int fds[2];
  if (::pipe(fds) != 0) return false;
  const int status = InChild([&] {
    ::close(fds[0]);
    pictavo::io::SetRawLeanDevelopmentForTests(lean);
    TIEBitmap bmp;
    if (!TImageIO(&bmp).ReadFileByContent(file)) return false;
    rusage used{};
    ::getrusage(RUSAGE_CHILDREN, &used);
    const std::uint64_t told[2] = {static_cast<std::uint64_t>(used.ru_maxrss), PixelHash(bmp)};
    return ::write(fds[1], told, sizeof told) == static_cast<ssize_t>(sizeof told);
  });
  ::close(fds[1]);
  std::uint64_t told[2] = {};
  const bool got = ::read(fds[0], told, sizeof told) == static_cast<ssize_t>(sizeof told);
  ::close(fds[0]);
  peakKb = static_cast<long>(told[0]);
  hash = told[1];
  return status == 0 && got;
}

// Development spreads the mosaic into four 16-bit channels a pixel and works on those alone;
// the mosaic's pages are given back from then on, and the channels' pages as the developed
// rows are written, so LibRaw's process peaks lower by at least the mosaic's size. The picture
// is the same byte for byte, whether its rows read the channels from the top or (turned half
// round) from the bottom: a channel row given back too early would be read as black.
TEST_F(RawReader, LeanDevelopmentHoldsLessForTheSameBytes) {
  constexpr int kWide = 3000, kHigh = 2000;
  for (const std::uint8_t orientation : {1, 3}) {
    SCOPED_TRACE(orientation);
    WriteFile(Path("m.dng"), Oriented(Dng(kWide, kHigh), orientation));
    long ownKb = 0, leanKb = 0;
    std::uint64_t own = 0, lean = 0;
    ASSERT_TRUE(DevelopInChild(Path("m.dng"), false, ownKb, own));
    ASSERT_TRUE(DevelopInChild(Path("m.dng"), true, leanKb, lean));
    EXPECT_EQ(lean, own);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    continue;  // a sanitizer's shadow memory follows the lean side's own loops, not LibRaw's
#endif
    const long mosaicKb = long{kWide} * kHigh * 2 / 1024;
    EXPECT_GE(ownKb - leanKb, mosaicKb * 3 / 4) << "LibRaw alone " << ownKb << " KB, lean " << leanKb << " KB";
  }
}

// The steps the lean development runs in bands give LibRaw's own bytes, in every orientation
// (turned pictures read the channels by columns, mirrored ones from the right), at any
// exposure (a dark picture's white point comes from the histogram the colour step counts)
// and black level.
TEST_F(RawReader, LeanDevelopmentGivesLibRawsOwnBytes) {
  for (std::uint8_t orientation = 1; orientation <= 8; ++orientation)
    for (const double exposure : {1.0, 0.12})
      for (const std::uint16_t black : {0, 3000}) {
        SCOPED_TRACE(::testing::Message() << "orientation " << int{orientation} << ", exposure " << exposure << ", black " << black);
        WriteFile(Path("l.dng"), Oriented(Dng(392, 264, "Pictavo", "Test Bayer", exposure, black), orientation));
        std::uint64_t hash[2] = {};
        for (const bool lean : {false, true}) {
          pictavo::io::SetRawLeanDevelopmentForTests(lean);
          TIEBitmap bmp;
          ASSERT_TRUE(TImageIO(&bmp).ReadFileByContent(Path("l.dng")));
          ASSERT_EQ(bmp.Width(), orientation >= 5 ? 264 : 392);
          hash[lean] = PixelHash(bmp);
        }
        EXPECT_EQ(hash[1], hash[0]);
      }
  pictavo::io::SetRawLeanDevelopmentForTests(true);
}

// Every raw extension opens the same file by extension; by content a TIFF-based raw file is
// told from TIFF by its extension.
TEST_F(RawReader, ExtensionsOfTheFamilyOpen) {
  const Bytes dng = Dng();
  for (const char* name : {"x.dng", "x.nef", "x.CR2", "x.pef", "x.orf", "x.srf", "x.sr2", "x.dcr", "x.raw"}) {
    WriteFile(Path(name), dng);
    TIEBitmap bmp;
    TImageIO io(&bmp);
    EXPECT_TRUE(io.ReadFileByExtension(Path(name), -1)) << name;
    EXPECT_EQ(io.Params().FileType, ioRAW) << name;
    EXPECT_EQ(bmp.Width(), kW) << name;
  }
  WriteFile(Path("x.tif"), dng);
  TImageIO io;
  io.ReadFileParams(Path("x.tif"));
  EXPECT_EQ(io.Params().FileType, ioTIFF);
}

// The read asks whether to stop while LibRaw develops and while the developed rows are taken
// over (every 256 rows), and a yes at any question ends it as a cancelled refusal. How often it
// asks while LibRaw works depends on the machine's speed, so only questions every read reaches
// are answered yes: the open's first and last and the rows' four give six at least.
TEST_F(RawReader, AReadStopsWhenTold) {
  WriteFile(Path("c.dng"), Dng(600, 1100));
  TIEBitmap bmp;
  TImageIO io(&bmp);
  ASSERT_GE(CancelQuestions(io, Path("c.dng")), 6);
  for (int stopAt : {1, 3, 6}) ExpectCancelledAt(io, bmp, Path("c.dng"), stopAt, false);
}

TEST_F(RawReader, BadInputIsRefused) {
  const Bytes dng = Dng(32, 24);  // LibRaw takes nothing under 22 pixels a side
  WriteFile(Path("small.dng"), dng);
  {
    TIEBitmap bmp;
    ASSERT_TRUE(TImageIO(&bmp).ReadFileByContent(Path("small.dng")));
  }
  // The parameters come from the directory alone: a file cut inside its raw data still tells
  // them, and only opening it fails.
  WriteFile(Path("half.dng"), Bytes(dng.begin(), dng.end() - static_cast<std::ptrdiff_t>(dng.size() / 4)));
  {
    TImageIO params;
    ASSERT_TRUE(params.ReadFileParams(Path("half.dng")));
    EXPECT_EQ(params.Params().Width, 32);
    EXPECT_EQ(params.Params().Height, 24);
  }
  // Truncations and flips, under a raw name so that content detection sends them to LibRaw.
  TIEBitmap bmp(2, 2, ie8g);
  bmp.FillAll(42);
  TImageIO io(&bmp);
  for (std::size_t len = 0; len + 1 < dng.size(); len += 1 + len / 8) {
    WriteFile(Path("cut.dng"), Bytes(dng.begin(), dng.begin() + static_cast<std::ptrdiff_t>(len)));
    ExpectRefusedAndUntouched(io, bmp, Path("cut.dng"), "cut at " + std::to_string(len));
  }
  std::uint32_t seed = 777;
  for (int round = 0; round < 300; ++round) {
    Bytes bad = dng;
    for (int k = 0; k < 4; ++k) {
      seed = seed * 1664525u + 1013904223u;
      // Most flips land in the directory, where they matter.
      bad[seed % std::min<std::size_t>(bad.size(), 400)] = static_cast<std::uint8_t>(seed >> 24);
    }
    WriteFile(Path("flip.dng"), bad);
    TIEBitmap scratch;
    TImageIO(&scratch).ReadFileByContent(Path("flip.dng"));
  }
  // Sizes past the limit in the directory, with the data they call for missing.
  // A CFA pattern of colours TIFF does not name, or of 36 colours past the end of the file
  // (LibRaw indexed its tables with them and ended the program); a strip that starts inside
  // the header or the directory (its bytes were shown as samples).
  struct TPatch {
    const char* what;
    std::uint16_t tag;
    std::uint32_t value;
    std::uint32_t count = 0;  // 0: as it was
  };
  for (const TPatch& p : {TPatch{"width 40000", 256, 40000}, TPatch{"height 40000", 257, 40000},
                          TPatch{"width 2^32-1", 256, 0xFFFFFFFF}, TPatch{"strip past the end", 273, 0x7FFFFFF0},
                          TPatch{"strip running off the end", 273, static_cast<std::uint32_t>(dng.size() - 10)},
                          TPatch{"CFA colour 9", 33422, 0x09010100}, TPatch{"CFA pattern past the end", 33422, 0x01000201, 36},
                          TPatch{"strip inside the directory", 273, 8}, TPatch{"strip inside the header", 273, 2}}) {
    Bytes bad = dng;
    const std::size_t count = bad[8] | (bad[9] << 8);
    bool found = false;
    for (std::size_t e = 0; e < count; ++e) {
      const std::size_t at = 10 + 12 * e;
      if ((bad[at] | (bad[at + 1] << 8)) == p.tag) {
        for (int k = 0; k < 4; ++k) bad[at + 8 + k] = static_cast<std::uint8_t>(p.value >> (8 * k));
        for (int k = 0; k < 4 && p.count; ++k) bad[at + 4 + k] = static_cast<std::uint8_t>(p.count >> (8 * k));
        found = true;
      }
    }
    ASSERT_TRUE(found) << p.what;
    WriteFile(Path("big.dng"), bad);
    ExpectRefusedAndUntouched(io, bmp, Path("big.dng"), p.what);
  }
}

// A file that made LibRaw itself overrun a buffer and abort while it only identified it (a
// Hasselblad model name of 61 bytes, found by the fuzz target) fails as a read: the program
// goes on, the picture shown stays, and a sound file reads after it.
TEST_F(RawReader, AFileThatBreaksLibRawOnlyFailsTheRead) {
  WriteFile(Path("x.dng"), Dng(kW, kH, "Hasselblad", "H" + std::string(60, '\x81')));
  TIEBitmap bmp(2, 2, ie8g);
  bmp.FillAll(42);
  TImageIO io(&bmp);
  EXPECT_FALSE(io.ReadFileParams(Path("x.dng")));
  ExpectRefusedAndUntouched(io, bmp, Path("x.dng"), "Hasselblad model name");
  WriteFile(Path("a.dng"), Dng());
  TIEBitmap good;
  EXPECT_TRUE(TImageIO(&good).ReadFileByContent(Path("a.dng")));
  EXPECT_EQ(good.Width(), kW);
}

// The DNG with a thumbnail as a second directory chained after the first, as cameras store
// their previews: 8-bit RGB, stored as rows (compression 1) or as a JPEG file (7).
Bytes WithThumbnail(Bytes dng, int width, int height, int compression, const Bytes& strip) {
  auto put = [](Bytes& b, std::uint32_t v, int n) {
    for (int k = 0; k < n; ++k) b.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
  };
  if (dng.size() % 2) dng.push_back(0);
  const auto at = static_cast<std::uint32_t>(dng.size());
  const std::size_t link = 10 + 12 * std::size_t(dng[8] | (dng[9] << 8));
  for (int k = 0; k < 4; ++k) dng[link + k] = static_cast<std::uint8_t>(at >> (8 * k));
  const std::pair<std::uint16_t, std::uint32_t> entries[] = {
      {254, 1}, {256, width}, {257, height}, {258, 8}, {259, compression}, {262, compression == 7 ? 6u : 2u},
      {273, at + 2 + 12 * 10 + 4}, {277, 3}, {278, height}, {279, static_cast<std::uint32_t>(strip.size())}};
  put(dng, 10, 2);
  for (const auto& [tag, value] : entries) {
    const bool isShort = tag == 258 || tag == 259 || tag == 262 || tag == 277;
    put(dng, tag, 2);
    put(dng, isShort ? 3 : 4, 2);
    put(dng, 1, 4);
    put(dng, value, isShort ? 2 : 4);
    if (isShort) put(dng, 0, 2);
  }
  put(dng, 0, 4);
  dng.insert(dng.end(), strip.begin(), strip.end());
  return dng;
}

// A reduced read takes the camera's thumbnail when it is large enough and of the picture's
// shape, with the parameters still the developed picture's; a JPEG thumbnail is read at a
// reduced scale too, pixel for pixel as djpeg reads it. Otherwise, and for every whole read,
// the raw data is developed.
TEST_F(RawReader, AReducedReadTakesABigEnoughThumbnail) {
  if (!ToolPresent("convert") || !ToolPresent("djpeg")) GTEST_SKIP() << "ImageMagick or djpeg is not installed";
  const std::uint8_t kThumb[3] = {10, 200, 30};  // red, green, blue: no colour of the patches
  auto rows = [&](int w, int h) {
    Bytes b;
    for (int i = 0; i < w * h; ++i) b.insert(b.end(), kThumb, kThumb + 3);
    return b;
  };
  ASSERT_TRUE(RunQuietly("convert -size 80x40 -seed 2 plasma:fractal -quality 92 jpg:" + Path("thumb.jpg")));
  const Bytes jpeg = ReadFile(Path("thumb.jpg"));
  struct Row {
    const char* what;
    Bytes file;
    int asked;
    int width, height;  // of the picture handed back
    int eighths;        // 0: the flat thumbnail or the developed picture; else the JPEG at n/8
  };
  const Row table[] = {
      {"rows, asked less", WithThumbnail(Dng(), 80, 40, 1, rows(80, 40)), 40, 80, 40, 0},
      {"rows, asked exactly", WithThumbnail(Dng(), 80, 40, 1, rows(80, 40)), 80, 80, 40, 0},
      {"rows, too small", WithThumbnail(Dng(), 80, 40, 1, rows(80, 40)), 81, kW, kH, 0},
      {"rows, whole read", WithThumbnail(Dng(), 80, 40, 1, rows(80, 40)), 0, kW, kH, 0},
      {"rows, letterboxed", WithThumbnail(Dng(), 80, 60, 1, rows(80, 60)), 40, kW, kH, 0},
      {"jpeg, asked less", WithThumbnail(Dng(), 80, 40, 7, jpeg), 20, 20, 10, 2},
      {"jpeg, 7/8 too small", WithThumbnail(Dng(), 80, 40, 7, jpeg), 71, 80, 40, 8},
  };
  for (const Row& row : table) {
    SCOPED_TRACE(row.what);
    WriteFile(Path("t.dng"), row.file);
    TIEBitmap bmp;
    TImageIO io(&bmp);
    io.ReducedSide = row.asked;
    ASSERT_TRUE(io.ReadFileByContent(Path("t.dng")));
    EXPECT_EQ(io.Params().Width, kW);
    EXPECT_EQ(io.Params().Height, kH);
    ASSERT_EQ(bmp.Width(), row.width);
    ASSERT_EQ(bmp.Height(), row.height);
    ASSERT_EQ(bmp.PixelFormat(), ie24RGB);
    const bool developed = row.width == kW;
    if (row.eighths > 0) {
      ASSERT_TRUE(RunQuietly("djpeg -scale " + std::to_string(row.eighths) + "/8 -outfile " + Path("ref.ppm") + " " +
                             Path("thumb.jpg")));
      const Bytes ppm = ReadFile(Path("ref.ppm"));
      const std::string head = "P6\n" + std::to_string(row.width) + " " + std::to_string(row.height) + "\n255\n";
      ASSERT_EQ(ppm.size(), head.size() + std::size_t(row.width) * row.height * 3);
      int differing = 0;
      for (int y = 0; y < row.height; ++y)
        for (int x = 0; x < row.width; ++x) {
          const TColorBGR p = bmp.RGBPixel(x, y);
          const std::uint8_t* want = ppm.data() + head.size() + (std::size_t(y) * row.width + x) * 3;
          differing += p.r != want[0] || p.g != want[1] || p.b != want[2];
        }
      EXPECT_EQ(differing, 0);
    } else {
      // The thumbnail's flat colour, or the developed patch at the top left.
      const TColorBGR p = bmp.RGBPixel(12, 12);
      EXPECT_EQ(p.r == kThumb[0] && p.g == kThumb[1] && p.b == kThumb[2], !developed);
      if (developed) {
        EXPECT_NEAR(p.r, SrgbByte(kPatches[0][0].r), 4);
      }
    }
  }
}

// A camera stores the thumbnail of a turned picture as the sensor lies, unturned: a reduced
// read turns it as the developed picture is turned, so that it has that picture's shape and
// its patches where the developed picture has them. The thumbnail is the patches at half
// size, as rows or as a JPEG that convert wrote; a mirrored picture is developed instead.
TEST_F(RawReader, ATurnedPicturesThumbnailComesTurnedAsTheDevelopedPicture) {
  if (!ToolPresent("convert")) GTEST_SKIP() << "ImageMagick is not installed";
  constexpr int kTw = kW / 2, kTh = kH / 2;
  Bytes rows;
  std::vector<int> samples;
  for (int y = 0; y < kTh; ++y)
    for (int x = 0; x < kTw; ++x) {
      const TLinear& c = kPatches[y / (kPatch / 2)][x / (kPatch / 2)];
      for (double v : {c.r, c.g, c.b}) rows.push_back(SrgbByte(v)), samples.push_back(SrgbByte(v));
    }
  WriteFile(Path("thumb.ppm"), Pnm(kTw, kTh, 3, 255, samples));
  ASSERT_TRUE(RunQuietly("convert " + Path("thumb.ppm") + " -quality 100 -sampling-factor 1x1 jpg:" + Path("thumb.jpg")));
  const Bytes jpeg = ReadFile(Path("thumb.jpg"));
  struct Row {
    const char* what;
    std::uint8_t orientation;  // TIFF's
    bool asJpeg;
    bool thumbnailTaken;
  };
  const Row table[] = {
      {"half turn, rows", 3, false, true},         {"clockwise, rows", 6, false, true},
      {"counter-clockwise, rows", 8, false, true}, {"clockwise, jpeg", 6, true, true},
      {"half turn, jpeg", 3, true, true},          {"mirrored", 2, false, false},
  };
  for (const Row& row : table) {
    SCOPED_TRACE(row.what);
    WriteFile(Path("t.dng"), WithThumbnail(Oriented(Dng(), row.orientation), kTw, kTh, row.asJpeg ? 7 : 1, row.asJpeg ? jpeg : rows));
    TIEBitmap developed, reduced;
    ASSERT_TRUE(TImageIO(&developed).ReadFileByContent(Path("t.dng")));
    TImageIO io(&reduced);
    io.ReducedSide = kTw;  // the thumbnail's longer side: a JPEG one is read whole
    ASSERT_TRUE(io.ReadFileByContent(Path("t.dng")));
    EXPECT_EQ(io.Params().Width, developed.Width());
    EXPECT_EQ(io.Params().Height, developed.Height());
    const bool quarter = row.orientation >= 5;
    ASSERT_EQ(developed.Width(), quarter ? kH : kW);
    ASSERT_EQ(developed.Height(), quarter ? kW : kH);
    if (!row.thumbnailTaken) {
      EXPECT_EQ(reduced.Width(), developed.Width());
      EXPECT_EQ(reduced.Height(), developed.Height());
      continue;
    }
    ASSERT_EQ(reduced.PixelFormat(), ie24RGB);
    ASSERT_EQ(reduced.Width() * 2, developed.Width());
    ASSERT_EQ(reduced.Height() * 2, developed.Height());
    // Each patch's middle, in the developed picture and at half its place in the thumbnail.
    for (int y = kPatch / 2; y < developed.Height(); y += kPatch)
      for (int x = kPatch / 2; x < developed.Width(); x += kPatch) {
        const TColorBGR d = developed.RGBPixel(x, y), t = reduced.RGBPixel(x / 2, y / 2);
        EXPECT_NEAR(t.r, d.r, 6) << x << "," << y;
        EXPECT_NEAR(t.g, d.g, 6) << x << "," << y;
        EXPECT_NEAR(t.b, d.b, 6) << x << "," << y;
      }
  }
}

}  // namespace
