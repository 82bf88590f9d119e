// The selection mask: a bounding box and one value per pixel, a bit (hard selection) or a
// byte (soft selection, 0 outside .. 255 fully inside).
#pragma once

#include <cstdint>
#include <vector>

#include "core/ierect.h"

class TIEBitmap;

class TIEMask {
 public:
  TIEMask() = default;
  // A mask for a picture of width × height; bitsPerPixel is 1 or 8.
  TIEMask(int width, int height, int bitsPerPixel) { Allocate(width, height, bitsPerPixel); }
  // False, and a 0 × 0 mask, when the size is below one pixel or its memory cannot be had.
  bool Allocate(int width, int height, int bitsPerPixel);
  void Clear();  // nothing selected, box empty

  int Width() const { return width_; }
  int Height() const { return height_; }
  int BitsPerPixel() const { return bpp_; }
  // Inclusive bounding box; x2 < x1 when nothing is selected.
  int X1() const { return x1_; }
  int Y1() const { return y1_; }
  int X2() const { return x2_; }
  int Y2() const { return y2_; }
  bool IsEmpty() const { return x2_ < x1_ || y2_ < y1_; }

  int Value(int x, int y) const;  // 0/1 for a bit mask, 0..255 for a byte mask
  void SetValue(int x, int y, int value);
  void SelectRect(int x1, int y1, int x2, int y2, int value);  // inclusive, clipped
  void SelectEllipse(int x1, int y1, int x2, int y2, int value);
  void RecomputeBox();

  void CopyThroughMask(TIEBitmap& dest, TIEBitmap& source, bool destOffset, bool sourceOffset, bool withAlpha) const;
  void CopyAlphaThroughMask(TIEBitmap& dest, TIEBitmap& source, bool destOffset, bool sourceOffset) const;

 private:
  bool ClipBox(const TIEBitmap& dest, const TIEBitmap& source, bool destOffset, bool sourceOffset,
               TIERect& box) const;
  int width_ = 0, height_ = 0, bpp_ = 1;
  int rowLength_ = 0;
  int x1_ = 0, y1_ = 0, x2_ = -1, y2_ = -1;
  std::vector<std::uint8_t> bits_;
};
