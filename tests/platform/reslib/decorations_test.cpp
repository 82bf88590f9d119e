// The decoration libraries the build ships: one table of what each holds, checked through
// the reader, against the drawn PNGs, and through wrestool.
#include <gtest/gtest.h>

#include <QImage>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "platform/io/filebytes.h"
#include "reslib/reslib.h"

#ifdef PICTAVO_DECORATION_DIR
namespace {

using pictavo::reslib::TResLibStatus;
using pictavo::reslib::TResourceBytes;
using pictavo::reslib::TResourceLibrary;
using pictavo::test::Bytes;

// One run of numbered resources: the names Prefix1 through PrefixCount, each a PNG of Width by
// Height pixels.
struct TPart {
  const char* Prefix;
  int Count;
  int Width, Height;
};
// What one shipped library must hold. Parts can list more than one run, as pagecurl.dll holds both
// THUMBS and PAGECURL images, and Window picks the pixel format and the window check for every
// image in it.
struct TShipped {
  const char* Library;
  std::vector<TPart> Parts;
  bool Window;  // RGBA with one transparent window, else RGB with red as opacity
};

// The one table each test below reads. A library or image added to the build needs a row or count
// here and its drawn PNG under the PNG directory, or the set comparison fails on the extra name.
const std::vector<TShipped> kShipped = {
    {"frames_t.dll", {{"THUMBS", 30, 160, 120}}, true},
    {"frames.dll", {{"FRAME", 30, 2400, 1800}}, true},
    {"pagecurl.dll", {{"THUMBS", 2, 160, 120}, {"PAGECURL", 2, 2400, 1800}}, false},
    {"artistic_t.dll", {{"THUMBS", 5, 160, 120}}, false},
    {"artisticf.dll", {{"ARTISTIC", 5, 2400, 1800}}, false},
    {"objects_t.dll", {{"THUMBS", 8, 160, 120}}, false},
    {"objects.dll", {{"OBJECTS", 8, 2400, 1800}}, false},
    {"texture_t.dll", {{"THUMBS", 9, 320, 240}}, false},
    {"texture.dll", {{"TEXTURE", 9, 2400, 1800}}, false},
    {"toned.dll", {{"THUMBS", 8, 160, 120}, {"TONED", 8, 2400, 1800}}, false},
    {"film.dll", {{"THUMBS", 9, 160, 120}, {"FILM", 9, 2400, 1800}}, true},
    {"lights_t.dll", {{"THUMBS", 8, 160, 120}}, false},
    {"lights.dll", {{"LIGHTS", 8, 2400, 1800}}, false},
    {"misc_t.dll", {{"THUMBS", 10, 160, 120}}, false},
    {"misc.dll", {{"MISC", 10, 2400, 1800}}, false},
};

// Reads a big-endian 32-bit value, the byte order PNG uses for chunk lengths and the IHDR width
// and height; at + 3 must lie inside b.
std::uint32_t Be32(const Bytes& b, std::size_t at) {
  return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 | std::uint32_t{b[at + 2]} << 8 | b[at + 3];
}
// Walks the chunks from just past the 8-byte signature. Each chunk is a 4-byte length, a 4-byte
// type, the data and a 4-byte CRC, so the next one starts 12 + length further on. For example,
// IHDR at 8 with length 13 puts the next chunk at 33. The loop stops once fewer than 8 bytes
// remain for a header.
std::set<std::string> Chunks(const Bytes& png) {
  std::set<std::string> types;
  for (std::size_t at = 8; at + 8 <= png.size(); at += 12 + Be32(png, at)) types.insert(std::string(png.begin() + at + 4, png.begin() + at + 8));
  return types;
}

// Alpha only 0 or 255, row 0 and column 0 opaque, and the transparent pixels one region.
std::string WindowFault(const QImage& img) {
  // The first pass marks each transparent pixel 1 and keeps the first one in row order as the
  // seed. It returns as soon as it meets a half-transparent pixel, or a transparent one on the top
  // row or left column.
  const int w = img.width(), h = img.height();
  std::vector<std::uint8_t> clear(static_cast<std::size_t>(w) * h);
  long zeros = 0;
  int seed = -1;
  for (int y = 0; y < h; ++y) {
    const QRgb* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
    for (int x = 0; x < w; ++x) {
      const int a = qAlpha(line[x]);
      if (a != 0 && a != 255) return "alpha " + std::to_string(a) + " at " + std::to_string(x) + "," + std::to_string(y);
      if (a == 0) {
        if (x == 0 || y == 0) return "window touches row 0 or column 0";
        clear[static_cast<std::size_t>(y) * w + x] = 1;
        ++zeros;
        if (seed < 0) seed = y * w + x;
      }
    }
  }
  // An image with no transparent pixel at all fails as having no window.
  if (zeros == 0) return "no window";
  // A depth-first fill from the seed over the four neighbours, marking reached pixels 2 so each is
  // pushed only once. Neighbours off the image become -1, so a left step at x = 0 never wraps
  // round to the end of the row above.
  std::vector<int> stack{seed};
  clear[seed] = 2;
  long reached = 0;
  while (!stack.empty()) {
    const int i = stack.back();
    stack.pop_back();
    ++reached;
    const int x = i % w, y = i / w;
    for (const int j : {x > 0 ? i - 1 : -1, x + 1 < w ? i + 1 : -1, y > 0 ? i - w : -1, y + 1 < h ? i + w : -1})
      if (j >= 0 && clear[j] == 1) clear[j] = 2, stack.push_back(j);
  }
  // Fewer pixels reached than transparent ones means some clear pixels lie outside the seed's
  // region. Pixels that touch only at a corner count as separate regions, since only four
  // neighbours are followed.
  if (reached != zeros) return "more than one window";
  return {};
}

// For each library it loads the file and checks its tree, then compares the listed names with the
// table. It checks each entry's language, code page, 8-byte aligned offset and type, then each
// image against wrestool's listing, the drawn PNG and its own IHDR fields.
TEST(ShippedDecorations, EveryLibraryHoldsItsImages) {
  for (const TShipped& s : kShipped) {
    SCOPED_TRACE(s.Library);
    const std::string path = std::string(PICTAVO_DECORATION_DIR) + "/" + s.Library;
    TResourceLibrary lib;
    ASSERT_EQ(lib.Load(path), TResLibStatus::Ok);
    ASSERT_EQ(lib.TreeStatus(), TResLibStatus::Ok);
    std::set<std::string> expected, listed;
    // Builds names such as THUMBS1 to THUMBS30 for frames_t.dll. Comparing whole sets catches both
    // missing and extra resources.
    for (const TPart& part : s.Parts)
      for (int n = 1; n <= part.Count; ++n) expected.insert(part.Prefix + std::to_string(n));
    for (const auto& e : lib.Entries()) {
      // Narrows each UTF-16 code unit to a char, which holds for these ASCII names.
      const std::u16string name = lib.Name(e);
      listed.insert(std::string(name.begin(), name.end()));
      EXPECT_EQ(e.Language, 1033);
      EXPECT_EQ(e.CodePage, 0u);
      EXPECT_EQ(e.FileOffset % 8, 0u);
      EXPECT_EQ(e.TypeId, pictavo::reslib::kRtRcData);
    }
    EXPECT_EQ(listed, expected);
    // Runs wrestool once per library and keeps its whole listing. If the tool cannot start, the
    // string stays empty and every find below fails.
    const std::string wrestool = [&] {
      std::string out;
      if (FILE* p = ::popen(("wrestool -l '" + path + "'").c_str(), "r")) {
        char chunk[4096];
        for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, p)) > 0;) out.append(chunk, n);
        ::pclose(p);
      }
      return out;
    }();
    for (const TPart& part : s.Parts) {
      for (int n = 1; n <= part.Count; ++n) {
        const std::string name = part.Prefix + std::to_string(n);
        SCOPED_TRACE(name);
        // wrestool prints raw data as numeric type 10, and each image must be listed under
        // language 1033.
        EXPECT_NE(wrestool.find("--type=10 --name='" + name + "' --language=1033 "), std::string::npos);
        TResourceBytes bytes;
        ASSERT_EQ(lib.Find(pictavo::reslib::kRtRcData, name, &bytes), TResLibStatus::Ok);
        const Bytes png(bytes.Data, bytes.Data + bytes.Size);
        EXPECT_EQ(png, pictavo::test::ReadFile(std::string(PICTAVO_DECORATION_PNG_DIR) + "/" + s.Library + "/" + name + ".png"));
        // 33 bytes are the signature plus a whole IHDR chunk (8 + 4 + 4 + 13 + 4), so the reads at
        // 16 to 25 stay inside. Width and height are IHDR's first two fields, at 16 and 20.
        ASSERT_GT(png.size(), 33u);
        EXPECT_EQ(Be32(png, 16), static_cast<std::uint32_t>(part.Width));
        EXPECT_EQ(Be32(png, 20), static_cast<std::uint32_t>(part.Height));
        EXPECT_EQ(png[24], 8);                   // bit depth
        EXPECT_EQ(png[25], s.Window ? 6 : 2);    // RGBA or RGB
        // A tRNS chunk would add transparency outside the alpha channel, and neither format may
        // carry one.
        EXPECT_EQ(Chunks(png).count("tRNS"), 0u);
        if (s.Window) {
          QImage img;
          ASSERT_TRUE(img.loadFromData(png.data(), static_cast<int>(png.size()), "PNG"));
          // The conversion to ARGB32 lets WindowFault read each scanline as QRgb values; an empty
          // string means no fault.
          EXPECT_EQ(WindowFault(img.convertToFormat(QImage::Format_ARGB32)), "");
        }
      }
    }
  }
}

// wrestool gives back exactly the drawn files (one per library: the rest match through the
// reader above, which matches wrestool on the writer's fixtures).
TEST(ShippedDecorations, WrestoolExtractsTheDrawnFiles) {
  for (const TShipped& s : kShipped) {
    // Only the last image of the last part is extracted, for example FILM9 for film.dll.
    const std::string name = std::string(s.Parts.back().Prefix) + std::to_string(s.Parts.back().Count);
    std::string out;
    // -x extracts and -R gives the raw bytes, written to standard output and collected below.
    const std::string cmd = "wrestool -x -R --type=10 --name=" + name + " '" + PICTAVO_DECORATION_DIR + "/" + s.Library + "'";
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
      char chunk[65536];
      for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, p)) > 0;) out.append(chunk, n);
      // A non-zero exit status from wrestool fails the case even when some bytes came out.
      EXPECT_EQ(::pclose(p), 0) << cmd;
    }
    EXPECT_EQ(Bytes(out.begin(), out.end()),
              pictavo::test::ReadFile(std::string(PICTAVO_DECORATION_PNG_DIR) + "/" + s.Library + "/" + name + ".png"))
        << s.Library << " " << name;
  }
}

// The reader takes the same images packed by the mingw tools (windres and ld) instead.
TEST(ShippedDecorations, ReaderReadsTheImagesPackedByWindresAndLd) {
  // One temporary folder holds the script, object and library for both cases, and is removed when
  // the test ends.
  QTemporaryDir dir;
  // pagecurl.dll has two runs of RGB images, and frames_t.dll has RGBA window images, so both
  // layouts go through the reader.
  for (const char* library : {"pagecurl.dll", "frames_t.dll"}) {
    SCOPED_TRACE(library);
    // Each name in the list above must be a row of kShipped, since the result of find_if is
    // dereferenced.
    const TShipped& s = *std::find_if(kShipped.begin(), kShipped.end(), [&](const TShipped& t) { return t.Library == std::string(library); });
    const std::string base = dir.path().toStdString() + "/" + library;
    // One RCDATA line per image gives its name and the quoted path of its drawn PNG, the form
    // windres reads.
    std::string rc;
    for (const TPart& part : s.Parts)
      for (int n = 1; n <= part.Count; ++n)
        rc += std::string(part.Prefix) + std::to_string(n) + " RCDATA \"" + PICTAVO_DECORATION_PNG_DIR + "/" + library + "/" +
              part.Prefix + std::to_string(n) + ".png\"\n";
    pictavo::test::WriteFile(base + ".rc", Bytes(rc.begin(), rc.end()));
    // windres compiles the script to a COFF object, and ld links it into a DLL with entry point 0.
    // The && keeps ld from running when windres fails.
    const std::string cmd = "i686-w64-mingw32-windres --preprocessor=cpp -O coff -i '" + base + ".rc' -o '" + base +
                            ".o' && i686-w64-mingw32-ld --dll -e 0 -o '" + base + "' '" + base + ".o'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    TResourceLibrary lib;
    ASSERT_EQ(lib.Load(base), TResLibStatus::Ok);
    for (const TPart& part : s.Parts)
      for (int n = 1; n <= part.Count; ++n) {
        const std::string name = part.Prefix + std::to_string(n);
        TResourceBytes bytes;
        ASSERT_EQ(lib.Find(pictavo::reslib::kRtRcData, name, &bytes), TResLibStatus::Ok) << name;
        EXPECT_EQ(Bytes(bytes.Data, bytes.Data + bytes.Size),
                  pictavo::test::ReadFile(std::string(PICTAVO_DECORATION_PNG_DIR) + "/" + library + "/" + name + ".png"))
            << name;
      }
  }
}

}  // namespace
#endif
