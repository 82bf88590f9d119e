// Edge detection: black one-pixel contours on white, found by the Shen-Castan detector
// (exponential smoothing, the sign of the band-limited Laplacian, an adaptive gradient at the
// zero crossings, and hysteresis thresholding with optional thinning).
#pragma once

#include "core/iebitmap.h"
#include "core/ietypes.h"

// Reads the ie24RGB source completely, then reallocates dest as the ie1g edge map of the
// source's size (edges black). Source and dest may be the same bitmap. Progress 16, 33, 50,
// 66, 83 and 100 goes to the handler when one is set. Other source kinds leave dest alone.
void ShenCastanEdges(const TIEBitmap& source, TIEBitmap& dest, int window, int thinFactor, bool hysteresis,
                     double smoothing, double ratio, const TIEProgressRec& progress);

namespace ie_detail {
// The border added on every side before smoothing, and the margin inside it that never
// becomes an edge.
constexpr int kEmbed = 27;
constexpr int kInteriorFrom = 25;
}  // namespace ie_detail
