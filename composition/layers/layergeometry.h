// Bitmap steps of the layer painter: growing the merge canvas, the rotated copy of a layer,
// and the zoom lens's copy of the destination and its ellipse.
#pragma once

#include <memory>

#include "layers/layer.h"

// dest becomes width x height (its canvas resized, content at the top-left, new area in the
// background and alpha 255; an empty dest becomes a 24-bit canvas of the background). False
// when the memory cannot be had (dest unchanged).
bool GrowCanvas(TIEBitmap& dest, int width, int height, TColor background);

// The layer's bitmap at its effective size, rotated by its angle with its alpha (transparent
// where the rotation does not reach). Null when it cannot be made.
std::unique_ptr<TIEBitmap> RotatedLayerCopy(const TIELayer& layer, bool antialias, int quality);

// The corners (0, 0), (w, 0), (w, h), (0, h) turned by angle degrees (counter-clockwise on
// screen) about (trunc(w cx), trunc(h cy)).
void RotatedCorners(int w, int h, double angle, double cx, double cy, TIEPoint out[4]);

// Sets the size without resampling: content kept where it fits, the rest black; alpha dropped.
void KeepContentResize(TIEBitmap& b, int width, int height);

// Stretches the area (left, top, w, h) of dest (ie24RGB) over the whole of b (ie24RGB).
void StretchViewArea(TIEBitmap& dest, int left, int top, int w, int h, TIEBitmap& b);

// Fills the ellipse inside (0, 0) .. (width - 1, height - 1) of an 8-bit bitmap with value.
void FillEllipse(TIEBitmap& bitmap, std::uint8_t value);
