// PC Paintbrush pictures: 1 to 4 planes of 1 bit (black and white up to EGA's 16 colours),
// packed 2 and 4 bits, 8 bits through the 256-colour palette at the end of the file, and
// 8-bit planes of red, green, blue (and alpha). Lines are padded to the header's bytes per
// line, which may be odd; runs may carry on from one line into the next.
#include <algorithm>
#include <vector>

#include "readers.h"

namespace pictavo::io {
namespace {

constexpr std::size_t kHeader = 128;
constexpr std::size_t kTailPalette = 769;  // the 0x0C marker and 256 RGB entries

// The colours of an EGA card, for files from before headers carried a palette.
constexpr std::uint8_t kEgaPalette[16][3] = {
    {0, 0, 0},     {0, 0, 170},   {0, 170, 0},   {0, 170, 170}, {170, 0, 0},    {170, 0, 170},
    {170, 85, 0},  {170, 170, 170}, {85, 85, 85},  {85, 85, 255}, {85, 255, 85},  {85, 255, 255},
    {255, 85, 85}, {255, 85, 255}, {255, 255, 85}, {255, 255, 255}};

// Run-length data read line by line; a run left over at a line's end goes on in the next.
class TRunReader {
 public:
  TRunReader(const std::uint8_t* d, std::size_t n, bool encoded) : d_(d), n_(n), encoded_(encoded) {}
  bool Line(std::uint8_t* out, std::size_t count) {
    std::size_t i = 0;
    while (i < count) {
      if (run_ > 0) {
        const std::size_t k = std::min<std::size_t>(run_, count - i);
        std::fill_n(out + i, k, value_);
        i += k;
        run_ -= k;
        continue;
      }
      if (pos_ >= n_) return false;
      const std::uint8_t b = d_[pos_++];
      if (encoded_ && (b & 0xC0) == 0xC0) {
        if (pos_ >= n_) return false;
        run_ = b & 0x3F;
        value_ = d_[pos_++];
      } else {
        out[i++] = b;
      }
    }
    return true;
  }

 private:
  const std::uint8_t* d_;
  std::size_t n_;
  bool encoded_;
  std::size_t pos_ = 0;
  std::size_t run_ = 0;
  std::uint8_t value_ = 0;
};

enum class TLayout { kPlanar, kPacked, kPalette256, kRGB, kRGBA };

}  // namespace

bool ReadPCX(const TReadRequest& r) {
  const std::uint8_t* d = r.data;
  const std::size_t n = r.size;
  if (n < kHeader || d[0] != 0x0A || d[2] > 1) return false;
  const int version = d[1];
  const bool encoded = d[2] == 1;
  const int bits = d[3], planes = d[65];
  const std::int64_t width = static_cast<std::int64_t>(LoadLe16(d + 8)) - LoadLe16(d + 4) + 1;
  const std::int64_t height = static_cast<std::int64_t>(LoadLe16(d + 10)) - LoadLe16(d + 6) + 1;
  const std::uint64_t bytesPerLine = LoadLe16(d + 66);

  TLayout layout;
  if (bits == 1 && planes >= 1 && planes <= 4) layout = TLayout::kPlanar;
  else if ((bits == 2 || bits == 4) && planes == 1) layout = TLayout::kPacked;
  else if (bits == 8 && planes == 1) layout = TLayout::kPalette256;
  else if (bits == 8 && planes == 3) layout = TLayout::kRGB;
  else if (bits == 8 && planes == 4) layout = TLayout::kRGBA;
  else return false;

  // The palette: the header's 16 entries (EGA's own for the oldest files), or the 256 at the end.
  std::vector<TColorBGR> palette(256, TColorBGR{0, 0, 0});
  std::size_t dataEnd = n;
  if (layout == TLayout::kPalette256) {
    // Without its palette the picture has no colours to show: the file was cut short.
    if (n < kHeader + kTailPalette || d[n - kTailPalette] != 0x0C) return false;
    dataEnd = n - kTailPalette;
    const std::uint8_t* e = d + dataEnd + 1;
    for (int k = 0; k < 256; ++k, e += 3) palette[static_cast<std::size_t>(k)] = TColorBGR{e[2], e[1], e[0]};
  } else if (layout == TLayout::kPlanar || layout == TLayout::kPacked) {
    const bool ega = version == 3 && bits * planes == 4;
    for (int k = 0; k < 16; ++k) {
      const std::uint8_t* e = ega ? kEgaPalette[k] : d + 16 + 3 * k;
      palette[static_cast<std::size_t>(k)] = TColorBGR{e[2], e[1], e[0]};
    }
  }
  const int indexBits = layout == TLayout::kPlanar ? planes : layout == TLayout::kPacked ? bits : 8;

  // Black and white stays one bit a pixel; a header whose two entries are alike names no colours.
  const bool mono = indexBits == 1;
  const auto isBlack = [](TColorBGR c) { return c.r == 0 && c.g == 0 && c.b == 0; };
  const auto isWhite = [](TColorBGR c) { return c.r == 255 && c.g == 255 && c.b == 255; };
  bool bilevel = false, inverted = false;
  if (mono) {
    const TColorBGR c0 = palette[0], c1 = palette[1];
    if (c0 == c1 || (isBlack(c0) && isWhite(c1))) bilevel = true;
    else if (isWhite(c0) && isBlack(c1)) bilevel = inverted = true;
  }
  const bool alpha = layout == TLayout::kRGBA;
  const TIEPixelKind kind = layout == TLayout::kRGB || alpha ? ie24RGB : bilevel ? ie1g : ie8p;

  TIOParams& p = *r.params;
  p.Width = static_cast<int>(std::clamp<std::int64_t>(width, 0, TImageIO::kMaxSide + 1));
  p.Height = static_cast<int>(std::clamp<std::int64_t>(height, 0, TImageIO::kMaxSide + 1));
  p.BitsPerSample = bits;
  p.SamplesPerPixel = layout == TLayout::kRGB || alpha ? planes : 1;
  p.Kind = kind;
  p.HasAlpha = alpha;
  p.DpiX = static_cast<int>(LoadLe16(d + 12));
  p.DpiY = static_cast<int>(LoadLe16(d + 14));
  if (!SizeAcceptable(width, height, alpha ? ieRGB32 : kind)) return false;
  if (bytesPerLine == 0 || bytesPerLine * 8 < static_cast<std::uint64_t>(width) * bits) return false;

  // Each run of two bytes gives at most 63, so a file too short to hold the lines even then
  // is refused before the picture is allocated.
  const std::uint64_t lineBytes = bytesPerLine * static_cast<std::uint64_t>(planes);
  const std::uint64_t total = lineBytes * static_cast<std::uint64_t>(height);
  const std::uint64_t available = dataEnd - kHeader;
  if (encoded ? total * 2 > available * 63 : total > available) return false;
  if (r.paramsOnly) return true;

  TIEBitmap& out = *r.out;
  if (!AllocatePicture(out, width, height, kind)) return false;
  if (kind == ie8p)
    for (int k = 0; k < 256; ++k) out.SetPaletteEntry(k, palette[static_cast<std::size_t>(k)]);
  TIEBitmap* a = alpha ? out.AlphaBitmap() : nullptr;
  if (alpha && a == nullptr) return false;
  bool opaque = true;

  std::vector<std::uint8_t> line(static_cast<std::size_t>(lineBytes));
  TRunReader runs(d + kHeader, static_cast<std::size_t>(available), encoded);
  const std::size_t bpl = static_cast<std::size_t>(bytesPerLine);
  for (std::int64_t y = 0; y < height; ++y) {
    if (!runs.Line(line.data(), line.size())) return false;
    std::uint8_t* row = out.RowAddress(static_cast<int>(y));
    const std::uint8_t* src = line.data();
    if (kind == ie1g) {
      const std::size_t bytes = static_cast<std::size_t>((width + 7) / 8);
      for (std::size_t i = 0; i < bytes; ++i) row[i] = inverted ? static_cast<std::uint8_t>(~src[i]) : src[i];
      if (width & 7) row[bytes - 1] = static_cast<std::uint8_t>(row[bytes - 1] & (0xFF00 >> (width & 7)));
    } else if (layout == TLayout::kPlanar) {
      for (std::int64_t x = 0; x < width; ++x) {
        int index = 0;
        for (int plane = 0; plane < planes; ++plane)
          index |= ((src[plane * bpl + static_cast<std::size_t>(x >> 3)] >> (7 - (x & 7))) & 1) << plane;
        row[x] = static_cast<std::uint8_t>(index);
      }
    } else if (layout == TLayout::kPacked) {
      const int perByte = 8 / bits, mask = (1 << bits) - 1;
      for (std::int64_t x = 0; x < width; ++x) {
        const int shift = (perByte - 1 - static_cast<int>(x % perByte)) * bits;
        row[x] = static_cast<std::uint8_t>((src[x / perByte] >> shift) & mask);
      }
    } else if (layout == TLayout::kPalette256) {
      std::copy_n(src, width, row);
    } else {
      for (std::int64_t x = 0; x < width; ++x) {
        row[3 * x] = src[2 * bpl + static_cast<std::size_t>(x)];
        row[3 * x + 1] = src[bpl + static_cast<std::size_t>(x)];
        row[3 * x + 2] = src[static_cast<std::size_t>(x)];
      }
      if (a != nullptr) {
        std::uint8_t* av = a->RowAddress(static_cast<int>(y));
        std::copy_n(src + 3 * bpl, width, av);
        opaque = opaque && std::all_of(av, av + width, [](std::uint8_t v) { return v == 255; });
      }
    }
  }
  if (a != nullptr) a->SetFull(opaque);
  return true;
}

}  // namespace pictavo::io
