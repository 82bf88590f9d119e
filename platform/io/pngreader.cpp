// PNG through libpng. Errors longjmp back here; nothing with a destructor lives across the
// setjmp other than what is declared before it.
#include <png.h>

#include <csetjmp>
#include <cstring>
#include <vector>

#include "readers.h"

namespace pictavo::io {
namespace {

void ReadFromMemory(png_structp png, png_bytep out, png_size_t count) {
  auto* s = static_cast<TMemorySource*>(png_get_io_ptr(png));
  if (count > s->size - s->pos) png_error(png, "truncated");
  std::memcpy(out, s->data + s->pos, count);
  s->pos += count;
}

void OnError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void OnWarning(png_structp, png_const_charp) {}

}  // namespace

bool ReadPNG(const TReadRequest& r) {
  TMemorySource source{r.data, r.size, 0};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, OnError, OnWarning);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return false;
  }
  std::vector<std::uint8_t> rgba;       // only for pictures that carry transparency
  std::vector<png_bytep> rowPointers;
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_read_fn(png, &source, ReadFromMemory);
  png_set_user_limits(png, TImageIO::kMaxSide, TImageIO::kMaxSide);
  png_set_chunk_malloc_max(png, 16u << 20);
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
    return false;
  }
  if (r.paramsOnly) {
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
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
  png_set_interlace_handling(png);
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
  rowPointers.resize(height);
  if (alpha) {
    rgba.resize(static_cast<std::size_t>(width) * 4 * height);
    for (png_uint_32 y = 0; y < height; ++y) rowPointers[y] = rgba.data() + std::size_t{y} * width * 4;
  } else {
    for (png_uint_32 y = 0; y < height; ++y) rowPointers[y] = out.RowAddress(static_cast<int>(y));
  }
  png_read_image(png, rowPointers.data());
  png_read_end(png, nullptr);  // a file cut short after its pixels is still cut short
  png_destroy_read_struct(&png, &info, nullptr);

  if (alpha) {
    TIEBitmap* a = out.AlphaBitmap();
    if (a == nullptr) return false;
    bool opaque = true;
    for (png_uint_32 y = 0; y < height; ++y) {
      const std::uint8_t* src = rowPointers[y];
      auto* bgr = out.RowAddress(static_cast<int>(y));
      auto* av = a->RowAddress(static_cast<int>(y));
      for (png_uint_32 x = 0; x < width; ++x, src += 4) {
        bgr[3 * x] = src[0];
        bgr[3 * x + 1] = src[1];
        bgr[3 * x + 2] = src[2];
        av[x] = src[3];
        opaque = opaque && src[3] == 255;
      }
    }
    a->SetFull(opaque);
  }
  return true;
}

}  // namespace pictavo::io
