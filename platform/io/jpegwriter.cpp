#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <memory>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>

#include "safesave.h"
#include "writers.h"

namespace pictavo::io {

namespace {

struct TJpegError {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};

// The library's default would end the program; the write fails instead.
[[noreturn]] void JpegErrorExit(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<TJpegError*>(cinfo->err)->jump, 1);
}
void JpegSilent(j_common_ptr, int) {}

struct TJpegDest {
  jpeg_destination_mgr pub;
  int fd;
  JOCTET buffer[1 << 16];
};

void InitDest(j_compress_ptr cinfo) {
  auto* d = reinterpret_cast<TJpegDest*>(cinfo->dest);
  d->pub.next_output_byte = d->buffer;
  d->pub.free_in_buffer = sizeof d->buffer;
}
boolean EmptyDest(j_compress_ptr cinfo) {
  auto* d = reinterpret_cast<TJpegDest*>(cinfo->dest);
  if (!WriteAllToFd(d->fd, d->buffer, sizeof d->buffer)) ERREXIT(cinfo, JERR_FILE_WRITE);
  d->pub.next_output_byte = d->buffer;
  d->pub.free_in_buffer = sizeof d->buffer;
  return TRUE;
}
void TermDest(j_compress_ptr cinfo) {
  auto* d = reinterpret_cast<TJpegDest*>(cinfo->dest);
  const std::size_t n = sizeof d->buffer - d->pub.free_in_buffer;
  if (n > 0 && !WriteAllToFd(d->fd, d->buffer, n)) ERREXIT(cinfo, JERR_FILE_WRITE);
}

UINT16 Density(int dpi) { return static_cast<UINT16>(dpi > 65535 ? 65535 : dpi); }

// Everything that lives across the long jump is kept outside the function that sets it.
bool Compress(jpeg_compress_struct& cinfo, TJpegError& err, TJpegDest& dest, const TIEBitmap& picture,
              const TImageIO::TSaveParams& params) {
  if (setjmp(err.jump)) return false;
  jpeg_create_compress(&cinfo);
  dest.pub.init_destination = InitDest;
  dest.pub.empty_output_buffer = EmptyDest;
  dest.pub.term_destination = TermDest;
  cinfo.dest = &dest.pub;
  cinfo.image_width = static_cast<JDIMENSION>(picture.Width());
  cinfo.image_height = static_cast<JDIMENSION>(picture.Height());
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_EXT_BGR;  // the picture's own byte order
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, params.JPEG_Quality < 1 ? 1 : params.JPEG_Quality > 100 ? 100 : params.JPEG_Quality, TRUE);
  cinfo.smoothing_factor = params.JPEG_Smooth < 0 ? 0 : params.JPEG_Smooth > 100 ? 100 : params.JPEG_Smooth;
  cinfo.optimize_coding = params.JPEG_OptimalHuffman ? TRUE : FALSE;
  if (params.JPEG_Progressive) jpeg_simple_progression(&cinfo);
  if (params.DpiX > 0 && params.DpiY > 0) {
    cinfo.write_JFIF_header = TRUE;
    cinfo.density_unit = 1;  // dots per inch
    cinfo.X_density = Density(params.DpiX);
    cinfo.Y_density = Density(params.DpiY);
  }
  jpeg_start_compress(&cinfo, TRUE);
  // The rows as they lie in the picture, as many a call as the library takes at once (a band
  // of sampling units), so that no row is copied on the way.
  JSAMPROW rows[2 * DCTSIZE];
  while (cinfo.next_scanline < cinfo.image_height) {
    const int first = static_cast<int>(cinfo.next_scanline);
    const int count = std::min<int>(2 * DCTSIZE, static_cast<int>(cinfo.image_height) - first);
    for (int k = 0; k < count; ++k) rows[k] = const_cast<JSAMPROW>(picture.RowAddress(first + k));
    jpeg_write_scanlines(&cinfo, rows, static_cast<JDIMENSION>(count));
  }
  jpeg_finish_compress(&cinfo);
  return true;
}

}  // namespace

bool WriteJPEG(int fd, const TIEBitmap& picture, const TImageIO::TSaveParams& params) {
  if (picture.PixelFormat() != ie24RGB || picture.Width() <= 0 || picture.Height() <= 0 ||
      picture.Width() > JPEG_MAX_DIMENSION || picture.Height() > JPEG_MAX_DIMENSION)
    return false;
  jpeg_compress_struct cinfo{};
  TJpegError err{};
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = JpegErrorExit;
  err.pub.emit_message = JpegSilent;
  auto dest = std::make_unique<TJpegDest>();
  dest->fd = fd;
  const bool ok = Compress(cinfo, err, *dest, picture, params);
  jpeg_destroy_compress(&cinfo);
  return ok;
}

}  // namespace pictavo::io
