// The colour adjustments of the processing component: each runs its pixel routine through the
// processing frame under its undo caption.
#include <vector>

#include "adjust/adjust.h"
#include "proc/imageproc.h"
#include "proc/undocaptions.h"

namespace {

bool HasSelection(TImageProc& proc) {
  int x1, y1, x2, y2;
  std::vector<TIEPoint> polygon;
  TIEMask* mask = nullptr;
  return proc.SelectionRect(x1, y1, x2, y2, polygon, mask) && mask && !mask->IsEmpty();
}

// Operations that recolour the palette of an ie8p picture instead of its pixels: with a
// selection the frame merges only the indices of the selected box back, so the new palette
// would never reach the picture. There the picture is processed as ie24RGB instead; without a
// selection the palette path stays.
TIEPixelKindSet PaletteRecolourKinds(TImageProc& proc, TIEPixelKindSet allowed) {
  const TIEBitmap* image = proc.Image();
  if (image && image->PixelFormat() == ie8p && HasSelection(proc)) return {ie24RGB};
  return allowed;
}

constexpr TIEPixelKindSet kRGB24{ie24RGB};

}  // namespace

void TImageProc::ConvertToGray() {
  RunFrame(kRGB24, ::UndoCaption(IECAP_ConvertToGray),
           [](TIEBitmap& b, int x1, int y1, int x2, int y2, const TIEProgressRec& p) { IEConvertToGray(b, x1, y1, x2, y2, p); });
}

void TImageProc::Negative() {
  RunFrame(PaletteRecolourKinds(*this, {}), ::UndoCaption(IECAP_Negative),
           [](TIEBitmap& b, int x1, int y1, int x2, int y2, const TIEProgressRec& p) { IENegative(b, x1, y1, x2, y2, p); });
}

void TImageProc::GammaCorrect(double gamma, std::uint8_t channels) {
  RunFrame({ie24RGB, ieRGB48}, ::UndoCaption(IECAP_GammaCorrect),
           [&](TIEBitmap& b, int x1, int y1, int x2, int y2, const TIEProgressRec& p) {
             IEGammaCorrect(b, x1, y1, x2, y2, gamma, channels, p);
           });
}

void TImageProc::RemoveRedEyes() {
  RunFrame(kRGB24, ::UndoCaption(IECAP_RemoveRedEyes),
           [](TIEBitmap& b, int x1, int y1, int x2, int y2, const TIEProgressRec& p) { IERemoveRedEyes(b, x1, y1, x2, y2, p); });
}

void TImageProc::WhiteBalance_AutoWhite() {
  RunFrame(kRGB24, ::UndoCaption(IECAP_WhiteBalance_AutoWhite),
           [](TIEBitmap& b, int x1, int y1, int x2, int y2, const TIEProgressRec& p) {
             IEWhiteBalanceAutoWhite(b, x1, y1, x2, y2, p);
           });
}

void TImageProc::Colorize(int hue, int saturation, double luminosity) {
  RunFrame(PaletteRecolourKinds(*this, {ie8p, ie24RGB}), ::UndoCaption(IECAP_Colorize, hue, saturation, luminosity),
           [&](TIEBitmap& b, int x1, int y1, int x2, int y2, const TIEProgressRec& p) {
             IEColorize(b, x1, y1, x2, y2, hue, saturation, luminosity, p);
           });
}

void TImageProc::AdjustBrightnessContrastSaturation(int brightness, int contrast, int saturation) {
  RunFrame(kRGB24, ::UndoCaption(IECAP_AdjustBrightnessContrastSaturation, brightness, contrast, saturation),
           [&](TIEBitmap& b, int x1, int y1, int x2, int y2, const TIEProgressRec& p) {
             IEAdjustBrightnessContrastSaturation(b, x1, y1, x2, y2, brightness, contrast, saturation, p);
           });
}

void TImageProc::Contrast2(double amount) {
  RunFrame(kRGB24, ::UndoCaption(IECAP_Contrast2, amount),
           [&](TIEBitmap& b, int x1, int y1, int x2, int y2, const TIEProgressRec& p) {
             IEContrast2(b, x1, y1, x2, y2, amount, p);
           });
}

void TImageProc::Contrast3(int amount, int midpoint, bool red, bool green, bool blue) {
  RunFrame(kRGB24, ::UndoCaption(IECAP_Contrast3),
           [&](TIEBitmap& b, int x1, int y1, int x2, int y2, const TIEProgressRec& p) {
             IEContrast3(b, x1, y1, x2, y2, amount, midpoint, red, green, blue, p);
           });
}

void TImageProc::AdjustSaturation(int amount) {
  RunFrame(kRGB24, ::UndoCaption(IECAP_AdjustSaturation, amount),
           [&](TIEBitmap& b, int x1, int y1, int x2, int y2, const TIEProgressRec& p) {
             IEAdjustSaturation(b, x1, y1, x2, y2, amount, p);
           });
}

void TImageProc::AdjustTint(int amount) {
  RunFrame(kRGB24, ::UndoCaption(IECAP_AdjustTint, amount),
           [&](TIEBitmap& b, int x1, int y1, int x2, int y2, const TIEProgressRec& p) {
             IEAdjustTint(b, x1, y1, x2, y2, amount, p);
           });
}

void TImageProc::AdjustTemperature(int temperature) {
  RunFrame(kRGB24, ::UndoCaption(IECAP_AdjustTemperature),
           [&](TIEBitmap& b, int x1, int y1, int x2, int y2, const TIEProgressRec& p) {
             IEAdjustTemperature(b, x1, y1, x2, y2, temperature, p);
           });
}

void TImageProc::Fill(TColorBGR colour) {
  RunFrame({}, ::UndoCaption(IECAP_Fill, int(colour.r), int(colour.g), int(colour.b)),
           [&](TIEBitmap& b, int x1, int y1, int x2, int y2, const TIEProgressRec& p) {
             IEFill(b, x1, y1, x2, y2, colour, p);
           });
}
