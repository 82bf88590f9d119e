// Resampling as an operation of the processing component.
#include <new>

#include "proc/imageproc.h"
#include "proc/undocaptions.h"
#include "resample/resample.h"

bool TImageProc::ResampleIntoBitmap(TIEBitmap& target, int newWidth, int newHeight, TResampleFilter filter, bool fit) {
  if (!image_ || !CheckImageFormat({}) || image_->Width() == 0 || image_->Height() == 0) return false;
  ProportionalResampleSize(newWidth, newHeight, image_->Width(), image_->Height(), fit);
  // Both sides negative leave the size rule with nothing to make.
  if (newWidth < 1 || newHeight < 1) return false;
  try {
    if (!target.Allocate(newWidth, newHeight, image_->PixelFormat())) throw std::bad_alloc();
    ResampleBitmap(*image_, target, filter, Progress());
  } catch (const std::bad_alloc&) {
    target.FreeStorage(true);
    return false;
  }
  DoFinishWork();
  return true;
}

bool TImageProc::Resample(int newWidth, int newHeight, TResampleFilter filter, bool fit) {
  if (!image_ || image_->IsEmpty()) return false;
  // The size as asked, before the size rule: no change, no undo step.
  if (newWidth == image_->Width() && newHeight == image_->Height()) return false;
  // Both sides negative: the size rule leaves nothing to allocate.
  if (newWidth < 0 && newHeight < 0) return false;
  return RunDirect({}, ::UndoCaption(IECAP_Resample, newWidth, newHeight), [&](TIEBitmap& picture, const TIEProgressRec&) {
    TIEBitmap resampled;
    // Refused for want of memory: the frame puts the picture and the history back.
    if (!ResampleIntoBitmap(resampled, newWidth, newHeight, filter, fit)) throw std::bad_alloc();
    picture.TakePixelsFrom(resampled);
  });
}
