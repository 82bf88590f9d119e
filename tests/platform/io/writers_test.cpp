// The picture writers and the safe replace under them. Every file is read back by an
// independent tool (ImageMagick, Pillow, djpeg, giftext); the replace is checked against the
// failures it must survive: a full disk, a death mid-write, a refused target.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <sstream>

#include "childprocess.h"
#include "core/quantizer.h"
#include "io/safesave.h"
#include "io/writers.h"
#include "readerfixtures.h"

namespace {

using namespace readerfixtures;

// A picture with an odd width (rows need padding) and every byte value about.
std::unique_ptr<TIEBitmap> Sample(int w, int h, int colours = 0) {
  // The seeded generator makes every call with the same arguments build the same picture, so a
  // failure can be rerun and the tools always see identical pixels.
  auto out = std::make_unique<TIEBitmap>(w, h, ie24RGB);
  TIEBitmap& bmp = *out;
  std::uint32_t seed = 12345;
  for (int y = 0; y < h; ++y) {
    auto* px = bmp.Row<TColorBGR>(y);
    for (int x = 0; x < w; ++x) {
      seed = seed * 1664525u + 1013904223u;
      std::uint32_t v = seed >> 8;
      // With colours set, v is first cut to one of that many values and then multiplied out across
      // 24 bits, so the picture holds at most that many distinct colours. For example, remainder 0
      // gives black, and remainder 1 gives 2654435761 >> 8, whose low byte becomes blue. With
      // colours 1, every pixel is black.
      if (colours > 0) v = (v % std::uint32_t(colours)) * 2654435761u >> 8;
      // The low byte goes to the first field, which is blue, as PpmPixels' reordering of red,
      // green, blue confirms.
      px[x] = TColorBGR{std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16)};
    }
  }
  return out;
}

// Runs the command through the shell and returns everything it printed to standard output, in
// blocks of up to 64 KiB. Its exit status is ignored, and the result is empty when popen fails.
std::string Capture(const std::string& cmd) {
  std::string out;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  ::pclose(p);
  return out;
}

// Single-quotes s for the shell; each quote inside it becomes '\'' (close, escaped quote, reopen),
// so a'b turns into 'a'\''b'. A path with spaces, quotes or % then reaches the tool as one word.
std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// The pixels of a binary PPM as blue, green, red rows; empty when it is none.
std::vector<TColorBGR> PpmPixels(const std::string& ppm, int& w, int& h) {
  std::istringstream in(ppm);
  std::string magic;
  int maxval = 0;
  in >> magic >> w >> h >> maxval;
  // Skips the single whitespace byte that ends the header, so the reads below start at the first
  // sample.
  in.get();
  std::vector<TColorBGR> px;
  // Only 8-bit P6 is accepted. Callers compare the result with an expected vector, so a refused or
  // short file shows up as a mismatch rather than a crash.
  if (magic != "P6" || maxval != 255) return px;
  for (int i = 0; i < w * h; ++i) {
    unsigned char rgb[3];
    if (!in.read(reinterpret_cast<char*>(rgb), 3)) return {};
    px.push_back(TColorBGR{rgb[2], rgb[1], rgb[0]});
  }
  return px;
}

// Pixels in reading order, top row first, left to right, matching what PpmPixels yields.
std::vector<TColorBGR> PixelsOf(const TIEBitmap& bmp) {
  std::vector<TColorBGR> px;
  for (int y = 0; y < bmp.Height(); ++y)
    for (int x = 0; x < bmp.Width(); ++x) px.push_back(bmp.Row<TColorBGR>(y)[x]);
  return px;
}

Bytes PpmOf(const TIEBitmap& bmp) {
  std::vector<int> s;
  // Reorders each blue, green, red pixel to the red, green, blue sample order a PPM wants.
  for (const TColorBGR& c : PixelsOf(bmp)) s.insert(s.end(), {c.r, c.g, c.b});
  return Pnm(bmp.Width(), bmp.Height(), 3, 255, s);
}

// What ImageMagick decodes from a file.
std::vector<TColorBGR> MagickPixels(const std::string& path, int& w, int& h) {
  // -depth 8 forces 8-bit samples even for deeper files, so PpmPixels' maxval 255 check holds.
  // ImageMagick's messages are discarded.
  return PpmPixels(Capture("convert " + Quote(path) + " -depth 8 ppm:- 2>/dev/null"), w, h);
}

// The entry names in dir, without . and ..; empty when the folder cannot be opened. Comparing
// listings taken before and after a save shows whether any stray file was left.
std::set<std::string> Listing(const std::string& dir) {
  std::set<std::string> names;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d))
      if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) names.insert(e->d_name);
    ::closedir(d);
  }
  return names;
}

class WritersTest : public ReaderTest {
 protected:
  // GTEST_SKIP in SetUp skips the whole test body. python3 is checked by the same absolute path
  // the Pillow test runs.
  void SetUp() override {
    for (const char* tool : {"convert", "identify", "djpeg", "cjpeg", "giftext", "/usr/bin/python3"})
      if (!ToolPresent(tool)) GTEST_SKIP() << tool << " is missing";
  }
};

TEST_F(WritersTest, BmpOfEveryPixelKindReadsBackAsItsColourRendering) {
  auto baseOwned = Sample(37, 23);
  TIEBitmap& base = *baseOwned;
  // Kind 0 is left out. Every other pixel kind is written from a copy of the same sample.
  for (int k = 1; k < kPixelKindCount; ++k) {
    const auto kind = static_cast<TIEPixelKind>(k);
    TIEBitmap picture(base);
    ASSERT_TRUE(picture.SetPixelFormat(kind)) << PixelKindName(kind);
    // The expectation is the converted picture rendered back to 24-bit, not the original sample,
    // so lossy kinds such as grey or palettes are judged by what they actually hold.
    TIEBitmap expected(picture);
    ASSERT_TRUE(expected.SetPixelFormat(ie24RGB));
    TImageIO io(&picture);
    io.SaveParams.DpiX = 96;
    io.SaveParams.DpiY = 300;
    const std::string path = Path(std::string("kind") + std::to_string(k) + ".bmp");
    ASSERT_TRUE(io.WriteBMPFile(path)) << PixelKindName(kind);
    EXPECT_FALSE(io.Aborting());
    int w = 0, h = 0;
    EXPECT_EQ(MagickPixels(path, w, h), PixelsOf(expected)) << PixelKindName(kind);
    EXPECT_EQ(w, 37);
    EXPECT_EQ(h, 23);
    // The raw header is checked only for the 24-bit kind, whose layout is worked out below.
    if (k != ie24RGB) continue;
    // The header: 40-byte info, 24 bits, BI_RGB, rows padded to 4, resolution per metre.
    const Bytes b = ReadFile(path);
    // 14-byte file header plus 40-byte info header, then 23 rows. Each row is 37 × 3 = 111 bytes
    // padded to 112, giving 54 + 2576 = 2630 bytes.
    ASSERT_EQ(b.size(), 54u + 112u * 23u);
    auto le32 = [&](int at) { return std::uint32_t(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | b[at + 3] << 24); };
    // Offsets: 2 is the file size, 10 the start of the pixels, 14 the info header size, 28 the
    // bits per pixel, 30 the compression, and 38 and 42 the horizontal and vertical pixels per
    // metre.
    EXPECT_EQ(le32(2), b.size());
    EXPECT_EQ(le32(10), 54u);
    EXPECT_EQ(le32(14), 40u);
    EXPECT_EQ(b[28], 24);
    EXPECT_EQ(le32(30), 0u);
    EXPECT_EQ(le32(38), 3780u);   // 96 / 0.0254 = 3779.53
    EXPECT_EQ(le32(42), 11811u);  // 300 / 0.0254 = 11811.02
    // Byte 111 of each 112-byte row is its only padding byte.
    for (int y = 0; y < 23; ++y)  // padding bytes are zero
      EXPECT_EQ(b[54 + y * 112 + 111], 0);
  }
}

TEST_F(WritersTest, PillowReadsTheBmpAsTheRendering) {
  auto pictureOwned = Sample(5, 3);
  TIEBitmap& picture = *pictureOwned;
  TImageIO io(&picture);
  ASSERT_TRUE(io.WriteBMPFile(Path("p.bmp")));
  WriteFile(Path("p.ppm"), PpmOf(picture));
  // Inside the double-quoted script, the single quotes added by Quote pass through the shell
  // literally and become Python's string quotes. Pillow then compares the decoded BMP with the PPM
  // of the same pixels.
  EXPECT_EQ(Capture("/usr/bin/python3 -c \"from PIL import Image; a=Image.open(" + Quote(Path("p.bmp")) + ").convert('RGB').tobytes(); b=Image.open(" +
                    Quote(Path("p.ppm")) + ").tobytes(); print(a==b)\""),
            "True\n");
}

TEST_F(WritersTest, GifHoldsTheQuantizersPaletteAndIndices) {
  struct Case {
    int colours;  // 0: thousands, so the quantizer reduces
    int w, h;
  };
  // Cases of 1, 2 and 3 colours test the smallest colour maps, 200 a nearly full one, and 0 a
  // noise picture with far more than 256 colours.
  for (const Case c : {Case{1, 9, 4}, Case{2, 9, 4}, Case{3, 9, 4}, Case{200, 31, 17}, Case{0, 40, 30}}) {
    auto pictureOwned = Sample(c.w, c.h, c.colours);
  TIEBitmap& picture = *pictureOwned;
    const std::string path = Path("q" + std::to_string(c.colours) + ".gif");
    TImageIO io(&picture);
    ASSERT_TRUE(io.WriteGIFFile(path));
    std::vector<TColorBGR> palette;
    // A fresh quantizer over the same picture predicts the palette and indices the writer must
    // have used.
    TIEQuantizer q(picture, palette, 256);
    int size = 2;
    while (size < q.UsedCount()) size *= 2;
    std::vector<TColorBGR> expected;
    for (const TColorBGR& px : PixelsOf(picture)) {
      int i = q.ColorIndex(px);
      // A colour the palette lacks exactly, which is possible only when the picture was reduced,
      // takes its nearest entry instead.
      if (!q.IsValidIndex(i)) i = q.ColorIndexOrNearest(px);
      expected.push_back(palette[std::size_t(i)]);
    }
    if (c.colours > 0) {
      EXPECT_EQ(expected, PixelsOf(picture)) << "few colours are kept exactly";
    }
    int w = 0, h = 0;
    EXPECT_EQ(MagickPixels(path, w, h), expected) << c.colours;
    // The global colour map: the used entries in order, then black up to a power of two.
    const std::string text = Capture("giftext -c " + Quote(path));
    std::ostringstream map;
    for (int i = 0; i < size; ++i) {
      const TColorBGR e = i < q.UsedCount() ? palette[std::size_t(i)] : TColorBGR{0, 0, 0};
      char line[64];
      // The line format is a right-aligned index followed by three lowercase hex bytes, each
      // ending in h, in red, green, blue order.
      std::snprintf(line, sizeof line, "%3d: %02xh %02xh %02xh", i, e.r, e.g, e.b);
      EXPECT_NE(text.find(line), std::string::npos) << c.colours << " " << line << "\n" << text;
    }
    char bits[32];
    // The bit count is log2 of the map size: 2 gives 1, 4 gives 2 and 256 gives 8.
    std::snprintf(bits, sizeof bits, "BitsPerPixel = %d", [&] { int b = 1; while ((1 << b) < size) ++b; return b; }());
    EXPECT_NE(text.find(bits), std::string::npos) << text;
    // One frame, not interlaced.
    EXPECT_EQ(Capture("identify -format '%n %[interlace]' " + Quote(path)), "1 None");
  }
}

TEST_F(WritersTest, JpegDecodesAsCjpegWithTheSameSwitches) {
  auto pictureOwned = Sample(61, 45, 40);
  TIEBitmap& picture = *pictureOwned;
  WriteFile(Path("in.ppm"), PpmOf(picture));
  struct Case {
    int quality, smooth;
    bool optimal, progressive;
    const char* interlace;
  };
  for (const Case c : {Case{90, 0, false, false, "None"}, Case{50, 20, true, false, "None"},
                       Case{75, 0, false, true, "JPEG"}, Case{100, 100, true, true, "JPEG"}, Case{1, 0, false, false, "None"}}) {
    TImageIO io(&picture);
    // The fields are assigned in declaration order: horizontal and vertical resolution (72 and
    // 144, as identify reports below), quality, smoothing, optimised tables and progressive.
    io.SaveParams = {72, 144, c.quality, c.smooth, c.optimal, c.progressive};
    const std::string ours = Path("ours.jpg"), ref = Path("ref.jpg");
    ASSERT_TRUE(io.WriteJPEGFile(ours));
    // -baseline keeps cjpeg's quantisation tables within 8 bits, which matters at quality 1, so
    // both encoders start from the same tables.
    const std::string sw = "-baseline -quality " + std::to_string(c.quality) + " -smooth " + std::to_string(c.smooth) +
                           (c.optimal ? " -optimize" : "") + (c.progressive ? " -progressive" : "");
    ASSERT_TRUE(RunQuietly("cjpeg " + sw + " -outfile " + Quote(ref) + " " + Quote(Path("in.ppm"))));
    const std::string a = Capture("djpeg -ppm " + Quote(ours)), b = Capture("djpeg -ppm " + Quote(ref));
    EXPECT_FALSE(a.empty());
    EXPECT_EQ(a, b) << sw;
    // 2x2,1x1,1x1 means both colour channels are halved in each direction, as cjpeg does by
    // default.
    EXPECT_EQ(Capture("identify -format '%Q %x %y %U %[interlace] %[jpeg:sampling-factor]' " + Quote(ours)),
              std::to_string(c.quality) + " 72 144 PixelsPerInch " + c.interlace + " 2x2,1x1,1x1")
        << sw;
    // Past the JFIF header (whose density differs) the files are the same: same tables, optimised or not.
    const Bytes x = ReadFile(ours), y = ReadFile(ref);
    // The first 20 bytes are the start marker (2) and the JFIF APP0 segment (18), where the
    // density lives. Everything after them must match byte for byte.
    ASSERT_GT(x.size(), 20u);
    EXPECT_EQ(Bytes(x.begin() + 20, x.end()), Bytes(y.begin() + 20, y.end())) << sw;
  }
}

TEST_F(WritersTest, WriterFailuresAreReportedNotFatal) {
  auto pictureOwned = Sample(300, 200);
  TIEBitmap& picture = *pictureOwned;
  // Every write to /dev/full fails with a full-disk error, so each writer meets a failing write
  // and must return false.
  const int full = ::open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  TImageIO::TSaveParams p;
  EXPECT_FALSE(pictavo::io::WriteJPEG(full, picture, p));
  EXPECT_FALSE(pictavo::io::WriteGIF(full, picture));
  EXPECT_FALSE(pictavo::io::WriteBMP(full, picture, 0, 0));
  ::close(full);
  // An invalid descriptor must likewise come back as a plain false.
  EXPECT_FALSE(pictavo::io::WriteJPEG(-1, picture, p));
  // Nothing attached, or an empty picture, is a failed write too.
  TImageIO none;
  EXPECT_FALSE(none.WriteBMPFile(Path("none.bmp")));
  EXPECT_TRUE(none.Aborting());
  // A failed write leaves no file of that name behind.
  EXPECT_EQ(Listing(dir_.path().toStdString()).count("none.bmp"), 0u);
}

class SafeSaveTest : public ReaderTest {
 protected:
  std::string Dir() const { return dir_.path().toStdString(); }
  // Writes all of text to fd and returns whether every byte went out.
  static bool Produce(int fd, const std::string& text) { return pictavo::io::WriteAllToFd(fd, text.data(), text.size()); }
  static std::string Text(const std::string& path) {
    const Bytes b = ReadFile(path);
    return std::string(b.begin(), b.end());
  }
  static void Put(const std::string& path, const std::string& text) { WriteFile(path, Bytes(text.begin(), text.end())); }
};

TEST_F(SafeSaveTest, ReplacesKeepingModeAndFollowingLinks) {
  const std::string file = Path("old.bin");
  Put(file, "old contents");
  ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
  struct stat before {};
  ::stat(file.c_str(), &before);
  ASSERT_TRUE(pictavo::io::SafeSave(file, [](int fd) { return Produce(fd, "new"); }));
  EXPECT_EQ(Text(file), "new");
  struct stat after {};
  ::stat(file.c_str(), &after);
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  // A new inode shows the file was replaced by a new one rather than rewritten in place, while its
  // permission bits carried over.
  EXPECT_NE(after.st_ino, before.st_ino) << "never written in place";

  ASSERT_EQ(::mkdir(Path("real").c_str(), 0755), 0);
  Put(Path("real/target"), "target");
  // The link is relative, so it resolves against the folder the link is in.
  ASSERT_EQ(::symlink("real/target", Path("link").c_str()), 0);
  ASSERT_TRUE(pictavo::io::SafeSave(Path("link"), [](int fd) { return Produce(fd, "through link"); }));
  struct stat l {};
  ASSERT_EQ(::lstat(Path("link").c_str(), &l), 0);
  EXPECT_TRUE(S_ISLNK(l.st_mode));
  EXPECT_EQ(Text(Path("real/target")), "through link");
  // Writing through the link keeps the link itself, and the listings show no temporary file left
  // in either folder.
  EXPECT_EQ(Listing(Dir()), (std::set<std::string>{"old.bin", "real", "link"}));
  EXPECT_EQ(Listing(Path("real")), (std::set<std::string>{"target"}));
}

TEST_F(SafeSaveTest, RefusedTargetsAndFailuresLeaveEverythingAsItWas) {
  Put(Path("ro"), "read-only");
  ASSERT_EQ(::chmod(Path("ro").c_str(), 0444), 0);
  ASSERT_EQ(::mkdir(Path("adir").c_str(), 0755), 0);
  Put(Path("kept"), "kept");
  // name255 plus ".jpg" is 255 bytes, the usual limit for one name on Linux file systems, and one
  // more byte is refused. name252 is used for the replace check at the end.
  const std::string name252(252, 'n'), name255(251, 'n');
  struct Case {
    std::string path;
    bool ok;
    bool failingProducer;
  };
  const std::vector<Case> cases = {
      {Path("ro"), false, false},
      {Path("adir"), false, false},
      {Path("missing/x.jpg"), false, false},
      {Path(name255 + ".jpg"), true, false},   // 255 bytes: the longest name there is
      {Path(name255 + "x.jpg"), false, false},  // 256 bytes
      {Path("kept"), false, true},              // the producer fails
      {Path("with space.jpg"), true, false},
      {Path("ünïcødé.jpg"), true, false},
      {Path("qu\"o'te.jpg"), true, false},
      {Path("100%.jpg"), true, false},
      {Path("-dash.jpg"), true, false},
      {Path("<b>bold</b>"), false, false},  // a slash: a folder that is not there
      {Path("<b>bold.jpg"), true, false},
  };
  for (const Case& c : cases) {
    const std::set<std::string> before = Listing(Dir());
    // The failing producer returns false without writing, and the old contents of kept must
    // survive it.
    const bool ok = pictavo::io::SafeSave(c.path, [&](int fd) { return !c.failingProducer && Produce(fd, "x"); });
    EXPECT_EQ(ok, c.ok) << c.path;
    std::set<std::string> after = Listing(Dir());
    if (ok) {
      EXPECT_EQ(Text(c.path), "x");
      // A successful save may only add its own name, with the folder and slash cut off. Any other
      // difference between the listings is a stray file.
      after.erase(c.path.substr(Dir().size() + 1));
    }
    EXPECT_EQ(after, before) << "no stray file: " << c.path;
  }
  EXPECT_EQ(Text(Path("ro")), "read-only");
  EXPECT_EQ(Text(Path("kept")), "kept");
  // A 252-byte name is replaced, not only created.
  Put(Path(name252), "old");
  EXPECT_TRUE(pictavo::io::SafeSave(Path(name252), [](int fd) { return Produce(fd, "new"); }));
  EXPECT_EQ(Text(Path(name252)), "new");
}

TEST_F(SafeSaveTest, FullDiskAndDeathMidWriteKeepTheOldFile) {
  const std::string file = Path("photo.jpg");
  const std::string old(5000, 'o');
  Put(file, old);
  // 1 MiB, far past the 64 KiB limit the child gets.
  const std::string big(1 << 20, 'n');
  // The disk fills after 64 KiB.
  EXPECT_EQ(InChild([&] {
              ::signal(SIGXFSZ, SIG_IGN);
              rlimit lim{65536, 65536};
              ::setrlimit(RLIMIT_FSIZE, &lim);
              return pictavo::io::SafeSave(file, [&](int fd) { return Produce(fd, big); });
            }),
            1);
  EXPECT_EQ(Text(file), old);
  EXPECT_EQ(Listing(Dir()), (std::set<std::string>{"photo.jpg"}));
  // Killed half way through.
  EXPECT_EQ(InChild([&] {
              // The child dies with 4 KiB written and SafeSave never returning. The later listing
              // then requires that the partial data never appeared under any name in the folder.
              return pictavo::io::SafeSave(file, [&](int fd) {
                Produce(fd, big.substr(0, 4096));
                ::raise(SIGKILL);
                return true;
              });
            }),
            -1);
  EXPECT_EQ(Text(file), old);
  EXPECT_EQ(Listing(Dir()), (std::set<std::string>{"photo.jpg"}));
  // A whole JPEG save on the full disk: the writer's own failure.
  auto pictureOwned = Sample(600, 400);
  TIEBitmap& picture = *pictureOwned;
  EXPECT_EQ(InChild([&] {
              ::signal(SIGXFSZ, SIG_IGN);
              // This relies on a quality-100 JPEG of the 600 × 400 noise picture being larger than
              // 20000 bytes, so the writer itself meets the failing write.
              rlimit lim{20000, 20000};
              ::setrlimit(RLIMIT_FSIZE, &lim);
              TImageIO io(&picture);
              io.SaveParams.JPEG_Quality = 100;
              return !io.WriteJPEGFile(file) && io.Aborting();
            }),
            0);
  EXPECT_EQ(Text(file), old);
  EXPECT_EQ(Listing(Dir()), (std::set<std::string>{"photo.jpg"}));
}

TEST_F(SafeSaveTest, NoReplacingInAnUnwritableFolder) {
  // A folder of its own that an unprivileged child can reach but not write in.
  char tmpl[] = "/tmp/pictavo-ro-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const std::string folder = tmpl, file = folder + "/a.bmp";
  Put(file, "old");
  // The file is writable by anyone, so only the folder's missing write permission stops a new name
  // being made there. The old contents after the child show SafeSave did not fall back to writing
  // in place.
  ASSERT_EQ(::chmod(file.c_str(), 0666), 0);
  ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
  EXPECT_EQ(InChild([&] {
              if (!DropToNobody()) return true;
              // Both replacing the existing file and creating a new one in the folder must fail.
              return pictavo::io::SafeSave(file, [](int fd) { return Produce(fd, "new"); }) ||
                     pictavo::io::SafeSave(folder + "/b.bmp", [](int fd) { return Produce(fd, "new"); });
            }),
            1);
  EXPECT_EQ(Text(file), "old");
  EXPECT_EQ(Listing(folder), (std::set<std::string>{"a.bmp"}));
  ::chmod(folder.c_str(), 0755);
  ::unlink(file.c_str());
  ::rmdir(folder.c_str());
}

}  // namespace
