/*
 * Exposes edge detection as an image operation: RunDirect supplies an ie24RGB bitmap, which
 * ShenCastanEdges replaces with its edge map.
 */
#include "edges/edges.h"
#include "proc/imageproc.h"

bool TImageProc::EdgeDetect(int window, int thinFactor, double ratio, double smoothing, bool hysteresis) {
  return RunDirect({ie24RGB}, ::UndoCaption(IECAP_EdgeDetect), [&](TIEBitmap& bmp, const TIEProgressRec& progress) {
    ShenCastanEdges(bmp, bmp, window, thinFactor, hysteresis, smoothing, ratio, progress);
  });
}
