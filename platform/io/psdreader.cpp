// Photoshop documents (and their large-document variant): the merged picture that follows the
// layers, never the layers themselves. Bitmap, grey (and duotone, read as its grey), indexed,
// RGB and CMYK, at 8 and 16 bits (bitmap at 1), raw or PackBits rows. The resolution comes
// from the resolution resource; the merged picture's transparency from its first extra
// channel when the layer section says the merged picture has one.
#include <algorithm>
#include <cmath>
#include <vector>

#include "readers.h"

namespace pictavo::io {
namespace {

constexpr int kBitmap = 0, kGrey = 1, kIndexed = 2, kRGB = 3, kCMYK = 4, kDuotone = 8;
constexpr std::uint32_t kResolutionInfo = 0x03ED;

// One PackBits row; false when the data ends before the row is full.
bool UnpackRow(const std::uint8_t* s, std::size_t n, std::uint8_t* out, std::size_t count) {
  std::size_t i = 0, o = 0;
  while (o < count) {
    if (i >= n) return false;
    const std::uint8_t h = s[i++];
    if (h < 128) {
      const std::size_t k = h + 1u;
      if (k > n - i) return false;
      std::copy_n(s + i, std::min(k, count - o), out + o);
      i += k;
      o += std::min(k, count - o);
    } else if (h > 128) {
      if (i >= n) return false;
      const std::size_t k = std::min<std::size_t>(257u - h, count - o);
      std::fill_n(out + o, k, s[i++]);
      o += k;
    }
  }
  return true;
}

std::uint8_t To8(std::uint32_t v16) { return static_cast<std::uint8_t>((v16 + 128) / 257); }

}  // namespace

bool ReadPSD(const TReadRequest& r) {
  const std::uint8_t* d = r.data;
  const std::size_t n = r.size;
  if (n < 26 || !std::equal(d, d + 4, "8BPS")) return false;
  const std::uint32_t version = LoadBe16(d + 4);
  if (version != 1 && version != 2) return false;
  const bool large = version == 2;
  const std::uint32_t channels = LoadBe16(d + 12);
  const std::int64_t height = LoadBe32(d + 14), width = LoadBe32(d + 18);
  const int depth = static_cast<int>(LoadBe16(d + 22)), mode = static_cast<int>(LoadBe16(d + 24));
  if (channels < 1 || channels > 56) return false;

  // The merged picture's channels and kind.
  std::uint32_t colourChannels;
  TIEPixelKind kind;
  switch (mode) {
    case kBitmap:
      if (depth != 1) return false;
      colourChannels = 1, kind = ie1g;
      break;
    case kGrey:
    case kDuotone:
      colourChannels = 1, kind = depth == 16 ? ieGray16 : ie8g;
      break;
    case kIndexed:
      colourChannels = 1, kind = ie8p;
      if (depth != 8) return false;
      break;
    case kRGB:
      colourChannels = 3, kind = depth == 16 ? ieRGB48 : ie24RGB;
      break;
    case kCMYK:
      colourChannels = 4, kind = ieCMYK;  // 16-bit inks are rounded to 8: no kind holds more
      break;
    default:
      return false;
  }
  if (mode != kBitmap && depth != 8 && depth != 16) return false;
  if (channels < colourChannels) return false;

  // Colour mode data, image resources, then the layer section: each a length and its bytes.
  std::size_t pos = 26;
  auto section = [&](std::size_t lengthBytes, std::size_t& start, std::uint64_t& length) {
    if (lengthBytes > n - pos) return false;
    length = lengthBytes == 8 ? LoadBe64(d + pos) : LoadBe32(d + pos);
    pos += lengthBytes;
    if (length > n - pos) return false;
    start = pos;
    pos += static_cast<std::size_t>(length);
    return true;
  };
  std::size_t modeAt = 0, resourcesAt = 0, layersAt = 0;
  std::uint64_t modeLength = 0, resourcesLength = 0, layersLength = 0;
  if (!section(4, modeAt, modeLength) || !section(4, resourcesAt, resourcesLength) ||
      !section(large ? 8 : 4, layersAt, layersLength))
    return false;

  TIOParams& p = *r.params;
  // Resolution: 16.16 fixed-point pixels per inch, whatever unit the document shows.
  for (std::size_t at = resourcesAt, end = resourcesAt + static_cast<std::size_t>(resourcesLength); end - at >= 12;) {
    const std::uint32_t id = LoadBe16(d + at + 4);
    const std::size_t name = (d[at + 6] + 2u) & ~std::size_t{1};  // the Pascal name, padded to even
    if (name > end - at - 6 || end - at - 6 - name < 4) break;
    const std::size_t sizeAt = at + 6 + name;
    const std::uint64_t size = LoadBe32(d + sizeAt);
    if (size > end - sizeAt - 4) break;
    if (id == kResolutionInfo && size >= 16) {
      const auto dpi = [](std::uint32_t fixed) { return static_cast<int>(std::lrint(fixed / 65536.0)); };
      p.DpiX = dpi(LoadBe32(d + sizeAt + 4));
      p.DpiY = dpi(LoadBe32(d + sizeAt + 12));
    }
    at = sizeAt + 4 + static_cast<std::size_t>((size + 1) & ~std::uint64_t{1});
    if (at > end) break;
  }

  // A negative layer count says the first extra channel is the merged picture's transparency.
  bool mergedAlpha = false;
  const std::size_t infoLengthBytes = large ? 8 : 4;
  if (layersLength >= infoLengthBytes + 2) {
    const std::uint64_t infoLength = large ? LoadBe64(d + layersAt) : LoadBe32(d + layersAt);
    if (infoLength >= 2) mergedAlpha = static_cast<std::int16_t>(LoadBe16(d + layersAt + infoLengthBytes)) < 0;
  }
  const bool alpha = mergedAlpha && channels > colourChannels && (mode == kGrey || mode == kRGB || mode == kDuotone);
  if (alpha) kind = ie24RGB;
  const std::uint32_t used = colourChannels + (alpha ? 1 : 0);

  p.Width = static_cast<int>(std::min<std::int64_t>(width, TImageIO::kMaxSide + 1));
  p.Height = static_cast<int>(std::min<std::int64_t>(height, TImageIO::kMaxSide + 1));
  p.BitsPerSample = depth;
  p.SamplesPerPixel = static_cast<int>(used);
  p.Kind = kind;
  p.HasAlpha = alpha;
  if (!SizeAcceptable(width, height, alpha ? ieRGB32 : kind)) return false;

  // The picture data: its compression, then for PackBits a byte count per row and channel.
  if (n - pos < 2) return false;
  const std::uint32_t compression = LoadBe16(d + pos);
  pos += 2;
  if (compression > 1) return false;
  const std::uint64_t rowBytes = (static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(depth) + 7) / 8;
  const std::uint64_t rows = static_cast<std::uint64_t>(height) * used;
  std::vector<std::size_t> rowAt, rowLength;  // of every row of the channels used
  if (compression == 0) {
    if (rows * rowBytes > n - pos) return false;
  } else {
    const std::size_t countBytes = large ? 4 : 2;
    const std::uint64_t tableBytes = static_cast<std::uint64_t>(height) * channels * countBytes;
    if (tableBytes > n - pos) return false;
    const std::uint8_t* table = d + pos;
    std::uint64_t at = pos + tableBytes;
    rowAt.resize(static_cast<std::size_t>(rows));
    rowLength.resize(static_cast<std::size_t>(rows));
    for (std::size_t k = 0; k < rows; ++k) {
      const std::uint64_t length = large ? LoadBe32(table + 4 * k) : LoadBe16(table + 2 * k);
      if (length > n - at) return false;
      rowAt[k] = static_cast<std::size_t>(at);
      rowLength[k] = static_cast<std::size_t>(length);
      at += length;
    }
    // Two bytes of PackBits give at most 128: data too short for the picture even so is refused.
    if ((at - pos - tableBytes) * 64 < rows * rowBytes) return false;
  }
  if (r.paramsOnly) return true;

  TIEBitmap& out = *r.out;
  if (!AllocatePicture(out, width, height, kind)) return false;
  if (kind == ie8p) {
    for (int k = 0; k < 256; ++k) {
      const std::size_t at = modeAt + static_cast<std::size_t>(k);
      out.SetPaletteEntry(k, modeLength >= 768 ? TColorBGR{d[at + 512], d[at + 256], d[at]}
                                              : TColorBGR{std::uint8_t(k), std::uint8_t(k), std::uint8_t(k)});
    }
  }
  TIEBitmap* a = alpha ? out.AlphaBitmap() : nullptr;
  if (alpha && a == nullptr) return false;

  std::vector<std::uint8_t> line(static_cast<std::size_t>(rowBytes));
  const bool wide = depth == 16;
  bool opaque = true;
  for (std::uint32_t c = 0; c < used; ++c) {
    const bool isAlpha = c == colourChannels;
    for (std::int64_t y = 0; y < height; ++y) {
      const std::size_t k = static_cast<std::size_t>(c * static_cast<std::uint64_t>(height) + static_cast<std::uint64_t>(y));
      const std::uint8_t* src;
      if (compression == 0) {
        src = d + pos + k * rowBytes;
      } else {
        if (!UnpackRow(d + rowAt[k], rowLength[k], line.data(), line.size())) return false;
        src = line.data();
      }
      const auto sample = [&](std::int64_t x) -> std::uint32_t {
        return wide ? LoadBe16(src + 2 * x) : src[x];
      };
      if (isAlpha) {
        std::uint8_t* av = a->RowAddress(static_cast<int>(y));
        for (std::int64_t x = 0; x < width; ++x) {
          av[x] = wide ? To8(sample(x)) : src[x];
          opaque = opaque && av[x] == 255;
        }
        continue;
      }
      std::uint8_t* row = out.RowAddress(static_cast<int>(y));
      if (kind == ie1g) {  // the file's set bit is black, the bitmap's white
        const std::size_t bytes = static_cast<std::size_t>(rowBytes);
        for (std::size_t i = 0; i < bytes; ++i) row[i] = static_cast<std::uint8_t>(~src[i]);
        if (width & 7) row[bytes - 1] = static_cast<std::uint8_t>(row[bytes - 1] & (0xFF00 >> (width & 7)));
      } else if (kind == ie8g || kind == ie8p) {
        std::copy_n(src, width, row);
      } else if (kind == ieGray16) {
        auto* w = reinterpret_cast<std::uint16_t*>(row);
        for (std::int64_t x = 0; x < width; ++x) w[x] = static_cast<std::uint16_t>(sample(x));
      } else if (kind == ieRGB48) {
        auto* w = reinterpret_cast<std::uint16_t*>(row);
        for (std::int64_t x = 0; x < width; ++x) w[3 * x + c] = static_cast<std::uint16_t>(sample(x));
      } else if (kind == ieCMYK) {
        // Inks are stored as 255 minus the ink, as the bitmap keeps them.
        for (std::int64_t x = 0; x < width; ++x) row[4 * x + c] = wide ? To8(sample(x)) : src[x];
      } else {  // 24-bit colour, blue first; grey fills all three
        for (std::int64_t x = 0; x < width; ++x) {
          const std::uint8_t v = wide ? To8(sample(x)) : src[x];
          if (colourChannels == 1) row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = v;
          else row[3 * x + 2 - c] = v;
        }
      }
    }
  }
  if (a != nullptr) a->SetFull(opaque);
  return true;
}

}  // namespace pictavo::io
