/*
 * Works out a file's image or media type, first from its leading bytes and then from its name.
 * DetectFileType tries fixed signatures in a set order and returns the first match. For TIFF-style
 * raw files and the layered formats it falls back to the lowercase extension. Only after all of
 * that does it try the header heuristics for the signature-less WBMP and TGA formats.
 * FileTypeFromExtension maps a name alone through a table, and IsReadableFileType marks twelve of
 * the resulting types as true.
 */
#include "filetypes.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {

// Returns the text after the last dot, lowercased, or empty when there is no dot or the dot lies
// before the last slash. For example, "dir.v1/File.PNG" gives "png", while "dir.v1/readme" and
// "a." both give empty.
std::string LowerExtension(const std::string& name) {
  const auto slash = name.find_last_of('/');
  const auto dot = name.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  std::string ext = name.substr(dot + 1);
  // Passing the byte as unsigned char keeps tolower defined for values above 127.
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext;
}

// True only if all len bytes fit within the n bytes read from offset at and match sig, so short
// buffers are never read past their end.
bool HasAt(const std::uint8_t* p, std::size_t n, std::size_t at, const void* sig, std::size_t len) {
  return at + len <= n && std::memcmp(p + at, sig, len) == 0;
}

// Callers must ensure that 2 or 4 bytes are available at p.
std::uint16_t Le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t Le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Matches the already lowercased extension exactly. It is used both to tell raw files apart from
// plain TIFF and for lookups by name alone.
bool IsCameraRawExtension(const std::string& ext) {
  static const char* const kRaw[] = {"crw", "cr2", "nef", "raw", "pef", "raf", "x3f",
                                     "bay", "orf", "srf", "mrw", "dcr", "sr2", "dng"};
  return std::any_of(std::begin(kRaw), std::end(kRaw), [&](const char* e) { return ext == e; });
}

// A wireless bitmap has no magic number: type 0, header 0, two multi-byte sizes, and then
// exactly the rows the sizes call for.
bool LooksLikeWBMP(const std::uint8_t* p, std::size_t n, std::uint64_t fileSize) {
  if (n < 4 || p[0] != 0 || p[1] != 0) return false;
  std::size_t i = 2;
  std::uint64_t dims[2] = {0, 0};
  for (auto& d : dims) {
    int bytes = 0;
    // Each size is a base-128 number: every byte adds its low seven bits, and a set high bit means
    // another byte follows. Running out of read bytes or needing more than four bytes rejects the
    // file. For example, 0x81 0x00 gives (1<<7)|0 = 128.
    for (;;) {
      if (i >= n || ++bytes > 4) return false;
      const std::uint8_t b = p[i++];
      d = (d << 7) | (b & 0x7F);
      if (!(b & 0x80)) break;
    }
    if (d == 0) return false;
  }
  // Rows are padded to whole bytes. For example, with width 10, height 3 and a 4-byte header,
  // (10+7)/8*3 = 6, so the file must be exactly 10 bytes long.
  return i + (dims[0] + 7) / 8 * dims[1] == fileSize;
}

// TGA has no signature either: accept only a header whose every field is one a writer makes.
bool LooksLikeTGA(const std::uint8_t* p, std::size_t n, std::uint64_t fileSize) {
  // Both the bytes read and the file itself must hold the full 18-byte header.
  if (n < 18 || fileSize < 18) return false;
  const std::uint8_t mapType = p[1], imageType = p[2], depth = p[16];
  if (mapType > 1) return false;
  const bool mapped = imageType == 1 || imageType == 9;
  if (!(mapped || imageType == 2 || imageType == 3 || imageType == 10 || imageType == 11)) return false;
  // Image types 1 and 9 require map type 1, and map type 1 requires one of those image types.
  if (mapped != (mapType == 1)) return false;
  if (mapType == 1) {
    // A mapped image needs an entry size at byte 7 of 15, 16, 24 or 32 and a nonzero 16-bit count
    // at bytes 5–6.
    const std::uint8_t entry = p[7];
    if (entry != 15 && entry != 16 && entry != 24 && entry != 32) return false;
    if (Le16(p + 5) == 0) return false;
  }
  if (depth != 8 && depth != 15 && depth != 16 && depth != 24 && depth != 32) return false;
  // Image types 3 and 11 accept only depth 8 or 16.
  if ((imageType == 3 || imageType == 11) && depth != 8 && depth != 16) return false;
  // Width and height at offsets 12 and 14 must both be nonzero.
  if (Le16(p + 12) == 0 || Le16(p + 14) == 0) return false;
  // The top two bits of byte 17 must be clear.
  return (p[17] & 0xC0) == 0;
}

}  // namespace

// p holds the first n bytes of the file, which may be fewer than fileSize. fileSize is used only
// by the WBMP and TGA checks.
TIOFileType DetectFileType(const std::uint8_t* p, std::size_t n, std::uint64_t fileSize,
                           const std::string& fileName) {
  static const std::uint8_t kPng[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  static const std::uint8_t kJp2[] = {0, 0, 0, 0x0C, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A};
  static const std::uint8_t kJ2k[] = {0xFF, 0x4F, 0xFF, 0x51};
  static const std::uint8_t kAsf[] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                      0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
  static const std::uint8_t kPlaceableWmf[] = {0xD7, 0xCD, 0xC6, 0x9A};
  static const std::uint8_t kEpsBinary[] = {0xC5, 0xD0, 0xD3, 0xC6};
  static const std::uint8_t kDcx[] = {0xB1, 0x68, 0xDE, 0x3A};
  static const std::uint8_t kHdp[] = {'I', 'I', 0xBC};
  static const std::uint8_t kTiffLE[] = {'I', 'I', 42, 0};
  static const std::uint8_t kTiffBE[] = {'M', 'M', 0, 42};
  const std::string ext = LowerExtension(fileName);

  if (HasAt(p, n, 0, kPng, sizeof kPng)) return ioPNG;
  if (n >= 3 && p[0] == 0xFF && p[1] == 0xD8 && p[2] == 0xFF) return ioJPEG;
  if (HasAt(p, n, 0, "GIF87a", 6) || HasAt(p, n, 0, "GIF89a", 6)) return ioGIF;
  if (HasAt(p, n, 0, "8BPS", 4) && n >= 6 && p[4] == 0 && (p[5] == 1 || p[5] == 2)) return ioPSD;
  // This signature sits at offset 128, so it matches only when at least 132 bytes were read.
  if (HasAt(p, n, 128, "DICM", 4)) return ioDICOM;
  if (HasAt(p, n, 0, kJp2, sizeof kJp2)) return ioJP2;
  if (HasAt(p, n, 0, kJ2k, sizeof kJ2k)) return ioJ2K;

  // Camera raw files of their own layouts; the TIFF-based ones are told by their extension.
  if (HasAt(p, n, 6, "HEAPCCDR", 8) || HasAt(p, n, 0, "FUJIFILMCCD-RAW", 15) ||
      HasAt(p, n, 0, "FOVb", 4) || HasAt(p, n, 0, "\0MRM", 4) || HasAt(p, n, 0, "IIRO", 4) ||
      HasAt(p, n, 0, "IIRS", 4) || HasAt(p, n, 0, "MMOR", 4))
    return ioRAW;
  // A TIFF header becomes raw when "CR" is at offset 8 or the extension is a raw one. For example,
  // "shot.nef" gives ioRAW, while "shot.tif" gives ioTIFF.
  if (HasAt(p, n, 0, kTiffLE, 4) || HasAt(p, n, 0, kTiffBE, 4)) {
    if (HasAt(p, n, 8, "CR", 2) || IsCameraRawExtension(ext)) return ioRAW;
    return ioTIFF;
  }
  if (HasAt(p, n, 0, kHdp, sizeof kHdp)) return ioHDP;

  // The first two bytes are zero, byte 2 is 1 or 2, byte 3 is zero, and the count at bytes 4–5 is
  // nonzero. A value of 1 at byte 2 means ICO and 2 means CUR.
  if (n >= 6 && p[0] == 0 && p[1] == 0 && (p[2] == 1 || p[2] == 2) && p[3] == 0 && Le16(p + 4) > 0)
    return p[2] == 1 ? ioICO : ioCUR;
  if (HasAt(p, n, 0, kPlaceableWmf, 4)) return ioWMF;
  // This is the form without kPlaceableWmf: byte 0 is 1 or 2, a 16-bit 9 follows, and the word at
  // offset 4 is 0x0100 or 0x0300.
  if (n >= 6 && (p[0] == 1 || p[0] == 2) && p[1] == 0 && p[2] == 9 && p[3] == 0 &&
      (Le16(p + 4) == 0x0100 || Le16(p + 4) == 0x0300))
    return ioWMF;
  // Requires the first 32-bit little-endian word to be 1 and " EMF" at offset 40.
  if (n >= 44 && Le32(p) == 1 && HasAt(p, n, 40, " EMF", 4)) return ioEMF;
  if (HasAt(p, n, 0, "RIFF", 4) && HasAt(p, n, 8, "AVI ", 4)) return ioAVI;
  if (HasAt(p, n, 0, kAsf, sizeof kAsf)) return ioWMV;
  if (n >= 4 && p[0] == 0 && p[1] == 0 && p[2] == 1 && (p[3] == 0xBA || p[3] == 0xB3)) return ioMPEG;
  if (HasAt(p, n, 0, "%!PS", 4) || HasAt(p, n, 0, kEpsBinary, 4)) return ioPS;
  if (HasAt(p, n, 0, "%PDF", 4)) return ioPDF;
  if (HasAt(p, n, 0, kDcx, 4)) return ioDCX;

  // After "BM", the 32-bit value at offset 14 must be one of the listed sizes.
  if (n >= 18 && p[0] == 'B' && p[1] == 'M') {
    const std::uint32_t header = Le32(p + 14);
    if (header == 12 || header == 16 || header == 40 || header == 52 || header == 56 ||
        header == 64 || header == 108 || header == 124)
      return ioBMP;
  }
  if (n >= 3 && p[0] == 'P' && p[1] >= '1' && p[1] <= '6' && std::isspace(p[2])) return ioPXM;
  // Requires byte 0 to be 0x0A, byte 1 to be 0 or 2–5, byte 2 to be at most 1, and byte 3 to be 1,
  // 2, 4 or 8.
  if (n >= 4 && p[0] == 0x0A && (p[1] == 0 || (p[1] >= 2 && p[1] <= 5)) && p[2] <= 1 &&
      (p[3] == 1 || p[3] == 2 || p[3] == 4 || p[3] == 8))
    return ioPCX;

  // The component's own layered formats carry no signature we know: their extension names them.
  if (ext == "iev") return ioIEV;
  if (ext == "lyr") return ioLYR;
  if (ext == "all") return ioALL;

  // These heuristics run last because the formats have no signature, so any earlier match wins.
  // For example, bytes 00 00 01 00 with a nonzero count are taken as ICO before WBMP is tried.
  if (LooksLikeWBMP(p, n, fileSize)) return ioWBMP;
  if (LooksLikeTGA(p, n, fileSize)) return ioTGA;
  return ioUnknown;
}

// Looks the name up case-insensitively, checking the table first and then the raw list. For
// example, "SCAN.JPE" gives ioJPEG and "a.cr2" gives ioRAW.
TIOFileType FileTypeFromExtension(const std::string& fileName) {
  const std::string ext = LowerExtension(fileName);
  struct TEntry {
    const char* ext;
    TIOFileType type;
  };
  static const TEntry kTable[] = {
      {"psd", ioPSD},   {"pdd", ioPSD},   {"bmp", ioBMP},   {"dib", ioBMP},   {"rle", ioBMP},
      {"dcm", ioDICOM}, {"dic", ioDICOM}, {"dicom", ioDICOM}, {"v2", ioDICOM}, {"gif", ioGIF},
      {"jpg", ioJPEG},  {"jpe", ioJPEG},  {"jpeg", ioJPEG}, {"jp2", ioJP2},   {"j2k", ioJ2K},
      {"jpc", ioJ2K},   {"j2c", ioJ2K},   {"pcx", ioPCX},   {"png", ioPNG},   {"pbm", ioPXM},
      {"pgm", ioPXM},   {"ppm", ioPXM},   {"pnm", ioPXM},   {"tga", ioTGA},   {"targa", ioTGA},
      {"vda", ioTGA},   {"icb", ioTGA},   {"vst", ioTGA},   {"pix", ioTGA},   {"tif", ioTIFF},
      {"tiff", ioTIFF}, {"ico", ioICO},   {"cur", ioCUR},   {"wmf", ioWMF},   {"emf", ioEMF},
      {"avi", ioAVI},   {"wbmp", ioWBMP}, {"ps", ioPS},     {"eps", ioPS},    {"pdf", ioPDF},
      {"dcx", ioDCX},   {"wmv", ioWMV},   {"asf", ioWMV},   {"mpg", ioMPEG},  {"mpeg", ioMPEG},
      {"iev", ioIEV},   {"lyr", ioLYR},   {"all", ioALL},   {"hdp", ioHDP},   {"wdp", ioHDP},
      {"jxr", ioHDP},
  };
  // A linear scan where the first equal entry wins; the table has no duplicate keys.
  for (const auto& e : kTable)
    if (ext == e.ext) return e.type;
  if (IsCameraRawExtension(ext)) return ioRAW;
  return ioUnknown;
}

// Every type not listed, including ioUnknown, falls to the default and returns false.
bool IsReadableFileType(TIOFileType t) {
  switch (t) {
    case ioPSD: case ioBMP: case ioRAW: case ioDICOM: case ioGIF: case ioJPEG:
    case ioJP2: case ioJ2K: case ioPCX: case ioPNG: case ioPXM: case ioTGA:
      return true;
    default:
      return false;
  }
}
