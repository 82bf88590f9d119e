// PNG through libpng. Errors longjmp back here; nothing with a destructor lives across the
// setjmp other than what is declared before it.
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <new>
#include <vector>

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
  while (size >= 12 && pos <= size - 12) {
    const std::uint64_t length = LoadBe32(data + pos);
    if (length > size - pos - 12) {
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

// Rows between two questions whether the read should stop.
constexpr png_uint_32 kRowsPerCancelCheck = 64;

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

// One row of blue, green, red, alpha samples into the bitmap's colour row and alpha row.
void SplitAlphaRow(const std::uint8_t* src, png_uint_32 width, std::uint8_t* bgr, std::uint8_t* av, bool& opaque) {
  std::uint8_t all = 255;
  for (png_uint_32 x = 0; x < width; ++x, src += 4, bgr += 3) {
    bgr[0] = src[0];
    bgr[1] = src[1];
    bgr[2] = src[2];
    av[x] = src[3];
    all &= src[3];
  }
  opaque = opaque && all == 255;
}

void OnError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void OnWarning(png_structp, png_const_charp) {}

}  // namespace

bool ReadPNG(const TReadRequest& r) {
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
  png_set_chunk_malloc_max(png, 16u << 20);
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

}  // namespace pictavo::io
