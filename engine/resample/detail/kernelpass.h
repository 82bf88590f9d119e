// The two-pass kernel resampling of each pixel layout, and how its passes are split into bands.
#pragma once

#include <functional>

#include "core/bandpool.h"
#include "core/iebitmap.h"
#include "core/rowprogress.h"
#include "resample/resample.h"

namespace ie_detail {

// Splits a pass's rows into contiguous bands run side by side. Every row is computed alone,
// so the result is the same for any number of bands. Progress is raised on the calling thread.
class TBandRunner {
 public:
  // bands < 1 takes the processor core count for the horizontal pass and lets the pool
  // choose for the vertical one; a given count is used for both.
  TBandRunner(const TIEProgressRec& progress, int bands = 0);
  int Bands() const { return bands_; }
  // The horizontal pass over the source rows in N bands. Progress follows the first band of
  // rows div N rows: after its row y, scale's value for the count N y + 1, raised when it
  // changes.
  void Horizontal(int rows, const TIEBandFn& fn, const TIEProgressScale& scale) const;
  // The vertical pass over the destination rows; after row k, scale's value for the count
  // countBase + k + 1, raised when it changes.
  void Vertical(int rows, const TIEBandFn& fn, const TIEProgressScale& scale, int countBase) const;

 private:
  const TIEProgressRec& progress_;
  bool explicit_;
  int bands_;
};

void KernelResample24(const TIEBitmap& source, TIEBitmap& dest, const TIEResampleKernel& kernel,
                      const TIEProgressRec& progress, const TBandRunner& bands);
// On the calling thread, without progress.
void KernelResampleGray8(const TIEBitmap& source, TIEBitmap& dest, const TIEResampleKernel& kernel);
void KernelResampleGray16(const TIEBitmap& source, TIEBitmap& dest, const TIEResampleKernel& kernel);
// ie1g source (set bits 255, clear 0) into an ie24RGB grey destination.
void KernelResample1Bit(const TIEBitmap& source, TIEBitmap& dest, const TIEResampleKernel& kernel);

}  // namespace ie_detail
