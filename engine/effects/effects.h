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

// The bitmap grows to twice its height with a mirrored copy below, whose alpha fades from
// about maxAlpha (at per cent 100) just below the picture to minAlpha at the bottom.
void ReflectionRoutine(TIEBitmap& bmp, int minAlpha, int maxAlpha, int percent, const TIEProgressRec& progress);
// The margin a shadow needs around the picture: twice the larger offset plus five radii.
int ShadowMargin(int offsetX, int offsetY, double radius);
// A blurred, offset copy of the alpha channel shows the colour where the picture is
// transparent; with growCanvas the picture first gets a transparent margin. Pictures of other
// kinds become ie24RGB first, so that the shadow can take its colour.
void SoftShadowRoutine(TIEBitmap& bmp, int offsetX, int offsetY, double radius, bool growCanvas, TColor colour,
                       int intensity, const TIEProgressRec& progress);
// Pulls the colour toward the shadow colour in a band along the edges of the opaque part
// (ie24RGB pictures only; others get their alpha channel and keep their colours).
void InnerShadowRoutine(TIEBitmap& bmp, int offsetX, int offsetY, double radius, TColor colour,
                        const TIEProgressRec& progress);
// columns × rows copies of the picture side by side, its alpha channel alike; any kind.
// False, with the picture as it was, when a count is below 1 or the size would not fit.
bool MakeTileRoutine(TIEBitmap& bmp, int columns, int rows);
