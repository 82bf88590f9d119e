// The effects of the processing component: the pixel effects run through the processing
// frame under their undo captions.
#include <new>

#include "effects/effects.h"
#include "proc/imageproc.h"

namespace {
// The kind set handed to RunFrame by the five frame effects below; each of their routines returns
// without change on any kind other than ie24RGB.
constexpr TIEPixelKindSet kRGB24{ie24RGB};
}  // namespace

// The lambda passes on the rectangle the frame gives it, while the light centre (x, y) and the
// cone size width × height stay in the bitmap's own coordinates.
bool TImageProc::BumpMapping(int x, int y, int width, int height, int amount, TColorBGR colour) {
  return RunFrame(kRGB24, ::UndoCaption(IECAP_BumpMapping), [&](TIEBitmap& b, int x1, int y1, int x2, int y2, const TIEProgressRec& p) {
    BumpLightRoutine(b, x1, y1, x2, y2, x, y, width, height, amount, colour, p);
  });
}

bool TImageProc::Lens(int x, int y, int width, int height, double refraction) {
  // The frame's rectangle is ignored here: the lens's own centre and size choose the area it works
  // on.
  return RunFrame(kRGB24, ::UndoCaption(IECAP_Lens), [&](TIEBitmap& b, int, int, int, int, const TIEProgressRec& p) {
    LensRoutine(b, x, y, width, height, refraction, p);
  });
}

bool TImageProc::Wave(int amplitude, int wavelength, int phase, bool reflective) {
  // The ripple is centred on the whole bitmap, so the frame's rectangle is ignored.
  return RunFrame(kRGB24, ::UndoCaption(IECAP_Wave), [&](TIEBitmap& b, int, int, int, int, const TIEProgressRec& p) {
    WaveRoutine(b, amplitude, wavelength, phase, reflective, p);
  });
}

bool TImageProc::PaintMark(int spacing, TColorBGR colour) {
  // The caption records the spacing and the colour's r, g and b as ints; the rectangle is passed
  // on so the dots start at its top-left corner.
  return RunFrame(kRGB24, ::UndoCaption(IECAP_PaintMark, spacing, int(colour.r), int(colour.g), int(colour.b)),
           [&](TIEBitmap& b, int x1, int y1, int x2, int y2, const TIEProgressRec& p) {
             PaintMarkRoutine(b, x1, y1, x2, y2, spacing, colour, p);
           });
}

bool TImageProc::Reflection(int minAlpha, int maxAlpha, int percent) {
  // The rectangle is ignored because the routine doubles the bitmap's height.
  return RunFrame(kRGB24, ::UndoCaption(IECAP_Reflection, minAlpha, maxAlpha, percent),
                  [&](TIEBitmap& b, int, int, int, int, const TIEProgressRec& p) {
                    ReflectionRoutine(b, minAlpha, maxAlpha, percent, p);
                  });
}

bool TImageProc::AddSoftShadow(int offsetX, int offsetY, double radius, bool growCanvas, TColor colour, int intensity) {
  // Unlike the frame effects, these run with an empty kind set; the soft shadow routine turns
  // pictures of other kinds into ie24RGB itself.
  return RunDirect({}, ::UndoCaption(IECAP_AddSoftShadow), [&](TIEBitmap& b, const TIEProgressRec& p) {
    SoftShadowRoutine(b, offsetX, offsetY, radius, growCanvas, colour, intensity, p);
  });
}

bool TImageProc::AddInnerShadow(int offsetX, int offsetY, double radius, TColor colour) {
  return RunDirect({}, ::UndoCaption(IECAP_AddInnerShadow), [&](TIEBitmap& b, const TIEProgressRec& p) {
    InnerShadowRoutine(b, offsetX, offsetY, radius, colour, p);
  });
}

bool TImageProc::MakeTile(int columns, int rows) {
  const TIEBitmap* image = Image();
  // A missing or empty picture, or a count below 1, returns false at once.
  if (!image || image->IsEmpty() || columns < 1 || rows < 1) return false;
  // The tiled sides are checked before anything is saved.
  if (static_cast<std::int64_t>(columns) * image->Width() > 2147483647 ||
      static_cast<std::int64_t>(rows) * image->Height() > 2147483647)
    return false;
  // For example, 3 columns of a picture 1,000,000,000 pixels wide need 3,000,000,000, above the
  // int limit, so the check above returns false; the 64-bit product keeps that multiplication from
  // overflowing.
  return RunDirect({}, ::UndoCaption(IECAP_MakeTile, columns, rows),
                   [&](TIEBitmap& b, const TIEProgressRec&) {
                     // The sizes fit, so only memory can fail: the frame refuses the operation
                     // and drops the undo copy it took.
                     if (!MakeTileRoutine(b, columns, rows)) throw std::bad_alloc();
                   });
}
