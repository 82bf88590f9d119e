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
  if (n == 0) return 0;  // an empty file has no bytes to copy from, not even a pointer
  std::memcpy(out, s->data + s->pos, n);
  s->pos += n;
  return static_cast<int>(n);
}

// What the compressed data can hold: every code takes at least three bits (two for a
// one-bit picture's codes, which start at three too) and yields at most 4096 pixels.
constexpr std::int64_t kMaxPixelsPerByte = 8 * 4096 / 3;
// The logical screen may be larger than the first frame; what lies outside it is background,
// which costs no data, so this much of it is allowed beyond what the data can hold.
constexpr std::int64_t kFreeScreenPixels = std::int64_t{1} << 24;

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
  if (!SizeAcceptable(width, height, kind)) return Refuse(r, kTooLarge);
  const std::int64_t dataPixels = static_cast<std::int64_t>(r.size - source.pos) * kMaxPixelsPerByte;
  if (fw * fh > dataPixels || width * height > dataPixels + kFreeScreenPixels) return Refuse(r, kDamaged);
  if (r.paramsOnly) return true;

  std::vector<TColorBGR> palette(256, TColorBGR{0, 0, 0});
  if (map != nullptr)
    for (int i = 0; i < map->ColorCount && i < 256; ++i)
      palette[static_cast<std::size_t>(i)] = TColorBGR{map->Colors[i].Blue, map->Colors[i].Green, map->Colors[i].Red};
  else
    for (int i = 0; i < 256; ++i) palette[static_cast<std::size_t>(i)] = TColorBGR{std::uint8_t(i), std::uint8_t(i), std::uint8_t(i)};

  TIEBitmap& out = *r.out;
  if (!AllocatePicture(out, width, height, kind)) return Refuse(r, kNoMemory);
  TIEBitmap* a = alpha ? out.AlphaBitmap() : nullptr;
  if (alpha && a == nullptr) return Refuse(r, kNoMemory);
  const int background = gif->SBackGroundColor;
  // The screen first: background, or clear where there is a transparent colour.
  for (std::int64_t y = 0; y < height; ++y) {
    if (!alpha) {
      std::uint8_t* row = out.RowAddress(static_cast<int>(y));
      std::fill(row, row + width, static_cast<std::uint8_t>(background));
    } else {
      auto* row = out.Row<TColorBGR>(static_cast<int>(y));
      std::fill(row, row + width, palette[static_cast<std::size_t>(transparent & 0xFF)]);
      std::uint8_t* av = a->RowAddress(static_cast<int>(y));
      std::fill(av, av + width, std::uint8_t{0});
    }
  }
  for (int i = 0; i < 256 && !alpha; ++i) out.SetPaletteEntry(i, palette[static_cast<std::size_t>(i)]);

  // Then the frame, a row at a time as the data gives them (in pass order when interlaced).
  std::vector<GifPixelType> line(static_cast<std::size_t>(fw));
  auto readRow = [&](std::int64_t y) {
    if (DGifGetLine(gif, line.data(), static_cast<int>(fw)) == GIF_ERROR) return false;
    const int outY = static_cast<int>(top + y);
    if (!alpha) {
      std::copy_n(line.data(), fw, out.RowAddress(outY) + left);
      return true;
    }
    auto* row = out.Row<TColorBGR>(outY) + left;
    std::uint8_t* av = a->RowAddress(outY) + left;
    for (std::int64_t x = 0; x < fw; ++x) {
      const int index = line[static_cast<std::size_t>(x)];
      row[x] = palette[static_cast<std::size_t>(index)];
      av[x] = index == transparent ? 0 : 255;
    }
    return true;
  };
  static const int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
  std::int64_t done = 0;
  for (int pass = 0; pass < (frame.Interlace ? 4 : 1); ++pass)
    for (std::int64_t y = frame.Interlace ? kStart[pass] : 0; y < fh; y += frame.Interlace ? kStep[pass] : 1) {
      if (done++ % kRowsPerCancelCheck == 0 && Cancelled(r)) return Refuse(r, kCancelledText);
      if (!readRow(y)) return Refuse(r, kDamaged);
    }
  if (a != nullptr) a->SetFull(false);
  return true;
}

}  // namespace pictavo::io
