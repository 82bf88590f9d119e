// Per-row progress of the neighbourhood filters: Trunc(rowsDone × step), where the step
// usually divides 100 by the rows of the area less a half. The step is computed once and
// guarded, so an area of one row, or none, never divides by zero or converts a NaN.
#pragma once

#include "core/ietypes.h"

namespace ie_filter {

// 100 / span, or 0 when span is not positive (nothing sensible to scale by).
inline long double ProgressStep(long double span) { return span > 0 ? 100.0L / span : 0.0L; }

class TRowProgress {
 public:
  TRowProgress(const TIEProgressRec& progress, long double step, bool onlyChanges)
      : progress_(progress), step_(step), onlyChanges_(onlyChanges) {}
  bool Active() const { return progress_.Active(); }
  void Rows(long double done) {
    if (!progress_.Active()) return;
    const int per = TruncToInt(done * step_);
    if (onlyChanges_ && reported_ && per == last_) return;
    last_ = per;
    reported_ = true;
    progress_.Report(per);
  }

 private:
  const TIEProgressRec& progress_;
  long double step_;
  bool onlyChanges_;
  bool reported_ = false;
  int last_ = 0;
};

// The rectangle that the frame hands over (exclusive at x2 and y2) as first and last
// columns and rows inside the bitmap; false when nothing of it lies inside.
inline bool ClipArea(int width, int height, int& x1, int& y1, int& x2, int& y2) {
  if (x1 < 0) x1 = 0;
  if (y1 < 0) y1 = 0;
  x2 = (x2 < width ? x2 : width) - 1;
  y2 = (y2 < height ? y2 : height) - 1;
  return x1 <= x2 && y1 <= y2;
}

}  // namespace ie_filter
