// The effects of the processing component: the pixel effects run through the processing
// frame under their undo captions.
#include "effects/effects.h"
#include "proc/imageproc.h"

namespace {
constexpr TIEPixelKindSet kRGB24{ie24RGB};
}  // namespace

bool TImageProc::BumpMapping(int x, int y, int width, int height, int amount, TColorBGR colour) {
  return RunFrame(kRGB24, ::UndoCaption(IECAP_BumpMapping), [&](TIEBitmap& b, int x1, int y1, int x2, int y2, const TIEProgressRec& p) {
    BumpLightRoutine(b, x1, y1, x2, y2, x, y, width, height, amount, colour, p);
  });
}

bool TImageProc::Lens(int x, int y, int width, int height, double refraction) {
  return RunFrame(kRGB24, ::UndoCaption(IECAP_Lens), [&](TIEBitmap& b, int, int, int, int, const TIEProgressRec& p) {
    LensRoutine(b, x, y, width, height, refraction, p);
  });
}

bool TImageProc::Wave(int amplitude, int wavelength, int phase, bool reflective) {
  return RunFrame(kRGB24, ::UndoCaption(IECAP_Wave), [&](TIEBitmap& b, int, int, int, int, const TIEProgressRec& p) {
    WaveRoutine(b, amplitude, wavelength, phase, reflective, p);
  });
}

bool TImageProc::PaintMark(int spacing, TColorBGR colour) {
  return RunFrame(kRGB24, ::UndoCaption(IECAP_PaintMark, spacing, int(colour.r), int(colour.g), int(colour.b)),
           [&](TIEBitmap& b, int x1, int y1, int x2, int y2, const TIEProgressRec& p) {
             PaintMarkRoutine(b, x1, y1, x2, y2, spacing, colour, p);
           });
}
