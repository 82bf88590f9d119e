#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#define PICTAVO_JPEG_AVX2 1
#include <immintrin.h>
#endif

#include <jpeglib.h>
#include <jerror.h>

#include "core/bandpool.h"
#include "core/outofmemory.h"
#include "jpegwriter.h"
#include "safesave.h"
#include "writers.h"

namespace pictavo::io {

namespace {

std::atomic<bool> ownPlanes{true};

// The library's colour conversion and 2 x 2 averaging, done here so that they can run on the
// band pool while the library itself stays serial. Every integer is the one the library
// computes on its own road: fixed point with 16 fractional bits, its constants and rounding, each
// chroma sample converted at full size and then averaged over its four pixels with the
// alternating 1, 2 bias, the right edge replicated at full size and the bottom edge
// replicated after averaging. The file is therefore the same byte for byte; the tests hold
// both roads against each other.
constexpr int kYR = 19595, kYG = 38470, kYB = 7471;        // 0.299, 0.587, 0.114
constexpr int kCbR = -11059, kCbG = -21709;                // −0.16874, −0.33126, and 0.5 B
constexpr int kCrG = -27439, kCrB = -5329;                 // 0.5 R, −0.41869, −0.08131
constexpr int kHalf = 1 << 15, kCentre = 128 << 16;

inline int Luma(const std::uint8_t* p) { return (kYR * p[2] + kYG * p[1] + kYB * p[0] + kHalf) >> 16; }
// Never negative: the smallest sum is 65535.
inline int BlueDiff(const std::uint8_t* p) {
  return (kCbR * p[2] + kCbG * p[1] + (p[0] << 15) + kCentre + kHalf - 1) >> 16;
}
inline int RedDiff(const std::uint8_t* p) {
  return ((p[2] << 15) + kCrG * p[1] + kCrB * p[0] + kCentre + kHalf - 1) >> 16;
}

// Picture rows a and b (b may be a) to luma rows ya, yb (2·cols samples each) and chroma rows
// cb, cr (cols samples); columns past the picture's width repeat its last pixel. Either pair
// of outputs may be null when it is not wanted.
void ConvertPairBaseline(const std::uint8_t* a, const std::uint8_t* b, int w, int from, int cols,
                         std::uint8_t* ya, std::uint8_t* yb, std::uint8_t* cb, std::uint8_t* cr) {
  for (int j = from; j < cols; ++j) {
    const int x0 = std::min(2 * j, w - 1) * 3, x1 = std::min(2 * j + 1, w - 1) * 3;
    const std::uint8_t *a0 = a + x0, *a1 = a + x1, *b0 = b + x0, *b1 = b + x1;
    if (ya) {
      ya[2 * j] = static_cast<std::uint8_t>(Luma(a0));
      ya[2 * j + 1] = static_cast<std::uint8_t>(Luma(a1));
      yb[2 * j] = static_cast<std::uint8_t>(Luma(b0));
      yb[2 * j + 1] = static_cast<std::uint8_t>(Luma(b1));
    }
    if (cb) {
      const int bias = 1 + (j & 1);
      cb[j] = static_cast<std::uint8_t>((BlueDiff(a0) + BlueDiff(a1) + BlueDiff(b0) + BlueDiff(b1) + bias) >> 2);
      cr[j] = static_cast<std::uint8_t>((RedDiff(a0) + RedDiff(a1) + RedDiff(b0) + RedDiff(b1) + bias) >> 2);
    }
  }
}

#ifdef PICTAVO_JPEG_AVX2
// The same integers 16 pixels at a time. The 16-bit multiply-adds need every constant below
// 2^15, so 0.587 G is taken as 0.337 G + 0.25 G and 0.5 B as 0.25 B + 0.25 B (R likewise):
// the sums are the same integers, nothing is rounded on the way.
struct TPixels16 {
  __m256i y;                        // 16 luma values as 16-bit, in pixel order
  __m256i cbLo, cbHi, crLo, crHi;   // 32-bit, pixels 0–3 and 8–11 in Lo, 4–7 and 12–15 in Hi
};

__attribute__((target("avx2"))) inline __m256i Pairs(short a, short b) {
  return _mm256_set1_epi32(static_cast<int>(static_cast<std::uint16_t>(a)) | (static_cast<int>(b) << 16));
}

// Byte masks that gather channel c of 16 BGR pixels (48 bytes in three vectors) from each
// vector; −1 takes nothing.
struct TDeinterleave {
  alignas(16) std::int8_t m[3][3][16];
};
constexpr TDeinterleave MakeDeinterleave() {
  TDeinterleave t{};
  for (int c = 0; c < 3; ++c)
    for (int k = 0; k < 16; ++k) {
      const int at = c + 3 * k;
      for (int v = 0; v < 3; ++v) t.m[c][v][k] = at / 16 == v ? static_cast<std::int8_t>(at % 16) : std::int8_t{-1};
    }
  return t;
}
constexpr TDeinterleave kDeinterleave = MakeDeinterleave();

__attribute__((target("avx2"))) inline __m128i Channel(__m128i v0, __m128i v1, __m128i v2, int c) {
  const auto* m = kDeinterleave.m[c];
  return _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(v0, _mm_load_si128(reinterpret_cast<const __m128i*>(m[0]))),
                                   _mm_shuffle_epi8(v1, _mm_load_si128(reinterpret_cast<const __m128i*>(m[1])))),
                      _mm_shuffle_epi8(v2, _mm_load_si128(reinterpret_cast<const __m128i*>(m[2]))));
}

// (x · k + y · l + add) >> 16 for the 16-bit pairs x, y and the constant pairs k, l.
__attribute__((target("avx2"))) inline __m256i Fixed(__m256i x, __m256i k, __m256i y, __m256i l, __m256i add) {
  return _mm256_srli_epi32(_mm256_add_epi32(_mm256_add_epi32(_mm256_madd_epi16(x, k), _mm256_madd_epi16(y, l)), add), 16);
}

__attribute__((target("avx2"))) inline void Convert16(const std::uint8_t* p, TPixels16& o) {
  const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
  const __m128i v2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
  const __m256i B = _mm256_cvtepu8_epi16(Channel(v0, v1, v2, 0));
  const __m256i G = _mm256_cvtepu8_epi16(Channel(v0, v1, v2, 1));
  const __m256i R = _mm256_cvtepu8_epi16(Channel(v0, v1, v2, 2));
  const __m256i half = _mm256_set1_epi32(kHalf), centre = _mm256_set1_epi32(kCentre + kHalf - 1);
  const __m256i yRG = Pairs(kYR, kYG - 16384), yBG = Pairs(kYB, 16384);
  const __m256i cbRG = Pairs(kCbR, kCbG), quarter = Pairs(16384, 16384), crGB = Pairs(kCrG, kCrB);
  const __m256i rgLo = _mm256_unpacklo_epi16(R, G), rgHi = _mm256_unpackhi_epi16(R, G);
  o.y = _mm256_packs_epi32(Fixed(rgLo, yRG, _mm256_unpacklo_epi16(B, G), yBG, half),
                           Fixed(rgHi, yRG, _mm256_unpackhi_epi16(B, G), yBG, half));
  o.cbLo = Fixed(rgLo, cbRG, _mm256_unpacklo_epi16(B, B), quarter, centre);
  o.cbHi = Fixed(rgHi, cbRG, _mm256_unpackhi_epi16(B, B), quarter, centre);
  o.crLo = Fixed(_mm256_unpacklo_epi16(G, B), crGB, _mm256_unpacklo_epi16(R, R), quarter, centre);
  o.crHi = Fixed(_mm256_unpackhi_epi16(G, B), crGB, _mm256_unpackhi_epi16(R, R), quarter, centre);
}

// Chroma columns of 16 pixels' sums: (pixels 0–3, 8–11) and (4–7, 12–15) summed in pairs,
// biased and divided by 4, in column order.
__attribute__((target("avx2"))) inline __m256i Columns8(__m256i lo, __m256i hi) {
  const __m256i bias = _mm256_setr_epi32(1, 2, 1, 2, 1, 2, 1, 2);
  return _mm256_srli_epi32(_mm256_add_epi32(_mm256_hadd_epi32(lo, hi), bias), 2);
}

// Chroma of 16 columns from two rows' 32 pixels each: the four converted samples of a column
// summed, its bias added, divided by 4.
__attribute__((target("avx2"))) inline __m128i Chroma16(__m256i lo0, __m256i hi0, __m256i lo1, __m256i hi1) {
  const __m256i w = _mm256_permute4x64_epi64(_mm256_packs_epi32(Columns8(lo0, hi0), Columns8(lo1, hi1)), 0xD8);
  return _mm_packus_epi16(_mm256_castsi256_si128(w), _mm256_extracti128_si256(w, 1));
}

// The rows are the feed's: luma rows aligned to 32 bytes and chroma rows to 16, so that the
// stores can go past the caches to the encoder's thread (see TJpegPlaneFeed::Take).
__attribute__((target("avx2"))) void ConvertPairAvx2(const std::uint8_t* a, const std::uint8_t* b, int w, int cols,
                                                     std::uint8_t* ya, std::uint8_t* yb, std::uint8_t* cb, std::uint8_t* cr) {
  int j = 0;
  for (; 2 * j + 32 <= w && j + 16 <= cols; j += 16) {
    TPixels16 a0, a1, b0, b1;
    Convert16(a + 6 * j, a0);
    Convert16(a + 6 * j + 48, a1);
    Convert16(b + 6 * j, b0);
    Convert16(b + 6 * j + 48, b1);
    if (ya) {
      _mm256_stream_si256(reinterpret_cast<__m256i*>(ya + 2 * j), _mm256_permute4x64_epi64(_mm256_packus_epi16(a0.y, a1.y), 0xD8));
      _mm256_stream_si256(reinterpret_cast<__m256i*>(yb + 2 * j), _mm256_permute4x64_epi64(_mm256_packus_epi16(b0.y, b1.y), 0xD8));
    }
    if (cb) {
      _mm_stream_si128(reinterpret_cast<__m128i*>(cb + j),
                       Chroma16(_mm256_add_epi32(a0.cbLo, b0.cbLo), _mm256_add_epi32(a0.cbHi, b0.cbHi), _mm256_add_epi32(a1.cbLo, b1.cbLo), _mm256_add_epi32(a1.cbHi, b1.cbHi)));
      _mm_stream_si128(reinterpret_cast<__m128i*>(cr + j),
                       Chroma16(_mm256_add_epi32(a0.crLo, b0.crLo), _mm256_add_epi32(a0.crHi, b0.crHi), _mm256_add_epi32(a1.crLo, b1.crLo), _mm256_add_epi32(a1.crHi, b1.crHi)));
    }
  }
  ConvertPairBaseline(a, b, w, j, cols, ya, yb, cb, cr);
  _mm_sfence();
}
#endif

void ConvertPair(bool avx2, const std::uint8_t* a, const std::uint8_t* b, int w, int cols, std::uint8_t* ya,
                 std::uint8_t* yb, std::uint8_t* cb, std::uint8_t* cr) {
#ifdef PICTAVO_JPEG_AVX2
  if (avx2) return ConvertPairAvx2(a, b, w, cols, ya, yb, cb, cr);
#endif
  (void)avx2;
  ConvertPairBaseline(a, b, w, 0, cols, ya, yb, cb, cr);
}

// The planes of the picture as the library takes them (per iMCU row 16 luma rows and 8 rows
// of each chroma at 2 x 2 sampling, padded to whole 16-pixel units), made ahead of the
// encoder in a ring of a few groups of iMCU rows. A feeder thread converts each group on the
// band pool while the calling thread encodes the groups before it, so the conversion leaves
// the encoder's path; only the calling thread ever calls the library, so its long jump
// never crosses a thread.
class TJpegPlaneFeed {
 public:
  static constexpr int kUnits = 8;  // iMCU rows of a group (128 picture rows)
  static constexpr int kSlots = 4;  // groups in the ring

  TJpegPlaneFeed(const TIEBitmap& picture)
      : picture_(picture),
        chromaCols_((picture.Width() + 15) / 16 * 8),
        lumaCols_(2 * chromaCols_),
        chromaStride_((chromaCols_ + 63) / 64 * 64),
        lumaStride_((lumaCols_ + 63) / 64 * 64),
        chromaRows_((picture.Height() + 15) / 16 * 8),
        groups_((chromaRows_ / DCTSIZE + kUnits - 1) / kUnits),
        slots_(std::min(kSlots, groups_)) {
    const std::int64_t rows = static_cast<std::int64_t>(slots_) * kUnits * DCTSIZE;
    y_ = ScratchArray<JSAMPLE>(rows * 2 * lumaStride_ + 64);
    cb_ = ScratchArray<JSAMPLE>(rows * chromaStride_ + 64);
    cr_ = ScratchArray<JSAMPLE>(rows * chromaStride_ + 64);
    y0_ = Aligned(y_.get()), cb0_ = Aligned(cb_.get()), cr0_ = Aligned(cr_.get());
  }
  ~TJpegPlaneFeed() { Stop(); }

  int ChromaRows() const { return chromaRows_; }
  // Starts the feeder; a thread that cannot be had throws std::system_error.
  void Start() { feeder_ = std::thread([this] { Feed(); }); }
  // Ends the feeder early (a failed write) or after the last group, and waits for it.
  void Stop() {
    {
      std::lock_guard<std::mutex> lk(m_);
      stop_ = true;
    }
    changed_.notify_all();
    if (feeder_.joinable()) feeder_.join();
  }

  // Waits until iMCU row m is converted and sets the rows of its planes; false when the
  // feeder has failed.
  bool Take(int m, JSAMPROW* luma, JSAMPROW* blue, JSAMPROW* red) {
    const int group = m / kUnits;
    {
      std::unique_lock<std::mutex> lk(m_);
      changed_.wait(lk, [&] { return made_ > group || failed_; });
      if (made_ <= group) return false;
    }
    const int r = (group % slots_ * kUnits + m % kUnits) * DCTSIZE;
    for (int k = 0; k < 2 * DCTSIZE; ++k) luma[k] = LumaRow(2 * r + k);
    for (int k = 0; k < DCTSIZE; ++k) blue[k] = BlueRow(r + k), red[k] = RedRow(r + k);
    // The feeder's stores went past the caches; asking for the whole iMCU row now, in the order
    // the library reads it, has it near by the time each block is taken.
    for (int x = 0; x < lumaCols_; x += 64) {
      for (int k = 0; k < 2 * DCTSIZE; ++k) __builtin_prefetch(luma[k] + x);
      if (x < chromaCols_)
        for (int k = 0; k < DCTSIZE; ++k) __builtin_prefetch(blue[k] + x), __builtin_prefetch(red[k] + x);
    }
    return true;
  }
  // iMCU row m has been encoded: its group's slot is free again after its last row.
  void Release(int m) {
    if (m % kUnits != kUnits - 1 && m != chromaRows_ / DCTSIZE - 1) return;
    {
      std::lock_guard<std::mutex> lk(m_);
      used_ = m / kUnits + 1;
    }
    changed_.notify_all();
  }

 private:
  static JSAMPLE* Aligned(JSAMPLE* p) {
    return p + (64 - reinterpret_cast<std::uintptr_t>(p) % 64) % 64;
  }
  JSAMPLE* LumaRow(int r) const { return y0_ + static_cast<std::size_t>(r) * lumaStride_; }
  JSAMPLE* BlueRow(int r) const { return cb0_ + static_cast<std::size_t>(r) * chromaStride_; }
  JSAMPLE* RedRow(int r) const { return cr0_ + static_cast<std::size_t>(r) * chromaStride_; }

  void Feed() {
    try {
      for (int group = 0; group < groups_; ++group) {
        {
          std::unique_lock<std::mutex> lk(m_);
          changed_.wait(lk, [&] { return stop_ || group - used_ < slots_; });
          if (stop_) return;
        }
        const int first = group * kUnits * DCTSIZE, end = std::min(chromaRows_, first + kUnits * DCTSIZE);
        const int base = first - group % slots_ * kUnits * DCTSIZE;
        ParallelRows(end - first, DCTSIZE, [&](int a, int b, TIEBandRows&) { Convert(first + a, first + b, base); });
        {
          std::lock_guard<std::mutex> lk(m_);
          made_ = group + 1;
        }
        changed_.notify_all();
      }
    } catch (...) {
      {
        std::lock_guard<std::mutex> lk(m_);
        failed_ = true;
      }
      changed_.notify_all();
    }
  }

  // Chroma rows first … end − 1 of the picture (and their luma rows) into the ring from its
  // row first − base on; rows below the picture repeat its last luma and chroma rows.
  void Convert(int first, int end, int base) const {
    const int w = picture_.Width(), h = picture_.Height(), lastChroma = (h + 1) / 2 - 1;
    const bool avx2 = Avx2LoopsEnabled();
    for (int i = first; i < end; ++i) {
      const int r = i - base;
      JSAMPLE *ya = LumaRow(2 * r), *yb = LumaRow(2 * r + 1);
      const int top = std::min(i, lastChroma) * 2, bottom = std::min(top + 1, h - 1);
      if (i <= lastChroma) {
        ConvertPair(avx2, picture_.RowAddress(top), picture_.RowAddress(bottom), w, chromaCols_, ya, yb, BlueRow(r), RedRow(r));
      } else {
        ConvertPair(avx2, picture_.RowAddress(h - 1), picture_.RowAddress(h - 1), w, chromaCols_, ya, yb, nullptr, nullptr);
        ConvertPair(avx2, picture_.RowAddress(top), picture_.RowAddress(bottom), w, chromaCols_, nullptr, nullptr, BlueRow(r),
                    RedRow(r));
      }
    }
  }

  const TIEBitmap& picture_;
  const int chromaCols_, lumaCols_, chromaStride_, lumaStride_, chromaRows_, groups_, slots_;
  std::unique_ptr<JSAMPLE[]> y_, cb_, cr_;
  JSAMPLE *y0_ = nullptr, *cb0_ = nullptr, *cr0_ = nullptr;
  std::thread feeder_;
  std::mutex m_;
  std::condition_variable changed_;
  int made_ = 0, used_ = 0;  // groups converted, groups encoded (under m_)
  bool stop_ = false, failed_ = false;
};

// Whether the library would convert and sample as the planes do: its default YCbCr with
// 2 x 2 luma and no smoothing. Anything else goes the library's own way.
bool PlanesFit(const jpeg_compress_struct& cinfo) {
  const jpeg_component_info* c = cinfo.comp_info;
  return cinfo.num_components == 3 && cinfo.jpeg_color_space == JCS_YCbCr && cinfo.smoothing_factor == 0 &&
         c[0].h_samp_factor == 2 && c[0].v_samp_factor == 2 && c[1].h_samp_factor == 1 && c[1].v_samp_factor == 1 &&
         c[2].h_samp_factor == 1 && c[2].v_samp_factor == 1;
}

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
              const TImageIO::TSaveParams& params, TJpegPlaneFeed* feed) {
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
  if (feed && PlanesFit(cinfo)) {
    bool started = true;
    try {
      feed->Start();
    } catch (const std::system_error&) {
      started = false;  // the library's own road then
    }
    if (started) {
      cinfo.raw_data_in = TRUE;
      jpeg_start_compress(&cinfo, TRUE);
      if (static_cast<int>(cinfo.comp_info[1].height_in_blocks) * DCTSIZE != feed->ChromaRows()) return false;
      JSAMPROW luma[2 * DCTSIZE], blue[DCTSIZE], red[DCTSIZE];
      JSAMPARRAY image[3] = {luma, blue, red};
      for (int m = 0; m < feed->ChromaRows() / DCTSIZE; ++m) {
        if (!feed->Take(m, luma, blue, red)) return false;
        // The destination never suspends, so the library takes the whole iMCU row or fails.
        if (jpeg_write_raw_data(&cinfo, image, 2 * DCTSIZE) != 2 * DCTSIZE) return false;
        feed->Release(m);
      }
      jpeg_finish_compress(&cinfo);
      return true;
    }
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
  bool ok = false;
  std::unique_ptr<TJpegDest> dest;
  std::unique_ptr<TJpegPlaneFeed> feed;
  try {
    dest = std::make_unique<TJpegDest>();
    dest->fd = fd;
    if (params.JPEG_Smooth <= 0 && ownPlanes.load(std::memory_order_relaxed))
      feed = std::make_unique<TJpegPlaneFeed>(picture);
    ok = Compress(cinfo, err, *dest, picture, params, feed.get());
  } catch (const std::bad_alloc&) {
    ok = false;  // the safe replace then drops the unfinished file
  }
  // However the write ended (a long jump included), the feeder has stopped before the return.
  if (feed) feed->Stop();
  jpeg_destroy_compress(&cinfo);
  return ok;
}

void SetJpegOwnPlanesForTests(bool enabled) { ownPlanes.store(enabled, std::memory_order_relaxed); }

}  // namespace pictavo::io
