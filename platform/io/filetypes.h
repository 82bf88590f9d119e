// File types as the input/output component numbers them, and recognising them from a file's
// first bytes. The numbers are stored in CurrentFileType and decide the refused-type messages,
// so they never change.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

enum TIOFileType : int {
  ioUnknown = 0,
  ioTIFF = 1,
  ioGIF = 2,
  ioJPEG = 3,
  ioPCX = 4,
  ioBMP = 5,
  ioICO = 6,
  ioCUR = 7,
  ioPNG = 8,
  ioWMF = 9,
  ioEMF = 10,
  ioTGA = 11,
  ioPXM = 12,  // PBM, PGM and PPM
  ioJP2 = 13,  // JPEG 2000 file format
  ioJ2K = 14,  // JPEG 2000 raw codestream
  ioAVI = 15,
  ioWBMP = 16,
  ioPS = 17,
  ioPDF = 18,
  ioDCX = 19,  // multipage PCX
  ioRAW = 20,  // camera raw
  ioBMPRAW = 21,
  ioWMV = 22,
  ioMPEG = 23,
  ioPSD = 24,
  ioIEV = 25,
  ioLYR = 26,
  ioALL = 27,
  ioDICOM = 28,
  ioHDP = 29,
};

// The longest prefix any signature needs.
constexpr std::size_t kSignatureBytes = 512;

// Type of a file from its first bytes (up to kSignatureBytes of them) and its total size.
// The name only tells TIFF-based camera raw files from TIFF, which share one signature, and
// names the component's own formats, whose content carries no known signature.
TIOFileType DetectFileType(const std::uint8_t* head, std::size_t count, std::uint64_t fileSize,
                           const std::string& fileName = {});

// Type that a file's extension names (letter case ignored); ioUnknown for none.
TIOFileType FileTypeFromExtension(const std::string& fileName);

// True for the eleven families the program opens.
bool IsReadableFileType(TIOFileType type);
