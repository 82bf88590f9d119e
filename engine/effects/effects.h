// Effects: a light spot that brings out the relief (add light), an elliptic lens, a ripple
// around the centre, a grid of dots (weave), a mirrored fading copy below the picture, soft
// and inner shadows, and repetition of the picture in a grid.
#pragma once

#include "core/iebitmap.h"
#include "core/ietypes.h"

// Pixel routines on ie24RGB bitmaps (other kinds are left alone). Rectangles are exclusive at
// x2 and y2; coordinates are the bitmap's own.

// A cone of light centred on (x, y) reaching width × height, lighting the pixels whose slope
// faces it; amount is the per cent of each pixel's own colour kept.
void BumpLightRoutine(TIEBitmap& bmp, int x1, int y1, int x2, int y2, int x, int y, int width, int height, int amount,
                      TColorBGR colour, const TIEProgressRec& progress);
// An elliptic lens of width × height centred on (x, y); |refraction| below 1 does nothing,
// above 1 it magnifies, a negative one shrinks.
void LensRoutine(TIEBitmap& bmp, int x, int y, int width, int height, double refraction, const TIEProgressRec& progress);
// A ripple around the centre of the whole bitmap, with the period 2 × wavelength along the
// radius; phase in degrees. Amplitude or wavelength 0 does nothing.
void WaveRoutine(TIEBitmap& bmp, int amplitude, int wavelength, int phase, bool reflective,
                 const TIEProgressRec& progress);
// Every (spacing + 1)-th pixel of every (spacing + 1)-th row of the rectangle, from its
// top-left corner, becomes the colour.
void PaintMarkRoutine(TIEBitmap& bmp, int x1, int y1, int x2, int y2, int spacing, TColorBGR colour,
                      const TIEProgressRec& progress);
