// The line convolution of the Gaussian blur, shared by its callers in this family.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "blur/blur.h"
#include "core/bandpool.h"

// A second, AVX2 copy of a hot loop (the motion blur's), chosen once when the program loads.
// Its resolver runs before ThreadSanitizer's runtime is up and crashes an instrumented build,
// so that build keeps the plain copy; the results are the same either way.
#if defined(__SANITIZE_THREAD__)
#define PICTAVO_VECTOR_CLONES
#else
#define PICTAVO_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#endif

// The Gaussian blur's loops choose their AVX2 copy at run time instead (Avx2LoopsEnabled),
// which needs no resolver, so every build, the instrumented ones too, runs and tests both.
#if defined(__x86_64__) || defined(__i386__)
#define PICTAVO_X86 1
#include <immintrin.h>
#else
#define PICTAVO_X86 0
#endif

namespace ie_detail {

// The vertical pass walks runs of columns down all rows with a window of the taps' rows as
// floats, at most this many bytes, so that the window stays in the second-level cache while
// every row of a run is read as one piece; the runs are never narrower than kMinRunBytes.
constexpr long kWindowBytes = 192 * 1024;
constexpr int kMinRunBytes = 192;

// n bytes as floats (exact: levels 0..255).
void BytesToFloats(const std::uint8_t* src, float* dst, int n);

struct TTaps {
  explicit TTaps(const TGaussianKernel& kernel);
  int half;
  std::vector<float> weights;  // offsets -half..half
};

// The rows of an area (the pixels from byte x of rows y0..y0+h−1 of a bitmap) as the vertical
// pass of one stripe, rows first.. of the area, reads them: from the bitmap, but for the rows
// just above the stripe, which the stripe above has written over and are read from the copies
// taken before (rows aboveFirst..first−1 of the area, one after the other, bytes apart).
struct TColumnRows {
  TIEBitmap& bmp;
  int y0, h;
  std::ptrdiff_t x;
  int first;
  const std::uint8_t* above;
  int aboveFirst;
  std::size_t bytes;
  const std::uint8_t* Row(int r) const {
    return r < first ? above + static_cast<std::size_t>(r - aboveFirst) * bytes : bmp.RowAddress(y0 + r) + x;
  }
  std::uint8_t* Out(int r) const { return bmp.RowAddress(y0 + r) + x; }
};

class TLineBlur {
 public:
  TLineBlur(const TTaps& taps, int channels) : taps_(taps), channels_(channels) {}
  // One row of count pixels from src into dst (which may be src).
  void Row(const std::uint8_t* src, std::uint8_t* dst, int count);
  // The columns of bytes byteX..byteX+bytes−1 of the area over its rows first..end−1, in place.
  void Columns(const TColumnRows& rows, std::ptrdiff_t byteX, int bytes, int first, int end);
  // The widest run of columns (in bytes) whose window of taps stays within kWindowBytes.
  int ColumnRunBytes() const;

 private:
  const TTaps& taps_;
  int channels_;
  std::vector<float> line_;
  std::vector<const float*> tapRows_;
};

}  // namespace ie_detail
