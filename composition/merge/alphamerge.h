// Composition steps that read or write an alpha channel: copying a stretched picture with its
// alpha, laying a picture with alpha over another by the source-over rule, flattening an alpha
// channel onto a colour, and settling an alpha channel's opaque mark.
#pragma once

#include "blend/blendops.h"
#include "core/globalsettings.h"
#include "core/iebitmap.h"

// Copies the source area, stretched to the destination area, into dest (ie24RGB) together with
// its alpha, weighted by alphaLevel and opacityFactor, into dest's alpha channel. False, with
// dest untouched, when memory ran out.
bool CompositeObject(TIEBitmap& source, TIEBitmap& dest, int xDst, int yDst, int dxDst, int dyDst, int xSrc,
                     int ySrc, int dxSrc, int dySrc, TResampleFilter filter, int alphaLevel, double opacityFactor);

// Lays source over dest (ie24RGB) at (x, y), both with alpha, source over destination, with a
// blend operation. width or height -1 take the source's; with resample a source of another
// size is first resampled to it.
void CompositeOverAlpha(TIEBitmap& dest, TIEBitmap& source, int x, int y, int width, int height, int alphaLevel,
                        TResampleFilter filter, TPixelBlendOp blendOp, bool resample, int sourceX, int sourceY,
                        double opacityFactor);

// With merge, an ie24RGB bitmap is laid on the background colour by its alpha; in every case
// the alpha channel is then dropped.
void FlattenAlpha(TIEBitmap& bitmap, bool merge, TColor background);

// Sets an alpha bitmap's Full mark when every value is 255, clears it otherwise.
void SyncOpaqueMark(TIEBitmap& alpha);
