/*
 * Builds the two clipboard byte blocks, a device-independent bitmap and the raw block, by
 * appending fixed-width little-endian fields and zero-padded rows through TBlockWriter, and holds
 * the installed clipboard adapter. Both builders reserve their full size first and turn a refused
 * request or bad_alloc into an empty vector, so callers only test for empty.
 */
#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>
#include <new>

#include "core/pixelstorage.h"
#include "core/bits.h"
#include "core/pixelkinds.h"
#include "geometry/clipboard.h"

namespace {

// Stored and read atomically, so the adapter set at start-up can be read from any thread without a
// lock.
std::atomic<IIEClipboard*> gClipboard{nullptr};

class TBlockWriter {
 public:
  explicit TBlockWriter(std::vector<std::uint8_t>& out) : out_(out) {}
  void U8(std::uint8_t v) { out_.push_back(v); }
  void U16(std::uint16_t v) { Bytes(&v, 2); }
  void U32(std::uint32_t v) { Bytes(&v, 4); }
  void I32(std::int32_t v) { Bytes(&v, 4); }
  void F64(double v) { Bytes(&v, 8); }
  void Zeros(std::size_t n) { out_.insert(out_.end(), n, 0); }
  // Little-endian on every machine the program runs on; the static_assert below says so.
  void Bytes(const void* p, std::size_t n) {
    const auto* b = static_cast<const std::uint8_t*>(p);
    out_.insert(out_.end(), b, b + n);
  }
  // One row of count meaningful bytes (bits, for one-bit rows) padded with zeros to length.
  void Row(const std::uint8_t* row, std::size_t length, std::int64_t bits) {
    // Example: bits 13 gives whole 1 and rest 5, so one byte is copied, the next is masked to its
    // top five bits (0xF8), and the rest of length is zeros; length must be at least the bytes
    // written.
    const std::size_t whole = static_cast<std::size_t>(bits / 8);
    const int rest = static_cast<int>(bits % 8);
    Bytes(row, whole);
    std::size_t written = whole;
    if (rest) {
      U8(static_cast<std::uint8_t>(row[whole] & (0xFF << (8 - rest))));
      ++written;
    }
    Zeros(length - written);
  }

 private:
  std::vector<std::uint8_t>& out_;
};
static_assert(std::endian::native == std::endian::little);

}  // namespace

// The pointer is not owned; the adapter must stay alive while it is installed.
void SetIEClipboard(IIEClipboard* clipboard) { gClipboard.store(clipboard); }
IIEClipboard* IEClipboard() { return gClipboard.load(); }

std::vector<std::uint8_t> MakeDIBBlock(const TIEBitmap& bitmap, int x1, int y1, int x2, int y2, int dpiX, int dpiY) {
  std::vector<std::uint8_t> out;
  // Clamps the inclusive rectangle to the bitmap; a rectangle wholly outside, or an empty bitmap,
  // gives an empty block.
  x1 = std::max(x1, 0);
  y1 = std::max(y1, 0);
  x2 = std::min(x2, bitmap.Width() - 1);
  y2 = std::min(y2, bitmap.Height() - 1);
  if (bitmap.IsEmpty() || x1 > x2 || y1 > y2) return out;
  const TIEPixelKind kind = bitmap.PixelFormat();
  const int w = x2 - x1 + 1, h = y2 - y1 + 1;
  // ie1g stays one bit, ie8p and ie8g stay eight bits with a 256-entry table, and every other kind
  // becomes 24-bit with no table.
  const int bpp = kind == ie1g ? 1 : (kind == ie8p || kind == ie8g) ? 8 : 24;
  const int colours = bpp == 1 ? 2 : bpp == 8 ? 256 : 0;
  // Rows are padded to a multiple of four bytes: w 10 at 24 bits gives (240 + 31) / 32 × 4 = 32
  // bytes.
  const std::int64_t stride = (static_cast<std::int64_t>(w) * bpp + 31) / 32 * 4;
  const std::int64_t image = stride * h;
  // Keeps the header, the largest table and the image within a signed 32-bit size, so the size
  // field cannot overflow.
  if (image > INT32_MAX - 40 - 4 * 256) return out;
  // Dots per inch to pixels per metre, rounded: 96 gives 960000 / 254 ≈ 3779.5, stored as 3780.
  auto perMetre = [](int dpi) { return static_cast<std::int32_t>(RoundToInt(static_cast<long double>(dpi) * 10000 / 254)); };
  if (MemoryRequestRefused()) return out;
  try {
    out.reserve(static_cast<std::size_t>(40 + 4 * colours + image));
    TBlockWriter b(out);
    b.U32(40);
    b.I32(w);
    b.I32(h);  // positive: the bottom row comes first
    b.U16(1);
    b.U16(static_cast<std::uint16_t>(bpp));
    b.U32(0);  // no compression
    b.U32(static_cast<std::uint32_t>(image));
    b.I32(perMetre(dpiX));
    b.I32(perMetre(dpiY));
    b.U32(static_cast<std::uint32_t>(colours));
    b.U32(0);
    // Each table entry is four bytes: blue, green, red and a zero.
    for (int i = 0; i < colours; ++i) {
      TColorBGR c;
      if (bpp == 1) c = i ? TColorBGR{255, 255, 255} : TColorBGR{0, 0, 0};
      else if (kind == ie8p) c = bitmap.PaletteEntry(i);
      else c = TColorBGR{std::uint8_t(i), std::uint8_t(i), std::uint8_t(i)};
      b.U8(c.b);
      b.U8(c.g);
      b.U8(c.r);
      b.U8(0);
    }
    std::vector<std::uint8_t> row(static_cast<std::size_t>(stride));
    // Bottom row first, as the positive height in the header requires.
    for (int y = y2; y >= y1; --y) {
      std::fill(row.begin(), row.end(), 0);
      const std::uint8_t* src = bitmap.RowAddress(y);
      if (bpp == 1) {
        CopyBits(row.data(), src, 0, bitmap.RowLength(), w, x1);
        b.Row(row.data(), row.size(), w);
      } else if (bpp == 8) {
        b.Row(src + x1, row.size(), static_cast<std::int64_t>(w) * 8);
      } else if (kind == ie24RGB) {
        b.Row(src + static_cast<std::ptrdiff_t>(x1) * 3, row.size(), static_cast<std::int64_t>(w) * 24);
      } else {
        // Kinds without a direct 24-bit layout are converted to colour triples for columns x1 … x2
        // first.
        ReadRowBGR(bitmap, y, x1, x2 + 1, reinterpret_cast<TColorBGR*>(row.data()));
        b.Row(row.data(), row.size(), static_cast<std::int64_t>(w) * 24);
      }
    }
  } catch (const std::bad_alloc&) {
    out.clear();
    out.shrink_to_fit();
  }
  return out;
}

// Matches what WriteRawBlock appends: 75 bytes of fixed fields, 3 per palette entry, the stored
// rows, one alpha flag byte, and for a non-empty alpha its rows plus one full-mark byte.
std::size_t RawBlockSize(const TIEBitmap& bitmap) {
  const std::size_t n = bitmap.PixelFormat() == ie8p ? 256 : 0;
  std::size_t size = 75 + 3 * n + static_cast<std::size_t>(bitmap.RowLength()) * static_cast<std::size_t>(bitmap.Height()) + 1;
  if (const TIEBitmap* a = bitmap.AlphaChannelIfAny(); a && !a->IsEmpty())
    size += static_cast<std::size_t>(a->RowLength()) * static_cast<std::size_t>(a->Height()) + 1;
  return size;
}

std::vector<std::uint8_t> WriteRawBlock(const TIEBitmap& bitmap) {
  std::vector<std::uint8_t> out;
  if (MemoryRequestRefused()) return out;
  try {
    out.reserve(RawBlockSize(bitmap));
    TBlockWriter b(out);
    b.Bytes("TIEBITMAPRAW", 12);
    b.U32(0);
    const bool palette = bitmap.PixelFormat() == ie8p;
    b.U32(palette ? 256 : 0);
    // Palette entries take three bytes each, without the fourth byte the DIB table uses.
    for (int i = 0; palette && i < 256; ++i) {
      const TColorBGR c = bitmap.PaletteEntry(i);
      b.U8(c.b);
      b.U8(c.g);
      b.U8(c.r);
    }
    b.I32(bitmap.Width());
    b.I32(bitmap.Height());
    b.U8(bitmap.PixelFormat());
    b.U8(bitmap.Full() ? 1 : 0);
    b.U32(256);  // palette size wanted
    b.F64(bitmap.GreyRangeLow());
    b.F64(bitmap.GreyRangeHigh());
    b.Zeros(16 + 1 + 4);  // reserved
    b.U32(static_cast<std::uint32_t>(bitmap.RowAlignment()));
    auto rows = [&](const TIEBitmap& bmp) {
      const std::int64_t bits = static_cast<std::int64_t>(bmp.Width()) * bmp.BitsPerPixel();
      // Each row keeps its stored RowLength, with bits past the width zeroed.
      for (int y = 0; y < bmp.Height(); ++y) b.Row(bmp.RowAddress(y), static_cast<std::size_t>(bmp.RowLength()), bits);
    };
    rows(bitmap);
    const TIEBitmap* alpha = bitmap.AlphaChannelIfAny();
    const bool hasAlpha = alpha && !alpha->IsEmpty();
    // Written even without an alpha channel, which is why RawBlockSize always counts this byte.
    b.U8(hasAlpha ? 1 : 0);
    if (hasAlpha) {
      rows(*alpha);
      b.U8(alpha->Full() ? 1 : 0);
    }
  } catch (const std::bad_alloc&) {
    out.clear();
    out.shrink_to_fit();
  }
  return out;
}
