// JPEG through libjpeg-turbo. Grey stays grey, colour is read as blue-green-red rows, and
// CMYK keeps its four channels: Adobe's writers store the inks inverted, which is already the
// bitmap's own CMYK layout (255 minus the ink); other writers store the inks themselves.
#include <cstdio>
#include <jpeglib.h>
#include <jerror.h>

#include <algorithm>
#include <atomic>
#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <memory>

#include "core/bandpool.h"
#include "core/pixelstorage.h"
#include "geometry/geometry.h"
#include "geometry/pixelmove.h"
#include "readerpages.h"
#include "readers.h"

namespace pictavo::io {
namespace {

struct TErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};

void OnError(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<TErrorManager*>(cinfo->err)->jump, 1); }
// A file whose data ends early, at the end of the file or at a marker that comes before the
// picture is full, is refused rather than shown with its missing rows made up; so is
// arithmetic-coded data that goes wrong, after which the decoder makes up the rest of the
// segment (it meets an early marker without a word, and says so only this way).
void OnMessage(j_common_ptr cinfo, int level) {
  const int code = cinfo->err->msg_code;
  if (level < 0 && (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER || code == JWRN_ARITH_BAD_CODE)) OnError(cinfo);
}

// Failures end in a long jump to the reader, and the warnings that mean a damaged file too.
void UseErrorManager(jpeg_decompress_struct& cinfo, TErrorManager& err) {
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = OnError;
  err.pub.emit_message = OnMessage;
}
// The created decompressor reads the request's bytes, its own buffers within the memory limit.
void ReadRequestBytes(jpeg_decompress_struct& cinfo, const TReadRequest& r) {
  cinfo.mem->max_memory_to_use = static_cast<long>(std::min<std::uint64_t>(TImageIO::MaxPixelBytes(), 1ull << 40));
  jpeg_mem_src(&cinfo, r.data, static_cast<unsigned long>(r.size));
}

// A progressive file can hold any number of tiny scans, each of which costs a pass over the
// whole picture. Writers use about ten, one a coefficient band at the very most; past that
// it is not a picture but a way to keep the reader busy.
constexpr int kMaxScans = 64;
struct TProgress {
  jpeg_progress_mgr pub;
  const TReadRequest* request;
  struct TCoefficientRelease* release = nullptr;
};

// A file of several scans is gathered whole as coefficients, two bytes a sample, before its
// first row comes out; then its rows of coefficients are turned into pixels from top to bottom,
// once. Each row is given back to the kernel when the output has moved past it, so that the
// picture's rows take the room its coefficients leave rather than the two being held whole
// together (three times the picture in 4:4:4). The library's memory manager stays in charge:
// its requests for coefficient arrays and its accesses to them are watched, nothing more. An
// access in the output pass never starts lower than the one before it, and reaches back at
// most the array's largest access (block smoothing reads rows above the current one), so a row
// below the current access's first row less that span is never read again. The manager keeps
// such arrays whole in memory (it has no backing store) until the decompressor is destroyed.
struct TCoefficientRelease {
  struct TArray {
    jvirt_barray_ptr array = nullptr;
    std::size_t rowBytes = 0;
    JDIMENSION rows = 0, span = 0;
    bool advised = false;
    // The addresses of the rows handed out and not left behind yet, in a ring, oldest first:
    // rows next - count up to next - 1, one after the other.
    static constexpr int kPending = 64;
    JBLOCKROW at[kPending] = {};
    int first = 0, count = 0;
    JDIMENSION next = 0;  // the rows below it have been handed out before
    // Rows left behind and lying one after the other, given back together in large steps
    // (each giving back costs a call into the kernel and a flush of every core's mappings).
    const std::uint8_t* leftFrom = nullptr;
    const std::uint8_t* leftTo = nullptr;

    void Leave(const std::uint8_t* from, const std::uint8_t* to) {
      if (from != leftTo) {
        GiveBack();
        leftFrom = from;
      }
      leftTo = to;
      if (leftTo - leftFrom >= kStep) GiveBack();
    }
    void GiveBack() {
      if (leftFrom != nullptr) leftFrom = ReleaseWholePages(leftFrom, leftTo);
    }
    void Saw(JDIMENSION start, JDIMENSION rows, JBLOCKARRAY got) {
      const JDIMENSION keepFrom = start > span ? start - span : 0;
      while (count > 0 && next - static_cast<JDIMENSION>(count) < keepFrom) {
        const auto* from = reinterpret_cast<const std::uint8_t*>(at[first]);
        Leave(from, from + rowBytes);
        Drop();
      }
      // Not expected: rows skipped over. Those in the ring just stay, so that it holds rows
      // one after the other.
      if (start > next) {
        count = 0;
        next = start;
      }
      for (; next < start + rows; ++next) {
        if (count == kPending) Drop();  // not expected either; the oldest row just stays
        at[(first + count) % kPending] = got[next - start];
        ++count;
      }
    }
    // On the first access, which lays out the rows it hands out: the rest of the array is still
    // untouched and can be backed by large pages, a fault for 2 MB instead of one for 4 KB (the
    // first scan touches every row). The manager lays an array out in one piece up to a
    // gigabyte; a larger one is left as it is.
    void Advise(JDIMENSION start, JBLOCKARRAY got) {
      advised = true;
      const std::uint64_t bytes = std::uint64_t{rows} * rowBytes;
      if (start == 0 && bytes <= (std::uint64_t{256} << 20)) PreferLargePages(got[0], static_cast<std::size_t>(bytes));
    }
    void Drop() {
      first = (first + 1) % kPending;
      --count;
    }
    static constexpr std::ptrdiff_t kStep = std::ptrdiff_t{1} << 20;
  };
  jvirt_barray_ptr (*request)(j_common_ptr, int, boolean, JDIMENSION, JDIMENSION, JDIMENSION) = nullptr;
  JBLOCKARRAY (*access)(j_common_ptr, jvirt_barray_ptr, JDIMENSION, JDIMENSION, boolean) = nullptr;
  TArray arrays[MAX_COMPONENTS];
  int count = 0;
  bool output = false;  // every access from here on is the output pass's
};
TCoefficientRelease& ReleaseOf(j_common_ptr cinfo) { return *reinterpret_cast<TProgress*>(cinfo->progress)->release; }
jvirt_barray_ptr RequestCoefficients(j_common_ptr cinfo, int pool, boolean preZero, JDIMENSION blocksPerRow,
                                     JDIMENSION rows, JDIMENSION maxAccess) {
  TCoefficientRelease& w = ReleaseOf(cinfo);
  const jvirt_barray_ptr array = w.request(cinfo, pool, preZero, blocksPerRow, rows, maxAccess);
  if (w.count < MAX_COMPONENTS) {
    TCoefficientRelease::TArray& a = w.arrays[w.count++];
    a.array = array;
    a.rowBytes = std::size_t{blocksPerRow} * sizeof(JBLOCK);
    a.rows = rows;
    a.span = maxAccess;
  }
  return array;
}
JBLOCKARRAY AccessCoefficients(j_common_ptr cinfo, jvirt_barray_ptr array, JDIMENSION start, JDIMENSION rows,
                               boolean writable) {
  TCoefficientRelease& w = ReleaseOf(cinfo);
  const JBLOCKARRAY got = w.access(cinfo, array, start, rows, writable);
  for (int i = 0; i < w.count; ++i) {
    TCoefficientRelease::TArray& a = w.arrays[i];
    if (a.array != array) continue;
    if (!a.advised) a.Advise(start, got);
    if (w.output && !writable) a.Saw(start, rows, got);
  }
  return got;
}
void WatchCoefficients(jpeg_decompress_struct& cinfo, TCoefficientRelease& w) {
  reinterpret_cast<TProgress*>(cinfo.progress)->release = &w;
  w.request = cinfo.mem->request_virt_barray;
  w.access = cinfo.mem->access_virt_barray;
  cinfo.mem->request_virt_barray = RequestCoefficients;
  cinfo.mem->access_virt_barray = AccessCoefficients;
}
void OnProgress(j_common_ptr cinfo) {
  auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
  if (d->input_scan_number > kMaxScans) OnError(cinfo);
  if (Cancelled(*reinterpret_cast<TProgress*>(cinfo->progress)->request)) OnError(cinfo);
}

// Huffman coding spends at least one bit on every 8 x 8 block (its DC difference), so a
// frame of more blocks than the file has bits is not in the file. Arithmetic coding has no
// such floor.
bool BlocksFitTheData(const jpeg_decompress_struct& cinfo, std::size_t fileBytes) {
  if (cinfo.arith_code) return true;
  std::uint64_t blocks = 0;
  for (int c = 0; c < cinfo.num_components; ++c)
    blocks += std::uint64_t{cinfo.comp_info[c].width_in_blocks} * cinfo.comp_info[c].height_in_blocks;
  return blocks <= std::uint64_t{fileBytes} * 8;
}
// A progressive (or multi-scan) file is gathered whole as coefficients, two bytes a sample,
// before the first row comes out.
std::uint64_t CoefficientBytes(const jpeg_decompress_struct& cinfo) {
  if (!jpeg_has_multiple_scans(const_cast<j_decompress_ptr>(&cinfo))) return 0;
  std::uint64_t bytes = 0;
  for (int c = 0; c < cinfo.num_components; ++c) {
    const jpeg_component_info& comp = cinfo.comp_info[c];
    // Rows and columns of blocks are padded to whole sampling units.
    const std::uint64_t hs = std::max(comp.h_samp_factor, 1), vs = std::max(comp.v_samp_factor, 1);
    const std::uint64_t w = (comp.width_in_blocks + hs - 1) / hs * hs, h = (comp.height_in_blocks + vs - 1) / vs * vs;
    bytes += w * h * DCTSIZE2 * sizeof(JCOEF);
  }
  return bytes;
}

// The orientation that a camera's Exif block gives (1 to 8, 1 upright), 1 for none.
int ExifOrientation(const jpeg_decompress_struct& cinfo) {
  for (jpeg_saved_marker_ptr m = cinfo.marker_list; m != nullptr; m = m->next) {
    if (m->marker != JPEG_APP0 + 1 || m->data_length < 14 || std::memcmp(m->data, "Exif\0\0", 6) != 0) continue;
    const std::uint8_t* t = m->data + 6;
    const std::size_t n = m->data_length - 6;
    const bool little = t[0] == 'I' && t[1] == 'I';
    if (!little && !(t[0] == 'M' && t[1] == 'M')) continue;
    auto u16 = [&](std::size_t at) { return little ? LoadLe16(t + at) : LoadBe16(t + at); };
    auto u32 = [&](std::size_t at) {
      return little ? LoadLe32(t + at) : LoadBe32(t + at);
    };
    if (u16(2) != 42) continue;
    const std::uint64_t ifd = u32(4);
    if (ifd + 2 > n) continue;
    const std::uint32_t entries = u16(static_cast<std::size_t>(ifd));
    for (std::uint32_t e = 0; e < entries; ++e) {
      const std::uint64_t at = ifd + 2 + std::uint64_t{e} * 12;
      if (at + 12 > n) break;
      const auto entry = static_cast<std::size_t>(at);
      if (u16(entry) != 0x0112) continue;
      if (u16(entry + 2) != 3 || u32(entry + 4) != 1) break;  // a SHORT, one of them
      const std::uint32_t v = u16(entry + 8);
      return v >= 1 && v <= 8 ? static_cast<int>(v) : 1;
    }
  }
  return 1;
}
bool SwapsSides(int orientation) { return orientation >= 5; }

// libjpeg scales the picture by n/8 inside its inverse transform, so a reduced picture costs
// little more than its own pixels: the smallest n whose longer side still reaches `wanted`,
// 8 (the whole picture) when nothing smaller is wanted.
int ScaleInEighths(int longerSide, int wanted) {
  if (wanted <= 0) return 8;
  for (int n = 1; n < 8; ++n)
    if ((std::int64_t{longerSide} * n + 7) / 8 >= wanted) return n;
  return 8;
}
// A side as libjpeg scales it: rounded up.
int ScaledSide(int side, int eighths) { return static_cast<int>((std::int64_t{side} * eighths + 7) / 8); }

// Turns the decoded picture as its Exif orientation says, so that it reads upright: false
// when the memory for a turned copy cannot be had. The orientations that swap the sides are
// a quarter turn (6 clockwise, 8 counter-clockwise), or one followed by a flip from top to
// bottom for the mirrored ones (5 and 7).
bool ApplyOrientation(TIEBitmap& picture, int orientation) {
  if (SwapsSides(orientation)) {
    TIEBitmap turned;
    if (!ie_detail::TurnExact(picture, turned, orientation == 6 || orientation == 7 ? 3 : 1)) return false;
    turned.MoveTo(picture);
    if (orientation == 5 || orientation == 7) FlipBitmap(picture, fdVertical);
    return true;
  }
  if (orientation == 2 || orientation == 3) FlipBitmap(picture, fdHorizontal);
  if (orientation == 3 || orientation == 4) FlipBitmap(picture, fdVertical);
  return true;
}

// A file of one scan decodes in bands side by side, each band on a decompressor of its own
// over the same bytes. Entropy decoding is serial by nature: a band walks the coded data of
// every row above it (jpeg_skip_scanlines does that without the inverse transform), then
// decodes its own rows in full, so the last band still reads the whole file; what runs side
// by side is the inverse transform, the upsampling and the colour conversion, about half of
// the work. The rows are libjpeg's own either way. Every band meets the data that the single
// decompressor would meet up to its last row, and the last band meets all of it, so a file
// the single road refuses is refused here too.
constexpr int kMinBandRows = 256;
std::atomic<std::int64_t> g_bandedPixels{std::int64_t{1} << 21};

struct TBandProgress {
  jpeg_progress_mgr pub;
  const std::atomic<bool>* stop;
};
void OnBandProgress(j_common_ptr cinfo) {
  if (reinterpret_cast<TBandProgress*>(cinfo->progress)->stop->load(std::memory_order_relaxed)) OnError(cinfo);
}

struct TBandDecoder {
  jpeg_decompress_struct cinfo{};
  TErrorManager err{};
  TBandProgress progress{};
  bool created = false;
};

// Nothing with a destructor lives in a function that a long jump leaves.
bool StartBandDecoder(TBandDecoder& d, const TReadRequest& r, J_COLOR_SPACE space, JDIMENSION width, JDIMENSION height,
                      const std::atomic<bool>* stop) {
  UseErrorManager(d.cinfo, d.err);
  if (setjmp(d.err.jump)) return false;
  jpeg_create_decompress(&d.cinfo);
  d.created = true;
  d.progress.pub.progress_monitor = OnBandProgress;
  d.progress.stop = stop;
  d.cinfo.progress = &d.progress.pub;
  ReadRequestBytes(d.cinfo, r);
  jpeg_read_header(&d.cinfo, TRUE);
  d.cinfo.out_color_space = space;
  jpeg_start_decompress(&d.cinfo);
  return d.cinfo.output_width == width && d.cinfo.output_height == height;
}

bool DecodeBandRows(TBandDecoder& d, TIEBitmap& out, int first, int end, bool last, TIEBandRows& rows) {
  if (setjmp(d.err.jump)) return false;
  const int at = static_cast<int>(d.cinfo.output_scanline);
  if (at > first) return false;
  if (at < first && jpeg_skip_scanlines(&d.cinfo, static_cast<JDIMENSION>(first - at)) !=
                        static_cast<JDIMENSION>(first - at))
    return false;
  JSAMPROW put[16];
  while (static_cast<int>(d.cinfo.output_scanline) < end) {
    const int y = static_cast<int>(d.cinfo.output_scanline);
    const int count = std::min(16, end - y);
    for (int k = 0; k < count; ++k) put[k] = out.RowAddress(y + k);
    const int got = static_cast<int>(jpeg_read_scanlines(&d.cinfo, put, static_cast<JDIMENSION>(count)));
    if (got <= 0) return false;
    rows.Done(got);
  }
  if (last) jpeg_finish_decompress(&d.cinfo);
  return true;
}

// Decodes every row of `out` in `bands` bands: false when any band fails or the read is
// cancelled. A band that starts where the one before it has just stopped carries on with that
// band's decompressor, so bands that run one after the other cost what one decompressor does.
bool DecodeInBands(const TReadRequest& r, J_COLOR_SPACE space, TIEBitmap& out, int bands) {
  const auto width = static_cast<JDIMENSION>(out.Width());
  const int height = out.Height();
  std::unique_ptr<TBandDecoder[]> decoders(new TBandDecoder[static_cast<std::size_t>(bands)]);
  std::unique_ptr<std::atomic<TBandDecoder*>[]> parked(new std::atomic<TBandDecoder*>[static_cast<std::size_t>(bands)]);
  for (int t = 0; t < bands; ++t) parked[static_cast<std::size_t>(t)].store(nullptr);
  std::atomic<bool> stop{false};
  struct TDestroy {
    TBandDecoder* d;
    int n;
    ~TDestroy() {
      for (int t = 0; t < n; ++t)
        if (d[t].created) jpeg_destroy_decompress(&d[t].cinfo);
    }
  } destroy{decoders.get(), bands};
  ParallelBands(
      height, bands,
      [&](int first, int end, TIEBandRows& rows) {
        int t = 0;
        while (t + 1 < bands && BandFirstRow(height, bands, t + 1) <= first) ++t;
        if (first >= end || stop.load(std::memory_order_relaxed)) return;
        TBandDecoder* d = t > 0 ? parked[static_cast<std::size_t>(t - 1)].exchange(nullptr, std::memory_order_acquire) : nullptr;
        if (d == nullptr) {
          d = &decoders[static_cast<std::size_t>(t)];
          if (!StartBandDecoder(*d, r, space, width, static_cast<JDIMENSION>(height), &stop)) {
            stop.store(true);
            return;
          }
        }
        if (!DecodeBandRows(*d, out, first, end, end == height, rows)) {
          stop.store(true);
          return;
        }
        if (t + 1 < bands) parked[static_cast<std::size_t>(t)].store(d, std::memory_order_release);
      },
      [&](long long) {
        if (!stop.load() && Cancelled(r)) stop.store(true);
      });
  return !stop.load();
}

// The decoded rows as the bitmap holds them: inks the other way round for writers that store
// them as they are, and the picture kept upright while the tag is not, so that what is saved
// later shows the same way in every viewer.
bool FinishPicture(const TReadRequest& r, TIEBitmap& out, TIEPixelKind kind, bool inverted, int orientation) {
  if (kind == ieCMYK && !inverted) {
    for (int y = 0; y < out.Height(); ++y) {
      std::uint8_t* row = out.RowAddress(y);
      for (std::int64_t i = 0; i < std::int64_t{out.Width()} * 4; ++i) row[i] = static_cast<std::uint8_t>(255 - row[i]);
    }
  }
  if (!ApplyOrientation(out, orientation)) return Refuse(r, kNoMemory);
  return true;
}

}  // namespace

std::int64_t JpegBandedPixels() { return g_bandedPixels.load(std::memory_order_relaxed); }
void SetJpegBandedPixelsForTests(std::int64_t pixels) { g_bandedPixels.store(pixels, std::memory_order_relaxed); }

bool ReadJPEG(const TReadRequest& r) {
  jpeg_decompress_struct cinfo{};
  TErrorManager err{};
  TProgress progress{{}, &r};
  UseErrorManager(cinfo, err);
  // Declared before the jump point and reached through a pointer that never changes after
  // it, so that a failure still finishes it.
  TPagePreparer preparer;
  TPagePreparer* const pages = &preparer;
  TCoefficientRelease release;
  if (setjmp(err.jump)) {
    pages->Finish();
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  progress.pub.progress_monitor = OnProgress;
  cinfo.progress = &progress.pub;
  WatchCoefficients(cinfo, release);
  ReadRequestBytes(cinfo, r);
  jpeg_save_markers(&cinfo, JPEG_APP0 + 1, 0xFFFF);
  jpeg_read_header(&cinfo, TRUE);
  const int orientation = ExifOrientation(cinfo);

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
  const int width = static_cast<int>(cinfo.image_width), height = static_cast<int>(cinfo.image_height);
  p.Width = SwapsSides(orientation) ? height : width;
  p.Height = SwapsSides(orientation) ? width : height;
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
  // Memory at the peak: the picture with the coefficients of a progressive file, or the
  // picture twice while it is turned.
  auto peakBytes = [&] {
    const std::uint64_t picture = std::uint64_t(TIEBitmap::RowLengthFor(width, kind)) * std::uint64_t(height);
    return std::max(picture + CoefficientBytes(cinfo), SwapsSides(orientation) ? 2 * picture : picture);
  };
  const char* refusal = nullptr;
  if (!SizeAcceptable(width, height, kind)) refusal = kTooLarge;
  else if (cinfo.data_precision != 8) refusal = "the file's sample depth is not one this program reads";
  else if (!BlocksFitTheData(cinfo, r.size)) refusal = kDamaged;
  else if (peakBytes() > TImageIO::MaxPixelBytes()) refusal = kTooLarge;
  if (refusal != nullptr) {
    jpeg_destroy_decompress(&cinfo);
    return Refuse(r, refusal);
  }
  if (r.paramsOnly) {
    jpeg_destroy_decompress(&cinfo);
    return true;
  }
  const bool inverted = cinfo.saw_Adobe_marker;
  const int eighths = ScaleInEighths(std::max(width, height), r.reducedSide);
  cinfo.scale_num = static_cast<unsigned>(eighths);
  cinfo.scale_denom = 8;
  jpeg_start_decompress(&cinfo);
  release.output = true;
  TIEBitmap& out = *r.out;
  if (static_cast<int>(cinfo.output_width) != ScaledSide(width, eighths) ||
      static_cast<int>(cinfo.output_height) != ScaledSide(height, eighths) ||
      !AllocatePicture(out, cinfo.output_width, cinfo.output_height, kind))
    OnError(reinterpret_cast<j_common_ptr>(&cinfo));
  // The picture's pages laid out ahead of the rows would all be there beside the coefficients
  // that the rows give back one by one.
  if (jpeg_has_multiple_scans(&cinfo)) pages->Add(out);
  else pages->Start(out);
  const int bands = !jpeg_has_multiple_scans(&cinfo) && !cinfo.arith_code && eighths == 8 &&
                            std::int64_t{out.Width()} * out.Height() >= JpegBandedPixels()
                        ? RowBandCount(out.Height(), kMinBandRows)
                        : 1;
  if (bands > 1) {
    // The header's decompressor has served its purpose; the bands read the file afresh.
    const J_COLOR_SPACE space = cinfo.out_color_space;
    jpeg_destroy_decompress(&cinfo);
    const bool decoded = DecodeInBands(r, space, out, bands);
    pages->Finish();
    if (!decoded) return false;
    return FinishPicture(r, out, kind, inverted, orientation);
  }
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
  return FinishPicture(r, out, kind, inverted, orientation);
}

}  // namespace pictavo::io
