// Colour reduction: quantizers, palettes and the black-and-white reductions.
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "core/iebitmap.h"

// Builds a palette of at most n colours for an ie24RGB source and maps colours to it.
class TIEQuantizer {
 public:
  TIEQuantizer(const TIEBitmap& source, std::vector<TColorBGR>& palette, int n);
  ~TIEQuantizer();
  int ColorIndex(TColorBGR c);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// ie24RGB to ie1g in place (other kinds are left alone).
void OrderedToBlackWhite(TIEBitmap& bitmap, const TIEProgressRec& progress = {});
void ToBlackWhiteByAverage(TIEBitmap& bitmap, int threshold, const TIEProgressRec& progress = {});
// Fills an ie1g destination of the source's size from a source of any kind; threshold -1
// takes the grey of the picture's average colour.
void ThresholdToBlackWhite(const TIEBitmap& source, TIEBitmap& dest, int threshold, const TIEProgressRec& progress = {});
void ReduceColors(TIEBitmap& bitmap, int n, std::vector<TColorBGR>* palette, const TIEProgressRec& progress = {});
void AverageColor(const TIEBitmap& bitmap, int& r, int& g, int& b);
void GreyHistogram(const TIEBitmap& bitmap, std::array<int, 256>& counts);
bool ExactPalette(const TIEBitmap& source, int n, std::vector<TColorBGR>& palette);
