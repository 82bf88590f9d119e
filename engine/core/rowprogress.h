// Per-row progress with the program's formulas, each by name, and the one row walker.
//
// Every formula is Trunc(count × 100 / divisor) with a divisor that is a whole or a half
// number of rows; it is evaluated in integers (both sides doubled where the divisor has a
// half), so the value is the truncation of the exact quotient for any size.
#pragma once

#include <cstdint>

#include "bandpool.h"
#include "ierect.h"
#include "ietypes.h"

struct TIEProgressScale {
  std::int64_t numerator = 100;
  std::int64_t denominator = 1;
  int countOffset = 0;  // added to the rows done to give the formula's count
  // For the formulas given as a factor: Trunc(count × factor), in extended precision.
  bool byFactor = false;
  long double factor = 0;

  // Trunc(rowsDone × 100 / (rows − 0.5)) for an area of `rows` rows: the last rows report
  // a little over 100 (105 for 10 rows, 200 for one). `passes` walks of the area share the
  // scale (rows done counting on through the passes).
  static constexpr TIEProgressScale PastLastRow(std::int64_t rows, int passes = 1) {
    return {200, passes * (2 * rows - 1), 0};
  }
  // Trunc(rowsDone × 100 / (rows + 0.5)): stays below 100.
  static constexpr TIEProgressScale BelowHundred(std::int64_t rows) { return {200, 2 * rows + 1, 0}; }
  // Trunc(r × 100 / rows) for the 0-based index r of the row just done: the first row
  // reports 0.
  static constexpr TIEProgressScale RowIndexOverRows(std::int64_t rows) { return {100, rows, -1}; }
  // Trunc(r × 100 / (rows − 1)) for the 0-based index r: first row 0, last row 100. One row
  // has no span to measure: it counts as the whole.
  static constexpr TIEProgressScale RowIndexOverSpan(std::int64_t rows) { return {100, rows - 1, -1}; }

  // Trunc(count × factor), the count free to be a fraction of rows (a pass that walks
  // columns counts them in rows).
  static constexpr TIEProgressScale Factor(long double f) { return {100, 1, 0, true, f}; }
  // The factor 100 / span, or 0 when span is not positive (nothing to scale by).
  static constexpr TIEProgressScale FactorOver(long double span) { return Factor(span > 0 ? 100.0L / span : 0.0L); }

  int Percent(long double count) const { return byFactor ? TruncToInt(count * factor) : Percent(static_cast<std::int64_t>(count)); }
  constexpr int Percent(std::int64_t rowsDone) const {
    if (byFactor) return TruncToInt(static_cast<long double>(rowsDone) * factor);
    if (denominator <= 0) return 100;
    const std::int64_t v = (rowsDone + countOffset) * numerator / denominator;
    return v > INT32_MAX ? INT32_MAX : static_cast<int>(v);
  }
};

class TIERowProgress {
 public:
  // onlyChanges: a value equal to the last one reported is not reported again.
  TIERowProgress(const TIEProgressRec& progress, TIEProgressScale scale, bool onlyChanges = false)
      : progress_(progress), scale_(scale), onlyChanges_(onlyChanges) {}
  bool Active() const { return progress_.Active(); }
  void RowsDone(std::int64_t rows) {
    if (progress_.Active()) Raise(scale_.Percent(rows));
  }
  // For a factor scale: the formula's count itself, which may be a fraction.
  void Count(long double count) {
    if (progress_.Active()) Raise(scale_.Percent(count));
  }
  // RowsDone as the rows-done callback of ParallelRows, or none when nothing listens, so that
  // the pool need not count for it.
  TIERowsDoneFn RowsDoneFn() {
    return Active() ? TIERowsDoneFn([this](long long rows) { RowsDone(rows); }) : TIERowsDoneFn{};
  }

 private:
  void Raise(int per) {
    if (onlyChanges_ && reported_ && per == last_) return;
    last_ = per;
    reported_ = true;
    progress_.Report(per);
  }

  TIEProgressRec progress_;
  TIEProgressScale scale_;
  bool onlyChanges_;
  bool reported_ = false;
  int last_ = 0;
};

// Runs fn(y) for the rows of r from the top, reporting after each row.
template <class Fn>
void WalkRows(const TIERect& r, TIERowProgress& progress, Fn&& fn) {
  for (int y = r.y1; y < r.y2; ++y) {
    fn(y);
    progress.RowsDone(static_cast<std::int64_t>(y) - r.y1 + 1);
  }
}

// The same with the rows in contiguous bands on the engine's pool (at least minRows rows a
// band), for an fn that writes only row y and reads nothing that another row's fn writes.
// The reports are exactly those of WalkRows, raised on the calling thread.
template <class Fn>
void WalkRowsInBands(const TIERect& r, TIERowProgress& progress, int minRows, Fn&& fn) {
  if (r.IsEmpty()) return;
  ParallelRows(
      static_cast<int>(r.Height()), minRows,
      [&](int first, int end, TIEBandRows& done) {
        for (int y = r.y1 + first; y < r.y1 + end; ++y) {
          fn(y);
          done.Done();
        }
      },
      progress.RowsDoneFn());
}
