/*
 * Writes a 24-bit picture as a one-frame GIF through giflib to a file descriptor. The quantizer
 * picks at most 256 colours, and the colour table is padded to a power of two. Each row's pixels
 * become indices for giflib, which writes through GifOutput into a TFdSink. The write succeeds
 * only if every line, the close and the final flush all succeed.
 */
#include <vector>

#include <gif_lib.h>

#include "core/quantizer.h"
#include "safesave.h"
#include "writers.h"

namespace pictavo::io {

namespace {

// A return shorter than size makes giflib report a write error, so returning 0 after a failed
// write stops the encode.
int GifOutput(GifFileType* gif, const GifByteType* data, int size) {
  auto* sink = static_cast<TFdSink*>(gif->UserData);
  return size >= 0 && sink->Write(data, static_cast<std::size_t>(size)) ? size : 0;
}

}  // namespace

bool WriteGIF(int fd, const TIEBitmap& picture) {
  const int w = picture.Width(), h = picture.Height();
  if (picture.PixelFormat() != ie24RGB || w <= 0 || h <= 0 || w > 65535 || h > 65535) return false;
  std::vector<TColorBGR> palette;
  TIEQuantizer quantizer(picture, palette, 256);
  const int used = quantizer.UsedCount();
  if (used <= 0 || used > 256) return false;
  // The table needs the fewest bits that hold every used colour: 5 colours give 3 bits and an
  // eight-entry table. It starts at 1 because the smallest table has two entries.
  int bits = 1;
  while ((1 << bits) < used) ++bits;
  // Entries past the colours used stay black.
  std::vector<GifColorType> colours(std::size_t(1) << bits, GifColorType{0, 0, 0});
  for (int i = 0; i < used; ++i) colours[std::size_t(i)] = GifColorType{palette[std::size_t(i)].r, palette[std::size_t(i)].g, palette[std::size_t(i)].b};

  std::vector<GifPixelType> line(static_cast<std::size_t>(w));
  TFdSink sink(fd);
  int error = 0;
  GifFileType* gif = EGifOpen(&sink, GifOutput, &error);
  if (!gif) return false;
  ColorMapObject* map = GifMakeMapObject(1 << bits, colours.data());
  bool ok = map && EGifPutScreenDesc(gif, w, h, bits, 0, map) == GIF_OK &&
            EGifPutImageDesc(gif, 0, 0, w, h, false, nullptr) == GIF_OK;
  for (int y = 0; ok && y < h; ++y) {
    const auto* px = picture.Row<TColorBGR>(y);
    for (int x = 0; x < w; ++x) {
      int index = quantizer.ColorIndex(px[x]);
      // A colour with no exact index takes its nearest one, and a negative result falls back to
      // entry 0.
      if (!quantizer.IsValidIndex(index)) index = quantizer.ColorIndexOrNearest(px[x]);
      line[std::size_t(x)] = static_cast<GifPixelType>(index < 0 ? 0 : index);
    }
    ok = EGifPutLine(gif, line.data(), w) == GIF_OK;
  }
  if (map) GifFreeMapObject(map);
  // Closing writes the trailer and frees the handle whatever it reports.
  if (EGifCloseFile(gif, &error) != GIF_OK) ok = false;
  return ok && sink.Flush();
}

}  // namespace pictavo::io
