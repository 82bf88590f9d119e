#include "core/bandpool.h"
#include "core/globalsettings.h"
#include "detail/contributors.h"
#include "detail/kernelpass.h"

namespace ie_detail {

TBandRunner::TBandRunner(const TIEProgressRec& progress, int bands)
    : progress_(progress), explicit_(bands >= 1), bands_(bands >= 1 ? bands : GlobalSettings().ProcessorCoreCount()) {
  if (bands_ < 1) bands_ = 1;
}

void TBandRunner::Horizontal(int rows, const TIEBandFn& fn, const TIEProgressScale& scale) const {
  const int n = bands_;
  // n y estimates the rows finished by all bands together once the first band has done its
  // row y, so the report for y is raised once n (y + 1) rows are done.
  const int first = rows / n;
  TIERowProgress p(progress_, scale, true);
  int y = 0;
  TIERowsDoneFn done;
  if (progress_.Active())
    done = [&](long long count) {
      while (y < first && std::int64_t(n) * (y + 1) <= count) {
        p.RowsDone(std::int64_t(n) * y + 1);
        ++y;
      }
    };
  ParallelBands(rows, n, fn, done);
}

void TBandRunner::Vertical(int rows, const TIEBandFn& fn, const TIEProgressScale& scale, int countBase) const {
  TIERowProgress p(progress_, scale, true);
  TIERowsDoneFn done;
  if (progress_.Active()) done = [&](long long count) { p.RowsDone(countBase + count); };
  if (explicit_) ParallelBands(rows, bands_, fn, done);
  else ParallelRows(rows, 4, fn, done);
}

}  // namespace ie_detail
