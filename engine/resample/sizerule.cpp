// The size rule, in 64-bit arithmetic: a side derived from the other can exceed the int
// range (a 1 x 100000 picture asked for a width of 100000), and must reach the allocation as
// a size it refuses, not as a wrapped negative one.
#include <climits>
#include <cstdint>
#include <cstdlib>

#include "resample.h"

namespace {
int ToSide(std::int64_t v) { return v < 1 ? 1 : (v > INT_MAX ? INT_MAX : static_cast<int>(v)); }
std::int64_t Abs64(int v) { return v < 0 ? -static_cast<std::int64_t>(v) : v; }
}  // namespace

void ProportionalResampleSize(int& newWidth, int& newHeight, int sourceWidth, int sourceHeight, bool fit) {
  if (newWidth < 1 || newHeight < 1) fit = false;
  if (newWidth < 0 && newHeight < 0) return;
  const std::int64_t sw = sourceWidth, sh = sourceHeight;
  std::int64_t w;
  if (newWidth == -1) w = sh > 0 ? std::int64_t(newHeight) * sw / sh : 0;
  else if (newWidth == 0) w = sw;
  else w = Abs64(newWidth);
  newWidth = ToSide(w);
  std::int64_t h;
  if (newHeight == -1) h = sw > 0 ? std::int64_t(newWidth) * sh / sw : 0;
  else if (newHeight == 0) h = sh;
  else h = Abs64(newHeight);
  newHeight = ToSide(h);
  if (fit && sw > 0 && sh > 0) {
    // The largest size inside newWidth x newHeight with the source's aspect ratio, the
    // derived side truncated.
    if (std::int64_t(newWidth) * sh <= std::int64_t(newHeight) * sw) newHeight = ToSide(std::int64_t(newWidth) * sh / sw);
    else newWidth = ToSide(std::int64_t(newHeight) * sw / sh);
  }
}
