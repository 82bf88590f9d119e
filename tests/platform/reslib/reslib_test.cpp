// The reader of resource libraries, checked against libraries the independent tools make
// (mingw windres and ld) and the writer checked against icoutils' wrestool; hostile
// libraries are one table of changes to a small sound one.
#include "reslib/reslib.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "io/imageio.h"
#include "peresources.h"
#include "platform/io/filebytes.h"

namespace {

using pictavo::reslib::kRtRcData;
using pictavo::reslib::TResLibStatus;
using pictavo::reslib::TResourceBytes;
using pictavo::reslib::TResourceLibrary;
using pictavo::reslib::TResourceStream;
using pictavo::test::Bytes;
using pictavo::test::ReadFile;
using pictavo::test::WriteFile;

// A small PNG whose size tells the resources apart.
Bytes Png(int w, int h, bool alpha) {
  // Each colour comes from the pixel's position, and every other pixel is fully transparent. For
  // example, (1,0) gives 20,0,99 with alpha 255, because x + y is odd. In RGB32 the alpha is
  // dropped, so the same call makes an opaque image.
  QImage img(w, h, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) img.setPixel(x, y, qRgba(x * 20, y * 30, 99, (x + y) % 2 ? 255 : 0));
  // Encodes to PNG in memory through a QBuffer writing into out.
  QByteArray out;
  QBuffer buf(&out);
  buf.open(QIODevice::WriteOnly);
  img.save(&buf, "PNG");
  return Bytes(out.begin(), out.end());
}

// Returns all of cmd's standard output. A non-zero exit fails the test, but the output is still
// returned; if popen fails, the result is empty.
std::string Shell(const std::string& cmd) {
  std::string out;
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    char chunk[4096];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, p)) > 0;) out.append(chunk, n);
    EXPECT_EQ(::pclose(p), 0) << cmd;
  }
  return out;
}

// Packs the names and bytes with the library writer. An empty result fails the test with the
// writer's error text, and the empty bytes are still returned.
Bytes Build(const std::vector<std::pair<std::string, Bytes>>& items) {
  std::vector<pictavo::mkreslib::TResourceInput> in;
  for (const auto& [name, bytes] : items) in.push_back({name, bytes});
  std::string error;
  Bytes out = pictavo::mkreslib::BuildLibrary(std::move(in), &error);
  EXPECT_FALSE(out.empty()) << error;
  return out;
}

// Each test gets its own temporary folder, and Path joins a file name onto it.
class ResLibTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return dir_.path().toStdString() + "/" + name; }
  QTemporaryDir dir_;
};

// Names that sort differently as numbers and as text, and a lower-case input.
const std::vector<std::pair<std::string, Bytes>>& Items() {
  // Built once and shared by every test. As text the names order FRAME1, THUMBS1, THUMBS10,
  // THUMBS2, but as numbers THUMBS2 comes before THUMBS10. The lower-case thumbs1 shows how the
  // writer stores a name.
  static const std::vector<std::pair<std::string, Bytes>> items = {
      {"THUMBS2", Png(3, 2, true)}, {"THUMBS10", Png(5, 4, true)}, {"thumbs1", Png(2, 3, false)}, {"FRAME1", Png(7, 1, false)}};
  return items;
}

// Writes a library, then reads it back with wrestool for names, order and bytes, and with objdump
// for its headers. It also checks that a second build gives identical bytes.
TEST_F(ResLibTest, WrestoolListsAndExtractsWhatTheWriterPacked) {
  WriteFile(Path("lib.dll"), Build(Items()));
  const std::string list = Shell("wrestool -l '" + Path("lib.dll") + "'");
  // One line a resource: raw data, language 1033, in code-unit order of the upper-case names.
  const std::regex line(R"(--type=10 --name='([A-Z0-9]+)' --language=1033 \[type=rcdata offset=0x[0-9a-f]+ size=([0-9]+)\])");
  std::vector<std::string> names;
  std::istringstream lines(list);
  for (std::string l; std::getline(lines, l);) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(l, m, line)) << l;
    names.push_back(m[1]);
  }
  // thumbs1 is listed as THUMBS1. The order is by code unit, so THUMBS10 comes before THUMBS2,
  // because '1' is below '2'.
  EXPECT_EQ(names, (std::vector<std::string>{"FRAME1", "THUMBS1", "THUMBS10", "THUMBS2"}));
  for (const auto& [name, bytes] : Items()) {
    std::string upper = name;
    // The name is upper-cased because that is how the listing shows the writer stored it.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::string out = Shell("wrestool -x -R --type=10 --name=" + upper + " '" + Path("lib.dll") + "'");
    EXPECT_EQ(Bytes(out.begin(), out.end()), bytes) << upper;
  }
  // objdump reads the headers the way a loader does.
  const std::string headers = Shell("objdump -x '" + Path("lib.dll") + "'");
  // pei-i386 is the 32-bit PE format. The fields expected below are a fixed image base, 4096-byte
  // section alignment, 512-byte file alignment, no entry point and a zero time stamp.
  EXPECT_NE(headers.find("file format pei-i386"), std::string::npos) << headers;
  EXPECT_NE(headers.find("ImageBase\t\t10000000"), std::string::npos);
  EXPECT_NE(headers.find("SectionAlignment\t00001000"), std::string::npos);
  EXPECT_NE(headers.find("FileAlignment\t\t00000200"), std::string::npos);
  EXPECT_NE(headers.find("AddressOfEntryPoint\t00000000"), std::string::npos);
  EXPECT_NE(headers.find("Time/Date\t\tThu Jan  1 00:00:00 1970"), std::string::npos);
  EXPECT_NE(headers.find("DLL"), std::string::npos);
  EXPECT_NE(headers.find(".rsrc"), std::string::npos);
  // The library holds only a .rsrc section and no .text code section.
  EXPECT_EQ(headers.find(".text"), std::string::npos);
  // A second build must equal the file byte for byte, which the zero time stamp allows.
  EXPECT_EQ(Build(Items()), ReadFile(Path("lib.dll")));  // reproducible
}

// Builds a library with windres and ld from the same images, then checks the reader finds every
// name, ignores case and rejects near misses.
TEST_F(ResLibTest, ReadsWhatWindresAndLdBuild) {
  std::string rc;
  for (const auto& [name, bytes] : Items()) {
    WriteFile(Path(name + ".png"), bytes);
    rc += name + " RCDATA \"" + Path(name + ".png") + "\"\n";
  }
  // A second language of one name (Russian, listed after 1033): the first one listed is served.
  WriteFile(Path("other.png"), Png(9, 9, true));
  // LANGUAGE 25, 1 applies to the lines after it, so FRAME1 exists in two languages. The loop
  // below expects FRAME1's original 1033 bytes.
  rc += "LANGUAGE 25, 1\nFRAME1 RCDATA \"" + Path("other.png") + "\"\n";
  {
    // The script is plain text, written with stdio and closed before windres reads it.
    std::FILE* f = std::fopen(Path("lib.rc").c_str(), "w");
    std::fputs(rc.c_str(), f);
    std::fclose(f);
  }
  Shell("i686-w64-mingw32-windres --preprocessor=cpp -O coff -i '" + Path("lib.rc") + "' -o '" + Path("lib.o") + "'");
  Shell("i686-w64-mingw32-ld --dll -e 0 -o '" + Path("lib.dll") + "' '" + Path("lib.o") + "'");

  TResourceLibrary lib;
  ASSERT_EQ(lib.Load(Path("lib.dll")), TResLibStatus::Ok);
  ASSERT_EQ(lib.TreeStatus(), TResLibStatus::Ok);
  for (const auto& [name, bytes] : Items()) {
    // FRAME1 is also looked up as fRaMe1 to show that lookup ignores case. The other names are
    // asked only as written, including the lower-case thumbs1.
    for (std::string asked : {name, std::string("fRaMe1")}) {
      if (asked == "fRaMe1" && name != "FRAME1") continue;
      TResourceBytes found;
      ASSERT_EQ(lib.Find(kRtRcData, asked, &found), TResLibStatus::Ok) << asked;
      EXPECT_EQ(Bytes(found.Data, found.Data + found.Size), bytes) << asked;
    }
  }
  TResourceBytes found;
  // THUMBS3 is absent and THUMBS is only a prefix of stored names; both must miss, as must a right
  // name under type 3 or with extra bytes appended.
  EXPECT_EQ(lib.Find(kRtRcData, "THUMBS3", &found), TResLibStatus::ResourceMissing);
  EXPECT_EQ(lib.Find(kRtRcData, "THUMBS", &found), TResLibStatus::ResourceMissing);
  EXPECT_EQ(lib.Find(3, "THUMBS1", &found), TResLibStatus::ResourceMissing);  // another type
  EXPECT_EQ(lib.Find(kRtRcData, "THUMBS1\xC3\xA9", &found), TResLibStatus::ResourceMissing);
}

// Finds a resource, frees the library, then decodes the bytes as a PNG through TResourceStream. A
// second stream over the same bytes checks where seeks may go.
TEST_F(ResLibTest, ServesAStreamThatThePngReaderReads) {
  WriteFile(Path("lib.dll"), Build(Items()));
  TResourceLibrary lib;
  ASSERT_EQ(lib.Load(Path("lib.dll")), TResLibStatus::Ok);
  TResourceBytes bytes;
  ASSERT_EQ(lib.Find(kRtRcData, "thumbs10", &bytes), TResLibStatus::Ok);
  // Calling Free before the stream is made shows the stream needs nothing from the library object.
  lib.Free();  // the bytes keep the mapping
  TResourceStream stream(bytes);
  TIEBitmap bitmap;
  TImageIO io(&bitmap);
  ASSERT_TRUE(io.ReadPNGStream(stream));
  EXPECT_EQ(bitmap.Width(), 5);
  EXPECT_EQ(bitmap.Height(), 4);
  EXPECT_TRUE(bitmap.HasAlpha());

  // Seeks stay inside the resource.
  TResourceStream s(bytes);
  const auto size = static_cast<std::streamoff>(bytes.Size);
  // Seeking to the end gives Size. A read there returns eof and sets the fail flags, so clear() is
  // needed before the next seek can work.
  EXPECT_EQ(static_cast<std::streamoff>(s.seekg(0, std::ios::end).tellg()), size);
  EXPECT_EQ(s.get(), std::char_traits<char>::eof());
  s.clear();
  // From size - 8, a move of +3 reaches size - 5. A further +6 would land at size + 1, past the
  // end, and fails; so does a negative absolute position.
  EXPECT_EQ(static_cast<std::streamoff>(s.seekg(-8, std::ios::end).tellg()), size - 8);
  EXPECT_EQ(static_cast<std::streamoff>(s.seekg(3, std::ios::cur).tellg()), size - 5);
  EXPECT_TRUE(s.seekg(6, std::ios::cur).fail());
  s.clear();
  EXPECT_TRUE(s.seekg(-1, std::ios::beg).fail());
  s.clear();
  // After clearing, rewinding to 0 and reading 8 bytes shows the stream begins at the resource's
  // first byte.
  s.seekg(0);
  char sig[8];
  s.read(sig, 8);
  EXPECT_EQ(std::string(sig, 8), std::string("\x89PNG\r\n\x1A\n", 8));
}

// The tree is read whatever order its entries come in.
TEST_F(ResLibTest, EntryOrderIsNotTrusted) {
  // Builds the four-item library, then reverses its name directory's entries in place.
  Bytes lib = Build(Items());
  // The name directory's four entries, at 0x200 + 24 + 16: reversed.
  const std::size_t first = 0x200 + 24 + 16;
  // Swaps the 8-byte entries 0 with 3 and 1 with 2, which reverses all four.
  for (int i = 0; i < 2; ++i)
    for (int k = 0; k < 8; ++k) std::swap(lib[first + 8 * i + k], lib[first + 8 * (3 - i) + k]);
  TResourceLibrary reader;
  ASSERT_EQ(reader.LoadBytes(lib.data(), lib.size()), TResLibStatus::Ok);
  for (const auto& [name, bytes] : Items()) {
    TResourceBytes found;
    ASSERT_EQ(reader.Find(kRtRcData, name, &found), TResLibStatus::Ok);
    EXPECT_EQ(Bytes(found.Data, found.Data + found.Size), bytes) << name;
  }
  // All four resources are still listed after the reversal.
  EXPECT_EQ(reader.Entries().size(), 4u);
}

// Little-endian writes. Put16 writes nothing unless both bytes fit, and Put32 writes only the
// bytes that fit, so a change on a cut file stays inside it.
void Put16(Bytes& b, std::size_t at, std::uint16_t v) {
  if (at + 2 <= b.size()) b[at] = v & 0xFF, b[at + 1] = v >> 8;
}
void Put32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4 && at + i < b.size(); ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The same library as PE32+: a longer optional header, the section table after it.
Bytes AsPe32Plus(Bytes b) {
  // The PE32 optional header at 0x58 is 224 bytes long, so the section table starts at opt + 224.
  // Its data directories start at opt + 96, putting the resource entry (index 2) at opt + 112.
  const std::size_t opt = 0x58;
  Bytes section(b.begin() + opt + 224, b.begin() + opt + 224 + 40);
  // The resource RVA and size are read before the header is cleared below.
  const std::uint32_t rva = b[opt + 112] | b[opt + 113] << 8 | b[opt + 114] << 16 | b[opt + 115] << 24;
  const std::uint32_t size = b[opt + 116] | b[opt + 117] << 8 | b[opt + 118] << 16 | b[opt + 119] << 24;
  // Clears the optional header and the old section table up to 0x200, then writes what the reader
  // needs. That is a size of 240, magic 0x20B, a count of 16 directories at opt + 108, and the
  // resource entry at index 2 of directories starting at opt + 112. The section entry moves to opt
  // + 240, ending at 0x170, still before 0x200.
  std::fill(b.begin() + opt, b.begin() + 0x200, 0);
  Put16(b, 0x54, 240);
  Put16(b, opt, 0x20B);
  Put32(b, opt + 108, 16);
  Put32(b, opt + 112 + 16, rva);
  Put32(b, opt + 112 + 20, size);
  std::copy(section.begin(), section.end(), b.begin() + opt + 240);
  return b;
}

// Offsets in the one-resource library: the PE header at 0x40, the optional header at 0x58,
// its resource directory field at 0xC8, the section table at 0x138; the section at 0x200
// holds the root (entry at 0x210), the name directory (0x218, entry 0x228), the language
// directory (0x230, entry 0x240), the data entry (0x248), the name (0x258), the data (0x268).
struct THostile {
  // Case names the row; Change edits a copy of the sound library.
  const char* Case;
  std::function<void(Bytes&)> Change;
  TResLibStatus Load;  // of Load
  TResLibStatus Find;  // of the lookup, when loaded
};

// The layout offsets in the comment above hold only if the library is exactly 0x400 bytes, so the
// test stops at once when the writer's output changes size.
TEST_F(ResLibTest, HostileLibrariesAreRefusedNeverOverRead) {
  const Bytes png = Png(4, 4, true);
  const Bytes sound = Build({{"THUMBS1", png}});
  ASSERT_EQ(sound.size(), 0x400u);
  using S = TResLibStatus;
  // NotLoadable marks headers that cannot be read. Ok with Damaged marks a bad resource tree, and
  // Ok with ResourceMissing a sound tree without THUMBS1. In tree offsets, a set high bit means a
  // subdirectory and the rest is an offset into the 0x200-byte section. For example, 0x80000000 |
  // 0x1F8 puts a 16-byte directory header across the section's end at 0x208.
  const std::vector<THostile> cases = {
      {"sound", [](Bytes&) {}, S::Ok, S::Ok},
      {"sound as PE32+", [](Bytes& b) { b = AsPe32Plus(b); }, S::Ok, S::Ok},
      {"empty file", [](Bytes& b) { b.clear(); }, S::NotLoadable, S::NotLoadable},
      {"shorter than the DOS header", [](Bytes& b) { b.resize(40); }, S::NotLoadable, S::NotLoadable},
      {"bad MZ", [](Bytes& b) { b[1] = 'X'; }, S::NotLoadable, S::NotLoadable},
      {"PE header offset past the end", [](Bytes& b) { Put32(b, 0x3C, 0xFFFFFFF0); }, S::NotLoadable, S::NotLoadable},
      {"PE header cut by the end", [](Bytes& b) { Put32(b, 0x3C, 0x3F0); }, S::NotLoadable, S::NotLoadable},
      {"bad PE signature", [](Bytes& b) { b[0x42] = 1; }, S::NotLoadable, S::NotLoadable},
      {"unknown optional header", [](Bytes& b) { Put16(b, 0x58, 0x107); }, S::NotLoadable, S::NotLoadable},
      {"optional header past the end", [](Bytes& b) { Put16(b, 0x54, 0xFFFF); }, S::NotLoadable, S::NotLoadable},
      {"optional header too short", [](Bytes& b) { Put16(b, 0x54, 90); }, S::NotLoadable, S::NotLoadable},
      {"PE32+ magic on a PE32 header", [](Bytes& b) { Put16(b, 0x58, 0x20B); }, S::Ok, S::ResourceMissing},
      {"directory count past the header", [](Bytes& b) { Put32(b, 0x58 + 92, 0x10000); }, S::NotLoadable, S::NotLoadable},
      {"no resource directory entry", [](Bytes& b) { Put32(b, 0x58 + 92, 2); }, S::Ok, S::ResourceMissing},
      {"section table past the end", [](Bytes& b) { Put16(b, 0x46, 60); }, S::NotLoadable, S::NotLoadable},
      {"too many sections", [](Bytes& b) { Put16(b, 0x46, 0xFFFF); }, S::NotLoadable, S::NotLoadable},
      {"section data past the end", [](Bytes& b) { Put32(b, 0x14C, 0x10000); }, S::NotLoadable, S::NotLoadable},
      {"section size overflows", [](Bytes& b) { Put32(b, 0x148, 0xFFFFFFFF); }, S::NotLoadable, S::NotLoadable},
      {"file cut inside the section", [](Bytes& b) { b.resize(0x300); }, S::NotLoadable, S::NotLoadable},
      {"file cut after the headers", [](Bytes& b) { b.resize(0x200); }, S::NotLoadable, S::NotLoadable},
      {"no resources", [](Bytes& b) { Put32(b, 0xC8, 0); }, S::Ok, S::ResourceMissing},
      {"resource RVA in no section", [](Bytes& b) { Put32(b, 0xC8, 0x5000); }, S::Ok, S::Damaged},
      {"resource RVA at the section's end", [](Bytes& b) { Put32(b, 0xC8, 0x1200); }, S::Ok, S::Damaged},
      {"resource RVA wraps", [](Bytes& b) { Put32(b, 0xC8, 0xFFFFFFFF); }, S::Ok, S::Damaged},
      {"section smaller in memory than the data", [](Bytes& b) { Put32(b, 0x140, 0x60); }, S::Ok, S::Damaged},
      {"root count past the section", [](Bytes& b) { Put16(b, 0x20E, 0xFFFF); Put16(b, 0x20C, 0xFFFF); }, S::Ok, S::Damaged},
      {"type entry is a leaf", [](Bytes& b) { Put32(b, 0x214, 0x18); }, S::Ok, S::Damaged},
      {"name directory past the section", [](Bytes& b) { Put32(b, 0x214, 0x80FFFFFF); }, S::Ok, S::Damaged},
      {"name directory cut by the section's end", [](Bytes& b) { Put32(b, 0x214, 0x80000000 | 0x1F8); }, S::Ok, S::Damaged},
      {"cycle: type entry points at the root", [](Bytes& b) { Put32(b, 0x214, 0x80000000); }, S::Ok, S::Damaged},
      {"cycle: name entry points at its directory", [](Bytes& b) { Put32(b, 0x22C, 0x80000018); }, S::Ok, S::Damaged},
      {"cycle: name entry points at the root", [](Bytes& b) { Put32(b, 0x22C, 0x80000000); }, S::Ok, S::Damaged},
      {"name count past the section", [](Bytes& b) { Put16(b, 0x224, 0x4000); }, S::Ok, S::Damaged},
      {"name string past the section", [](Bytes& b) { Put32(b, 0x228, 0x80001FFF); }, S::Ok, S::Damaged},
      {"name length past the section", [](Bytes& b) { Put16(b, 0x258, 0xFFFF); }, S::Ok, S::Damaged},
      {"name ID over 16 bits", [](Bytes& b) { Put32(b, 0x228, 0x10001); }, S::Ok, S::Damaged},
      {"no language", [](Bytes& b) { Put16(b, 0x23E, 0); }, S::Ok, S::Damaged},
      {"language count past the section", [](Bytes& b) { Put16(b, 0x23E, 0x8000); }, S::Ok, S::Damaged},
      {"a fourth level", [](Bytes& b) { Put32(b, 0x244, 0x80000000 | 0x30); }, S::Ok, S::Damaged},
      {"data entry past the section", [](Bytes& b) { Put32(b, 0x244, 0x1FFF8); }, S::Ok, S::Damaged},
      {"data entry cut by the section's end", [](Bytes& b) { Put32(b, 0x244, 0x1F8); }, S::Ok, S::Damaged},
      {"data RVA in no section", [](Bytes& b) { Put32(b, 0x248, 0x9000); }, S::Ok, S::Damaged},
      {"data leaves the section", [](Bytes& b) { Put32(b, 0x24C, 0x1000); }, S::Ok, S::Damaged},
      {"data range overflows", [](Bytes& b) { Put32(b, 0x248, 0xFFFFFFF0); Put32(b, 0x24C, 0x20); }, S::Ok, S::Damaged},
      {"data size overflows", [](Bytes& b) { Put32(b, 0x24C, 0xFFFFFFFF); }, S::Ok, S::Damaged},
      {"empty data", [](Bytes& b) { Put32(b, 0x24C, 0); }, S::Ok, S::Damaged},
      {"name is an ID", [](Bytes& b) { Put32(b, 0x228, 1); }, S::Ok, S::ResourceMissing},
      {"another type", [](Bytes& b) { Put32(b, 0x210, 3); }, S::Ok, S::ResourceMissing},
      {"named type", [](Bytes& b) { Put32(b, 0x210, 0x80000058); }, S::Ok, S::ResourceMissing},
      {"other name", [](Bytes& b) { b[0x25A] = 'X'; }, S::Ok, S::ResourceMissing},
  };
  // Each case is tried from memory with an upper-case name, then through a written file with a
  // lower-case name, and must give the same answers both ways.
  for (const THostile& c : cases) {
    Bytes b = sound;
    c.Change(b);
    // A copy of exactly the file's size, so that AddressSanitizer sees any read past it.
    std::vector<std::uint8_t> exact(b.begin(), b.end());
    TResourceLibrary lib;
    // An empty file passes a null pointer with size 0, which must come back NotLoadable.
    const TResLibStatus load = lib.LoadBytes(exact.empty() ? nullptr : exact.data(), exact.size());
    EXPECT_EQ(load, c.Load) << c.Case;
    TResourceBytes found;
    // Find runs even when loading failed, and must then repeat the load's status, as the
    // NotLoadable rows expect.
    EXPECT_EQ(lib.Find(kRtRcData, "THUMBS1", &found), c.Find) << c.Case;
    if (c.Find == S::Ok) {
      EXPECT_EQ(Bytes(found.Data, found.Data + found.Size), png) << c.Case;
    }
    // Through a file too: the same answers from the mapping.
    WriteFile(Path("case.dll"), b);
    TResourceLibrary mapped;
    EXPECT_EQ(mapped.Load(Path("case.dll")), c.Load) << c.Case;
    EXPECT_EQ(mapped.Find(kRtRcData, "thumbs1", &found), c.Find) << c.Case;
  }

  // Every cut of the file is refused, at every length.
  for (std::size_t n = 0; n < sound.size(); ++n) {
    // Every prefix from 0 to 0x3FF bytes, again in an exact-size vector. The load status is not
    // checked; only that no lookup succeeds.
    std::vector<std::uint8_t> cut(sound.begin(), sound.begin() + n);
    TResourceLibrary lib;
    lib.LoadBytes(cut.data(), cut.size());
    TResourceBytes found;
    EXPECT_NE(lib.Find(kRtRcData, "THUMBS1", &found), S::Ok) << n;
  }
}

// A missing path, a folder and a zero-length file all fail. After a failed load, Loaded is false
// and Find reports NotLoadable.
TEST_F(ResLibTest, MissingAndOddFilesAreNotLoadable) {
  TResourceLibrary lib;
  EXPECT_EQ(lib.Load(Path("none.dll")), TResLibStatus::NotLoadable);
  EXPECT_EQ(lib.Load(dir_.path().toStdString()), TResLibStatus::NotLoadable);  // a folder
  WriteFile(Path("empty.dll"), {});
  EXPECT_EQ(lib.Load(Path("empty.dll")), TResLibStatus::NotLoadable);
  EXPECT_FALSE(lib.Loaded());
  TResourceBytes found;
  EXPECT_EQ(lib.Find(kRtRcData, "THUMBS1", &found), TResLibStatus::NotLoadable);
}

}  // namespace
