// Resampling: the filter kernels, the size rule, the dispatcher that sends each pair of bitmaps
// to the routine for its filter and pixel kind, and the routines themselves.
//
// Routines take the destination already sized; some of them change its pixel kind (see each).
// Progress goes through the handler record; an inactive one reports nothing. Memory that
// cannot be had raises std::bad_alloc and leaves the destination unspecified; the source is
// never changed.
#pragma once

#include "core/globalsettings.h"
#include "core/iebitmap.h"
#include "core/ietypes.h"

// ---- kernels ----
// x is the signed distance in source pixels.
double TriangleFilter(double x);
double HermiteFilter(double x);
double BellFilter(double x);
double BSplineFilter(double x);
double Lanczos3Filter(double x);
double MitchellFilter(double x);
double BoxFilter(double x);
double LinearFilter(double x);
double Sinc(double x);

struct TIEResampleKernel {
  double (*Filter)(double);
  double Support;
};
// Row f - 1 belongs to the kernel filter f (rfTriangle .. rfLinear).
extern const TIEResampleKernel ResampleKernelTable[8];
constexpr bool IsKernelFilter(TResampleFilter f) { return f >= rfTriangle && f <= rfLinear; }

// ---- the size rule ----
// Resolves -1 (keep the aspect ratio), 0 (keep the side) and other negative values (their
// absolute value) against the source size. Both sides negative stay as they are.
void ProportionalResampleSize(int& newWidth, int& newHeight, int sourceWidth, int sourceHeight, bool fit);

// ---- bitmap level ----
// Resamples source into dest, which already has the target size; dest's kind may change and
// the source's alpha channel is resampled into dest's.
void ResampleBitmap(const TIEBitmap& source, TIEBitmap& dest, TResampleFilter filter,
                    const TIEProgressRec& progress = {});
// Resamples bitmap to the new size through a copy of it.
void ResampleInPlace(TIEBitmap& bitmap, TResampleFilter filter, int newWidth, int newHeight,
                     const TIEProgressRec& progress = {});
// Fills dest with the colour of source pixel (0, 0).
void FillFromSinglePixel(const TIEBitmap& source, TIEBitmap& dest);
// Resamples source to w × h straight into the area of dest at (x, y), the rest of dest left
// alone: the bytes ResampleBitmap gives a w × h bitmap, without that bitmap. Only where
// ResampleBitmap takes the kernel road: a kernel filter, an ie24RGB source of more than one
// pixel and without alpha, another size, and an ie24RGB dest that holds the area; false, with
// nothing written, for anything else.
bool ResampleIntoArea(const TIEBitmap& source, TIEBitmap& dest, int x, int y, int w, int h, TResampleFilter filter,
                      const TIEProgressRec& progress = {});

// The filtered resampler for every kind but ie1g; filter is not rfNone. sourceAlpha is read
// by the area-weighted resampler only. dest keeps ie8g and ieGray16, ieRGB48 only under
// rfBilinear and rfBicubic; the projections make it ie1g, everything else ie24RGB.
void ResampleEx(const TIEBitmap& source, TIEBitmap& dest, const TIEBitmap* sourceAlpha, TResampleFilter filter,
                const TIEProgressRec& progress = {});
// Single-channel twins: both bitmaps ie8g (ieGray16). No progress.
void ResampleGray8(const TIEBitmap& source, TIEBitmap& dest, TResampleFilter filter);
void ResampleGray16(const TIEBitmap& source, TIEBitmap& dest, TResampleFilter filter);

// ---- paths that do not use the kernel table ----
// Each destination pixel copies one source pixel; dest takes the source's kind.
void IEBmpStretchEx(const TIEBitmap& source, TIEBitmap& dest, const TIEProgressRec& progress = {});
// Box average when shrinking, 17-bit fixed-point linear interpolation when enlarging.
void FastLinearResample24(const TIEBitmap& source, TIEBitmap& dest, const TIEProgressRec& progress = {});
void FastLinearResampleGray8(const TIEBitmap& source, TIEBitmap& dest, const TIEProgressRec& progress = {});
void FastLinearResampleGray16(const TIEBitmap& source, TIEBitmap& dest, const TIEProgressRec& progress = {});
// Projection into a one-bit picture (dest becomes ie1g): black wins unless whiteWins.
void ProjectResample24(const TIEBitmap& source, TIEBitmap& dest, bool whiteWins, const TIEProgressRec& progress = {});
void ProjectResample1Bit(const TIEBitmap& source, TIEBitmap& dest, bool whiteWins, const TIEProgressRec& progress = {});
// One-bit sources: dest is ie1g for the projections, ie24RGB grey for every other filter.
void Resample1BitEx(const TIEBitmap& source, TIEBitmap& dest, TResampleFilter filter);
void FastResample1Bit(const TIEBitmap& source, TIEBitmap& dest, const TIEProgressRec& progress = {});
// Area average of the source rectangle x1..x2, y1..y2 (inclusive) into the whole ie24RGB dest.
void Resample1BitToGray(const TIEBitmap& source, int x1, int y1, int x2, int y2, TIEBitmap& dest);

// ---- area-weighted bilinear and bicubic ----
// ie24RGB or ie8g, both bitmaps of one kind; sourceAlpha (ie8g of the source's size) or null.
void InterpolatedResample(const TIEBitmap& source, TIEBitmap& dest, const TIEBitmap* sourceAlpha, bool bicubic,
                          const TIEProgressRec& progress = {});
// ieRGB48 or ieGray16; no alpha.
void InterpolatedResample16(const TIEBitmap& source, TIEBitmap& dest, bool bicubic,
                            const TIEProgressRec& progress = {});
// Cubic convolution (a = -1) through p0..p3 at t between p1 (0) and p2 (1), clamped to low..high.
double CubicInterpolate(int p0, int p1, int p2, double t, int p3, double low, double high);
