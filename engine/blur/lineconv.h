// The line convolution of the Gaussian blur, shared by its callers in this family.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "blur/blur.h"

namespace ie_blur {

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

}  // namespace ie_blur
