/*
 * Binds filter routines to TImageProc commands. Each command passes the pixel kinds it accepts, an
 * undo caption and a lambda. RunFrame's lambda receives a rectangle and progress; RunDirect's
 * receives the whole bitmap.
 */
#include <new>

#include "filter/filters.h"
#include "proc/imageproc.h"

bool TImageProc::ApplyFilter(TIEFilterKernel kernel) {
  return RunFrame({ie24RGB}, ::UndoCaption(IECAP_ApplyFilter),
                  [&](TIEBitmap& bmp, int x1, int y1, int x2, int y2, const TIEProgressRec& progress) {
                    ApplyFilterRect(bmp, x1, y1, x2, y2, kernel, progress);
                  });
}

bool TImageProc::ApplyPresetFilter(int index) {
  // An index outside the presets names no kernel: nothing to apply.
  if (index < 0 || index >= static_cast<int>(FilterPresets().size())) return false;
  // The index selects the kernel at the same position as its name in FilterPresetNames.
  return ApplyFilter(FilterPresets()[static_cast<std::size_t>(index)]);
}

bool TImageProc::Minimum(int radius) {
  return RunFrame({ie1g, ie24RGB}, ::UndoCaption(IECAP_Minimum, radius),
                  [&](TIEBitmap& bmp, int x1, int y1, int x2, int y2, const TIEProgressRec& progress) {
                    // Operation code 1 is minimum; code 3 below is closing (maximum, then
                    // minimum).
                    MorphologyFilter(bmp, x1, y1, x2, y2, radius, 1, progress);
                  });
}

bool TImageProc::Closing(int radius) {
  return RunFrame({ie1g, ie24RGB}, ::UndoCaption(IECAP_Closing, radius),
                  [&](TIEBitmap& bmp, int x1, int y1, int x2, int y2, const TIEProgressRec& progress) {
                    MorphologyFilter(bmp, x1, y1, x2, y2, radius, 3, progress);
                  });
}

bool TImageProc::EdgeDetect_Sobel() {
  // An absent or empty image fails at once, before any undo copy is made.
  if (!Image() || Image()->IsEmpty()) return false;
  return RunDirect({}, ::UndoCaption(IECAP_EdgeDetect_Sobel),
                   [&](TIEBitmap& bmp, const TIEProgressRec& progress) { SobelEdges(bmp, progress); });
}

bool TImageProc::Deinterlace(int mode) {
  if (!Image() || Image()->IsEmpty()) return false;
  // Modes other than 0 and 1 change nothing.
  return RunDirect({ie24RGB}, ::UndoCaption(IECAP_Deinterlace), [&](TIEBitmap& bmp, const TIEProgressRec&) {
    if (mode == 0) {
      DeinterlaceLines(bmp);
    } else if (mode == 1) {
      // Detected interlacing is removed as a step of its own, with its own undo copy; when
      // that step cannot be had this one fails with it.
      if (InterlaceMeasure(bmp) > kInterlaceThreshold) {
        if (!Deinterlace(0)) throw std::bad_alloc();
      } else {
        // A measure at or below kInterlaceThreshold only beeps and leaves the picture as it was.
        SystemBeep();
      }
    }
  });
}
