// The two-pass kernel resampling of each pixel layout, and how its passes are split into bands.
#pragma once

#include <functional>

#include "core/bandpool.h"
#include "core/iebitmap.h"
#include "core/rowprogress.h"
#include "resample/resample.h"

namespace ie_detail {

// Splits the destination rows of a resampling into contiguous bands run side by side. Every
// row is computed alone, so the result is the same for any number of bands. Progress is
// raised on the calling thread.
class TBandRunner {
 public:
  // bands < 1 lets the pool choose; a given count is used as it is. The reports follow the
  // processor core count when none is given.
  TBandRunner(const TIEProgressRec& progress, int bands = 0);
  int Bands() const { return bands_; }
  // Both passes together, fn over the destination rows. The reports are those of a horizontal
  // pass over srcRows source rows in N bands followed by a vertical one over dstRows: scale's
  // values for the counts N y + 1 (y below srcRows div N), then for srcRows + k + 1, each
  // raised when it changes, spread evenly over the destination rows as they are finished.
  void Rows(int srcRows, int dstRows, const TIEBandFn& fn, const TIEProgressScale& scale) const;

 private:
  const TIEProgressRec& progress_;
  bool explicit_;
  int bands_;
};

void KernelResample24(const TIEBitmap& source, TIEBitmap& dest, const TIEResampleKernel& kernel,
                      const TIEProgressRec& progress, const TBandRunner& bands);
// The same into the w × h area of dest at (x, y), which must lie inside it.
void KernelResample24Into(const TIEBitmap& source, TIEBitmap& dest, int x, int y, int w, int h,
                          const TIEResampleKernel& kernel, const TBandRunner& bands);
// On the calling thread, without progress.
void KernelResampleGray8(const TIEBitmap& source, TIEBitmap& dest, const TIEResampleKernel& kernel);
void KernelResampleGray16(const TIEBitmap& source, TIEBitmap& dest, const TIEResampleKernel& kernel);
// ie1g source (set bits 255, clear 0) into an ie24RGB grey destination.
void KernelResample1Bit(const TIEBitmap& source, TIEBitmap& dest, const TIEResampleKernel& kernel);

}  // namespace ie_detail
