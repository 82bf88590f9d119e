// The plain CMYK and CIELab formulas (no colour profiles) shared by fills, pixel reads and
// the conversions.
#pragma once

#include "ietypes.h"

TCMYK RGBToCMYKValue(TColorBGR c);
TColorBGR CMYKToRGBPixel(TCMYK c);
TCIELab RGBToCIELab(TColorBGR c);
TColorBGR CIELabToRGB(TCIELab lab);
