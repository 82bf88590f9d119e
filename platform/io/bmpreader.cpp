// Windows and OS/2 bitmaps: 1, 4 and 8 bits through a palette (RLE4 and RLE8 too), 16 and 32
// bits through channel masks (an alpha mask among them), 24 bits as they are; bottom-up or
// top-down. Every offset and size in the headers is checked against the file before it is
// used, and the pixels must start after the headers.
#include <algorithm>
#include <bit>
#include <vector>

#include "readers.h"

namespace pictavo::io {
namespace {

std::uint32_t Le16(const std::uint8_t* p) { return static_cast<std::uint32_t>(p[0] | (p[1] << 8)); }
std::uint32_t Le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

constexpr std::uint32_t kRGB = 0, kRLE8 = 1, kRLE4 = 2, kBitFields = 3, kAlphaBitFields = 6;

// One channel through its mask, widened to 8 bits.
struct TChannel {
  int shift = 0, bits = 0;
  explicit TChannel(std::uint32_t mask) {
    if (mask == 0) return;
    shift = std::countr_zero(mask);
    bits = std::popcount(mask >> shift);
    if (bits > 8) {
      shift += bits - 8;
      bits = 8;
    }
  }
  std::uint8_t Of(std::uint32_t v) const {
    if (bits == 0) return 0;
    const std::uint32_t max = (1u << bits) - 1, c = (v >> shift) & max;
    return static_cast<std::uint8_t>((c * 255 + max / 2) / max);
  }
};

// Expands run-length data straight into the picture, whose rows run bottom-up in the file;
// pixels outside the data stay index 0.
bool DecodeRle(const std::uint8_t* d, std::size_t n, bool four, std::int64_t w, std::int64_t h,
               TIEBitmap& out) {
  for (std::int64_t row = 0; row < h; ++row) std::fill_n(out.RowAddress(static_cast<int>(row)), w, std::uint8_t{0});
  std::int64_t x = 0, y = 0;
  std::size_t i = 0;
  auto put = [&](std::uint8_t v) {
    if (x < w && y < h) out.RowAddress(static_cast<int>(h - 1 - y))[x] = v;
    ++x;
  };
  while (i + 1 < n) {
    const std::uint8_t count = d[i], value = d[i + 1];
    i += 2;
    if (count > 0) {
      for (int k = 0; k < count; ++k) put(four ? ((k & 1) ? value & 0x0F : value >> 4) : value);
      continue;
    }
    if (value == 0) {  // end of line
      x = 0;
      if (++y >= h) return true;
    } else if (value == 1) {  // end of picture
      return true;
    } else if (value == 2) {  // jump
      if (i + 1 >= n) return false;
      x += d[i];
      y += d[i + 1];
      i += 2;
      if (y >= h) return true;
    } else {  // literal run, padded to a word
      const std::size_t bytes = four ? (value + 1u) / 2 : value;
      if (bytes > n - i) return false;
      for (int k = 0; k < value; ++k) put(four ? ((k & 1) ? d[i + k / 2] & 0x0F : d[i + k / 2] >> 4) : d[i + k]);
      i += (bytes + 1) & ~std::size_t{1};
    }
  }
  return true;  // data that stops early leaves the rest at index 0, as Windows shows it
}

}  // namespace

bool ReadBMP(const TReadRequest& r) {
  const std::uint8_t* d = r.data;
  const std::size_t n = r.size;
  if (n < 26 || d[0] != 'B' || d[1] != 'M') return false;
  const std::uint32_t dataOffset = Le32(d + 10), header = Le32(d + 14);
  if (header < 12 || header > n - 14) return false;
  const bool core = header < 40;  // OS/2 1.x header: 16-bit sizes, three-byte palette entries
  std::int64_t width, height;
  std::uint32_t bits, compression = kRGB, colours = 0;
  if (core) {
    width = Le16(d + 18);
    height = static_cast<std::int16_t>(Le16(d + 20));
    bits = Le16(d + 24);
  } else {
    width = static_cast<std::int32_t>(Le32(d + 18));
    height = static_cast<std::int32_t>(Le32(d + 22));
    bits = Le16(d + 28);
    compression = Le32(d + 30);
    colours = Le32(d + 46);
  }
  const bool topDown = height < 0;
  height = height < 0 ? -height : height;
  const bool rle = compression == kRLE8 || compression == kRLE4;
  if (!(bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32)) return false;
  if ((compression == kRLE8 && bits != 8) || (compression == kRLE4 && bits != 4)) return false;
  if (compression != kRGB && !rle && compression != kBitFields && compression != kAlphaBitFields) return false;
  if (rle && topDown) return false;

  // Channel masks: after the 40-byte header for bit fields, inside the larger headers (whose
  // fourth, at offset 52, is the alpha mask).
  std::uint32_t masks[4] = {0, 0, 0, 0};
  std::size_t paletteAt = 14 + header;
  if (bits == 16) masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
  if (bits == 32) masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF;
  if (compression == kBitFields || compression == kAlphaBitFields) {
    if (bits != 16 && bits != 32) return false;
    const std::size_t at = 14 + 40;
    const std::size_t count = compression == kAlphaBitFields || header >= 56 ? 4 : 3;
    if (at + 4 * count > n) return false;
    for (std::size_t k = 0; k < count; ++k) masks[k] = Le32(d + at + 4 * k);
    if (header == 40) paletteAt += 4 * count;
  }
  const bool alpha = masks[3] != 0;

  const bool indexed = bits <= 8;
  const TIEPixelKind kind = indexed ? ie8p : ie24RGB;
  TIOParams& p = *r.params;
  p.Width = static_cast<int>(std::clamp<std::int64_t>(width, 0, TImageIO::kMaxSide + 1));
  p.Height = static_cast<int>(std::clamp<std::int64_t>(height, 0, TImageIO::kMaxSide + 1));
  p.BitsPerSample = indexed ? static_cast<int>(bits) : 8;
  p.SamplesPerPixel = indexed ? 1 : 3;
  p.Kind = kind;
  p.HasAlpha = alpha;
  if (!core) {
    p.DpiX = DpiFromDotsPerMetre(static_cast<std::int32_t>(Le32(d + 38)) > 0 ? Le32(d + 38) : 0);
    p.DpiY = DpiFromDotsPerMetre(static_cast<std::int32_t>(Le32(d + 42)) > 0 ? Le32(d + 42) : 0);
  }
  if (!SizeAcceptable(width, height, alpha ? ieRGB32 : kind)) return false;


  const std::uint64_t stride = ((static_cast<std::uint64_t>(width) * bits + 31) / 32) * 4;
  // Pixels inside the headers would show the headers themselves.
  if (dataOffset < paletteAt || dataOffset > n) return false;
  const std::size_t available = n - dataOffset;
  if (!rle && stride * static_cast<std::uint64_t>(height) > available) return false;
  if (r.paramsOnly) return true;

  std::vector<TColorBGR> palette(256, TColorBGR{0, 0, 0});
  if (indexed) {
    const std::size_t entry = core ? 3 : 4;
    const std::size_t count = colours == 0 || colours > (1u << bits) ? (1u << bits) : colours;
    // A palette that runs into the pixels would make the pixels of the palette's bytes.
    if (paletteAt + count * entry > dataOffset) return false;
    for (std::size_t k = 0; k < count; ++k) {
      const std::uint8_t* e = d + paletteAt + k * entry;
      palette[k] = TColorBGR{e[0], e[1], e[2]};
    }
  }

  TIEBitmap& out = *r.out;
  if (!AllocatePicture(out, width, height, kind)) return false;
  if (indexed)
    for (int k = 0; k < 256; ++k) out.SetPaletteEntry(k, palette[static_cast<std::size_t>(k)]);

  if (rle) {
    return DecodeRle(d + dataOffset, available, compression == kRLE4, width, height, out);
  }

  TIEBitmap* a = alpha ? out.AlphaBitmap() : nullptr;
  if (alpha && a == nullptr) return false;
  const TChannel red(masks[0]), green(masks[1]), blue(masks[2]), opacity(masks[3]);
  bool anyVisible = false, opaque = true;
  for (std::int64_t fileRow = 0; fileRow < height; ++fileRow) {
    const std::uint8_t* src = d + dataOffset + static_cast<std::size_t>(fileRow) * stride;
    const int y = static_cast<int>(topDown ? fileRow : height - 1 - fileRow);
    std::uint8_t* row = out.RowAddress(y);
    if (indexed) {
      const std::uint32_t perByte = 8 / bits, mask = (1u << bits) - 1;
      for (std::int64_t x = 0; x < width; ++x) {
        const std::uint32_t shift = (perByte - 1 - static_cast<std::uint32_t>(x) % perByte) * bits;
        row[x] = static_cast<std::uint8_t>((src[x / perByte] >> shift) & mask);
      }
    } else if (bits == 24) {
      std::copy_n(src, width * 3, row);
    } else {
      for (std::int64_t x = 0; x < width; ++x) {
        const std::uint32_t v = bits == 16 ? Le16(src + 2 * x) : Le32(src + 4 * x);
        row[3 * x] = blue.Of(v);
        row[3 * x + 1] = green.Of(v);
        row[3 * x + 2] = red.Of(v);
        if (a != nullptr) {
          const std::uint8_t o = opacity.Of(v);
          a->RowAddress(y)[x] = o;
          anyVisible = anyVisible || o != 0;
          opaque = opaque && o == 255;
        }
      }
    }
  }
  if (a != nullptr) SettleReadAlpha(r, out, anyVisible, opaque);
  return true;
}

}  // namespace pictavo::io
