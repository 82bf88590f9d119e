// Colour reduction: the quantizer and black-and-white reductions of the core, and the
// reduction of a picture to its palette.
#pragma once

#include <vector>

#include "core/iebitmap.h"
#include "core/quantizer.h"

// Replaces every pixel of an ie24RGB bitmap by its palette colour; palette, when given,
// receives the palette.
void ReduceColors(TIEBitmap& bitmap, int n, std::vector<TColorBGR>* palette, const TIEProgressRec& progress = {});
