// Camera raw through LibRaw, developed as a photo editor wants it by default: the camera's
// white balance when the file has one, the camera's colour matrix to sRGB, the sRGB tone
// curve, LibRaw's automatic brightness and its default demosaicing; 24-bit colour, the
// kind every adjustment works in. The sizes LibRaw reads on opening are checked before it
// unpacks anything, and a file that ends inside its raw data is refused rather than shown
// with its missing rows made up.
//
// LibRaw (0.20) trusts more of a file than it checks: crafted files have made it overrun its
// own buffers while it only identified them. So it runs in a child process of its own, which
// tells what it found through a pipe and leaves the developed rows in a memory file the two
// share: a file that makes LibRaw crash or abort costs the child, and the read fails with the
// picture already shown left as it was. A cancelled read ends the child.
#include <fcntl.h>
#include <libraw/libraw.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <algorithm>
#include <atomic>
#include <memory>
#include <exception>
#include <thread>
#include <vector>

#include "core/bandpool.h"
#include "core/pixelstorage.h"
#include "geometry/geometry.h"
#include "readerpages.h"
#include "readers.h"
#include "rotate/rotate.h"

namespace pictavo::io {
namespace {

// Raised by LibRaw whenever its raw data cannot be read as the header describes it.
void OnDataError(void* data, const char*, const int) { *static_cast<bool*>(data) = true; }

// Releases the developed picture.
struct TProcessedImage {
  libraw_processed_image_t* image = nullptr;
  ~TProcessedImage() {
    if (image) LibRaw::dcraw_clear_mem(image);
  }
};

// The directories of TIFF-based files (IFD0, the chain after it and their SubIFDs), checked
// before LibRaw sees them:
// - LibRaw (0.20) takes the colour numbers of a CFA pattern as indexes into tables of its own
//   without checking them: numbers past the colours TIFF names, or a pattern whose bytes lie
//   past the file (read as -1), take it outside them.
// - Strips or tiles that start inside the file's header or a directory would show the
//   directory's bytes as samples.
bool TiffDirectoriesSound(const std::uint8_t* d, std::size_t n) {
  if (n < 8) return true;
  const bool little = d[0] == 'I' && d[1] == 'I', big = d[0] == 'M' && d[1] == 'M';
  if (!little && !big) return true;
  auto u16 = [&](std::uint64_t at) { return little ? LoadLe16(d + at) : LoadBe16(d + at); };
  auto u32 = [&](std::uint64_t at) { return little ? LoadLe32(d + at) : LoadBe32(d + at); };
  // Inline when an entry's values fit its four bytes, by the sizes LibRaw gives the types.
  static const std::uint8_t kTypeSize[14] = {1, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};
  auto valuesAt = [&](std::uint64_t entry) {
    const std::uint32_t type = u16(entry + 2);
    return std::uint64_t{kTypeSize[type < 14 ? type : 0]} * u32(entry + 4) <= 4 ? entry + 8 : std::uint64_t{u32(entry + 8)};
  };
  std::vector<std::uint32_t> pending{u32(4)}, seen;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> structure{{0, 8}};  // header and directories
  std::vector<std::uint64_t> dataStarts;
  while (!pending.empty() && seen.size() < 256) {
    const std::uint32_t ifd = pending.back();
    pending.pop_back();
    if (ifd == 0 || std::find(seen.begin(), seen.end(), ifd) != seen.end()) continue;
    seen.push_back(ifd);
    if (std::uint64_t{ifd} + 2 > n) continue;
    const std::uint32_t count = u16(ifd);
    const std::uint64_t end = std::uint64_t{ifd} + 2 + 12 * std::uint64_t{count};
    structure.emplace_back(ifd, end + 4);
    for (std::uint32_t e = 0; e < count && std::uint64_t{ifd} + 2 + 12 * (e + 1) <= n; ++e) {
      const std::uint64_t at = std::uint64_t{ifd} + 2 + 12 * e;
      const std::uint32_t tag = u16(at), values = u32(at + 4), type = u16(at + 2);
      if (tag == 330 && values >= 1) {  // SubIFDs
        if (values == 1) pending.push_back(u32(at + 8));
        else
          for (std::uint64_t k = 0, from = u32(at + 8); k < values && k < 64 && from + 4 * k + 4 <= n; ++k)
            pending.push_back(u32(from + 4 * k));
      } else if (tag == 33422) {  // CFAPattern, one byte a colour
        if (values < 1 || values > 36) return false;
        const std::uint64_t from = valuesAt(at);
        if (from + values > n) return false;
        for (std::uint64_t k = 0; k < values; ++k)
          if (d[from + k] > 6) return false;
      } else if ((tag == 273 || tag == 324) && (type == 3 || type == 4)) {  // StripOffsets, TileOffsets
        const std::uint64_t from = valuesAt(at), size = type == 3 ? 2 : 4;
        for (std::uint64_t k = 0; k < values && k < 4096 && from + size * (k + 1) <= n; ++k)
          dataStarts.push_back(size == 2 ? u16(from + 2 * k) : u32(from + 4 * k));
      }
    }
    if (end + 4 <= n) pending.push_back(u32(end));
  }
  for (const std::uint64_t start : dataStarts)
    for (const auto& [from, to] : structure)
      if (start >= from && start < to) return false;
  return true;
}

// What the child tells first: the picture's size as LibRaw found it, and whether the file
// passed the checks; then, for a full read, the developed picture's size, its rows of blue,
// green and red left in the shared memory file.
struct TRawHead {
  std::int32_t ok = 0;
  std::int64_t width = 0, height = 0;
};
struct TDevelopedHead {
  std::int32_t ok = 0;
  std::int32_t width = 0, height = 0;
  // Not 0: the rows are the camera's own thumbnail, not the developed picture; with jpegBytes
  // not 0 that thumbnail follows through the pipe as a JPEG file of so many bytes instead.
  std::int32_t thumbnail = 0;
  std::int64_t jpegBytes = 0;
  // Counter-clockwise quarter turns that bring the thumbnail upright as the developed picture is.
  std::int32_t turns = 0;
};

bool WriteAll(int fd, const void* data, std::size_t n) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  while (n > 0) {
    const ssize_t done = ::write(fd, p, n);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return false;
    p += done, n -= static_cast<std::size_t>(done);
  }
  return true;
}

// In the child: height rows of width blue, green, red triples, unpadded, written by fill into
// the shared memory file. The rows go straight where the parent reads them: through the pipe
// they cost a copy each way and a wait for every pipe-full.
template <class Fill>
bool Share(int shared, int width, int height, Fill fill) {
  const std::size_t bytes = std::size_t(width) * std::size_t(height) * 3;
  if (::ftruncate(shared, static_cast<off_t>(bytes)) != 0) return false;
  void* rows = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, shared, 0);
  if (rows == MAP_FAILED) return false;
  const bool filled = fill(static_cast<std::uint8_t*>(rows), std::size_t(width) * 3);
  ::munmap(rows, bytes);
  return filled;
}

// The counter-clockwise quarter turns of LibRaw's flip (3 half a turn, 5 a quarter turn
// counter-clockwise, 6 clockwise), -1 for the flips that mirror.
int TurnsOfFlip(int flip) {
  switch (flip) {
    case 0: return 0;
    case 3: return 2;
    case 5: return 1;
    case 6: return 3;
    default: return -1;
  }
}

// A reduced read takes the thumbnail the camera stored, when its longer side reaches the one
// asked for and it has the picture's shape (some cameras store a letterboxed one): nothing is
// developed. The thumbnail is stored as the sensor lies, so for a turned picture it is turned
// as the developed picture would be; a mirrored one is developed.
bool TakeThumbnail(LibRaw& raw, const TRawHead& head, int wanted, TProcessedImage& thumb) {
  const libraw_thumbnail_t& t = raw.imgdata.thumbnail;
  const int turns = TurnsOfFlip(raw.imgdata.sizes.flip);
  if (wanted <= 0 || turns < 0 || std::max<int>(t.twidth, t.theight) < wanted) return false;
  const std::int64_t uprightWidth = turns % 2 ? t.theight : t.twidth, uprightHeight = turns % 2 ? t.twidth : t.theight;
  if (std::abs(uprightWidth * head.height - uprightHeight * head.width) >
      std::max(head.width, head.height) * std::int64_t{std::max<int>(t.twidth, t.theight)} / 50)
    return false;
  if (raw.unpack_thumb() != LIBRAW_SUCCESS) return false;
  int err = 0;
  thumb.image = raw.dcraw_make_mem_thumb(&err);
  const libraw_processed_image_t* img = thumb.image;
  if (img == nullptr || err != LIBRAW_SUCCESS) return false;
  if (img->type == LIBRAW_IMAGE_JPEG) return img->data_size > 0;
  return img->type == LIBRAW_IMAGE_BITMAP && img->colors == 3 && img->bits == 8 && img->width == t.twidth &&
         img->height == t.theight && std::uint64_t{img->width} * img->height * 3 <= img->data_size;
}

// A JPEG thumbnail without its Exif segments: the raw file's flip says how it is turned, and
// the JPEG reader would turn it again by the orientation there (which LibRaw writes from the
// flip when the camera stored no Exif of its own).
std::vector<std::uint8_t> WithoutExif(const std::uint8_t* d, std::size_t n) {
  if (n < 4 || d[0] != 0xFF || d[1] != 0xD8) return {d, d + n};
  std::vector<std::uint8_t> out(d, d + 2);
  std::size_t at = 2;
  // The segments before the first scan; from there on the bytes go as they are.
  while (at + 4 <= n && d[at] == 0xFF && d[at + 1] != 0xDA && d[at + 1] != 0xD9) {
    if (d[at + 1] == 0xFF) {  // a fill byte
      out.push_back(d[at++]);
      continue;
    }
    const std::size_t length = LoadBe16(d + at + 2);
    if (length < 2 || length > n - at - 2) break;
    const bool exif = d[at + 1] == 0xE1 && length >= 8 && std::memcmp(d + at + 4, "Exif\0\0", 6) == 0;
    if (!exif) out.insert(out.end(), d + at, d + at + 2 + length);
    at += 2 + length;
  }
  out.insert(out.end(), d + at, d + n);
  return out;
}

// LibRaw, developing leaner than it does alone (unless a test turns that off to compare):
// - The pages of a Bayer mosaic go back to the kernel once development has spread it into
//   four 16-bit channels a pixel: from demosaicing on, every step works on those channels, and
//   the mosaic would only be freed with them at the end, after standing beside them, the
//   demosaicing's tiles and the developed rows at the open's peak.
// - The developed rows are written in bands side by side, giving the channels' rows back as
//   they are turned into pixels. LibRaw's own copy runs on one thread (a quarter of the whole
//   development's time) and holds the channels whole beside the rows it writes.
class TDeveloper : public LibRaw {
 public:
  TDeveloper() : LibRaw(LIBRAW_OPTIONS_NONE) {
    if (RawLeanDevelopment()) callbacks.pre_interpolate_cb = LeaveMosaic;
  }

  // The developed picture into rows, stride apart, as copy_mem_image(rows, stride, 1) writes
  // it: blue, green and red through the same curve, turned by the same flip. False, having
  // written nothing, when the development is not one this copy knows (the fuji layout, other
  // than three colours of 8 bits, another size than expected); LibRaw's own copy is then the
  // one to take.
  bool CopyDeveloped(std::uint8_t* rows, std::size_t stride, int width, int height) {
    const libraw_image_sizes_t& s = imgdata.sizes;
    const bool turned = (s.flip & 4) != 0;
    if (!RawLeanDevelopment() || imgdata.image == nullptr || imgdata.idata.colors != 3 || imgdata.params.output_bps != 8 ||
        libraw_internal_data.internal_output_params.fuji_width != 0 || s.iwidth != s.width || s.iheight != s.height ||
        width != (turned ? s.height : s.width) || height != (turned ? s.width : s.height) || stride < std::size_t(width) * 3)
      return false;
    SetCurve();
    std::vector<std::uint8_t> level(0x10000);
    for (std::size_t v = 0; v < level.size(); ++v) level[v] = static_cast<std::uint8_t>(imgdata.color.curve[v] >> 8);
    const std::size_t sourceWidth = s.width;
    // Channels are given back some megabytes at a time: each call stops every thread of the
    // process a moment to forget the pages, and a row at a time made the copy twice as slow.
    const int rowsAtATime = static_cast<int>(std::max<std::size_t>(1, (std::size_t{4} << 20) / (sourceWidth * sizeof *imgdata.image)));
    InBands(height, BandsFor(height), [&](int, int first, int end) {
      int releasedTo = first;  // the rows before it are written, their channels given back
      auto release = [&](int upTo) {
        if (turned) return;  // every output row reads a column of the channels
        // Rows first … upTo − 1 read channel rows in the same order, or from the bottom up.
        const int from = s.flip & 2 ? height - upTo : releasedTo, to = s.flip & 2 ? height - releasedTo : upTo;
        ReleaseWholePages(imgdata.image + from * sourceWidth, imgdata.image + to * sourceWidth);
        releasedTo = upTo;
      };
      for (int y = first; y < end; ++y) {
        const int at = flip_index(y, 0), step = width > 1 ? flip_index(y, 1) - at : 0;
        const ushort(*pixel)[4] = imgdata.image + at;
        std::uint8_t* out = rows + std::size_t(y) * stride;
        for (int x = 0; x < width; ++x, pixel += step, out += 3) {
          out[0] = level[(*pixel)[2]];
          out[1] = level[(*pixel)[1]];
          out[2] = level[(*pixel)[0]];
        }
        if (y + 1 - releasedTo >= rowsAtATime) release(y + 1);
      }
      release(end);
    });
    return true;
  }

 protected:
  // Two of development's steps run on one thread in LibRaw, a fifth of its time for a 24 MP
  // picture; here they run in bands side by side, each pixel through the same arithmetic (in
  // float where LibRaw's is float, truncated where it truncates), so the bytes are the same.
  // Only the common forms are taken over; LibRaw's own loops do the rest.

  // White balance: every channel sample times its colour's multiplier, the black level taken
  // off before development (none left here).
  void scale_colors_loop(float scale_mul[4]) override {
    const libraw_colordata_t& c = imgdata.color;
    const bool blackLeft = c.cblack[0] || c.cblack[1] || c.cblack[2] || c.cblack[3] || (c.cblack[4] && c.cblack[5]);
    if (!RawLeanDevelopment() || blackLeft || imgdata.image == nullptr) return LibRaw::scale_colors_loop(scale_mul);
    const float mul[4] = {scale_mul[0], scale_mul[1], scale_mul[2], scale_mul[3]};
    ushort(*image)[4] = imgdata.image;
    const std::size_t width = imgdata.sizes.iwidth;
    const int height = imgdata.sizes.iheight;
    InBands(height, BandsFor(height), [&](int, int first, int end) {
      for (std::size_t i = first * width, n = end * width; i < n; ++i)
        for (int k = 0; k < 4; ++k) image[i][k] = Clipped(static_cast<float>(image[i][k]) * mul[k]);
    });
  }

  // The camera's colours to the output colours, through the 3 × 4 matrix, and the histogram
  // of the result that automatic brightness reads.
  void convert_to_rgb_loop(float out_cam[3][4]) override {
    const int colors = imgdata.idata.colors;
    auto* histogram = libraw_internal_data.output_data.histogram;
    if (!RawLeanDevelopment() || imgdata.image == nullptr || histogram == nullptr || colors != 3 ||
        libraw_internal_data.internal_output_params.raw_color || imgdata.sizes.iwidth != imgdata.sizes.width ||
        imgdata.sizes.iheight != imgdata.sizes.height)
      return LibRaw::convert_to_rgb_loop(out_cam);
    float m[3][4];
    std::memcpy(m, out_cam, sizeof m);
    ushort(*image)[4] = imgdata.image;
    const std::size_t width = imgdata.sizes.width;
    const int height = imgdata.sizes.height;
    // Each band counts in a histogram of its own; the counts are added up afterwards.
    const int bands = BandsFor(height);
    std::vector<std::vector<int>> counts(static_cast<std::size_t>(bands), std::vector<int>(std::size_t{3} * LIBRAW_HISTOGRAM_SIZE));
    InBands(height, bands, [&](int band, int first, int end) {
      std::vector<int>& count = counts[static_cast<std::size_t>(band)];
      for (std::size_t i = first * width, n = end * width; i < n; ++i) {
        ushort* px = image[i];
        float out[3] = {0, 0, 0};
        for (int k = 0; k < 3; ++k) {
          out[0] += m[0][k] * px[k];
          out[1] += m[1][k] * px[k];
          out[2] += m[2][k] * px[k];
        }
        for (int k = 0; k < 3; ++k) px[k] = Clipped(out[k]);
        for (int k = 0; k < 3; ++k) ++count[std::size_t(k) * LIBRAW_HISTOGRAM_SIZE + (px[k] >> 3)];
      }
    });
    std::memset(histogram, 0, sizeof(int) * LIBRAW_HISTOGRAM_SIZE * 4);
    for (const std::vector<int>& count : counts)
      for (int k = 0; k < 3; ++k)
        for (int v = 0; v < LIBRAW_HISTOGRAM_SIZE; ++v) histogram[k][v] += count[std::size_t(k) * LIBRAW_HISTOGRAM_SIZE + v];
  }

  // The channels are fresh when the mosaic is spread into them, so they can still be backed by
  // large pages: their faults were a tenth of the development's time.
  void copy_bayer(unsigned short cblack[4], unsigned short* dmaxp) override {
    if (RawLeanDevelopment() && imgdata.image != nullptr)
      PreferLargePages(imgdata.image, std::size_t{imgdata.sizes.iheight} * imgdata.sizes.iwidth * sizeof *imgdata.image);
    LibRaw::copy_bayer(cblack, dmaxp);
  }

 private:
  static void LeaveMosaic(void* self) {
    const LibRaw& raw = *static_cast<LibRaw*>(self);
    const libraw_rawdata_t& data = raw.imgdata.rawdata;
    if (data.raw_image == nullptr || data.raw_alloc != data.raw_image) return;
    const auto* first = static_cast<const std::uint8_t*>(data.raw_alloc);
    ReleaseWholePages(first, first + std::size_t{raw.imgdata.sizes.raw_pitch} * raw.imgdata.sizes.raw_height);
  }

  // The curve copy_mem_image sets before it writes: the sRGB curve up to the white point that
  // LibRaw's automatic brightness takes from its histogram of the developed channels (the
  // level above which fewer than auto_bright_thr of the pixels lie, in the brightest colour).
  // The arithmetic is LibRaw's own, in float where it is float, so that the curve is the same.
  void SetCurve() {
    const auto* histogram = libraw_internal_data.output_data.histogram;
    if (histogram == nullptr) return;
    const libraw_output_params_t& o = imgdata.params;
    const int perc = static_cast<int>(static_cast<float>(int{imgdata.sizes.width} * int{imgdata.sizes.height}) * o.auto_bright_thr);
    int white = 0x2000;
    if (!((o.highlight & ~2) || o.no_auto_bright)) {
      white = 0;
      for (int c = 0; c < imgdata.idata.colors; ++c) {
        int val = 0x2000;
        for (int total = 0; --val > 32;)
          if ((total += histogram[c][val]) > perc) break;
        white = std::max(white, val);
      }
    }
    gamma_curve(o.gamm[0], o.gamm[1], 2, static_cast<int>(static_cast<float>(white << 3) / o.bright));
  }

  // A sample as LibRaw stores a float result: truncated, within 0 … 65535 (NaN as 0).
  static ushort Clipped(float v) { return !(v > 0) ? 0 : v >= 65535 ? 65535 : static_cast<ushort>(static_cast<int>(v)); }

  // The bands InBands cuts rows into: one a core, none under 64 rows.
  static int BandsFor(int rows) { return std::clamp(rows / 64, 1, UsableCores()); }
  // fn(band, first, end) over rows 0 … rows − 1 in so many bands. Threads of their own: this
  // is the forked child, where the engine's pool, started in the parent, has no threads. A
  // band no thread can be had for runs on this one.
  template <class Fn>
  static void InBands(int rows, int bands, const Fn& fn) {
    auto run = [&](int band) { fn(band, BandFirstRow(rows, bands, band), BandFirstRow(rows, bands, band + 1)); };
    std::vector<std::thread> workers;
    int band = 1;
    try {
      for (; band < bands; ++band) workers.emplace_back(run, band);
    } catch (const std::exception&) {
    }
    for (int rest = band; rest < bands; ++rest) run(rest);
    run(0);
    for (std::thread& w : workers) w.join();
  }
};

// In the child: LibRaw on the file, the answers to fd, the rows to shared. True when everything
// was told.
bool RunLibRaw(const TReadRequest& r, int fd, int shared) {
  auto raw = std::make_unique<TDeveloper>();
  bool dataError = false;
  raw->set_dataerror_handler(OnDataError, &dataError);
  libraw_output_params_t& o = raw->imgdata.params;
  o.max_raw_memory_mb = static_cast<unsigned>(std::min<std::uint64_t>(TImageIO::MaxPixelBytes() >> 20, LIBRAW_MAX_ALLOC_MB_DEFAULT));
  // LibRaw reads but never writes the buffer.
  if (raw->open_buffer(const_cast<std::uint8_t*>(r.data), r.size) != LIBRAW_SUCCESS) return false;

  const libraw_image_sizes_t& s = raw->imgdata.sizes;
  const bool turned = (s.flip & 4) != 0;
  TRawHead head;
  head.width = turned ? s.height : s.width;
  head.height = turned ? s.width : s.height;
  head.ok = raw->imgdata.idata.colors >= 1 && raw->imgdata.idata.colors <= 4 && s.raw_width > 0 && s.raw_height > 0 &&
            s.raw_width <= 2 * TImageIO::kMaxSide && s.raw_height <= 2 * TImageIO::kMaxSide &&
            SizeAcceptable(head.width, head.height, ie24RGB) &&
            // Developing holds four 16-bit channels per pixel, and a copy of them at times.
            std::uint64_t(s.width) * s.height * 8 * 2 <= TImageIO::MaxPixelBytes();
  if (!WriteAll(fd, &head, sizeof head) || !head.ok) return false;
  if (r.paramsOnly) return true;

  TProcessedImage thumb;
  if (TakeThumbnail(*raw, head, r.reducedSide, thumb)) {
    const libraw_processed_image_t* img = thumb.image;
    TDevelopedHead out{1, img->width, img->height, 1, 0, TurnsOfFlip(raw->imgdata.sizes.flip)};
    if (img->type == LIBRAW_IMAGE_JPEG) {
      const std::vector<std::uint8_t> jpeg = WithoutExif(img->data, img->data_size);
      out.jpegBytes = static_cast<std::int64_t>(jpeg.size());
      return WriteAll(fd, &out, sizeof out) && WriteAll(fd, jpeg.data(), jpeg.size());
    }
    const bool left = Share(shared, img->width, img->height, [&](std::uint8_t* rows, std::size_t) {
      const std::uint8_t* src = img->data;
      for (std::size_t i = 0, n = std::size_t{img->width} * img->height; i < n; ++i, src += 3, rows += 3) {
        rows[0] = src[2];
        rows[1] = src[1];
        rows[2] = src[0];
      }
      return true;
    });
    return left && WriteAll(fd, &out, sizeof out);
  }
  o.use_camera_wb = 1;
  o.output_color = 1;  // sRGB
  o.output_bps = 8;
  o.gamm[0] = 1 / 2.4;  // the sRGB curve
  o.gamm[1] = 12.92;
  if (raw->unpack() != LIBRAW_SUCCESS || dataError) return false;
  // The mosaic is LibRaw's own now: the mapped file's pages need not stay beside its development
  // (should it look again, they come from the file).
  if (r.fileMapped) ReleaseWholePages(r.data, r.data + r.size);
  if (raw->dcraw_process() != LIBRAW_SUCCESS || dataError) return false;
  TDevelopedHead out;
  int colors = 0, bits = 0;
  raw->get_mem_image_format(&out.width, &out.height, &colors, &bits);
  // The developed picture is written straight into the shared file.
  out.ok = colors == 3 && bits == 8 && SizeAcceptable(out.width, out.height, ie24RGB) &&
           Share(shared, out.width, out.height, [&](std::uint8_t* rows, std::size_t stride) {
             return raw->CopyDeveloped(rows, stride, out.width, out.height) ||
                    raw->copy_mem_image(rows, static_cast<int>(stride), 1) == LIBRAW_SUCCESS;
           });
  // Its development is given back before the parent takes room for the picture beside it.
  raw->recycle();
  return WriteAll(fd, &out, sizeof out) && out.ok;
}

// The parent's side of the child: reads what it tells and the rows it leaves, ends it when the
// read is cancelled or given up, and always reaps it.
class TChild {
 public:
  TChild(int fd, int shared, pid_t pid, const TReadRequest& r) : fd_(fd), shared_(shared), pid_(pid), r_(r) {}
  ~TChild() {
    if (fd_ >= 0) ::close(fd_);
    ::close(shared_);
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      Reap();
    }
  }
  bool Read(void* data, std::size_t n) {
    auto* p = static_cast<std::uint8_t*>(data);
    while (n > 0) {
      if (Cancelled(r_)) return false;
      pollfd ready{fd_, POLLIN, 0};
      const int polled = ::poll(&ready, 1, 100);
      if (polled < 0 && errno != EINTR) return false;
      if (polled <= 0) continue;
      const ssize_t got = ::read(fd_, p, n);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;  // the child ended before it told everything
      p += got, n -= static_cast<std::size_t>(got);
    }
    return true;
  }
  // The rows the child left into out, which has their size. Read, not mapped: the child could
  // shorten the file under a mapping, and a row past its end would end this process. Bands of
  // rows are read side by side: most of the time goes to the picture's fresh pages.
  bool ReadRows(TIEBitmap& out) {
    const std::size_t length = std::size_t(out.Width()) * 3;
    struct stat st {};
    if (::fstat(shared_, &st) != 0 || std::uint64_t(st.st_size) < std::uint64_t(length) * out.Height()) return false;
    std::atomic<bool> stop{false};
    ParallelRows(out.Height(), 64, [&](int first, int end, TIEBandRows& done) {
      for (int y = first; y < end && !stop.load(std::memory_order_relaxed); ++y) {
        auto* row = out.RowAddress(y);
        for (std::size_t got = 0; got < length;) {
          const ssize_t n = ::pread(shared_, row + got, length - got, static_cast<off_t>(std::uint64_t(length) * y + got));
          if (n < 0 && errno == EINTR) continue;
          if (n <= 0) {
            stop.store(true, std::memory_order_relaxed);
            return;
          }
          got += static_cast<std::size_t>(n);
        }
        done.Done();
      }
    }, [&](long long rowsDone) {
      if (rowsDone % 256 == 0 && !stop.load(std::memory_order_relaxed) && Cancelled(r_)) stop.store(true, std::memory_order_relaxed);
    });
    if (stop.load()) return false;
    // The rows are the picture's now: their pages go at once, not when the child has ended (a
    // file that keeps them only costs memory a while longer).
    [[maybe_unused]] const int dropped = ::ftruncate(shared_, 0);
    return true;
  }
  // True when the child ended well once everything was read.
  bool Finish() {
    ::close(fd_);
    fd_ = -1;
    const int status = Reap();
    pid_ = 0;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

 private:
  int Reap() {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
  }
  int fd_, shared_;
  pid_t pid_;
  const TReadRequest& r_;
};

// The thumbnail in out turned upright; false when memory for the turn cannot be had.
bool TurnUpright(TIEBitmap& out, int turns) {
  if (turns == 0) return true;
  if (turns == 2) {
    FlipBitmap(out, fdHorizontal);
    FlipBitmap(out, fdVertical);
    return true;
  }
  const bool eightBit = out.PixelFormat() == ie8g || out.PixelFormat() == ie8p;
  if (!eightBit && out.PixelFormat() != ie24RGB && !out.SetPixelFormat(ie24RGB)) return false;
  TIEBitmap turned;
  const bool counterClockwise = turns == 1;
  const bool done = eightBit ? (counterClockwise ? QuarterTurnCCW8(out, turned) : QuarterTurnCW8(out, turned))
                             : (counterClockwise ? QuarterTurnCCW24(out, turned) : QuarterTurnCW24(out, turned));
  if (!done) return false;
  turned.MoveTo(out);
  return true;
}

}  // namespace

bool ReadCameraRaw(const TReadRequest& r) {
  if (!TiffDirectoriesSound(r.data, r.size)) return false;
  const int shared = ::memfd_create("pictavo-raw", MFD_CLOEXEC);
  if (shared < 0) return false;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    ::close(shared);
    return false;
  }
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(shared);
    ::close(fds[0]);
    ::close(fds[1]);
    return false;
  }
  if (pid == 0) {
    // A crash here ends the child quietly; the parent hears it as a failed read.
    ::close(fds[0]);
    for (int sig : {SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL}) ::signal(sig, SIG_DFL);
    ::_exit(RunLibRaw(r, fds[1], shared) ? 0 : 1);
  }
  ::close(fds[1]);
  TChild child(fds[0], shared, pid, r);
  TRawHead head;
  if (!child.Read(&head, sizeof head)) return false;
  TIOParams& p = *r.params;
  p.Width = static_cast<int>(std::clamp<std::int64_t>(head.width, 0, TImageIO::kMaxSide + 1));
  p.Height = static_cast<int>(std::clamp<std::int64_t>(head.height, 0, TImageIO::kMaxSide + 1));
  p.BitsPerSample = 8;
  p.SamplesPerPixel = 3;
  p.Kind = ie24RGB;
  if (!head.ok) return false;
  if (r.paramsOnly) return child.Finish();

  TDevelopedHead developed;
  if (!child.Read(&developed, sizeof developed) || !developed.ok) return false;
  if (developed.turns < 0 || developed.turns > 3 || (developed.turns != 0 && !developed.thumbnail)) return false;
  TIEBitmap& out = *r.out;
  if (developed.jpegBytes > 0) {
    // The thumbnail lies inside the file, so it can be no larger.
    if (static_cast<std::uint64_t>(developed.jpegBytes) > r.size) return false;
    std::vector<std::uint8_t> jpeg(static_cast<std::size_t>(developed.jpegBytes));
    if (!child.Read(jpeg.data(), jpeg.size())) return false;
    TIOParams thumbParams;
    TReadRequest thumb{jpeg.data(), jpeg.size(), &thumbParams, &out, false, r.io, nullptr, r.reducedSide};
    return ReadJPEG(thumb) && TurnUpright(out, developed.turns) && child.Finish();
  }
  // The parameters describe the developed picture, which a thumbnail only stands for.
  if (!developed.thumbnail) {
    p.Width = developed.width;
    p.Height = developed.height;
  }
  if (!AllocatePicture(out, developed.width, developed.height, ie24RGB)) return false;
  return child.ReadRows(out) && TurnUpright(out, developed.turns) && child.Finish();
}

}  // namespace pictavo::io
