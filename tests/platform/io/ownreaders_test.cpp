// PCX, TGA and PSD are read by our own code: every fixture is samples the test makes, written
// into the format by an independent writer (ImageMagick's convert, netpbm's ppmtopcx), and the
// decoded pixels are compared with those samples.
#include "core/bandpool.h"
#include "io/imageio.h"
#include "platform/io/filebytes.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

using pictavo::test::Bytes;
using pictavo::test::ReadFile;
using pictavo::test::WriteFile;

// The samples handed to the writer.
enum class TSource {
  kRGB,     // every channel different
  kFew4,    // four colours
  kFew9,    // nine colours: EGA's four planes
  kFew3,    // three colours: two planes
  kBW,      // black and white
  kGrey,    // 256 grey levels
  kPrimaries,  // channels of 0 and 255 alone: exact at any depth, also where a writer truncates
  kRGBA,    // four colours, every third pixel transparent
  kFlat,    // one colour, long runs across lines
  kRGB16,   // 16 bits a channel
  kGrey16,  // 16-bit grey
  kCMYK,    // inks
};

struct TSamples {
  int w = 7, h = 5;
  Bytes raw;                // what the writer reads
  std::string spec;         // convert's description of raw
  Bytes rgb;                // the expected colours, 8 bits a channel, red first
  std::vector<int> alpha;   // expected alpha, empty without
};

TSamples Make(TSource s) {
  TSamples m;
  if (s == TSource::kFlat) m.w = 300, m.h = 4;
  const int count = m.w * m.h;
  static const std::uint8_t kColours[9][3] = {{255, 0, 0},   {0, 128, 255}, {10, 200, 30},  {250, 250, 250}, {0, 0, 0},
                                              {90, 60, 200}, {255, 255, 0}, {128, 128, 128}, {40, 20, 10}};
  auto few = [&](int k, int i) { return kColours[(i % m.w + 2 * (i / m.w)) % k]; };
  auto be16 = [](Bytes& b, int v) { b.insert(b.end(), {std::uint8_t(v >> 8), std::uint8_t(v)}); };
  const std::string size = std::to_string(m.w) + "x" + std::to_string(m.h);
  m.spec = "-depth 8 -size " + size + " rgb";
  for (int i = 0; i < count; ++i) {
    const int x = i % m.w, y = i / m.w;
    std::uint8_t c[3];
    switch (s) {
      case TSource::kRGB:
        for (int k = 0; k < 3; ++k) c[k] = static_cast<std::uint8_t>((x * 37 + y * 91 + k * 53) % 256);
        break;
      case TSource::kFew4: case TSource::kRGBA: std::copy_n(few(4, i), 3, c); break;
      case TSource::kFew9: std::copy_n(few(9, i), 3, c); break;
      case TSource::kFew3: std::copy_n(few(3, i), 3, c); break;
      case TSource::kBW: c[0] = c[1] = c[2] = (x + y) % 3 == 0 ? 0 : 255; break;
      case TSource::kGrey: case TSource::kGrey16: c[0] = c[1] = c[2] = static_cast<std::uint8_t>((i * 7) % 256); break;
      case TSource::kPrimaries:
        for (int k = 0; k < 3; ++k) c[k] = (x * 5 + y * 3 + k * 2) % 7 < 3 ? 255 : 0;
        break;
      case TSource::kFlat: c[0] = 30, c[1] = 60, c[2] = 90; break;
      default: c[0] = c[1] = c[2] = 0; break;
    }
    m.rgb.insert(m.rgb.end(), c, c + 3);
    if (s == TSource::kRGBA) {
      m.alpha.push_back(i % 3 == 0 ? 0 : 255);
      m.raw.insert(m.raw.end(), {c[0], c[1], c[2], std::uint8_t(m.alpha.back())});
    } else if (s == TSource::kGrey) {
      m.raw.push_back(c[0]);
    } else if (s == TSource::kRGB16) {
      for (int k = 0; k < 3; ++k) be16(m.raw, (i * 977 + k * 20011 + 1) % 65536);
    } else if (s == TSource::kGrey16) {
      be16(m.raw, (i * 1871 + 3) % 65536);
    } else if (s == TSource::kCMYK) {
      m.raw.insert(m.raw.end(), {std::uint8_t(i * 7), std::uint8_t(100 + i), std::uint8_t(250 - i), std::uint8_t(i * 3)});
    } else {
      m.raw.insert(m.raw.end(), c, c + 3);
    }
  }
  if (s == TSource::kRGBA) m.spec = "-depth 8 -size " + size + " rgba";
  if (s == TSource::kGrey) m.spec = "-depth 8 -size " + size + " gray";
  if (s == TSource::kRGB16) m.spec = "-endian MSB -depth 16 -size " + size + " rgb";
  if (s == TSource::kGrey16) m.spec = "-endian MSB -depth 16 -size " + size + " gray";
  if (s == TSource::kCMYK) m.spec = "-depth 8 -size " + size + " cmyk";
  return m;
}

class OwnReadersTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return dir_.path().toStdString() + "/" + name; }
  // Writes the samples as raw data (and, for colour samples, as a PPM for netpbm), then runs
  // the writer: "convert OPTIONS FORMAT" through ImageMagick, or a netpbm command line that
  // reads the PPM from its standard input.
  std::string Write(const TSamples& m, const std::string& writer, const std::string& name) {
    WriteFile(Path("in.raw"), m.raw);
    std::string ppm = "P6\n" + std::to_string(m.w) + " " + std::to_string(m.h) + "\n255\n";
    Bytes p(ppm.begin(), ppm.end());
    p.insert(p.end(), m.rgb.begin(), m.rgb.end());
    WriteFile(Path("in.ppm"), p);
    const std::string out = Path(name);
    std::string cmd;
    if (writer.rfind("convert ", 0) == 0) {
      const std::string rest = writer.substr(8);
      const auto space = rest.find_last_of(' ');
      cmd = "convert " + m.spec + ":" + Path("in.raw") + " " + (space == std::string::npos ? "" : rest.substr(0, space)) +
            " " + rest.substr(space == std::string::npos ? 0 : space + 1) + ":" + out;
    } else {
      cmd = writer + " < " + Path("in.ppm") + " > " + out;
    }
    cmd += " 2>/dev/null";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    return out;
  }
  QTemporaryDir dir_;
};

void ExpectSamples(TIEBitmap& bmp, const TSamples& m, const std::string& what) {
  ASSERT_EQ(bmp.Width(), m.w) << what;
  ASSERT_EQ(bmp.Height(), m.h) << what;
  ASSERT_EQ(bmp.HasAlpha(), !m.alpha.empty()) << what;
  for (int i = 0; i < m.w * m.h; ++i) {
    const int x = i % m.w, y = i / m.w;
    if (!m.alpha.empty()) {
      ASSERT_EQ(bmp.AlphaAt(x, y), m.alpha[static_cast<std::size_t>(i)]) << what << " " << x << "," << y;
      if (m.alpha[static_cast<std::size_t>(i)] == 0) continue;  // the colour under full transparency is free
    }
    const TColorBGR c = bmp.PixelColor(x, y);
    const std::uint8_t* s = &m.rgb[static_cast<std::size_t>(3 * i)];
    ASSERT_EQ(c.r, s[0]) << what << " " << x << "," << y;
    ASSERT_EQ(c.g, s[1]) << what << " " << x << "," << y;
    ASSERT_EQ(c.b, s[2]) << what << " " << x << "," << y;
  }
}

// Pixels, and alpha where there is any, byte for byte.
bool SamePicture(TIEBitmap& a, TIEBitmap& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height() || a.PixelFormat() != b.PixelFormat() ||
      a.HasAlpha() != b.HasAlpha())
    return false;
  // The pixels' own bits, not the padding after them.
  const std::int64_t bits = std::int64_t{a.Width()} * a.BitsPerPixel();
  const auto whole = static_cast<std::size_t>(bits / 8);
  const int rest = static_cast<int>(bits % 8);
  for (int y = 0; y < a.Height(); ++y) {
    const std::uint8_t *ra = a.RowAddress(y), *rb = b.RowAddress(y);
    if (std::memcmp(ra, rb, whole) != 0) return false;
    if (rest > 0 && ((ra[whole] ^ rb[whole]) & (0xFF00 >> rest) & 0xFF) != 0) return false;
    for (int x = 0; x < a.Width() && a.HasAlpha(); ++x)
      if (a.AlphaAt(x, y) != b.AlphaAt(x, y)) return false;
  }
  return true;
}

struct TCase {
  const char* name;
  TSource source;
  const char* writer;  // see OwnReadersTest::Write
  TIEPixelKind kind;
  TIOFileType type;
  // This ImageMagick writes TGA rows top first and left to right whatever origin its header
  // names, so the picture the file describes is its input flipped: 1 upside down, 2 mirrored.
  int flip = 0;
};

TSamples Flipped(const TSamples& m, int flip) {
  TSamples f = m;
  for (int y = 0; y < m.h; ++y)
    for (int x = 0; x < m.w; ++x) {
      const int sx = flip & 2 ? m.w - 1 - x : x, sy = flip & 1 ? m.h - 1 - y : y;
      const std::size_t to = static_cast<std::size_t>(y * m.w + x), from = static_cast<std::size_t>(sy * m.w + sx);
      std::copy_n(&m.rgb[3 * from], 3, &f.rgb[3 * to]);
      if (!m.alpha.empty()) f.alpha[to] = m.alpha[from];
    }
  return f;
}

class OwnFormatRead : public OwnReadersTest, public ::testing::WithParamInterface<TCase> {};

TEST_P(OwnFormatRead, PixelsKindAndTypeMatchWhatTheWriterWasGiven) {
  const TCase& c = GetParam();
  const TSamples m = Make(c.source);
  const std::string file = Write(m, c.writer, "fixture");
  TIEBitmap bmp;
  TImageIO io(&bmp);
  ASSERT_TRUE(io.ReadFileParams(file));
  EXPECT_EQ(io.Params().FileType, c.type);
  EXPECT_EQ(io.Params().Width, m.w);
  EXPECT_EQ(io.Params().Height, m.h);
  EXPECT_EQ(io.Params().Kind, c.kind);
  EXPECT_EQ(io.Params().HasAlpha, !m.alpha.empty());
  EXPECT_TRUE(bmp.IsEmpty()) << "reading the parameters decodes nothing";
  ASSERT_TRUE(io.ReadFileByContent(file));
  EXPECT_FALSE(io.Aborting());
  ASSERT_EQ(bmp.PixelFormat(), c.kind);
  if (c.source == TSource::kRGB16 || c.source == TSource::kGrey16) {
    for (int i = 0; i < m.w * m.h; ++i) {
      const auto at = [&](int k) { return (m.raw[2 * k] << 8) | m.raw[2 * k + 1]; };
      if (c.kind == ieGray16) {
        ASSERT_EQ(bmp.WordPixel(i % m.w, i / m.w), at(i)) << i;
      } else {
        const TRGB48 p = bmp.RGB48Pixel(i % m.w, i / m.w);
        ASSERT_EQ(p.r, at(3 * i)) << i;
        ASSERT_EQ(p.g, at(3 * i + 1)) << i;
        ASSERT_EQ(p.b, at(3 * i + 2)) << i;
      }
    }
  } else if (c.source == TSource::kCMYK) {
    for (int i = 0; i < m.w * m.h; ++i) {  // the bitmap keeps 255 minus each ink
      const TCMYK p = bmp.CMYKPixel(i % m.w, i / m.w);
      const std::uint8_t* ink = &m.raw[static_cast<std::size_t>(4 * i)];
      ASSERT_EQ(p.c, 255 - ink[0]) << i;
      ASSERT_EQ(p.m, 255 - ink[1]) << i;
      ASSERT_EQ(p.y, 255 - ink[2]) << i;
      ASSERT_EQ(p.k, 255 - ink[3]) << i;
    }
  } else {
    ExpectSamples(bmp, Flipped(m, c.flip), c.name);
  }
  // By extension too, as a reopen reads it.
  const std::string ext = c.type == ioPCX ? ".pcx" : c.type == ioTGA ? ".tga" : ".psd";
  std::rename(file.c_str(), (file + ext).c_str());
  TIEBitmap again;
  TImageIO byExtension(&again);
  ASSERT_TRUE(byExtension.ReadFileByExtension(file + ext));
  EXPECT_EQ(again.PixelFormat(), c.kind);
  // Rows taken over in bands give the same picture whatever their number, even a band a row.
  for (const int bands : {2, 3, 5}) {
    SetForcedBandCount(bands);
    TIEBitmap banded;
    const bool read = TImageIO(&banded).ReadFileByExtension(file + ext);
    SetForcedBandCount(0);
    ASSERT_TRUE(read) << bands << " bands";
    EXPECT_TRUE(SamePicture(banded, bmp)) << bands << " bands";
  }
}

auto CaseName = [](const auto& info) { return std::string(info.param.name); };

INSTANTIATE_TEST_SUITE_P(
    Pcx, OwnFormatRead,
    ::testing::Values(
        TCase{"rgb_rle", TSource::kRGB, "convert pcx", ie24RGB, ioPCX},
        TCase{"rgb_raw", TSource::kRGB, "convert -compress none pcx", ie24RGB, ioPCX},
        TCase{"rgb_even_lines", TSource::kRGB, "ppmtopcx -24bit", ie24RGB, ioPCX},
        TCase{"rgb_long_runs", TSource::kFlat, "convert pcx", ie24RGB, ioPCX},
        TCase{"rgba", TSource::kRGBA, "convert -alpha on pcx", ie24RGB, ioPCX},
        TCase{"palette256", TSource::kFew4, "convert -type palette pcx", ie8p, ioPCX},
        TCase{"palette256_netpbm", TSource::kFew9, "ppmtopcx -8bit", ie8p, ioPCX},
        TCase{"ega_four_planes", TSource::kFew9, "ppmtopcx", ie8p, ioPCX},
        TCase{"two_planes", TSource::kFew3, "ppmtopcx", ie8p, ioPCX},
        TCase{"packed2", TSource::kFew3, "ppmtopcx -packed", ie8p, ioPCX},
        TCase{"packed4", TSource::kFew9, "ppmtopcx -packed", ie8p, ioPCX},
        TCase{"bilevel", TSource::kBW, "ppmtopcx", ie1g, ioPCX}),
    CaseName);

INSTANTIATE_TEST_SUITE_P(
    Tga, OwnFormatRead,
    ::testing::Values(
        TCase{"rgb24", TSource::kRGB, "convert -compress none tga", ie24RGB, ioTGA, 1},
        TCase{"rgb24_rle", TSource::kRGB, "convert -compress RLE tga", ie24RGB, ioTGA, 1},
        TCase{"rgb24_long_runs", TSource::kFlat, "convert -compress RLE tga", ie24RGB, ioTGA, 1},
        TCase{"rgb24_top_left", TSource::kRGB, "convert -orient TopLeft tga", ie24RGB, ioTGA, 0},
        TCase{"rgb24_top_right", TSource::kRGB, "convert -orient TopRight tga", ie24RGB, ioTGA, 2},
        TCase{"rgb24_bottom_right", TSource::kRGB, "convert -orient BottomRight -compress RLE tga", ie24RGB, ioTGA, 3},
        TCase{"rgb16", TSource::kPrimaries, "convert -depth 5 -orient TopLeft tga", ie24RGB, ioTGA, 0},
        TCase{"rgb16_rle", TSource::kPrimaries, "convert -depth 5 -compress RLE tga", ie24RGB, ioTGA, 1},
        TCase{"rgba32", TSource::kRGBA, "convert -alpha on tga", ie24RGB, ioTGA, 1},
        TCase{"rgba32_rle_top", TSource::kRGBA, "convert -alpha on -compress RLE -orient TopLeft tga", ie24RGB, ioTGA, 0},
        TCase{"mapped", TSource::kFew9, "convert -type palette -orient TopLeft tga", ie8p, ioTGA, 0},
        TCase{"mapped_rle", TSource::kFew9, "convert -type palette -compress RLE tga", ie8p, ioTGA, 1},
        TCase{"mapped_16bit_entries", TSource::kPrimaries, "convert -depth 5 -type palette tga", ie8p, ioTGA, 1},
        TCase{"grey", TSource::kGrey, "convert -type grayscale -orient TopLeft tga", ie8g, ioTGA, 0},
        TCase{"grey_rle", TSource::kGrey, "convert -type grayscale -compress RLE tga", ie8g, ioTGA, 1},
        TCase{"netpbm_rgb_rle", TSource::kRGB, "pamtotga -rgb", ie24RGB, ioTGA, 0},
        TCase{"netpbm_rgb", TSource::kRGB, "pamtotga -rgb -norle", ie24RGB, ioTGA, 0},
        TCase{"netpbm_mapped_rle", TSource::kFew9, "pamtotga -cmap", ie8p, ioTGA, 0},
        TCase{"netpbm_grey", TSource::kGrey, "pamtotga -mono -norle", ie8g, ioTGA, 0}),
    CaseName);

INSTANTIATE_TEST_SUITE_P(
    Psd, OwnFormatRead,
    ::testing::Values(
        TCase{"rgb", TSource::kRGB, "convert -depth 8 -compress none psd", ie24RGB, ioPSD},
        TCase{"rgb_rle", TSource::kRGB, "convert -depth 8 -compress RLE psd", ie24RGB, ioPSD},
        TCase{"rgb_long_runs", TSource::kFlat, "convert -depth 8 -compress RLE psd", ie24RGB, ioPSD},
        TCase{"rgba", TSource::kRGBA, "convert -depth 8 -alpha on psd", ie24RGB, ioPSD},
        TCase{"rgba_rle", TSource::kRGBA, "convert -depth 8 -alpha on -compress RLE psd", ie24RGB, ioPSD},
        TCase{"rgb48", TSource::kRGB16, "convert -depth 16 -compress none psd", ieRGB48, ioPSD},
        TCase{"rgb48_rle", TSource::kRGB16, "convert -depth 16 -compress RLE psd", ieRGB48, ioPSD},
        TCase{"grey", TSource::kGrey, "convert -depth 8 psd", ie8g, ioPSD},
        TCase{"grey_rle", TSource::kGrey, "convert -depth 8 -compress RLE psd", ie8g, ioPSD},
        TCase{"grey16", TSource::kGrey16, "convert -depth 16 psd", ieGray16, ioPSD},
        TCase{"grey16_rle", TSource::kGrey16, "convert -depth 16 -compress RLE psd", ieGray16, ioPSD},
        TCase{"indexed", TSource::kFew4, "convert -depth 8 -type palette psd", ie8p, ioPSD},
        TCase{"indexed_rle", TSource::kFew4, "convert -depth 8 -type palette -compress RLE psd", ie8p, ioPSD},
        TCase{"bitmap", TSource::kBW, "convert -type bilevel -depth 1 psd", ie1g, ioPSD},
        TCase{"bitmap_rle", TSource::kBW, "convert -type bilevel -depth 1 -compress RLE psd", ie1g, ioPSD},
        TCase{"cmyk", TSource::kCMYK, "convert -depth 8 psd", ieCMYK, ioPSD},
        TCase{"cmyk_rle", TSource::kCMYK, "convert -depth 8 -compress RLE psd", ieCMYK, ioPSD}),
    CaseName);

// The header's resolution: PCX's dots per inch, PSD's resolution resource (kept in pixels per
// inch whichever unit the document shows). TGA names none.
TEST_F(OwnReadersTest, ResolutionComesFromTheFile) {
  const TSamples m = Make(TSource::kRGB);
  struct TRes {
    const char* writer;
    int x, y;
  };
  for (const TRes& r : {TRes{"convert -units PixelsPerInch -density 300x150 pcx", 300, 150},
                        TRes{"convert -units PixelsPerInch -density 300x150 psd", 300, 150},
                        TRes{"convert -units PixelsPerCentimeter -density 100x40 psd", 254, 102},
                        TRes{"convert -units PixelsPerInch -density 300x150 tga", 0, 0}}) {
    TImageIO io;
    ASSERT_TRUE(io.ReadFileParams(Write(m, r.writer, "res"))) << r.writer;
    EXPECT_EQ(io.Params().DpiX, r.x) << r.writer;
    EXPECT_EQ(io.Params().DpiY, r.y) << r.writer;
  }
}

// Raw PGM and PPM samples whose maximum is not 255 or 65535 are scaled to the full range, as
// netpbm's pamdepth scales them, whatever the bands the rows are taken over in; a sample
// above the maximum counts as the maximum.
TEST_F(OwnReadersTest, PnmSamplesOfAnyMaximumAreScaledAsPamdepthScalesThem) {
  if (std::system("command -v pamdepth >/dev/null 2>&1") != 0) GTEST_SKIP() << "netpbm's pamdepth is not installed";
  constexpr int kW = 37, kH = 300;  // several bands of rows
  struct TDepth {
    const char* magic;
    int channels, maxval, full;
  };
  for (const TDepth d : {TDepth{"P5", 1, 100, 255}, TDepth{"P6", 3, 31, 255}, TDepth{"P6", 3, 255, 255},
                         TDepth{"P5", 1, 1023, 65535}, TDepth{"P6", 3, 4000, 65535}, TDepth{"P6", 3, 65535, 65535}}) {
    const std::string what = std::string(d.magic) + " maximum " + std::to_string(d.maxval);
    const int bytes = d.maxval > 255 ? 2 : 1;
    const std::string head = std::string(d.magic) + "\n" + std::to_string(kW) + " " + std::to_string(kH) + "\n";
    Bytes file(head.begin(), head.end());
    const std::string most = std::to_string(d.maxval) + "\n";
    file.insert(file.end(), most.begin(), most.end());
    std::uint32_t seed = 17;
    for (int i = 0; i < kW * kH * d.channels; ++i) {
      seed = seed * 1664525u + 1013904223u;
      const int v = i < d.maxval + 1 ? i : static_cast<int>(seed >> 8) % (d.maxval + 1);  // every level, then any
      if (bytes == 2) file.push_back(static_cast<std::uint8_t>(v >> 8));
      file.push_back(static_cast<std::uint8_t>(v));
    }
    WriteFile(Path("in.pnm"), file);
    const std::string ref = Path("ref.pnm");
    ASSERT_EQ(std::system(("pamdepth " + std::to_string(d.full) + " " + Path("in.pnm") + " > " + ref + " 2>/dev/null").c_str()), 0)
        << what;
    const Bytes want = ReadFile(ref);
    const std::size_t samples = std::size_t{kW} * kH * d.channels, wantHead = want.size() - samples * bytes;
    TIEBitmap bmp;
    ASSERT_TRUE(TImageIO(&bmp).ReadFileByContent(Path("in.pnm"))) << what;
    ASSERT_EQ(bmp.Width(), kW);
    ASSERT_EQ(bmp.Height(), kH);
    int differing = 0;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW * d.channels; ++x) {
        const std::size_t at = wantHead + (std::size_t(y) * kW * d.channels + x) * bytes;
        const int expected = bytes == 2 ? want[at] << 8 | want[at + 1] : want[at];
        const std::uint8_t* row = bmp.RowAddress(y);
        // 24-bit colour keeps blue first, 48-bit red first.
        const int got = bytes == 2 ? reinterpret_cast<const std::uint16_t*>(row)[x]
                                   : row[d.channels == 3 ? x - x % 3 + 2 - x % 3 : x];
        differing += got != expected;
      }
    EXPECT_EQ(differing, 0) << what;
  }
  // Above the maximum: 200 of 100 is 255, and 50 of 100 is 127.5, rounded up; 2000 of 1000 is
  // 65535 and 1 of 1000 is 65.535.
  const struct {
    const char* file;
    std::size_t size;
    int first, second;
  } over[] = {{"P5 2 1 100\n\xC8\x32", 13, 255, 128}, {"P5 2 1 1000\n\x07\xD0\x00\x01", 16, 65535, 66}};
  for (const auto& o : over) {
    WriteFile(Path("over.pgm"), Bytes(o.file, o.file + o.size));
    TIEBitmap bmp;
    ASSERT_TRUE(TImageIO(&bmp).ReadFileByContent(Path("over.pgm"))) << o.file;
    if (bmp.PixelFormat() == ieGray16) {
      EXPECT_EQ(bmp.WordPixel(0, 0), o.first);
      EXPECT_EQ(bmp.WordPixel(1, 0), o.second);
    } else {
      EXPECT_EQ(bmp.BytePixel(0, 0), o.first);
      EXPECT_EQ(bmp.BytePixel(1, 0), o.second);
    }
  }
}

// Truncations, sizes that overflow, and flipped bytes: a read fails (or succeeds on what it
// can check) and the attached picture stays as it was; nothing crashes or overruns.
TEST_F(OwnReadersTest, BadInputFailsAndLeavesThePictureAlone) {
  std::vector<std::pair<std::string, Bytes>> valid;
  struct TFixture {
    TSource source;
    const char* writer;
  };
  for (const TFixture& f : {TFixture{TSource::kRGB, "convert pcx"}, TFixture{TSource::kFew4, "convert -type palette pcx"},
                            TFixture{TSource::kFew9, "ppmtopcx"}, TFixture{TSource::kRGB, "convert -compress RLE tga"},
                            TFixture{TSource::kFew4, "convert -type palette tga"}, TFixture{TSource::kRGB, "convert -compress none tga"},
                            TFixture{TSource::kRGB, "convert -depth 8 -compress RLE psd"},
                            TFixture{TSource::kRGBA, "convert -depth 8 -compress none psd"}})
    valid.emplace_back(f.writer, ReadFile(Write(Make(f.source), f.writer, "v")));

  TIEBitmap bmp(2, 2, ie8g);
  bmp.FillAll(42);
  auto expectUntouched = [&](const std::string& what) {
    ASSERT_EQ(bmp.Width(), 2) << what;
    EXPECT_EQ(bmp.PixelFormat(), ie8g) << what;
    EXPECT_EQ(bmp.BytePixel(1, 1), 42) << what;
  };
  TImageIO io(&bmp);
  const std::string exts[] = {".pcx", ".pcx", ".pcx", ".tga", ".tga", ".tga", ".psd", ".psd"};
  for (std::size_t f = 0; f < valid.size(); ++f) {
    const Bytes& data = valid[f].second;
    // Every cut must fail, one inside the palette at a PCX file's end too (it opened grey).
    for (std::size_t len = 0; len + 1 < data.size(); len += 1 + len / 16) {
      WriteFile(Path("cut" + exts[f]), Bytes(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(len)));
      EXPECT_FALSE(io.ReadFileByExtension(Path("cut" + exts[f]))) << valid[f].first << " cut at " << len;
      EXPECT_TRUE(io.Aborting());
      expectUntouched(valid[f].first);
    }
  }
  // Sizes past 30000, sides of zero or below, and run-length files far too short for what
  // their header claims are refused before anything is allocated.
  struct TPatch {
    std::size_t file, at;
    Bytes value;
  };
  const TPatch patches[] = {
      {0, 8, {0x30, 0x75}},              // PCX right edge 30000: 30001 wide
      {0, 10, {0x00, 0x20}},             // PCX 8193 high from a tiny run-length file
      {0, 4, {0x10, 0x00}},              // PCX left edge beyond the right one
      {0, 66, {0x01, 0x00}},             // PCX lines shorter than the width
      {0, 65, {0x07}},                   // PCX planes of no known layout
      {3, 12, {0x30, 0x75}},             // TGA width 30000 from a tiny run-length file
      {3, 14, {0x00, 0x00}},             // TGA height 0
      {4, 5, {0xFF, 0xFF}},              // TGA colour map past the end
      {5, 16, {0x11}},                   // TGA 17-bit pixels
      {6, 14, {0x00, 0x00, 0x75, 0x31}}, // PSD height 30001
      {6, 18, {0xFF, 0xFF, 0xFF, 0xFF}}, // PSD width 2^32-1
      {6, 12, {0x00, 0x00}},             // PSD no channels
      {6, 22, {0x00, 0x20}},             // PSD 32-bit samples
      {7, 26, {0x7F, 0xFF, 0xFF, 0xFF}}, // PSD colour data longer than the file
  };
  for (const TPatch& p : patches) {
    Bytes data = valid[p.file].second;
    std::copy(p.value.begin(), p.value.end(), data.begin() + static_cast<std::ptrdiff_t>(p.at));
    WriteFile(Path("big" + exts[p.file]), data);
    EXPECT_FALSE(io.ReadFileByExtension(Path("big" + exts[p.file]))) << valid[p.file].first << " at " << p.at;
    expectUntouched("patched");
  }
  std::uint32_t seed = 4242;
  for (std::size_t f = 0; f < valid.size(); ++f)
    for (int round = 0; round < 300; ++round) {
      Bytes bad = valid[f].second;
      for (int k = 0; k < 3; ++k) {
        seed = seed * 1664525u + 1013904223u;
        bad[(seed >> 8) % std::min<std::size_t>(bad.size(), round % 2 ? bad.size() : 40)] = static_cast<std::uint8_t>(seed >> 24);
      }
      WriteFile(Path("flip" + exts[f]), bad);
      TIEBitmap scratch;
      TImageIO(&scratch).ReadFileByExtension(Path("flip" + exts[f]));
    }
}

}  // namespace
