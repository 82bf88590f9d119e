// Hostile headers for every family that is read: a valid file (written by ImageMagick, DCMTK's
// img2dcm or OpenJPEG's opj_compress; the camera raw one put together as a DNG) is made to
// declare 60000 x 60000, or 2^31 pixels, is cut right after its header or in the middle of a
// row, has a marker (or an offset) where it does not belong, or is empty and read by its
// extension. Each must be refused within a second and within 256 MB, not crash or hang.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "boundedread.h"
#include "io/imageio.h"
#include "readerfixtures.h"

namespace {

using namespace readerfixtures;

// Writes the low 16 bits of v as two little-endian bytes at at; higher bits are dropped, and at +
// 1 must lie inside b.
void SetLe16(Bytes& b, std::size_t at, std::uint32_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
// The low half goes first, so 0x00107FE0 becomes E0 7F 10 00.
void SetLe32(Bytes& b, std::size_t at, std::uint32_t v) {
  SetLe16(b, at, v & 0xFFFF);
  SetLe16(b, at + 2, v >> 16);
}
// The high byte goes first, which is the order the PNG, JPEG, PSD and JPEG 2000 headers below use.
void SetBe16(Bytes& b, std::size_t at, std::uint32_t v) {
  b[at] = static_cast<std::uint8_t>(v >> 8);
  b[at + 1] = static_cast<std::uint8_t>(v);
}
// For example, 60000 (0x0000EA60) becomes 00 00 EA 60.
void SetBe32(Bytes& b, std::size_t at, std::uint32_t v) {
  SetBe16(b, at, v >> 16);
  SetBe16(b, at + 2, v & 0xFFFF);
}
// These readers mirror the writers above and return the value widened to 32 bits.
std::uint32_t Le16(const Bytes& b, std::size_t at) { return b[at] | (b[at + 1] << 8); }
std::uint32_t Le32(const Bytes& b, std::size_t at) { return Le16(b, at) | (Le16(b, at + 2) << 16); }
std::uint32_t Be16(const Bytes& b, std::size_t at) { return (b[at] << 8) | b[at + 1]; }
std::uint32_t Be32(const Bytes& b, std::size_t at) { return (Be16(b, at) << 16) | Be16(b, at + 2); }
// Returns the offset of the first match at or after from, or std::string::npos when there is none.
std::size_t Find(const Bytes& b, const Bytes& what, std::size_t from = 0) {
  const auto it = std::search(b.begin() + static_cast<std::ptrdiff_t>(from), b.end(), what.begin(), what.end());
  return it == b.end() ? std::string::npos : static_cast<std::size_t>(it - b.begin());
}
// Every offset past at moves by what.size(), so an offset taken before the insert is stale after
// it.
void Insert(Bytes& b, std::size_t at, const Bytes& what) { b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), what.begin(), what.end()); }

// A family's valid file and where its parts lie.
struct TFamily {
  std::string name, ext;
  Bytes file;
  std::function<void(Bytes&, std::uint32_t, std::uint32_t)> declare;  // sets the declared size
  std::uint32_t maxSide;   // the largest side its fields hold
  std::size_t headerEnd;   // where the pixel data begins
  std::size_t pixelsEnd;   // where it ends
  // Changes the valid file so that a marker or an offset stands where the reader must not accept
  // it.
  std::function<void(Bytes&)> misplace;
};

// A DNG of a small red-green/green-blue mosaic: the least LibRaw opens.
Bytes MinimalDng(std::uint32_t width, std::uint32_t height) {
  // One 12-byte directory entry whose value fits in its own four value bytes.
  struct TTag {
    std::uint16_t tag, type;
    std::uint32_t count, value;
  };
  // Two bytes per sample, as the loop at the end writes them; 40 x 30 gives 2400.
  const std::uint32_t stripBytes = width * height * 2;
  std::vector<TTag> tags = {
      {254, 4, 1, 0},          {256, 4, 1, width},    {257, 4, 1, height}, {258, 3, 1, 16},
      {259, 3, 1, 1},          {262, 3, 1, 32803},    {273, 4, 1, 0},      {277, 3, 1, 1},
      {278, 4, 1, height},     {279, 4, 1, stripBytes}, {284, 3, 1, 1},    {33421, 3, 2, 2 | (2u << 16)},
      {33422, 1, 4, 0x02010100}, {50706, 1, 4, 0x00000401}, {50717, 4, 1, 65535},
  };
  // The header is 8 bytes, the entry count 2, each entry 12, and the next-directory offset 4. With
  // the 15 entries that is 194, so the samples start right after the directory.
  const std::uint32_t stripAt = 8 + 2 + 12 * static_cast<std::uint32_t>(tags.size()) + 4;
  // Little-endian marker, then 42, then the first directory at offset 8.
  Bytes out = {'I', 'I', 42, 0, 8, 0, 0, 0};
  // Appends the low n bytes of v, least significant first.
  auto put = [&](std::uint32_t v, int n) {
    for (int k = 0; k < n; ++k) out.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
  };
  put(static_cast<std::uint32_t>(tags.size()), 2);
  for (const TTag& t : tags) {
    put(t.tag, 2);
    put(t.type, 2);
    put(t.count, 4);
    // The strip offset entry gets stripAt, which is known only once the table's length is.
    put(t.tag == 273 ? stripAt : t.value, 4);
  }
  // A zero next-directory offset ends the chain after one directory.
  put(0, 4);
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x) put((x * 997 + y * 331) % 60000 + 2000, 2);
  return out;
}

// Every fixture but the DNG comes from convert, so the whole suite skips when convert is missing.
class HostileHeaders : public ReaderTest {
 protected:
  void SetUp() override {
    if (!ToolPresent("convert")) GTEST_SKIP() << "ImageMagick is not installed";
  }
  // Makes a 40x30 plasma with a fixed seed, so the fixtures repeat from run to run. A failed
  // convert is recorded, and the bytes read back may then be empty.
  Bytes Convert(const std::string& args, const std::string& out) {
    EXPECT_TRUE(RunQuietly("convert -size 40x30 -seed 1 plasma:fractal " + args + Path(out))) << args;
    return ReadFile(Path(out));
  }

  // PNG, JPEG, GIF, BMP, PCX, PNM, TGA, PSD and the DNG are always built. JPEG 2000 and DICOM are
  // built only when their tools run, which gives 9 to 11 families.
  std::vector<TFamily> Families() {
    std::vector<TFamily> f;
    {
      Bytes png = Convert("png24:", "v.png");
      // This is the offset of the first data chunk's type; the chunk's length is the four bytes
      // before it.
      const std::size_t idat = Find(png, {'I', 'D', 'A', 'T'});
      // The header ends at 33, after its check value. The pixels end where the first data chunk's
      // data does, 4 + length bytes past its type.
      f.push_back({"PNG", "png", png,
                   [](Bytes& b, std::uint32_t w, std::uint32_t h) {
                     // Width and height sit after the 8-byte signature and the header chunk's
                     // length and type, at 16 and 20.
                     SetBe32(b, 16, w);
                     SetBe32(b, 20, h);
                     // The 13 data bytes end at 29, where the check value sits. It is recomputed
                     // so that only the declared size is hostile.
                     SetBe32(b, 29, Crc32(b.data() + 12, 17));  // the header chunk's type and data
                   },
                   0x7FFFFFFF, 33, idat + 4 + Be32(png, idat - 4),
                   [](Bytes& b) { Insert(b, 33, {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82}); }});
    }
    {
      Bytes jpg = Convert("-quality 90 jpg:", "v.jpg");
      // Finds the first baseline frame header and the first scan header.
      const std::size_t sof = Find(jpg, {0xFF, 0xC0}), sos = Find(jpg, {0xFF, 0xDA});
      // A segment's length counts its own two bytes, so data is the first entropy-coded byte.
      const std::size_t data = sos + 2 + Be16(jpg, sos + 2);
      // The pixels end before the two-byte end marker; misplace puts that end marker at the start
      // of the scan data.
      f.push_back({"JPEG", "jpg", jpg,
                   [sof](Bytes& b, std::uint32_t w, std::uint32_t h) {
                     // The marker (2 bytes), the length (2) and the precision (1) put the height
                     // at +5 and the width at +7.
                     SetBe16(b, sof + 5, h);
                     SetBe16(b, sof + 7, w);
                   },
                   65535, data, jpg.size() - 2, [data](Bytes& b) { Insert(b, data, {0xFF, 0xD9}); }});
    }
    {
      Bytes gif = Convert("-colors 16 gif:", "v.gif");
      // The screen descriptor ends at 13. When bit 7 of the flags at 10 is set, a global table of
      // 3 * 2^(n+1) bytes follows, with n the flags' low three bits; 16 colours give n = 3 and 48
      // bytes.
      std::size_t pos = 13 + ((gif[10] & 0x80) ? 3u << ((gif[10] & 7) + 1) : 0);
      // Skips extension blocks (introducer 0x21): the label, then sub-blocks each led by its
      // length, up to a zero byte.
      while (gif[pos] == 0x21) {
        pos += 2;
        while (gif[pos] != 0) pos += 1 + gif[pos];
        ++pos;
      }
      const std::size_t desc = pos;
      // The image descriptor is 10 bytes, followed by its local table (sized by the same rule) and
      // the code-size byte, so data points at the first data sub-block.
      const std::size_t data = desc + 10 + ((gif[desc + 9] & 0x80) ? 3u << ((gif[desc + 9] & 7) + 1) : 0) + 1;
      // The pixels end before the one-byte trailer; misplace puts the trailer in front of the
      // code-size byte.
      f.push_back({"GIF", "gif", gif,
                   [desc](Bytes& b, std::uint32_t w, std::uint32_t h) {
                     // Both the screen size and the image size change; in the image descriptor the
                     // width is at +5 and the height at +7, after the separator and the two
                     // offsets.
                     SetLe16(b, 6, w), SetLe16(b, 8, h), SetLe16(b, desc + 5, w), SetLe16(b, desc + 7, h);
                   },
                   65535, data, gif.size() - 1, [data](Bytes& b) { Insert(b, data - 1, {0x3B}); }});
    }
    if (ToolPresent("opj_compress")) {
      Convert("ppm:", "v.ppm");
      // Writes v.j2k from the PPM with three resolution levels.
      if (RunQuietly("opj_compress -n 3 -i " + Path("v.ppm") + " -o " + Path("v.j2k"))) {
        const Bytes j2k = ReadFile(Path("v.j2k"));
        // Walks the marker segments after the two-byte start marker, each 2 + length bytes, until
        // the tile-part marker 0xFF90.
        std::size_t sot = 2;
        while (Be16(j2k, sot) != 0xFF90) sot += 2 + Be16(j2k, sot + 2);
        // The tile-part segment is 12 bytes and the start-of-data marker 2 more, hence sot + 14.
        // misplace puts an end marker straight after the start marker.
        f.push_back({"JPEG 2000", "j2k", j2k,
                     [](Bytes& b, std::uint32_t w, std::uint32_t h) {
                       // The image size (at 8 and 12) and the tile size (at 24 and 28) are set
                       // alike, so one tile still spans the image.
                       SetBe32(b, 8, w), SetBe32(b, 12, h), SetBe32(b, 24, w), SetBe32(b, 28, h);
                     },
                     0x7FFFFFFF, sot + 14, j2k.size() - 2, [](Bytes& b) { Insert(b, 2, {0xFF, 0xD9}); }});
      }
    }
    {
      Bytes bmp = Convert("bmp3:", "v.bmp");
      // The width is at 18, the height at 22, and the pixel data offset at 10; misplace points
      // that offset at 14, inside the headers.
      f.push_back({"BMP", "bmp", bmp,
                   [](Bytes& b, std::uint32_t w, std::uint32_t h) { SetLe32(b, 18, w), SetLe32(b, 22, h); },
                   0x7FFFFFFF, Le32(bmp, 10), bmp.size(), [](Bytes& b) { SetLe32(b, 10, 14); }});
    }
    {
      Bytes pcx = Convert("-colors 16 pcx:", "v.pcx");
      // The pixels run from the 128-byte header up to the last 769 bytes, which are a marker byte
      // and a 768-byte palette.
      f.push_back({"PCX", "pcx", pcx,
                   [](Bytes& b, std::uint32_t w, std::uint32_t h) {
                     // The window is inclusive, so the min corners are 0 and the max corners are
                     // side - 1.
                     SetLe16(b, 4, 0), SetLe16(b, 6, 0), SetLe16(b, 8, w - 1), SetLe16(b, 10, h - 1);
                     // Bytes per line must be even, so w is rounded up and capped at 65534.
                     SetLe16(b, 66, std::min<std::uint32_t>(w + (w & 1), 65534));
                   },
                   65534, 128, pcx.size() - 769,
                   [](Bytes& b) {
                     // Moves the palette marker one byte earlier, into the pixel data.
                     b[b.size() - 769] = 0;
                     b[b.size() - 770] = 0x0C;
                   }});
    }
    {
      // The PPM is rebuilt under a known header so that its length is exact; the samples are the
      // last 40 * 30 * 3 bytes.
      Convert("ppm:", "v.ppm");
      const Bytes ppm = ReadFile(Path("v.ppm"));
      const std::string head = "P6\n40 30\n255\n";
      const Bytes samples(ppm.end() - 40 * 30 * 3, ppm.end());
      Bytes file(head.begin(), head.end());
      file.insert(file.end(), samples.begin(), samples.end());
      f.push_back({"PNM", "ppm", file,
                   [samples](Bytes& b, std::uint32_t w, std::uint32_t h) {
                     // The text header is rewritten, so at 60000 x 60000 it grows by 6 bytes and
                     // the samples follow it.
                     const std::string t = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
                     b.assign(t.begin(), t.end());
                     b.insert(b.end(), samples.begin(), samples.end());
                   },
                   0x7FFFFFFF, head.size(), file.size(),
                   [samples](Bytes& b) {
                     // The maxval comes before the size, so the fields are read in the wrong
                     // order.
                     const std::string t = "P6\n255\n40 30\n";
                     b.assign(t.begin(), t.end());
                     b.insert(b.end(), samples.begin(), samples.end());
                   }});
    }
    {
      Bytes tga = Convert("tga:", "v.tga");
      // The 18-byte header is followed by an id field of length tga[0]. When byte 1 marks a colour
      // map, the map adds its length (at 5) times its entry bits (at 7), rounded up to bytes.
      const std::size_t data = 18 + tga[0] + (tga[1] ? Le16(tga, 5) * ((tga[7] + 7) / 8) : 0);
      // The width is at 12 and the height at 14, and the pixels are taken as 3 uncompressed bytes
      // each. misplace claims a 255-byte id field.
      f.push_back({"TGA", "tga", tga,
                   [](Bytes& b, std::uint32_t w, std::uint32_t h) { SetLe16(b, 12, w), SetLe16(b, 14, h); }, 65535,
                   data, data + 40 * 30 * 3, [](Bytes& b) { b[0] = 255; }});
    }
    {
      Bytes psd = Convert("psd:", "v.psd");
      std::size_t pos = 26;
      // After the 26-byte header, three length-prefixed sections are skipped, each 4 + length
      // bytes. The pixels then start past a 2-byte compression field.
      for (int section = 0; section < 3; ++section) pos += 4 + Be32(psd, pos);
      // The height at 14 comes before the width at 18; misplace gives the first section a length
      // near 2^32.
      f.push_back({"PSD", "psd", psd,
                   [](Bytes& b, std::uint32_t w, std::uint32_t h) { SetBe32(b, 14, h), SetBe32(b, 18, w); },
                   0x7FFFFFFF, pos + 2, psd.size(), [](Bytes& b) { SetBe32(b, 26, 0xFFFFFF00u); }});
    }
    if (ToolPresent("img2dcm")) {
      Convert("bmp3:", "d.bmp");
      if (RunQuietly("img2dcm -i BMP " + Path("d.bmp") + " " + Path("v.dcm"))) {
        const Bytes dcm = ReadFile(Path("v.dcm"));
        // Finds the explicit-VR little-endian rows and columns elements with VR US: tag 4 bytes,
        // VR 2, length 2, so the value is at +8.
        const std::size_t rows = Find(dcm, {0x28, 0x00, 0x10, 0x00, 'U', 'S'}), cols = Find(dcm, {0x28, 0x00, 0x11, 0x00, 'U', 'S'});
        // The pixel data value follows the tag (4), VR (2), two reserved bytes and a 4-byte
        // length, hence +12, with the length read at +8.
        const std::size_t pixels = Find(dcm, {0xE0, 0x7F, 0x10, 0x00});
        // The family is added only when all three elements are found; misplace writes the pixel
        // data tag over the rows element.
        if (rows != std::string::npos && cols != std::string::npos && pixels != std::string::npos)
          f.push_back({"DICOM", "dcm", dcm,
                       [rows, cols](Bytes& b, std::uint32_t w, std::uint32_t h) { SetLe16(b, rows + 8, h), SetLe16(b, cols + 8, w); },
                       65535, pixels + 12, pixels + 12 + Le32(dcm, pixels + 8),
                       [rows](Bytes& b) { SetLe32(b, rows, 0x00107FE0u); }});
      }
    }
    {
      const Bytes dng = MinimalDng(40, 30);
      // The samples are the file's last 2400 bytes.
      const std::size_t strip = dng.size() - 40 * 30 * 2;
      // Entry i starts at 10 + 12 * i, with its value at +8. misplace points the strip offset
      // (entry 6) at 8, the directory itself.
      f.push_back({"camera raw", "dng", dng,
                   [](Bytes& b, std::uint32_t w, std::uint32_t h) {
                     // The width and height entries (second and third of the directory).
                     SetLe32(b, 10 + 12 * 1 + 8, w), SetLe32(b, 10 + 12 * 2 + 8, h);
                   },
                   0x7FFFFFFF, strip, dng.size(), [](Bytes& b) { SetLe32(b, 10 + 12 * 6 + 8, 8); }});
    }
    return f;
  }
};

TEST_F(HostileHeaders, EveryFamilyRefusesWithinASecondAnd256MB) {
  const std::vector<TFamily> families = Families();
  // Nine families need no extra tool.
  ASSERT_GE(families.size(), 9u);
  if (ToolPresent("opj_compress") && ToolPresent("img2dcm")) {
    EXPECT_EQ(families.size(), 11u);
  }
  for (const TFamily& f : families) {
    SCOPED_TRACE(f.name);
    const std::string valid = Path("valid." + f.ext);
    WriteFile(valid, f.file);
    // The unchanged fixture must read within the same limits, so any refusal below comes from the
    // change alone.
    ASSERT_EQ(boundedread::ReadBounded(valid, 256, 1.0), boundedread::kRead) << f.name << " fixture does not read";
    // Sides of 2^31 pixels or more within what the fields hold.
    const std::uint32_t wide = std::min<std::uint32_t>(f.maxSide, 65534);
    // Rounded up so that wide * tall reaches 2^31: wide 65534 gives tall 32770, or 2147549180
    // pixels.
    const std::uint32_t tall = static_cast<std::uint32_t>(((std::uint64_t{1} << 31) + wide - 1) / wide);
    struct TRow {
      std::string name;
      Bytes data;
      boundedread::TRoad road;
    };
    std::vector<TRow> rows;
    // Each row starts from a fresh copy, so the changes do not stack.
    Bytes b = f.file;
    f.declare(b, 60000, 60000);
    rows.push_back({"declared 60000 x 60000", b, boundedread::TRoad::kContent});
    b = f.file;
    f.declare(b, wide, tall);
    rows.push_back({"declared 2^31 pixels", b, boundedread::TRoad::kContent});
    rows.push_back({"cut after the header", Bytes(f.file.begin(), f.file.begin() + static_cast<std::ptrdiff_t>(f.headerEnd)),
                    boundedread::TRoad::kContent});
    // Half the pixel data plus one byte puts the cut inside a row: header end 100 and pixel end
    // 200 give 151.
    const std::size_t midRow = f.headerEnd + (f.pixelsEnd - f.headerEnd) / 2 + 1;
    rows.push_back({"cut mid-row", Bytes(f.file.begin(), f.file.begin() + static_cast<std::ptrdiff_t>(midRow)),
                    boundedread::TRoad::kContent});
    b = f.file;
    f.misplace(b);
    rows.push_back({"marker at the wrong place", b, boundedread::TRoad::kContent});
    // Empty content has no signature, so only the extension can choose the reader.
    rows.push_back({"empty, by extension", {}, boundedread::TRoad::kExtension});
    for (const TRow& row : rows) {
      const std::string key = f.name + ": " + row.name;
      // One path per family, overwritten by each row in turn.
      const std::string path = Path("hostile." + f.ext);
      WriteFile(path, row.data);
      EXPECT_EQ(boundedread::ReadBounded(path, 256, 1.0, row.road), boundedread::kRefusedInTime) << key;
    }
  }
}

}  // namespace
