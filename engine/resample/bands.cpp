#include "core/bandpool.h"
#include "core/globalsettings.h"
#include "contributors.h"
#include "kernelpass.h"

namespace ie_resample {

TBandRunner::TBandRunner(const TIEProgressRec& progress, int bands)
    : progress_(progress), explicit_(bands >= 1), bands_(bands >= 1 ? bands : GlobalSettings().ProcessorCoreCount()) {
  if (bands_ < 1) bands_ = 1;
}

void TBandRunner::Horizontal(int rows, const TIEBandFn& fn, std::int64_t progressDen) const {
  const int n = bands_;
  // The first band of rows div n rows reports after each of its rows y; n y estimates the
  // rows finished by all bands together, so the report for y is raised once n (y + 1) rows are.
  const int first = rows / n;
  TChangedProgress p(progress_);
  int y = 0;
  TIERowsDoneFn done;
  if (progress_.Active())
    done = [&](long long count) {
      while (y < first && std::int64_t(n) * (y + 1) <= count) {
        p.Raise(static_cast<int>(200 * (std::int64_t(n) * y + 1) / progressDen));
        ++y;
      }
    };
  ParallelBands(rows, n, fn, done);
}

void TBandRunner::Vertical(int rows, const TIEBandFn& fn, const std::function<int(int)>& value) const {
  TChangedProgress p(progress_);
  TIERowsDoneFn done;
  if (progress_.Active()) done = [&](long long count) { p.Raise(value(static_cast<int>(count - 1))); };
  if (explicit_) ParallelBands(rows, bands_, fn, done);
  else ParallelRows(rows, 4, fn, done);
}

}  // namespace ie_resample
