// The variance-splitting box quantizer over a 32 x 32 x 32 colour cube.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "core/iebitmap.h"

class BoxQuantizer {
 public:
  static constexpr int kMaxBoxes = 256;  // the cell table holds one byte a cell

  // Splits boxes of an ie24RGB picture until there are maxBoxes (at most kMaxBoxes) or no
  // box can be split.
  BoxQuantizer(const TIEBitmap& picture, int maxBoxes);
  int BoxCount() const { return static_cast<int>(boxes_.size()); }
  void WritePalette(TColorBGR* palette) const;
  int Index(TColorBGR c) const { return table_[Cell(c)]; }
  static int Cell(TColorBGR c) { return ((c.r >> 3) << 10) | ((c.g >> 3) << 5) | (c.b >> 3); }

 private:
  enum { kRed = 0, kGreen = 1, kBlue = 2 };
  struct Box {
    double variance = 0;
    double mean[3] = {0, 0, 0};  // red, green, blue in 5-bit units
    std::int64_t count = 0;
    std::int64_t hist[3][32] = {};
    int lo[3] = {0, 0, 0};    // inclusive
    int hi[3] = {32, 32, 32};  // exclusive
  };
  struct Candidate {
    bool ok = false;
    double score = 0;
    int splitAt = 0;  // first bucket of the second half
    std::int64_t c1 = 0;
  };

  void Recount(Box& box) const;
  void ComputeStats(Box& box) const;
  Candidate CandidateSplit(const Box& box, int axis) const;
  bool Split(const Box& box, Box& first, Box& second) const;

  std::vector<std::int64_t> cube_;
  std::int64_t pixels_ = 0;
  std::vector<Box> boxes_;
  std::vector<std::uint8_t> table_;
};
