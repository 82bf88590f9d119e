// Camera raw through LibRaw, developed as a photo editor wants it by default: the camera's
// white balance when the file has one, the camera's colour matrix to sRGB, the sRGB tone
// curve, LibRaw's automatic brightness and its default demosaicing; 24-bit colour, the
// kind every adjustment works in. The sizes LibRaw reads on opening are checked before it
// unpacks anything, and a file that ends inside its raw data is refused rather than shown
// with its missing rows made up.
#include <libraw/libraw.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "readers.h"

namespace pictavo::io {
namespace {

// True when the component the read runs for asks it to stop. The request names that component
// where the input/output side hands it on; without it nothing asks.
template <class TRequest>
bool StopAsked(const TRequest& r) {
  if constexpr (requires { r.io->CancelRequested(); }) return r.io != nullptr && r.io->CancelRequested();
  return false;
}

// LibRaw asks at each stage of unpacking and developing; non-zero stops it.
int OnProgress(void* request, LibRaw_progress, int, int) { return StopAsked(*static_cast<const TReadRequest*>(request)) ? 1 : 0; }

// Raised by LibRaw whenever its raw data cannot be read as the header describes it.
void OnDataError(void* data, const char*, const int) { *static_cast<bool*>(data) = true; }

// Releases the developed picture.
struct TProcessedImage {
  libraw_processed_image_t* image = nullptr;
  ~TProcessedImage() {
    if (image) LibRaw::dcraw_clear_mem(image);
  }
};

// LibRaw (0.20) takes the colour numbers of a TIFF directory's CFA pattern as indexes into
// tables of its own without checking them: numbers past the colours TIFF names, or a pattern
// whose bytes lie past the file (read as -1), take it outside them and end the program. The
// directories of TIFF-based files (IFD0, the chain after it and their SubIFDs) are checked
// before LibRaw sees them.
bool CfaPatternsSound(const std::uint8_t* d, std::size_t n) {
  if (n < 8) return true;
  const bool little = d[0] == 'I' && d[1] == 'I', big = d[0] == 'M' && d[1] == 'M';
  if (!little && !big) return true;
  auto u16 = [&](std::size_t at) { return little ? LoadLe16(d + at) : LoadBe16(d + at); };
  auto u32 = [&](std::size_t at) { return little ? (LoadLe16(d + at) | (LoadLe16(d + at + 2) << 16)) : LoadBe32(d + at); };
  std::vector<std::uint32_t> pending{u32(4)}, seen;
  while (!pending.empty() && seen.size() < 256) {
    const std::uint32_t ifd = pending.back();
    pending.pop_back();
    if (ifd == 0 || std::find(seen.begin(), seen.end(), ifd) != seen.end()) continue;
    seen.push_back(ifd);
    if (std::uint64_t{ifd} + 2 > n) continue;
    const std::uint32_t count = u16(ifd);
    const std::uint64_t end = std::uint64_t{ifd} + 2 + 12 * std::uint64_t{count};
    for (std::uint32_t e = 0; e < count && std::uint64_t{ifd} + 2 + 12 * (e + 1) <= n; ++e) {
      const std::size_t at = ifd + 2 + 12 * e;
      const std::uint32_t tag = u16(at), values = u32(at + 4);
      if (tag == 330 && values >= 1) {  // SubIFDs
        if (values == 1) pending.push_back(u32(at + 8));
        else
          for (std::uint64_t k = 0, from = u32(at + 8); k < values && k < 64 && from + 4 * k + 4 <= n; ++k)
            pending.push_back(u32(static_cast<std::size_t>(from + 4 * k)));
      } else if (tag == 33422) {  // CFAPattern, one byte a colour
        if (values < 1 || values > 36) return false;
        // Inline when the entry's values fit its four bytes, by the sizes LibRaw gives the types.
        static const std::uint8_t kTypeSize[14] = {1, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};
        const std::uint32_t type = u16(at + 2);
        const std::uint64_t from = std::uint64_t{kTypeSize[type < 14 ? type : 0]} * values <= 4 ? at + 8 : u32(at + 8);
        if (from + values > n) return false;
        for (std::uint64_t k = 0; k < values; ++k)
          if (d[from + k] > 6) return false;
      }
    }
    if (end + 4 <= n) pending.push_back(u32(static_cast<std::size_t>(end)));
  }
  return true;
}

}  // namespace

bool ReadCameraRaw(const TReadRequest& r) {
  auto raw = std::make_unique<LibRaw>(LIBRAW_OPTIONS_NONE);
  bool dataError = false;
  raw->set_dataerror_handler(OnDataError, &dataError);
  raw->set_progress_handler(OnProgress, const_cast<TReadRequest*>(&r));
  libraw_output_params_t& o = raw->imgdata.params;
  o.max_raw_memory_mb = static_cast<unsigned>(std::min<std::uint64_t>(TImageIO::MaxPixelBytes() >> 20, LIBRAW_MAX_ALLOC_MB_DEFAULT));
  if (!CfaPatternsSound(r.data, r.size)) return false;
  // LibRaw reads but never writes the buffer.
  if (raw->open_buffer(const_cast<std::uint8_t*>(r.data), r.size) != LIBRAW_SUCCESS) return false;

  const libraw_image_sizes_t& s = raw->imgdata.sizes;
  const bool turned = (s.flip & 4) != 0;
  const std::int64_t width = turned ? s.height : s.width, height = turned ? s.width : s.height;
  TIOParams& p = *r.params;
  p.Width = static_cast<int>(std::min<std::int64_t>(width, TImageIO::kMaxSide + 1));
  p.Height = static_cast<int>(std::min<std::int64_t>(height, TImageIO::kMaxSide + 1));
  p.BitsPerSample = 8;
  p.SamplesPerPixel = 3;
  p.Kind = ie24RGB;
  if (raw->imgdata.idata.colors < 1 || raw->imgdata.idata.colors > 4) return false;
  if (s.raw_width == 0 || s.raw_height == 0 || s.raw_width > 2 * TImageIO::kMaxSide || s.raw_height > 2 * TImageIO::kMaxSide)
    return false;
  if (!SizeAcceptable(width, height, ie24RGB)) return false;
  // Developing holds four 16-bit channels per pixel, and a copy of them at times.
  if (std::uint64_t(s.width) * s.height * 8 * 2 > TImageIO::MaxPixelBytes()) return false;
  if (r.paramsOnly) return true;

  o.use_camera_wb = 1;
  o.output_color = 1;  // sRGB
  o.output_bps = 8;
  o.gamm[0] = 1 / 2.4;  // the sRGB curve
  o.gamm[1] = 12.92;
  if (raw->unpack() != LIBRAW_SUCCESS || dataError) return false;
  if (raw->dcraw_process() != LIBRAW_SUCCESS || dataError) return false;
  int err = 0;
  TProcessedImage developed{raw->dcraw_make_mem_image(&err)};
  const libraw_processed_image_t* img = developed.image;
  if (img == nullptr || err != LIBRAW_SUCCESS || img->type != LIBRAW_IMAGE_BITMAP || img->colors != 3 || img->bits != 8)
    return false;
  if (std::uint64_t{img->width} * img->height * 3 > img->data_size || StopAsked(r)) return false;
  p.Width = img->width;
  p.Height = img->height;
  TIEBitmap& out = *r.out;
  if (!AllocatePicture(out, img->width, img->height, ie24RGB)) return false;
  for (int y = 0; y < img->height; ++y) {
    const std::uint8_t* src = img->data + std::size_t{img->width} * 3 * y;
    std::uint8_t* row = out.RowAddress(y);
    for (int x = 0; x < img->width; ++x, src += 3, row += 3) {
      row[0] = src[2];
      row[1] = src[1];
      row[2] = src[0];
    }
  }
  return true;
}

}  // namespace pictavo::io
