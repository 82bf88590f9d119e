// Truevision TGA: colour-mapped (maps of 15, 16, 24 or 32 bits), true colour of 15, 16, 24
// and 32 bits, grey of 8 bits (16 bits being grey and alpha), each raw or run-length
// encoded, stored from the bottom or the top and from either side. The file names no
// resolution.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "core/bandpool.h"

#include "readers.h"

namespace pictavo::io {
namespace {

constexpr std::size_t kHeader = 18;

TColorBGR From555(std::uint32_t v) {
  const auto widen = [](std::uint32_t c) { return static_cast<std::uint8_t>((c * 255 + 15) / 31); };
  return TColorBGR{widen(v & 31), widen((v >> 5) & 31), widen((v >> 10) & 31)};
}

// A colour and its alpha from the bytes of one map entry or pixel.
struct TPixelValue {
  TColorBGR c;
  std::uint8_t a;
};
TPixelValue Colour(const std::uint8_t* p, int bits) {
  switch (bits) {
    case 15:
    case 16: return {From555(LoadLe16(p)), 255};
    case 24: return {TColorBGR{p[0], p[1], p[2]}, 255};
    default: return {TColorBGR{p[0], p[1], p[2]}, p[3]};
  }
}

// Pixels in file order, raw or from run-length packets.
class TPixelStream {
 public:
  TPixelStream(const std::uint8_t* d, std::size_t n, std::size_t pixelBytes, bool encoded)
      : d_(d), n_(n), pb_(pixelBytes), encoded_(encoded) {}
  // The bytes of the next pixel, or null when the data ends early.
  const std::uint8_t* Next() {
    if (!encoded_) return Take();
    if (left_ == 0) {
      if (pos_ >= n_) return nullptr;
      const std::uint8_t h = d_[pos_++];
      left_ = (h & 0x7Fu) + 1;
      repeat_ = (h & 0x80) != 0;
      if (repeat_ && (current_ = Take()) == nullptr) return nullptr;
    }
    --left_;
    return repeat_ ? current_ : Take();
  }

 private:
  const std::uint8_t* Take() {
    if (pb_ > n_ - pos_) return nullptr;
    const std::uint8_t* p = d_ + pos_;
    pos_ += pb_;
    return p;
  }
  const std::uint8_t* d_;
  std::size_t n_, pb_;
  bool encoded_;
  std::size_t pos_ = 0, left_ = 0;
  bool repeat_ = false;
  const std::uint8_t* current_ = nullptr;
};

}  // namespace

bool ReadTGA(const TReadRequest& r) {
  const std::uint8_t* d = r.data;
  const std::size_t n = r.size;
  if (n < kHeader) return false;
  const std::size_t idLength = d[0];
  const int mapType = d[1], imageType = d[2];
  const std::uint32_t mapFirst = LoadLe16(d + 3), mapLength = LoadLe16(d + 5);
  const int mapBits = d[7];
  const std::int64_t width = LoadLe16(d + 12), height = LoadLe16(d + 14);
  const int depth = d[16], descriptor = d[17];
  const int alphaBits = descriptor & 0x0F;
  const bool rightToLeft = (descriptor & 0x10) != 0, topDown = (descriptor & 0x20) != 0;
  const bool encoded = imageType >= 9 && imageType <= 11;
  const int base = imageType & 7;
  if (mapType > 1 || (imageType & ~8) < 1 || (imageType & ~8) > 3) return false;
  if ((descriptor & 0xC0) != 0) return false;  // interleaved rows: nobody writes them

  const bool mapped = base == 1, grey = base == 3;
  if (mapped && (mapType != 1 || (depth != 8 && depth != 16))) return false;
  if (base == 2 && depth != 15 && depth != 16 && depth != 24 && depth != 32) return false;
  if (grey && depth != 8 && depth != 16) return false;
  std::size_t mapBytes = 0;
  if (mapType == 1) {
    if (mapBits != 15 && mapBits != 16 && mapBits != 24 && mapBits != 32) return false;
    mapBytes = static_cast<std::size_t>(mapLength) * static_cast<std::size_t>((mapBits + 7) / 8);
  }
  if (idLength + mapBytes > n - kHeader) return false;
  const std::uint8_t* map = d + kHeader + idLength;

  // Alpha comes only where the descriptor gives it bits, and from 32-bit pixels or map
  // entries, or grey-and-alpha pairs; 16-bit pixels' attribute bit is not trusted.
  bool alpha = false;
  if (alphaBits > 0) {
    if (mapped) alpha = mapBits == 32;
    else if (grey) alpha = depth == 16;
    else alpha = depth == 32;
  }
  const TIEPixelKind kind = alpha || base == 2 || (mapped && depth == 16) ? ie24RGB : grey ? ie8g : ie8p;

  TIOParams& p = *r.params;
  p.Width = static_cast<int>(width);
  p.Height = static_cast<int>(height);
  p.BitsPerSample = mapped || grey ? 8 : depth == 32 || depth == 24 ? 8 : 5;
  p.SamplesPerPixel = kind == ie24RGB ? 3 : 1;
  p.Kind = kind;
  p.HasAlpha = alpha;
  if (!SizeAcceptable(width, height, alpha ? ieRGB32 : kind)) return false;

  // A packet of one header byte and one pixel covers at most 128 pixels: a file that could
  // not hold the picture even so is refused before anything is allocated.
  const std::size_t pixelBytes = static_cast<std::size_t>((depth + 7) / 8);
  const std::uint64_t pixels = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
  const std::uint64_t available = n - kHeader - idLength - mapBytes;
  if (encoded ? pixels * (pixelBytes + 1) > available * 128 : pixels * pixelBytes > available) return false;
  if (r.paramsOnly) return true;

  // The map as a whole palette, indices counted from the map's first entry.
  std::vector<TPixelValue> palette(mapped ? (depth == 16 ? 65536 : 256) : 0, TPixelValue{TColorBGR{0, 0, 0}, 255});
  const std::size_t entryBytes = static_cast<std::size_t>((mapBits + 7) / 8);
  for (std::uint32_t k = 0; k < mapLength && mapFirst + k < palette.size(); ++k)
    palette[mapFirst + k] = Colour(map + k * entryBytes, mapBits);

  TIEBitmap& out = *r.out;
  if (!AllocatePicture(out, width, height, kind)) return false;
  if (kind == ie8p)
    for (int k = 0; k < 256; ++k) out.SetPaletteEntry(k, palette[static_cast<std::size_t>(k)].c);
  TIEBitmap* a = alpha ? out.AlphaBitmap() : nullptr;
  if (alpha && a == nullptr) return false;

  bool anyVisible = false, opaque = true;
  // Raw rows of the everyday kinds stand at known places in the file, in the bitmap's own
  // order of bytes: they are taken over in bands side by side.
  const bool bytewise = (kind == ie8p || kind == ie8g) && depth == 8;
  if (!encoded && !rightToLeft && (bytewise || (base == 2 && (depth == 24 || depth == 32)))) {
    const std::uint8_t* first = map + mapBytes;
    const std::size_t fileRowBytes = static_cast<std::size_t>(width) * pixelBytes;
    std::atomic<bool> visible{false}, full{true};
    ParallelRows(static_cast<int>(height), 64, [&](int from, int end, TIEBandRows& done) {
      bool bandVisible = false, bandFull = true;
      for (int fileRow = from; fileRow < end; ++fileRow) {
        const int y = static_cast<int>(topDown ? fileRow : height - 1 - fileRow);
        const std::uint8_t* src = first + static_cast<std::size_t>(fileRow) * fileRowBytes;
        std::uint8_t* row = out.RowAddress(y);
        if (depth != 32) {
          std::memcpy(row, src, fileRowBytes);
        } else {
          std::uint8_t* av = a != nullptr ? a->RowAddress(y) : nullptr;
          for (std::int64_t x = 0; x < width; ++x) {
            row[3 * x] = src[4 * x];
            row[3 * x + 1] = src[4 * x + 1];
            row[3 * x + 2] = src[4 * x + 2];
          }
          if (av != nullptr)
            for (std::int64_t x = 0; x < width; ++x) {
              av[x] = src[4 * x + 3];
              bandVisible = bandVisible || av[x] != 0;
              bandFull = bandFull && av[x] == 255;
            }
        }
        done.Done();
      }
      if (bandVisible) visible.store(true, std::memory_order_relaxed);
      if (!bandFull) full.store(false, std::memory_order_relaxed);
    });
    if (a != nullptr) SettleReadAlpha(r, out, visible.load(), full.load());
    return true;
  }
  TPixelStream stream(map + mapBytes, static_cast<std::size_t>(available), pixelBytes, encoded);
  for (std::int64_t fileRow = 0; fileRow < height; ++fileRow) {
    const int y = static_cast<int>(topDown ? fileRow : height - 1 - fileRow);
    std::uint8_t* row = out.RowAddress(y);
    std::uint8_t* av = a != nullptr ? a->RowAddress(y) : nullptr;
    for (std::int64_t col = 0; col < width; ++col) {
      const std::uint8_t* px = stream.Next();
      if (px == nullptr) return false;
      const std::int64_t x = rightToLeft ? width - 1 - col : col;
      if (kind == ie8p || kind == ie8g) {
        row[x] = px[0];
        continue;
      }
      TPixelValue v;
      if (mapped) v = palette[depth == 16 ? LoadLe16(px) : px[0]];
      else if (grey) v = TPixelValue{TColorBGR{px[0], px[0], px[0]}, px[1]};
      else v = Colour(px, depth);
      row[3 * x] = v.c.b;
      row[3 * x + 1] = v.c.g;
      row[3 * x + 2] = v.c.r;
      if (av != nullptr) {
        av[x] = v.a;
        anyVisible = anyVisible || v.a != 0;
        opaque = opaque && v.a == 255;
      }
    }
  }
  if (a != nullptr) SettleReadAlpha(r, out, anyVisible, opaque);
  return true;
}

}  // namespace pictavo::io
