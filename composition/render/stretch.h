// The filtered stretch of the renderer: the source area is first brought to the destination
// size through a resample filter, then drawn 1:1.
#pragma once

#include <memory>

#include "render/composite.h"

// p is already clipped; its filter is not rfNone and the two rectangles differ in size. False
// when memory for the stretched area could not be had.
bool FilteredStretch(TIEBitmap& source, const TIEDestRows& dest, TIERenderTables* tables, const TIECompositeParams& p);

// A new bitmap of dxDst x dyDst holding the source area (xSrc, ySrc, dxSrc, dySrc) brought to
// that size through the filter, with the area of the alpha channel when withAlpha is set and
// the source has one. Null when either target size is not positive.
std::unique_ptr<TIEBitmap> StretchedArea(TIEBitmap& source, int xSrc, int ySrc, int dxSrc, int dySrc, int dxDst,
                                         int dyDst, TResampleFilter filter, bool withAlpha);

// The area (x, y, w, h) of source, clipped to it, in a bitmap of its own of the given kind
// (ieNoFormat: the source's): palette, render adjustments, grey range and, when asked, the same
// area of its alpha channel with the channel's mark. Null when memory ran out or nothing is left.
std::unique_ptr<TIEBitmap> AreaCopy(const TIEBitmap& source, int x, int y, int w, int h, bool withAlpha,
                                    TIEPixelKind kind);

// The whole of source resampled to width x height, its kind and alpha kept.
std::unique_ptr<TIEBitmap> ResampledCopy(TIEBitmap& source, int width, int height, TResampleFilter filter);
