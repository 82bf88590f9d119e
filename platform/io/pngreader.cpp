// PNG through libpng. Errors longjmp back here; nothing with a destructor lives across the
// setjmp other than what is declared before it.
#include <libdeflate.h>
#include <png.h>

#include <algorithm>
#include <cstdlib>
#include <csetjmp>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "core/pixelstorage.h"

#include "readerpages.h"
#include "readers.h"

namespace pictavo::io {
namespace {

void ReadFromMemory(png_structp png, png_bytep out, png_size_t count) {
  auto* s = static_cast<TMemorySource*>(png_get_io_ptr(png));
  if (count > s->size - s->pos) png_error(png, "truncated");
  if (count == 0) return;
  std::memcpy(out, s->data + s->pos, count);
  s->pos += count;
}

// The chunks of the file up to its end chunk. libpng allocates a chunk's declared length
// before it reads the chunk, so a length that runs past the file is refused here first.
struct TChunkWalk {
  bool fits = true;
  // The bytes of all image data chunks: deflate turns a byte into at most about 1032, so a
  // picture larger than this allows cannot be in the file.
  std::uint64_t imageDataBytes = 0;
};
// Reading the parameters needs only the chunks before the image data: a long file is then
// not walked through.
TChunkWalk WalkChunks(const std::uint8_t* data, std::size_t size, bool untilImageData) {
  TChunkWalk walk;
  std::size_t pos = 8;  // after the signature
  // libpng takes a chunk's length from its first eight bytes: a header that ends the file
  // with its checksum cut off is one it would allocate for.
  while (size >= 8 && pos <= size - 8) {
    const std::uint64_t length = LoadBe32(data + pos);
    if (length + 12 > size - pos) {
      walk.fits = false;
      break;
    }
    if (std::memcmp(data + pos + 4, "IDAT", 4) == 0) {
      if (untilImageData) break;
      walk.imageDataBytes += length;
    } else if (std::memcmp(data + pos + 4, "IEND", 4) == 0) break;
    pos += 12 + static_cast<std::size_t>(length);
  }
  return walk;
}
constexpr std::uint64_t kMaxDeflateRatio = 1032;

// A buffer that may not be had: false instead of an exception, which must not cross
// libpng's jump.
bool TryResize(std::vector<std::uint8_t>& v, std::size_t n) {
  try {
    v.resize(n);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// One row of the picture with an alpha channel: pixel(x) gives the blue, green, red and alpha
// of column x, which go to the bitmap's colour row and its alpha row.
template <class Pixel>
void WriteAlphaRow(png_uint_32 width, std::uint8_t* bgr, std::uint8_t* av, bool& opaque, Pixel pixel) {
  std::uint8_t all = 255;
  for (png_uint_32 x = 0; x < width; ++x, bgr += 3) {
    const TColorBGRA c = pixel(x);
    bgr[0] = c.b;
    bgr[1] = c.g;
    bgr[2] = c.r;
    av[x] = c.a;
    all &= c.a;
  }
  opaque = opaque && all == 255;
}

// One row of blue, green, red, alpha samples into the bitmap's colour row and alpha row.
void SplitAlphaRow(const std::uint8_t* src, png_uint_32 width, std::uint8_t* bgr, std::uint8_t* av, bool& opaque) {
  WriteAlphaRow(width, bgr, av, opaque, [src](png_uint_32 x) {
    const std::uint8_t* s = src + std::size_t{x} * 4;
    return TColorBGRA{s[0], s[1], s[2], s[3]};
  });
}

// ---- The whole stream at once ----
// A picture that is not interlaced keeps its filtered rows, one filter byte before each, in
// one zlib stream whose size its header gives. Inflating that in one call (libdeflate, two to
// three times zlib's speed) and undoing the filters row by row is much quicker than libpng's
// row-at-a-time inflate. The road is taken only where libpng would read the file to the same
// pixels: whatever it is not sure of (a damaged chunk, a stream that does not fill the rows
// exactly, anything libpng merely warns about) is left to libpng, which then reads it, or
// refuses it, as it always has.

// libpng refuses a chunk longer than this before it allocates it.
constexpr png_alloc_size_t kMaxChunkBytes = 16u << 20;
// Past this the stream goes through libpng row by row: the filtered copy beside the picture
// would double what the open holds, and one call to inflate cannot be cancelled.
constexpr std::uint64_t kMaxWholeStreamBytes = std::uint64_t{512} << 20;

struct TPngShape {
  png_uint_32 width = 0, height = 0;
  int depth = 0, colour = 0, channels = 0;
  std::size_t rowBytes = 0;    // the packed samples of a row, without its filter byte
  std::size_t pixelBytes = 0;  // the distance the filters look back: a pixel, at least a byte
  std::uint64_t FilteredBytes() const { return std::uint64_t{height} * (rowBytes + 1); }
};

// The chunk at pos as libpng's reader takes it without a word: a name of four letters, a
// length it will allocate and a checksum that matches.
bool ChunkIsClean(const std::uint8_t* data, std::size_t size, std::size_t pos, std::uint64_t allowed) {
  if (size < 12 || pos > size - 12) return false;
  const std::uint64_t length = LoadBe32(data + pos);
  if (length > PNG_UINT_31_MAX || length > size - pos - 12 || length > allowed) return false;
  for (int k = 4; k < 8; ++k) {
    const std::uint8_t c = data[pos + k];
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
  }
  const auto covered = static_cast<std::size_t>(length) + 4;
  return libdeflate_crc32(0, data + pos + 4, covered) == LoadBe32(data + pos + 4 + covered);
}
std::size_t ChunkEnd(const std::uint8_t* data, std::size_t pos) { return pos + 12 + LoadBe32(data + pos); }
bool ChunkIs(const std::uint8_t* data, std::size_t pos, const char* type) {
  return std::memcmp(data + pos + 4, type, 4) == 0;
}

// The image data from its first chunk at pos: the run of chunks that holds it, and after it
// every chunk up to the end chunk as libpng's closing read would pass it. Empty when libpng
// would have something to say.
struct TImageData {
  std::vector<std::pair<std::size_t, std::size_t>> parts;  // offset and length in the file
  std::size_t bytes = 0;
  bool clean = false;
};
TImageData FindImageData(const std::uint8_t* data, std::size_t size, std::size_t pos, const TPngShape& shape) {
  TImageData found;
  // libpng lets an image data chunk be as long as the rows it could hold.
  const std::uint64_t idatAllowed = std::max<std::uint64_t>(kMaxChunkBytes, shape.FilteredBytes());
  while (ChunkIsClean(data, size, pos, idatAllowed) && ChunkIs(data, pos, "IDAT")) {
    const std::size_t length = LoadBe32(data + pos);
    if (length > 0) found.parts.emplace_back(pos + 8, length);
    found.bytes += length;
    pos = ChunkEnd(data, pos);
  }
  if (found.parts.empty()) return found;
  for (;;) {
    if (size < 12 || pos > size - 12) return found;
    if (!ChunkIsClean(data, size, pos, ChunkIs(data, pos, "IDAT") ? idatAllowed : kMaxChunkBytes)) return found;
    if (ChunkIs(data, pos, "IHDR")) return found;
    if (ChunkIs(data, pos, "IEND")) break;
    pos = ChunkEnd(data, pos);
  }
  found.clean = true;
  return found;
}

// zlib keeps only the window its stream's header declares, libdeflate all it has written: they
// agree on every stream whose window reaches back to its start or is the largest.
bool WindowCoversTheStream(std::uint8_t cmf, std::uint64_t outBytes) {
  const int bits = (cmf >> 4) + 8;
  return bits == 15 || (bits < 15 && (std::uint64_t{1} << bits) >= outBytes);
}

std::uint8_t PaethPredictor(int a, int b, int c) {
  const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
  if (pa <= pb && pa <= pc) return static_cast<std::uint8_t>(a);
  return static_cast<std::uint8_t>(pb <= pc ? b : c);
}

// Undoes the filter of one row of n bytes in place, for pixels of B bytes (n is a whole
// number of them); prior is the row above as it was unfiltered (zeros above the first row).
// The pixel to the left is kept in registers: each byte waits on the one B before it.
template <std::size_t B>
void UnfilterPixels(std::uint8_t filter, std::uint8_t* __restrict row, const std::uint8_t* __restrict prior,
                    std::size_t n) {
  std::uint8_t left[B] = {}, upLeft[B] = {};
  switch (filter) {
    case 1:
      for (std::size_t i = 0; i < n; i += B)
#pragma GCC unroll 8
        for (std::size_t k = 0; k < B; ++k) row[i + k] = left[k] = static_cast<std::uint8_t>(row[i + k] + left[k]);
      return;
    case 2:
      for (std::size_t i = 0; i < n; ++i) row[i] = static_cast<std::uint8_t>(row[i] + prior[i]);
      return;
    case 3:
      for (std::size_t i = 0; i < n; i += B)
#pragma GCC unroll 8
        for (std::size_t k = 0; k < B; ++k)
          row[i + k] = left[k] = static_cast<std::uint8_t>(row[i + k] + ((left[k] + prior[i + k]) >> 1));
      return;
    case 4:
      for (std::size_t i = 0; i < n; i += B)
#pragma GCC unroll 8
        for (std::size_t k = 0; k < B; ++k) {
          const std::uint8_t up = prior[i + k];
          row[i + k] = left[k] = static_cast<std::uint8_t>(row[i + k] + PaethPredictor(left[k], up, upLeft[k]));
          upLeft[k] = up;
        }
      return;
    default:
      return;
  }
}
void Unfilter(std::uint8_t filter, std::uint8_t* row, const std::uint8_t* prior, std::size_t n, std::size_t bpp) {
  switch (bpp) {
    case 1: return UnfilterPixels<1>(filter, row, prior, n);
    case 2: return UnfilterPixels<2>(filter, row, prior, n);
    case 3: return UnfilterPixels<3>(filter, row, prior, n);
    case 4: return UnfilterPixels<4>(filter, row, prior, n);
    case 6: return UnfilterPixels<6>(filter, row, prior, n);
    default: return UnfilterPixels<8>(filter, row, prior, n);
  }
}

// libpng's reduction of a 16-bit sample (stored high byte first) to 8 bits.
std::uint8_t Scale16(const std::uint8_t* s) {
  const int high = s[0];
  return static_cast<std::uint8_t>(high + (((s[1] - high + 128) * 65535) >> 24));
}
std::uint16_t Sample16(const std::uint8_t* s) { return static_cast<std::uint16_t>((s[0] << 8) | s[1]); }
// Sample x of a row packed at depth bits (1, 2, 4 or 8), the first in the high bits.
unsigned PackedSample(const std::uint8_t* row, png_uint_32 x, int depth) {
  if (depth == 8) return row[x];
  const std::size_t bit = std::size_t{x} * static_cast<std::size_t>(depth);
  return (row[bit / 8] >> (8 - depth - bit % 8)) & ((1u << depth) - 1);
}
// A grey sample of depth bits spread over eight, as libpng expands it.
std::uint8_t GreyTo8(unsigned v, int depth) {
  switch (depth) {
    case 1: return static_cast<std::uint8_t>(v * 0xFF);
    case 2: return static_cast<std::uint8_t>(v * 0x55);
    case 4: return static_cast<std::uint8_t>(v * 0x11);
    default: return static_cast<std::uint8_t>(v);
  }
}

// What the reader of the whole stream needs of the header chunks libpng has read.
struct TPngColours {
  png_color palette[256] = {};   // entries past the file's palette are black, as in libpng
  std::uint8_t trans[256] = {};  // palette transparency; opaque past the file's
  int transCount = 0;
  png_color_16 transColour{};  // the transparent grey or colour
  bool hasTrns = false;
};

// One unfiltered row into the bitmap's row (and alpha row), as libpng's transformations that
// ReadPNG asks for would give it.
void ConvertRow(const TPngShape& s, const TPngColours& c, TIEPixelKind kind, bool alpha, const std::uint8_t* src,
                std::uint8_t* dst, std::uint8_t* av, bool& opaque) {
  const png_uint_32 w = s.width;
  if (alpha) {
    switch (s.colour) {
      case PNG_COLOR_TYPE_PALETTE:
        WriteAlphaRow(w, dst, av, opaque, [&](png_uint_32 x) {
          const unsigned i = PackedSample(src, x, s.depth);
          const png_color& p = c.palette[i];
          return TColorBGRA{p.blue, p.green, p.red, static_cast<int>(i) < c.transCount ? c.trans[i] : std::uint8_t{255}};
        });
        return;
      case PNG_COLOR_TYPE_GRAY:
        WriteAlphaRow(w, dst, av, opaque, [&](png_uint_32 x) {
          if (s.depth == 16) {
            const std::uint8_t* p = src + std::size_t{x} * 2;
            const std::uint8_t g = Scale16(p);
            return TColorBGRA{g, g, g, static_cast<std::uint8_t>(Sample16(p) == c.transColour.gray ? 0 : 255)};
          }
          const unsigned v = PackedSample(src, x, s.depth);
          const std::uint8_t g = GreyTo8(v, s.depth);
          const unsigned key = c.transColour.gray & (s.depth == 8 ? 0xFFu : (1u << s.depth) - 1);
          return TColorBGRA{g, g, g, static_cast<std::uint8_t>(c.hasTrns && v == key ? 0 : 255)};
        });
        return;
      case PNG_COLOR_TYPE_GRAY_ALPHA:
        WriteAlphaRow(w, dst, av, opaque, [&](png_uint_32 x) {
          if (s.depth == 16) {
            const std::uint8_t* p = src + std::size_t{x} * 4;
            const std::uint8_t g = Scale16(p);
            return TColorBGRA{g, g, g, Scale16(p + 2)};
          }
          const std::uint8_t* p = src + std::size_t{x} * 2;
          return TColorBGRA{p[0], p[0], p[0], p[1]};
        });
        return;
      case PNG_COLOR_TYPE_RGB:
        WriteAlphaRow(w, dst, av, opaque, [&](png_uint_32 x) {
          const png_color_16& t = c.transColour;
          if (s.depth == 16) {
            const std::uint8_t* p = src + std::size_t{x} * 6;
            const bool key = Sample16(p) == t.red && Sample16(p + 2) == t.green && Sample16(p + 4) == t.blue;
            return TColorBGRA{Scale16(p + 4), Scale16(p + 2), Scale16(p), static_cast<std::uint8_t>(key ? 0 : 255)};
          }
          const std::uint8_t* p = src + std::size_t{x} * 3;
          const bool key = p[0] == (t.red & 0xFF) && p[1] == (t.green & 0xFF) && p[2] == (t.blue & 0xFF);
          return TColorBGRA{p[2], p[1], p[0], static_cast<std::uint8_t>(key ? 0 : 255)};
        });
        return;
      default:  // colour with alpha
        if (s.depth == 16) {
          WriteAlphaRow(w, dst, av, opaque, [&](png_uint_32 x) {
            const std::uint8_t* p = src + std::size_t{x} * 8;
            return TColorBGRA{Scale16(p + 4), Scale16(p + 2), Scale16(p), Scale16(p + 6)};
          });
        } else {
          WriteAlphaRow(w, dst, av, opaque, [&](png_uint_32 x) {
            const std::uint8_t* p = src + std::size_t{x} * 4;
            return TColorBGRA{p[2], p[1], p[0], p[3]};
          });
        }
        return;
    }
  }
  switch (kind) {
    case ie8p:
    case ie8g:
      for (png_uint_32 x = 0; x < w; ++x) {
        const unsigned v = PackedSample(src, x, s.depth);
        dst[x] = kind == ie8g ? GreyTo8(v, s.depth) : static_cast<std::uint8_t>(v);
      }
      return;
    case ie1g: {
      // The bits past the last pixel keep what the row held, as libpng leaves them.
      std::memcpy(dst, src, s.rowBytes - 1);
      const unsigned used = w % 8;
      const std::uint8_t keep = used == 0 ? 0 : static_cast<std::uint8_t>(0xFF >> used);
      dst[s.rowBytes - 1] = static_cast<std::uint8_t>((dst[s.rowBytes - 1] & keep) | (src[s.rowBytes - 1] & ~keep));
      return;
    }
    case ieGray16:
    case ieRGB48:
      for (std::size_t i = 0; i + 1 < s.rowBytes; i += 2) {
        dst[i] = src[i + 1];
        dst[i + 1] = src[i];
      }
      return;
    default:  // ie24RGB
      for (png_uint_32 x = 0; x < w; ++x, src += 3, dst += 3) {
        dst[0] = src[2];
        dst[1] = src[1];
        dst[2] = src[0];
      }
      return;
  }
}

enum class TWholeRoad { kRead, kFailed, kNotTaken };

// Reads the picture from the whole image data stream, whose first chunk starts at idat. The
// libpng structures are only asked, never changed: when the road is not taken, libpng goes on
// from where it stopped.
TWholeRoad ReadWholeStream(const TReadRequest& r, png_structp png, png_infop info, std::size_t idat,
                           const TPngShape& s, TIEPixelKind kind, bool alpha) {
  const std::uint64_t filtered = s.FilteredBytes();
  const std::uint64_t picture = static_cast<std::uint64_t>(TIEBitmap::RowLengthFor(static_cast<int>(s.width), kind)) *
                                    s.height +
      (alpha ? static_cast<std::uint64_t>(TIEBitmap::RowLengthFor(static_cast<int>(s.width), ie8g)) * s.height : 0);
  if (filtered > kMaxWholeStreamBytes || filtered + picture > TImageIO::MaxPixelBytes()) return TWholeRoad::kNotTaken;
  const TImageData found = FindImageData(r.data, r.size, idat, s);
  if (!found.clean || found.bytes < 2) return TWholeRoad::kNotTaken;
  const std::uint8_t cmf = r.data[found.parts.front().first];
  if (!WindowCoversTheStream(cmf, filtered)) return TWholeRoad::kNotTaken;

  // The stream in one piece: where the file holds it in several chunks, a copy. Beside the
  // file the road holds that copy with the filtered rows, then the filtered rows with the
  // picture: no more than twice the picture, unless the data hardly compresses.
  const std::uint64_t joinedBytes = found.parts.size() > 1 ? found.bytes : 0;
  if (joinedBytes + filtered > 2 * picture + s.height) return TWholeRoad::kNotTaken;
  if (Cancelled(r)) return TWholeRoad::kFailed;
  std::unique_ptr<std::uint8_t[]> joined;
  if (joinedBytes > 0) {
    joined.reset(new (std::nothrow) std::uint8_t[joinedBytes]);
    if (!joined) return TWholeRoad::kNotTaken;
    PreferLargePages(joined.get(), static_cast<std::size_t>(joinedBytes));
  }
  // Left unwritten until inflate fills it, which it must do to the last byte.
  std::unique_ptr<std::uint8_t[]> rows(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(filtered)]);
  libdeflate_decompressor* inflater = libdeflate_alloc_decompressor();
  if (!rows || inflater == nullptr) {
    libdeflate_free_decompressor(inflater);
    return TWholeRoad::kNotTaken;
  }
  PreferLargePages(rows.get(), static_cast<std::size_t>(filtered));
  std::size_t consumed = 0;
  libdeflate_result inflated;
  {
    TPagePreparer pages;
    pages.Add(joined.get(), joinedBytes);
    pages.Add(rows.get(), filtered);
    pages.Start();
    const std::uint8_t* stream = r.data + found.parts.front().first;
    if (joined) {
      std::size_t at = 0;
      for (const auto& [offset, length] : found.parts) {
        std::memcpy(joined.get() + at, r.data + offset, length);
        at += length;
      }
      stream = joined.get();
    }
    inflated = libdeflate_zlib_decompress_ex(inflater, stream, found.bytes, rows.get(), static_cast<std::size_t>(filtered),
                                             &consumed, nullptr);
  }
  libdeflate_free_decompressor(inflater);
  joined.reset();
  if (inflated != LIBDEFLATE_SUCCESS || consumed != found.bytes) return TWholeRoad::kNotTaken;
  const std::size_t stride = s.rowBytes + 1;
  for (png_uint_32 y = 0; y < s.height; ++y)
    if (rows[stride * y] > 4) return TWholeRoad::kNotTaken;

  TPngColours colours;
  png_colorp palette = nullptr;
  int paletteCount = 0;
  if (png_get_PLTE(png, info, &palette, &paletteCount))
    std::copy_n(palette, std::clamp(paletteCount, 0, 256), colours.palette);
  png_bytep trans = nullptr;
  png_color_16p transColour = nullptr;
  colours.hasTrns = png_get_tRNS(png, info, &trans, &colours.transCount, &transColour) != 0;
  if (colours.hasTrns && s.colour == PNG_COLOR_TYPE_PALETTE && trans != nullptr) {
    std::fill_n(colours.trans, 256, std::uint8_t{255});
    colours.transCount = std::clamp(colours.transCount, 0, 256);
    std::copy_n(trans, colours.transCount, colours.trans);
  } else {
    colours.transCount = 0;
  }
  if (colours.hasTrns && transColour != nullptr) colours.transColour = *transColour;

  // A picture that does not fit beside the filtered rows may still fit without them.
  TIEBitmap& out = *r.out;
  if (!AllocatePicture(out, s.width, s.height, kind)) return TWholeRoad::kNotTaken;
  if (kind == ie8p)
    for (int i = 0; i < paletteCount && i < 256; ++i)
      out.SetPaletteEntry(i, TColorBGR{palette[i].blue, palette[i].green, palette[i].red});
  TIEBitmap* a = alpha ? out.AlphaBitmap() : nullptr;
  if (alpha && a == nullptr) return TWholeRoad::kNotTaken;
  TPagePreparer pages;
  pages.Add(out);
  if (a != nullptr) pages.Add(*a);
  pages.Start();
  const std::vector<std::uint8_t> above(s.rowBytes, 0);
  bool opaque = true;
  for (png_uint_32 y = 0; y < s.height; ++y) {
    if (y % kRowsPerCancelCheck == 0 && Cancelled(r)) return TWholeRoad::kFailed;
    std::uint8_t* row = rows.get() + stride * y + 1;
    Unfilter(row[-1], row, y == 0 ? above.data() : row - stride, s.rowBytes, s.pixelBytes);
    const int at = static_cast<int>(y);
    ConvertRow(s, colours, kind, alpha, row, out.RowAddress(at), a != nullptr ? a->RowAddress(at) : nullptr, opaque);
  }
  if (a != nullptr) a->SetFull(opaque);
  return TWholeRoad::kRead;
}

void OnError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void OnWarning(png_structp, png_const_charp) {}

// wholeStream: the picture may be read from its whole image data stream at once.
bool ReadPNGBy(const TReadRequest& r, bool wholeStream) {
  const TChunkWalk walk = WalkChunks(r.data, r.size, r.paramsOnly);
  if (!walk.fits) return Refuse(r, kDamaged);
  TMemorySource source{r.data, r.size, 0};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, OnError, OnWarning);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return false;
  }
  // Pictures that carry transparency are staged as rows of four samples: one row, or all of
  // them for an interlaced picture, whose passes each fill a part of every row.
  std::vector<std::uint8_t> rgba;
  const TReadRequest* const request = &r;
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_read_fn(png, &source, ReadFromMemory);
  png_set_user_limits(png, TImageIO::kMaxSide, TImageIO::kMaxSide);
  png_set_chunk_malloc_max(png, kMaxChunkBytes);
  png_set_chunk_cache_max(png, 1000);
  png_read_info(png, info);

  png_uint_32 width = 0, height = 0;
  int depth = 0, colour = 0, interlace = 0;
  png_get_IHDR(png, info, &width, &height, &depth, &colour, &interlace, nullptr, nullptr);
  const bool hasTrns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  const bool alpha = hasTrns || (colour & PNG_COLOR_MASK_ALPHA) != 0;

  TIEPixelKind kind = ie24RGB;
  if (alpha) kind = ie24RGB;
  else if (colour == PNG_COLOR_TYPE_PALETTE) kind = ie8p;
  else if (colour == PNG_COLOR_TYPE_GRAY) kind = depth == 1 ? ie1g : depth == 16 ? ieGray16 : ie8g;
  else kind = depth == 16 ? ieRGB48 : ie24RGB;

  TIOParams& p = *r.params;
  p.Width = static_cast<int>(width);
  p.Height = static_cast<int>(height);
  p.BitsPerSample = depth;
  p.SamplesPerPixel = png_get_channels(png, info);
  p.Kind = kind;
  p.HasAlpha = alpha;
  png_uint_32 resX = 0, resY = 0;
  int unit = 0;
  if (png_get_pHYs(png, info, &resX, &resY, &unit) && unit == PNG_RESOLUTION_METER) {
    p.DpiX = DpiFromDotsPerMetre(resX);
    p.DpiY = DpiFromDotsPerMetre(resY);
  }
  if (!SizeAcceptable(width, height, alpha ? ieRGB32 : kind)) {
    png_destroy_read_struct(&png, &info, nullptr);
    return Refuse(r, kTooLarge);
  }
  if (r.paramsOnly) {
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
  }
  // Filtered rows: a filter byte and the packed samples each.
  const std::uint64_t rowBytes = (std::uint64_t{width} * png_get_channels(png, info) * depth + 7) / 8;
  if (std::uint64_t{height} * (rowBytes + 1) > walk.imageDataBytes * kMaxDeflateRatio + 4096) {
    png_destroy_read_struct(&png, &info, nullptr);
    return Refuse(r, kDamaged);
  }

  // libpng has read up to the first image data chunk and no further.
  if (wholeStream && !interlace && source.pos >= 16 && std::memcmp(r.data + source.pos - 4, "IDAT", 4) == 0) {
    TPngShape shape;
    shape.width = width;
    shape.height = height;
    shape.depth = depth;
    shape.colour = colour;
    shape.channels = png_get_channels(png, info);
    shape.rowBytes = static_cast<std::size_t>(rowBytes);
    shape.pixelBytes = std::max<std::size_t>(1, static_cast<std::size_t>(shape.channels * depth / 8));
    const TWholeRoad road = ReadWholeStream(r, png, info, source.pos - 8, shape, kind, alpha);
    if (road != TWholeRoad::kNotTaken) {
      png_destroy_read_struct(&png, &info, nullptr);
      return road == TWholeRoad::kRead;
    }
  }

  if (alpha) {
    png_set_expand(png);  // palette and low-depth grey to 8 bits, tRNS to an alpha channel
    png_set_scale_16(png);
    png_set_gray_to_rgb(png);
    if (!(colour & PNG_COLOR_MASK_ALPHA) && !hasTrns) png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    png_set_bgr(png);
  } else if (kind == ie8p) {
    png_set_packing(png);
  } else if (kind == ie8g) {
    png_set_expand_gray_1_2_4_to_8(png);
  } else if (kind == ie24RGB) {
    png_set_bgr(png);
  } else if (kind == ieGray16 || kind == ieRGB48) {
    png_set_swap(png);  // network order to the host's
  }
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);

  TIEBitmap& out = *r.out;
  if (!AllocatePicture(out, width, height, kind)) png_error(png, "memory");
  if (kind == ie8p) {
    png_colorp palette = nullptr;
    int count = 0;
    if (png_get_PLTE(png, info, &palette, &count))
      for (int i = 0; i < count && i < 256; ++i)
        out.SetPaletteEntry(i, TColorBGR{palette[i].blue, palette[i].green, palette[i].red});
  }
  TIEBitmap* a = alpha ? out.AlphaBitmap() : nullptr;
  if (alpha && a == nullptr) png_error(png, "memory");
  const std::size_t stagedRow = std::size_t{width} * 4;
  if (alpha && !TryResize(rgba, passes > 1 ? stagedRow * height : stagedRow)) png_error(png, "memory");
  bool opaque = true;
  for (int pass = 0; pass < passes; ++pass) {
    for (png_uint_32 y = 0; y < height; ++y) {
      if (y % kRowsPerCancelCheck == 0 && Cancelled(*request)) png_error(png, "cancelled");
      const int row = static_cast<int>(y);
      if (!alpha) {
        png_read_row(png, out.RowAddress(row), nullptr);
        continue;
      }
      std::uint8_t* staged = passes > 1 ? rgba.data() + stagedRow * y : rgba.data();
      png_read_row(png, staged, nullptr);
      if (pass == passes - 1) SplitAlphaRow(staged, width, out.RowAddress(row), a->RowAddress(row), opaque);
    }
  }
  png_read_end(png, nullptr);  // a file cut short after its pixels is still cut short
  png_destroy_read_struct(&png, &info, nullptr);
  if (a != nullptr) a->SetFull(opaque);
  return true;
}

}  // namespace

bool ReadPNG(const TReadRequest& r) { return ReadPNGBy(r, true); }
// libpng's road alone, row by row, which the tests hold the whole-stream road against.
bool ReadPNGRowByRow(const TReadRequest& r) { return ReadPNGBy(r, false); }

}  // namespace pictavo::io
