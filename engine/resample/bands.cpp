#include "core/globalsettings.h"
#include "kernelpass.h"
#include "contributors.h"

namespace ie_resample {

TBandRunner::TBandRunner(const TIEProgressRec& progress, int bands)
    : progress_(progress), bands_(bands >= 1 ? bands : GlobalSettings().ProcessorCoreCount()) {
  if (bands_ < 1) bands_ = 1;
}

void TBandRunner::Horizontal(int rows, const std::function<void(int, int)>& fn, std::int64_t progressDen) const {
  const int n = bands_;
  const int b = rows / n;
  TChangedProgress p(progress_);
  for (int y = 0; y < b; ++y) {
    fn(y, y + 1);
    p.Raise(static_cast<int>(200 * (std::int64_t(n) * y + 1) / progressDen));
  }
  for (int t = 1; t < n; ++t) {
    const int y0 = t * b, y1 = t == n - 1 ? rows : y0 + b;
    if (y1 > y0) fn(y0, y1);
  }
}

void TBandRunner::Vertical(int rows, const std::function<void(int, int)>& fn, const std::function<int(int)>& value) const {
  TChangedProgress p(progress_);
  for (int k = 0; k < rows; ++k) {
    fn(k, k + 1);
    p.Raise(value(k));
  }
}

}  // namespace ie_resample
