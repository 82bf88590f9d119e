// The arithmetic of the geometry and options dialogs, apart from their widgets so that it can
// be checked on its own. Decimal field values travel as integer thousandths and every
// rounding is halves-to-even on exact fractions, so that a value typed in decimal gives the
// pixels its decimal value stands for.
#pragma once

#include <QSize>
#include <QString>
#include <cstdint>

#include "core/ietypes.h"

class TIEBitmap;

enum TPrintUnit { puInches = 0, puCentimeters = 1, puMillimeters = 2 };

// Round(numerator / denominator), halves to even; the denominator must be positive.
std::int64_t RoundRatio(std::int64_t numerator, std::int64_t denominator);
// A decimal field value as whole thousandths (the fields have three decimals at most).
std::int64_t ToThousandths(double value);

// Pixel sides: never below 1, and at most what an int holds. What is over the fields' 30000
// is left for OK to refuse.
constexpr int kMaxPixelSide = 30000;
int ClampSide(std::int64_t side);

// The print size of `pixels` at `dpi` in the unit, and its decimals and step there.
double PrintValue(int pixels, int dpi, TPrintUnit unit);
int PrintDecimals(TPrintUnit unit);
double PrintStep(TPrintUnit unit);
// The print fields' range in the unit: one step of their decimals up to the print size of
// 30000 pixels at the highest resolution and more (762000: 30000 inches in millimetres).
double PrintMinimum(TPrintUnit unit);
constexpr double kPrintMaximum = 762000.0;
// The pixels a print value stands for at `dpi`.
int PixelsFromPrint(double value, int dpi, TPrintUnit unit);

// Per cent of the original size and back (the way back in whole-number division).
int PercentOf(int side, int original);
int PixelsFromPercent(int original, int percent);
// The other side when the aspect ratio width0 : height0 is kept.
int LockedHeight(int width, int width0, int height0);
int LockedWidth(int height, int width0, int height0);
// A side that follows a new resolution while the print size stays.
int SideAtResolution(int original, int viewDpi, int dpi);

// Pixels per centimetre (three decimals) and back to pixels per inch, with an inch taken as
// 0.3937 centimetres the other way round: 1 pixel per centimetre is 3 pixels per inch.
double PpcmFromDpi(int dpi);
int DpiFromPpcm(double ppcm);

// The angle as the rotate command reads it: the shortest decimal text ("-30", "12.5"),
// negated for a clockwise turn.
QString AngleText(double angle, bool clockwise);

// Canvas colours: one of the twenty colour names (any case), "$" hexadecimal or decimal
// 0 .. $FFFFFF; anything else is white. Written back as the name, else "$" and eight digits.
TColor CanvasColorFromText(const QString& text);
QString CanvasColorToText(TColor colour);
// The fill value that paints `colour` into a picture of the bitmap's kind: a grey level, a
// palette index or a bit where the picture holds no colours.
double CanvasFillValue(const TIEBitmap& bitmap, TColor colour);

// The caption box a new text gets on a W × H picture: a third of the longer side by half of
// that (halves to even).
QSize CaptionTemplateSize(int pictureWidth, int pictureHeight);
// The clip-art object for a picture of artWidth × artHeight on a W × H picture: a sixth of
// the picture's longer side, the other side in the art's aspect, rounded halves to even on
// the exact ratio. Sides below 1 become 1; an art side below 1 counts as 1.
QSize ClipartObjectSize(int pictureWidth, int pictureHeight, int artWidth, int artHeight);

// The font size the options dialog shows for a stored text: the value when all digits and at
// least 1, else 48.
int OptionsFontSize(const QString& stored);

// Whether the print sizes start in inches: the system's measurement system, unless a test
// has set the override.
#include <functional>
extern std::function<bool()> NonMetricLocaleOverride;
bool LocaleIsNonMetric();
