// The line convolution of the Gaussian blur, shared by its callers in this family.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "blur/blur.h"

// A second, AVX2 copy of the hot loops, chosen once when the program loads. Its resolver runs
// before ThreadSanitizer's runtime is up and crashes an instrumented build, so that build keeps
// the plain copy; the results are the same either way (the sums are exact in any width).
#if defined(__SANITIZE_THREAD__)
#define PICTAVO_VECTOR_CLONES
#else
#define PICTAVO_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#endif

namespace ie_detail {

// The width in bytes of the column strips of the vertical pass: the taps' rows of a strip
// stay in the first-level cache.
constexpr int kStripBytes = 192;

struct TTaps {
  explicit TTaps(const TGaussianKernel& kernel);
  int half;
  std::vector<float> weights;  // offsets -half..half
};

class TLineBlur {
 public:
  TLineBlur(const TTaps& taps, int channels) : taps_(taps), channels_(channels) {}
  // One row of count pixels in place.
  void Row(std::uint8_t* row, int count);
  // The columns of bytes byteX..byteX+bytes-1 over rows y0..y0+rows-1, in place.
  void Strip(TIEBitmap& bmp, std::ptrdiff_t byteX, int bytes, int y0, int rows);

 private:
  const TTaps& taps_;
  int channels_;
  std::vector<float> line_;
};

}  // namespace ie_detail
