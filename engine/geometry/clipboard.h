// The clipboard as the engine sees it: a device-independent bitmap block (a packed 40-byte
// header, the colour table and the rows, bottom row first) and the program's own raw block.
// The desktop adapter that places them lives with the platform code and is installed at
// start-up; without one a cut has nowhere to go and is refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/iebitmap.h"

// The name under which the raw block is offered.
inline constexpr const char* kRawClipboardFormatName = "PICTAVO RAW FORMAT";

class IIEClipboard {
 public:
  virtual ~IIEClipboard() = default;
  // Replaces what the clipboard holds by the picture block and, when given, the raw block.
  // False when the clipboard cannot be written; nothing is placed then.
  virtual bool Place(const std::vector<std::uint8_t>& dib, const std::vector<std::uint8_t>* raw) = 0;
};

void SetIEClipboard(IIEClipboard* clipboard);
IIEClipboard* IEClipboard();

// The block of the rectangle x1, y1 .. x2, y2 (inclusive) of bitmap: one-bit pictures as one
// bit with a black-and-white table, ie8p with its palette, ie8g with a grey table, every other
// kind as 24-bit colour. Resolution in dots per inch. Empty when memory cannot be had.
std::vector<std::uint8_t> MakeDIBBlock(const TIEBitmap& bitmap, int x1, int y1, int x2, int y2, int dpiX, int dpiY);

// The raw block: magic "TIEBITMAPRAW", version, palette, size, kind, marks, grey range,
// reserved fields, row alignment, the rows as stored, then the alpha channel when there is
// one. Padding bytes and reserved fields are 0. Empty when memory cannot be had.
std::vector<std::uint8_t> WriteRawBlock(const TIEBitmap& bitmap);
std::size_t RawBlockSize(const TIEBitmap& bitmap);
