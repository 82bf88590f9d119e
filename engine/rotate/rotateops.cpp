// Rotation as an operation of the processing component.
#include <cmath>
#include <new>

#include "proc/imageproc.h"
#include "proc/undocaptions.h"
#include "rotate/rotate.h"

// Returns false without touching the picture for a zero, infinite or NaN angle, a quality above
// rqBicubic, or an empty image.
bool TImageProc::Rotate(std::uint8_t quality, TColor background, double angle) {
  if (angle == 0 || !std::isfinite(angle) || quality > rqBicubic) return false;
  if (!Image() || Image()->IsEmpty()) return false;
  const TColor bg = background == kUseBackground ? Background() : background;
  return RunDirect({}, ::UndoCaption(IECAP_Rotate, angle), [&](TIEBitmap& bmp, const TIEProgressRec& progress) {
    // A failed RotateBitmap is reported by throwing std::bad_alloc out of the callback handed to
    // RunDirect.
    if (!RotateBitmap(bmp, quality, bg, angle, progress)) throw std::bad_alloc();
  });
}

bool TImageProc::RotateAntialias(bool antialias, std::uint8_t quality, double angle, TColor background) {
  // With antialias off the quality becomes rqNone whatever was passed.
  return Rotate(antialias ? quality : rqNone, background, angle);
}
