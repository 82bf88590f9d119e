// The blurring and sharpening operations of the processing component, each through the
// processing frame under its undo caption.
#include "blur/blur.h"
#include "proc/imageproc.h"

namespace {
// The blurs take ie8g and ie24RGB; sharpening and the Wallis filter take ie24RGB only.
constexpr TIEPixelKindSet kGreyOrRGB{ie8g, ie24RGB};
constexpr TIEPixelKindSet kRGB24{ie24RGB};
}  // namespace

// The lambda drops the frame's rectangle: GaussianBlur treats the whole bitmap and leaves it
// unchanged for a radius of 0 or less.
bool TImageProc::Blur(double radius) {
  return RunFrame(kGreyOrRGB, ::UndoCaption(IECAP_Blur, radius),
           [&](TIEBitmap& b, int, int, int, int, const TIEProgressRec& p) { GaussianBlur(b, radius, p); });
}

// A sigma below 1 leaves the bitmap unchanged; the alpha channel is blurred with the pixels.
bool TImageProc::MotionBlur(double angle, int radius, int sigma) {
  return RunFrame(kGreyOrRGB, ::UndoCaption(IECAP_MotionBlur, angle, radius, sigma),
           [&](TIEBitmap& b, int, int, int, int, const TIEProgressRec& p) { MotionBlurBitmap(b, angle, radius, sigma, p); });
}

// SharpenRect keeps the frame's rectangle, with x2 and y2 exclusive.
bool TImageProc::Sharpen(int amount, int window) {
  return RunFrame(kRGB24, ::UndoCaption(IECAP_Sharpen, amount, window),
           [&](TIEBitmap& b, int x1, int y1, int x2, int y2, const TIEProgressRec& p) {
             SharpenRect(b, x1, y1, x2, y2, amount, window, p);
           });
}

// Each channel changes only where twice its difference from the blurred value reaches threshold ×
// 255.
bool TImageProc::UnsharpMask(double radius, double amount, double threshold) {
  return RunFrame(kRGB24, ::UndoCaption(IECAP_UnsharpMask, radius, amount, threshold),
           [&](TIEBitmap& b, int x1, int y1, int x2, int y2, const TIEProgressRec& p) {
             UnsharpMaskRect(b, x1, y1, x2, y2, radius, amount, threshold, p);
           });
}

// AutoSharp and WallisFilter, like the blurs, ignore the rectangle and process the whole bitmap.
bool TImageProc::AutoSharp(int intensity, double rate) {
  return RunFrame(kRGB24, ::UndoCaption(IECAP_AutoSharp, intensity, rate),
           [&](TIEBitmap& b, int, int, int, int, const TIEProgressRec& p) { AutoSharpBitmap(b, intensity, rate, p); });
}

bool TImageProc::WallisFilter(int windowWidth, int windowHeight, int mean, int deviation, int gain, int meanWeight,
                              int deviationLimit, bool binarize) {
  return RunFrame(kRGB24, ::UndoCaption(IECAP_WallisFilter), [&](TIEBitmap& b, int, int, int, int, const TIEProgressRec& p) {
    WallisFilterBitmap(b, windowWidth, windowHeight, mean, deviation, gain, meanWeight, deviationLimit, binarize, p);
  });
}
