#include "peresources.h"

#include <algorithm>
#include <cstring>

namespace pictavo::mkreslib {

namespace {

constexpr std::uint32_t kImageBase = 0x10000000;
constexpr std::uint32_t kSectionAlign = 0x1000;
constexpr std::uint32_t kFileAlign = 0x200;
constexpr std::uint32_t kRsrcRva = 0x1000;  // the one section follows the headers' page
constexpr std::uint16_t kRcData = 10;
constexpr std::uint16_t kLanguage = 1033;  // English (United States)
constexpr std::uint64_t kLimit = 0x7FFF0000;

struct TWriter {
  std::vector<std::uint8_t>& b;
  void U8(std::size_t at, std::uint8_t v) { b[at] = v; }
  void U16(std::size_t at, std::uint16_t v) { b[at] = v & 0xFF, b[at + 1] = v >> 8; }
  void U32(std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  }
};

std::uint64_t AlignUp(std::uint64_t v, std::uint64_t a) { return (v + a - 1) / a * a; }

}  // namespace

std::vector<std::uint8_t> BuildLibrary(std::vector<TResourceInput> resources, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return std::vector<std::uint8_t>{};
  };
  if (resources.empty()) return fail("no resources");
  for (TResourceInput& r : resources) {
    if (r.Name.empty() || r.Name.size() > 0xFFFF) return fail("bad name '" + r.Name + "'");
    for (char& c : r.Name) {
      const auto u = static_cast<unsigned char>(c);
      if (u < 0x21 || u > 0x7E) return fail("name '" + r.Name + "' is not printable ASCII");
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    }
    if (r.Bytes.empty()) return fail("no data for " + r.Name);
  }
  // The loader looks names up by binary search over code units, so the entries go in that
  // order; for ASCII it is the byte order.
  std::sort(resources.begin(), resources.end(), [](const auto& a, const auto& b) { return a.Name < b.Name; });
  for (std::size_t i = 1; i < resources.size(); ++i)
    if (resources[i].Name == resources[i - 1].Name) return fail("duplicate name " + resources[i].Name);

  // The section: root, name directory, one language directory a name, the data entries,
  // the names, then the data, each 8-byte aligned.
  const std::uint64_t n = resources.size();
  const std::uint64_t nameDir = 16 + 8;
  const std::uint64_t langDirs = nameDir + 16 + 8 * n;
  const std::uint64_t dataEntries = langDirs + 24 * n;
  std::uint64_t at = dataEntries + 16 * n;
  std::vector<std::uint64_t> nameAt(n), dataAt(n);
  for (std::uint64_t i = 0; i < n; ++i) {
    nameAt[i] = at;
    at += 2 + 2 * resources[i].Name.size();
  }
  for (std::uint64_t i = 0; i < n; ++i) {
    at = AlignUp(at, 8);
    dataAt[i] = at;
    at += resources[i].Bytes.size();
    if (at > kLimit) return fail("resources too large");
  }
  const std::uint64_t rsrcSize = at;
  const std::uint64_t rawSize = AlignUp(rsrcSize, kFileAlign);
  const std::uint64_t headers = kFileAlign;

  std::vector<std::uint8_t> out(headers + rawSize, 0);
  TWriter w{out};
  // DOS header: only the signature and the offset of the PE header matter.
  w.U16(0x00, 0x5A4D);
  w.U16(0x02, 0x90);
  w.U16(0x04, 3);
  w.U16(0x08, 4);
  w.U16(0x0C, 0xFFFF);
  w.U16(0x10, 0xB8);
  w.U16(0x18, 0x40);
  w.U32(0x3C, 0x40);
  const std::size_t pe = 0x40;
  std::memcpy(out.data() + pe, "PE\0\0", 4);
  // COFF header.
  w.U16(pe + 4, 0x014C);  // i386
  w.U16(pe + 6, 1);       // sections
  w.U16(pe + 20, 224);    // optional header
  // executable, no line numbers or symbols, 32-bit machine, library; no relocations kept
  w.U16(pe + 22, 0x0001 | 0x0002 | 0x0004 | 0x0008 | 0x0100 | 0x2000);
  // PE32 optional header.
  const std::size_t o = pe + 24;
  w.U16(o + 0, 0x010B);
  w.U8(o + 2, 2);                                         // linker version
  w.U32(o + 8, static_cast<std::uint32_t>(rawSize));      // initialised data
  w.U32(o + 24, kRsrcRva);                                // base of data
  w.U32(o + 28, kImageBase);
  w.U32(o + 32, kSectionAlign);
  w.U32(o + 36, kFileAlign);
  w.U16(o + 40, 4);  // operating system version 4.0
  w.U16(o + 48, 4);  // subsystem version 4.0
  w.U32(o + 56, static_cast<std::uint32_t>(kRsrcRva + AlignUp(rsrcSize, kSectionAlign)));  // image size
  w.U32(o + 60, static_cast<std::uint32_t>(headers));
  w.U16(o + 68, 2);  // Windows GUI
  w.U32(o + 72, 0x100000);
  w.U32(o + 76, 0x1000);
  w.U32(o + 80, 0x100000);
  w.U32(o + 84, 0x1000);
  w.U32(o + 92, 16);  // data directories
  w.U32(o + 96 + 2 * 8, kRsrcRva);
  w.U32(o + 96 + 2 * 8 + 4, static_cast<std::uint32_t>(rsrcSize));
  // Section table.
  const std::size_t s = o + 224;
  std::memcpy(out.data() + s, ".rsrc", 5);
  w.U32(s + 8, static_cast<std::uint32_t>(rsrcSize));
  w.U32(s + 12, kRsrcRva);
  w.U32(s + 16, static_cast<std::uint32_t>(rawSize));
  w.U32(s + 20, static_cast<std::uint32_t>(headers));
  w.U32(s + 36, 0x40000040);  // initialised data, readable

  const std::size_t r = headers;
  constexpr std::uint32_t kDir = 0x80000000;
  w.U16(r + 14, 1);  // root: one ID entry
  w.U32(r + 16, kRcData);
  w.U32(r + 20, kDir | static_cast<std::uint32_t>(nameDir));
  w.U16(r + nameDir + 12, static_cast<std::uint16_t>(n));  // named entries
  for (std::uint64_t i = 0; i < n; ++i) {
    const std::size_t e = r + nameDir + 16 + 8 * i;
    const std::uint64_t lang = langDirs + 24 * i;
    w.U32(e, kDir | static_cast<std::uint32_t>(nameAt[i]));
    w.U32(e + 4, kDir | static_cast<std::uint32_t>(lang));
    w.U16(r + lang + 14, 1);
    w.U32(r + lang + 16, kLanguage);
    w.U32(r + lang + 20, static_cast<std::uint32_t>(dataEntries + 16 * i));
    const std::size_t de = r + dataEntries + 16 * i;
    w.U32(de, static_cast<std::uint32_t>(kRsrcRva + dataAt[i]));
    w.U32(de + 4, static_cast<std::uint32_t>(resources[i].Bytes.size()));
    // code page 0
    const std::string& name = resources[i].Name;
    w.U16(r + nameAt[i], static_cast<std::uint16_t>(name.size()));
    for (std::size_t k = 0; k < name.size(); ++k) w.U16(r + nameAt[i] + 2 + 2 * k, static_cast<unsigned char>(name[k]));
    std::memcpy(out.data() + r + dataAt[i], resources[i].Bytes.data(), resources[i].Bytes.size());
  }
  return out;
}

}  // namespace pictavo::mkreslib
