// The colour adjustments of the processing component: each runs its pixel routine through the
// processing frame under its undo caption.
#include "adjust/adjust.h"
#include "proc/imageproc.h"
#include "proc/undocaptions.h"

namespace {

// The kind set for the adjustments below whose pixel routine takes only ie24RGB.
constexpr TIEPixelKindSet kRGB24{ie24RGB};

}  // namespace

// Routines that need only the frame's bitmap, rectangle and progress use captureless lambdas;
// those with settings capture them by reference.
bool TImageProc::ConvertToGray() {
  return RunFrame(kRGB24, ::UndoCaption(IECAP_ConvertToGray),
                  [](TIEBitmap& b, int x1, int y1, int x2, int y2, const TIEProgressRec& p) { IEConvertToGray(b, x1, y1, x2, y2, p); });
}

// The kind set is RecolouringPalette over an empty list; IENegative itself accepts any kind and
// inverts an ie8p bitmap's palette instead of its pixels.
bool TImageProc::Negative() {
  return RunFrame(TIEFrameKinds::RecolouringPalette({}), ::UndoCaption(IECAP_Negative),
                  [](TIEBitmap& b, int x1, int y1, int x2, int y2, const TIEProgressRec& p) { IENegative(b, x1, y1, x2, y2, p); });
}

// Both kinds IEGammaCorrect handles are listed; channels is a TRGBChannels mask (iecRed 1,
// iecGreen 2, iecBlue 4, so 7 is all three), and the routine ignores the frame's rectangle.
bool TImageProc::GammaCorrect(double gamma, std::uint8_t channels) {
  return RunFrame({ie24RGB, ieRGB48}, ::UndoCaption(IECAP_GammaCorrect),
                  [&](TIEBitmap& b, int x1, int y1, int x2, int y2, const TIEProgressRec& p) {
                    IEGammaCorrect(b, x1, y1, x2, y2, gamma, channels, p);
                  });
}

bool TImageProc::RemoveRedEyes() {
  return RunFrame(kRGB24, ::UndoCaption(IECAP_RemoveRedEyes),
                  [](TIEBitmap& b, int x1, int y1, int x2, int y2, const TIEProgressRec& p) { IERemoveRedEyes(b, x1, y1, x2, y2, p); });
}

// IEWhiteBalanceAutoWhite walks the whole bitmap and builds its white reference from the pixels
// IEWhiteReferencePixel accepts.
bool TImageProc::WhiteBalance_AutoWhite() {
  return RunFrame(kRGB24, ::UndoCaption(IECAP_WhiteBalance_AutoWhite),
                  [](TIEBitmap& b, int x1, int y1, int x2, int y2, const TIEProgressRec& p) {
                    IEWhiteBalanceAutoWhite(b, x1, y1, x2, y2, p);
                  });
}

// ie8p is listed beside ie24RGB because IEColorize can recolour the 256 palette entries of an
// indexed bitmap; all three settings enter the caption.
bool TImageProc::Colorize(int hue, int saturation, double luminosity) {
  return RunFrame(TIEFrameKinds::RecolouringPalette({ie8p, ie24RGB}), ::UndoCaption(IECAP_Colorize, hue, saturation, luminosity),
                  [&](TIEBitmap& b, int x1, int y1, int x2, int y2, const TIEProgressRec& p) {
                    IEColorize(b, x1, y1, x2, y2, hue, saturation, luminosity, p);
                  });
}

// All three settings enter the caption; the routine walks the whole bitmap whatever the rectangle.
bool TImageProc::AdjustBrightnessContrastSaturation(int brightness, int contrast, int saturation) {
  return RunFrame(kRGB24, ::UndoCaption(IECAP_AdjustBrightnessContrastSaturation, brightness, contrast, saturation),
                  [&](TIEBitmap& b, int x1, int y1, int x2, int y2, const TIEProgressRec& p) {
                    IEAdjustBrightnessContrastSaturation(b, x1, y1, x2, y2, brightness, contrast, saturation, p);
                  });
}

bool TImageProc::Contrast2(double amount) {
  return RunFrame(kRGB24, ::UndoCaption(IECAP_Contrast2, amount),
                  [&](TIEBitmap& b, int x1, int y1, int x2, int y2, const TIEProgressRec& p) {
                    IEContrast2(b, x1, y1, x2, y2, amount, p);
                  });
}

bool TImageProc::Contrast3(int amount, int midpoint, bool red, bool green, bool blue) {
  return RunFrame(kRGB24, ::UndoCaption(IECAP_Contrast3),
                  [&](TIEBitmap& b, int x1, int y1, int x2, int y2, const TIEProgressRec& p) {
                    IEContrast3(b, x1, y1, x2, y2, amount, midpoint, red, green, blue, p);
                  });
}

bool TImageProc::AdjustSaturation(int amount) {
  return RunFrame(kRGB24, ::UndoCaption(IECAP_AdjustSaturation, amount),
                  [&](TIEBitmap& b, int x1, int y1, int x2, int y2, const TIEProgressRec& p) {
                    IEAdjustSaturation(b, x1, y1, x2, y2, amount, p);
                  });
}

bool TImageProc::AdjustTint(int amount) {
  return RunFrame(kRGB24, ::UndoCaption(IECAP_AdjustTint, amount),
                  [&](TIEBitmap& b, int x1, int y1, int x2, int y2, const TIEProgressRec& p) {
                    IEAdjustTint(b, x1, y1, x2, y2, amount, p);
                  });
}

// The value goes through as kelvin; BlackBodyTable spans 1000 K to 40000 K in 391 rows of 100 K,
// so 6500 K sits on row (6500 − 1000) / 100 = 55.
bool TImageProc::AdjustTemperature(int temperature) {
  return RunFrame(kRGB24, ::UndoCaption(IECAP_AdjustTemperature),
                  [&](TIEBitmap& b, int x1, int y1, int x2, int y2, const TIEProgressRec& p) {
                    IEAdjustTemperature(b, x1, y1, x2, y2, temperature, p);
                  });
}

// An empty kind set is passed; IEFill writes ie24RGB, ie8g and ie1g directly and other kinds
// through the bitmap's own area fill, and the colour enters the caption as three ints in red,
// green, blue order.
bool TImageProc::Fill(TColorBGR colour) {
  return RunFrame({}, ::UndoCaption(IECAP_Fill, int(colour.r), int(colour.g), int(colour.b)),
                  [&](TIEBitmap& b, int x1, int y1, int x2, int y2, const TIEProgressRec& p) {
                    IEFill(b, x1, y1, x2, y2, colour, p);
                  });
}
