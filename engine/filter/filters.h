// Filters whose output pixel depends on a small fixed neighbourhood of the input: the 3 × 3
// convolution and its built-in kernels, the morphological filters, the Sobel edge magnitude
// and deinterlacing.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/iebitmap.h"
#include "core/ietypes.h"

// A 3 × 3 kernel applied as written (a correlation): coefficients[0] weighs the upper-left
// neighbour, row-major. A divisor of 0 counts as 1.
struct TIEFilterKernel {
  std::int32_t coefficients[9];
  std::int32_t divisor;
};
static_assert(sizeof(TIEFilterKernel) == 40);

// The built-in kernels and their names, at the same index; made once and kept until the
// program ends.
const std::vector<TIEFilterKernel>& FilterPresets();
const std::vector<std::string>& FilterPresetNames();
constexpr int kFilterPresetCount = 9;
// The string-table id of the name of preset index (0 for an index outside the presets), and
// the text of such an id (empty for an id that names no preset).
int FilterPresetNameId(int index);
const char* FilterPresetNameText(int id);

// Pixel routines. The rectangle is exclusive at x2 and y2 and is clipped to the bitmap.

// ie24RGB only: each channel becomes Min(255, |weighted sum| div divisor), neighbours outside
// the bitmap repeating its edge pixels; other kinds are left alone.
void ApplyFilterRect(TIEBitmap& bmp, int x1, int y1, int x2, int y2, const TIEFilterKernel& kernel,
                     const TIEProgressRec& progress);

// operation: 0 maximum, 1 minimum, 2 opening (minimum, then maximum), 3 closing (maximum,
// then minimum); other codes do nothing. ie24RGB and ie1g; other kinds are left alone.
void MorphologyFilter(TIEBitmap& bmp, int x1, int y1, int x2, int y2, int radius, int operation,
                      const TIEProgressRec& progress);

// Replaces the picture, whatever its kind, by the Sobel edge magnitude of its grey values as
// ie8g (ie24RGB with three equal bytes when it lives in a platform bitmap).
void SobelEdges(TIEBitmap& bmp, const TIEProgressRec& progress);

// Line doubling: from the bottom up, every other row is overwritten by the row below it.
void DeinterlaceLines(TIEBitmap& bmp);
// The mean line-to-line grey difference of the even rows and the rows below them, over
// width × height; ie24RGB only (0 for other kinds and for an empty bitmap).
double InterlaceMeasure(const TIEBitmap& bmp);
constexpr double kInterlaceThreshold = 5.0;

// The desktop's system beep. The engine has no desktop of its own: the application connects
// the hook; until then a beep does nothing.
void SetSystemBeepHook(std::function<void()> hook);
void SystemBeep();
