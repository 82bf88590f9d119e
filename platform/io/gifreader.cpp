// GIF through giflib: the first picture of the file on its logical screen. Without a
// transparent colour it stays a palette picture; with one it becomes colour with an alpha
// channel, clear where the frame is transparent or does not reach.
#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "readers.h"

namespace pictavo::io {
namespace {

int ReadFromMemory(GifFileType* gif, GifByteType* out, int count) {
  auto* s = static_cast<TMemorySource*>(gif->UserData);
  if (count <= 0) return 0;
  const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(count), s->size - s->pos);
  std::memcpy(out, s->data + s->pos, n);
  s->pos += n;
  return static_cast<int>(n);
}

struct TCloser {
  GifFileType* gif;
  ~TCloser() {
    int err = 0;
    if (gif) DGifCloseFile(gif, &err);
  }
};

}  // namespace

bool ReadGIF(const TReadRequest& r) {
  TMemorySource source{r.data, r.size, 0};
  int err = 0;
  GifFileType* gif = DGifOpen(&source, ReadFromMemory, &err);
  if (gif == nullptr) return false;
  TCloser closer{gif};

  int transparent = NO_TRANSPARENT_COLOR;
  for (;;) {
    GifRecordType record;
    if (DGifGetRecordType(gif, &record) == GIF_ERROR) return false;
    if (record == TERMINATE_RECORD_TYPE) return false;  // no picture in the file
    if (record == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* block = nullptr;
      if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) return false;
      if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr && block[0] >= 4) {
        GraphicsControlBlock gcb;
        if (DGifExtensionToGCB(block[0], block + 1, &gcb) == GIF_OK) transparent = gcb.TransparentColor;
      }
      while (block != nullptr)
        if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return false;
      continue;
    }
    if (record != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(gif) == GIF_ERROR) return false;
    break;
  }

  const GifImageDesc& frame = gif->Image;
  const std::int64_t left = frame.Left, top = frame.Top, fw = frame.Width, fh = frame.Height;
  if (fw < 1 || fh < 1 || fw > TImageIO::kMaxSide || fh > TImageIO::kMaxSide) return false;
  // A frame reaching past a too small screen widens the picture to hold it.
  const std::int64_t width = std::max<std::int64_t>(gif->SWidth, left + fw);
  const std::int64_t height = std::max<std::int64_t>(gif->SHeight, top + fh);
  const ColorMapObject* map = frame.ColorMap != nullptr ? frame.ColorMap : gif->SColorMap;
  const bool alpha = transparent != NO_TRANSPARENT_COLOR;
  const TIEPixelKind kind = alpha ? ie24RGB : ie8p;

  TIOParams& p = *r.params;
  p.Width = static_cast<int>(width);
  p.Height = static_cast<int>(height);
  p.BitsPerSample = map != nullptr ? map->BitsPerPixel : 8;
  p.SamplesPerPixel = 1;
  p.Kind = kind;
  p.HasAlpha = alpha;
  if (!SizeAcceptable(width, height, kind)) return false;
  if (r.paramsOnly) return true;

  std::vector<TColorBGR> palette(256, TColorBGR{0, 0, 0});
  if (map != nullptr)
    for (int i = 0; i < map->ColorCount && i < 256; ++i)
      palette[static_cast<std::size_t>(i)] = TColorBGR{map->Colors[i].Blue, map->Colors[i].Green, map->Colors[i].Red};
  else
    for (int i = 0; i < 256; ++i) palette[static_cast<std::size_t>(i)] = TColorBGR{std::uint8_t(i), std::uint8_t(i), std::uint8_t(i)};

  // The frame's indices, in display order.
  std::vector<GifPixelType> indices(static_cast<std::size_t>(fw * fh));
  if (frame.Interlace) {
    static const int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
      for (std::int64_t y = kStart[pass]; y < fh; y += kStep[pass])
        if (DGifGetLine(gif, indices.data() + y * fw, static_cast<int>(fw)) == GIF_ERROR) return false;
  } else {
    for (std::int64_t y = 0; y < fh; ++y)
      if (DGifGetLine(gif, indices.data() + y * fw, static_cast<int>(fw)) == GIF_ERROR) return false;
  }

  TIEBitmap& out = *r.out;
  if (!AllocatePicture(out, width, height, kind)) return false;
  const int background = gif->SBackGroundColor;
  if (!alpha) {
    for (int i = 0; i < 256; ++i) out.SetPaletteEntry(i, palette[static_cast<std::size_t>(i)]);
    for (std::int64_t y = 0; y < height; ++y) {
      std::uint8_t* row = out.RowAddress(static_cast<int>(y));
      std::fill(row, row + width, static_cast<std::uint8_t>(background));
      if (y >= top && y < top + fh) std::copy_n(indices.data() + (y - top) * fw, fw, row + left);
    }
    return true;
  }
  TIEBitmap* a = out.AlphaBitmap();
  if (a == nullptr) return false;
  for (std::int64_t y = 0; y < height; ++y) {
    auto* row = out.Row<TColorBGR>(static_cast<int>(y));
    std::uint8_t* av = a->RowAddress(static_cast<int>(y));
    for (std::int64_t x = 0; x < width; ++x) {
      const bool inside = y >= top && y < top + fh && x >= left && x < left + fw;
      const int index = inside ? indices[static_cast<std::size_t>((y - top) * fw + (x - left))] : transparent;
      row[x] = palette[static_cast<std::size_t>(index & 0xFF)];
      av[x] = index == transparent ? 0 : 255;
    }
  }
  a->SetFull(false);
  return true;
}

}  // namespace pictavo::io
