// Pixel steps of the object drawing that work on the bitmap directly: the soft shadow cast from
// an object's coverage, the 3 x 3 filter on a grey plane it can use, and the highlighter fill.
#pragma once

#include "core/iebitmap.h"
#include "filter/filters.h"

// bitmap's alpha channel holds the object's coverage; x1..x2, y1..y2 (inclusive) is the area the
// object was drawn in. Casts the shadow (offsets and radius in pixels, intensity 0..100) into the
// colour and alpha around the object and returns the margin it may reach beyond the area.
int DrawObjectSoftShadow(TIEBitmap& bitmap, int offsetX, int offsetY, double radius, int intensity, TColorBGR colour,
                         int x1, int y1, int x2, int y2);

// The kernel over x1..x2, y1..y2 (inclusive, clipped) of an ie8g bitmap; neighbours outside the
// bitmap repeat its edge pixel. Other kinds are left alone.
void ApplyFilterToGrey(TIEBitmap& bitmap, const TIEFilterKernel& kernel, int x1, int y1, int x2, int y2);

// x1..x2, y1..y2 (inclusive, clipped): on ie24RGB each channel ANDed with the colour's, on ie8g
// every byte set to the colour's red.
void AndFillRect(TIEBitmap& bitmap, int x1, int y1, int x2, int y2, TColor colour);
