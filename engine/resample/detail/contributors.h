// Contributor lists of one axis for the two-pass kernel resampling, and the small helpers that
// the resampling paths share.
#pragma once

#include <cstdint>
#include <new>
#include <vector>

#include "core/iebitmap.h"
#include "core/rowprogress.h"
#include "resample/resample.h"

namespace ie_detail {

struct ResampleContributor {
  int pixel;   // source index, mirrored at the edges and clamped
  int weight;  // kernel value scaled by 256, rounded halves to even
};

// One list per destination index, in order of increasing source position; flattened so a
// pass walks one array.
class TContributorLists {
 public:
  int Size() const { return static_cast<int>(divisor_.size()); }
  int Count(int i) const { return start_[i + 1] - start_[i]; }
  const ResampleContributor* Begin(int i) const { return items_.data() + start_[i]; }
  // The weight sum of list i, or 256 where it is 0.
  int Divisor(int i) const { return divisor_[i]; }
  // The largest sum of absolute weights of any list (bounds the accumulators).
  std::int64_t MaxAbsSum() const { return maxAbs_; }
  // True when list i came from the box average (see BuildContributors).
  bool IsBox(int i) const { return box_[i] != 0; }

  // The same lists before mirroring: list i weighs the consecutive positions
  // DenseLeft(i) .. DenseLeft(i) + DenseCount(i) - 1 (zero weights inside included), which lie
  // in MinLeft() .. MaxRight(); a row padded with its mirrored pixels reads them in one run.
  int DenseLeft(int i) const { return denseLeft_[i]; }
  int DenseCount(int i) const { return denseStart_[i + 1] - denseStart_[i]; }
  const std::int32_t* DenseBegin(int i) const { return dense_.data() + denseStart_[i]; }
  int MinLeft() const { return minLeft_; }
  int MaxRight() const { return maxRight_; }

  std::vector<int> start_{0};
  std::vector<ResampleContributor> items_;
  std::vector<int> divisor_;
  std::vector<std::uint8_t> box_;
  std::int64_t maxAbs_ = 0;
  std::vector<int> denseLeft_;
  std::vector<int> denseStart_{0};
  std::vector<std::int32_t> dense_;
  int minLeft_ = 0, maxRight_ = 0;
};

// Source index of position j: mirrored at the edges, then clamped to 0 .. n - 1.
int MirrorIndex(std::int64_t j, int n);

// Lists for m destination pixels over n source pixels. The scale is m / n when either is 1,
// else (m - 1) / (n - 1), kept as a ratio of integers so that centres, kernel arguments and
// box edges that are whole or half numbers stay exact. Where shrinking is so strong that
// every weight of a list rounds to 0, the list becomes the plain average of the source pixels
// under the destination pixel, instead of an empty list that would make the pixel black.
TContributorLists BuildContributors(int n, int m, const TIEResampleKernel& kernel);

// Signed division truncating toward zero, clamped to 0..maxValue.
inline int DivClamp(std::int64_t sum, int divisor, int maxValue) {
  const std::int64_t q = sum / divisor;
  return q < 0 ? 0 : (q > maxValue ? maxValue : static_cast<int>(q));
}

// Divisors below this are divided in floating point: for 0 < sum < maxValue x divisor (at
// most 65535 x 2^14 < 2^30, exact in a double) the quotient is below 2^16, where a double's
// rounding error stays under 2^-37 while a quotient that is not whole lies at least
// 1 / divisor > 2^-14 from the next whole number, so truncating the rounded quotient
// truncates the exact one.
constexpr int kFloatDivisorLimit = 1 << 14;

// Makes dest kind k at its present size; memory that cannot be had raises bad_alloc.
void EnsureKind(TIEBitmap& dest, TIEPixelKind k);

// The copy that a routine makes when the destination keeps the source's size.
void CopyPixels(const TIEBitmap& source, TIEBitmap& dest);

// Trunc(count x 100 / (total + 0.5)) for the progress formulas of the resampling paths, with
// the count given as the rows done so far plus offset.
inline TIEProgressScale HalfRowScale(std::int64_t total, int offset) { return {200, 2 * total + 1, offset}; }

}  // namespace ie_detail
