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
  if (!image_ || !CheckImageFormat({}) || image_->IsEmpty()) return false;
  if (newWidth == image_->Width() && newHeight == image_->Height()) return false;
  if (newWidth < 0 && newHeight < 0) return false;
  // The result is made before the undo copy is saved: when memory runs out the picture and
  // the undo history stay exactly as they were.
  TIEBitmap temp;
  if (!ResampleIntoBitmap(temp, newWidth, newHeight, filter, fit)) return false;
  if (AutoUndo) SaveUndoWithCaption(::UndoCaption(IECAP_Resample, newWidth, newHeight), ieuImage);
  temp.MoveTo(*image_);
  UpdateAttached();
  DoFinishWork();
  return true;
}
