/*
 * Runs the destination rows of a resampling pass in parallel and, when progress is active, turns
 * the rows done into a precomputed list of distinct percentages. The constructor fixes the band
 * count; Rows builds the list and hands fn with a rows-done callback to ParallelBands or
 * ParallelRows.
 */
#include <cstdint>
#include <vector>

#include "core/bandpool.h"
#include "core/globalsettings.h"
#include "detail/contributors.h"
#include "detail/kernelpass.h"

namespace ie_detail {

// A band count below 1 takes the core count from the settings, and is not explicit.
TBandRunner::TBandRunner(const TIEProgressRec& progress, int bands)
    : progress_(progress), explicit_(bands >= 1), bands_(bands >= 1 ? bands : GlobalSettings().ProcessorCoreCount()) {
  if (bands_ < 1) bands_ = 1;
}

void TBandRunner::Rows(int srcRows, int dstRows, const TIEBandFn& fn, const TIEProgressScale& scale) const {
  std::vector<int> values;
  // Repeats of the previous percent are dropped; any is reset before the second series, so its
  // first value is always kept.
  auto add = [&](int per, int& last, bool& any) {
    if (any && per == last) return;
    values.push_back(last = per);
    any = true;
  };
  TIERowsDoneFn done;
  std::size_t raised = 0;
  if (progress_.Active() && dstRows > 0) {
    // n y + 1 estimates the rows a horizontal pass in n bands has finished once its first
    // band is past row y.
    const int n = bands_, first = srcRows / n;
    int last = 0;
    bool any = false;
    for (int y = 0; y < first; ++y) add(scale.Percent(std::int64_t(n) * y + 1), last, any);
    any = false;
    for (int k = 0; k < dstRows; ++k) add(scale.Percent(std::int64_t(srcRows) + k + 1), last, any);
    done = [&](long long count) {
      // With 10 values and 50 rows, 25 rows done reports values 0 to 4; raised persists, so each
      // value is reported once.
      const std::size_t upTo = static_cast<std::size_t>(count * static_cast<long long>(values.size()) / dstRows);
      for (; raised < upTo; ++raised) progress_.Report(values[raised]);
    };
  }
  if (explicit_) ParallelBands(dstRows, bands_, fn, done);
  else ParallelRows(dstRows, 4, fn, done);
}

}  // namespace ie_detail
