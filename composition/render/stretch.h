// The filtered stretch of the renderer: the source area is first brought to the destination
// size through a resample filter, then drawn 1:1.
#pragma once

#include <memory>

#include "render/composite.h"

// p is already clipped; its filter is not rfNone and the two rectangles differ in size.
void FilteredStretch(TIEBitmap& source, const TIEDestRows& dest, TIERenderTables* tables, const TIECompositeParams& p);

// A new bitmap of dxDst x dyDst holding the source area (xSrc, ySrc, dxSrc, dySrc) brought to
// that size through the filter, with the area of the alpha channel when withAlpha is set and
// the source has one. Null when either target size is not positive.
std::unique_ptr<TIEBitmap> StretchedArea(TIEBitmap& source, int xSrc, int ySrc, int dxSrc, int dySrc, int dxDst,
                                         int dyDst, TResampleFilter filter, bool withAlpha);

// The whole of source resampled to width x height, its kind and alpha kept.
std::unique_ptr<TIEBitmap> ResampledCopy(TIEBitmap& source, int width, int height, TResampleFilter filter);
