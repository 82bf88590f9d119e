// JPEG through libjpeg-turbo. Grey stays grey, colour is read as blue-green-red rows, and
// CMYK keeps its four channels: Adobe's writers store the inks inverted, which is already the
// bitmap's own CMYK layout (255 minus the ink); other writers store the inks themselves.
#include <cstdio>
#include <jpeglib.h>
#include <jerror.h>

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <csetjmp>
#include <cstdint>
#include <system_error>
#include <thread>

#include "readers.h"

namespace pictavo::io {
namespace {

struct TErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};

void OnError(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<TErrorManager*>(cinfo->err)->jump, 1); }
// A file that ends early is refused rather than shown with its missing rows made up.
void OnMessage(j_common_ptr cinfo, int level) {
  if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF) OnError(cinfo);
}

// A progressive file can hold any number of tiny scans; past this many it is not a picture
// but a way to keep the reader busy.
constexpr int kMaxScans = 1000;
void OnProgress(j_common_ptr cinfo) {
  auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
  if (d->input_scan_number > kMaxScans) OnError(cinfo);
}

// A picture of many megabytes is written once from top to bottom. Asking for large pages
// spares the kernel a fault for every four kilobytes of it, and a second thread has the
// kernel lay out (and clear) the pages ahead of the decoder, so that this work runs beside
// the decoding instead of inside it. Populating touches no byte of the picture's content; the
// pixels are the same either way, and a kernel that knows neither request ignores them.
class TPagePreparer {
 public:
  void Start(TIEBitmap& out) {
    std::uint8_t* first = out.ContiguousBits();
    const std::uint64_t bytes = std::uint64_t(out.RowLength()) * std::uint64_t(out.Height());
    constexpr std::uintptr_t kLarge = std::uintptr_t{2} << 20;
    if (first == nullptr || bytes < 4 * kLarge) return;
    const std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(first) + kLarge - 1) & ~(kLarge - 1);
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(first) + bytes) & ~(kLarge - 1);
    if (end <= begin) return;
    madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#ifdef MADV_POPULATE_WRITE
    try {
      worker_ = std::thread([begin, end, this] {
        for (std::uintptr_t at = begin; at < end && !stop_.load(std::memory_order_relaxed); at += 4 * kLarge)
          if (madvise(reinterpret_cast<void*>(at), std::min<std::uintptr_t>(4 * kLarge, end - at), MADV_POPULATE_WRITE) != 0)
            break;
      });
    } catch (const std::system_error&) {
      // Without the thread the decoder meets the faults itself.
    }
#endif
  }
  // Must run before the picture's memory may go away.
  void Finish() {
    stop_ = true;
    if (worker_.joinable()) worker_.join();
  }

 private:
  std::thread worker_;
  std::atomic<bool> stop_{false};
};

}  // namespace

bool ReadJPEG(const TReadRequest& r) {
  jpeg_decompress_struct cinfo{};
  TErrorManager err{};
  jpeg_progress_mgr progress{};
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = OnError;
  err.pub.emit_message = OnMessage;
  // Declared before the jump point and reached through a pointer that never changes after
  // it, so that a failure still finishes it.
  TPagePreparer preparer;
  TPagePreparer* const pages = &preparer;
  if (setjmp(err.jump)) {
    pages->Finish();
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  progress.progress_monitor = OnProgress;
  cinfo.progress = &progress;
  cinfo.mem->max_memory_to_use = static_cast<long>(std::min<std::uint64_t>(TImageIO::MaxPixelBytes(), 1ull << 40));
  jpeg_mem_src(&cinfo, r.data, static_cast<unsigned long>(r.size));
  jpeg_read_header(&cinfo, TRUE);

  TIEPixelKind kind;
  switch (cinfo.jpeg_color_space) {
    case JCS_GRAYSCALE: kind = ie8g; cinfo.out_color_space = JCS_GRAYSCALE; break;
    case JCS_CMYK:
    case JCS_YCCK: kind = ieCMYK; cinfo.out_color_space = JCS_CMYK; break;
    default:
      if (cinfo.num_components != 3) OnError(reinterpret_cast<j_common_ptr>(&cinfo));
      kind = ie24RGB;
      cinfo.out_color_space = JCS_EXT_BGR;
      break;
  }
  TIOParams& p = *r.params;
  p.Width = static_cast<int>(cinfo.image_width);
  p.Height = static_cast<int>(cinfo.image_height);
  p.BitsPerSample = cinfo.data_precision;
  p.SamplesPerPixel = cinfo.num_components;
  p.Kind = kind;
  if (cinfo.saw_JFIF_marker && cinfo.X_density > 0 && cinfo.Y_density > 0) {
    if (cinfo.density_unit == 1) {
      p.DpiX = cinfo.X_density;
      p.DpiY = cinfo.Y_density;
    } else if (cinfo.density_unit == 2) {
      p.DpiX = DpiFromDotsPerMetre(cinfo.X_density * 100u);
      p.DpiY = DpiFromDotsPerMetre(cinfo.Y_density * 100u);
    }
  }
  if (!SizeAcceptable(cinfo.image_width, cinfo.image_height, kind) || cinfo.data_precision != 8) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  if (r.paramsOnly) {
    jpeg_destroy_decompress(&cinfo);
    return true;
  }
  const bool inverted = cinfo.saw_Adobe_marker;
  jpeg_start_decompress(&cinfo);
  TIEBitmap& out = *r.out;
  if (static_cast<int>(cinfo.output_width) != p.Width || static_cast<int>(cinfo.output_height) != p.Height ||
      !AllocatePicture(out, cinfo.output_width, cinfo.output_height, kind))
    OnError(reinterpret_cast<j_common_ptr>(&cinfo));
  pages->Start(out);
  // Rows straight into the bitmap, as many at a time as the library hands out at once.
  JSAMPROW rows[16];
  while (cinfo.output_scanline < cinfo.output_height) {
    const int first = static_cast<int>(cinfo.output_scanline);
    const int count = std::min<int>(16, static_cast<int>(cinfo.output_height) - first);
    for (int k = 0; k < count; ++k) rows[k] = out.RowAddress(first + k);
    jpeg_read_scanlines(&cinfo, rows, static_cast<JDIMENSION>(count));
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  pages->Finish();
  if (kind == ieCMYK && !inverted) {
    for (int y = 0; y < p.Height; ++y) {
      std::uint8_t* row = out.RowAddress(y);
      for (std::int64_t i = 0; i < std::int64_t{p.Width} * 4; ++i) row[i] = static_cast<std::uint8_t>(255 - row[i]);
    }
  }
  return true;
}

}  // namespace pictavo::io
