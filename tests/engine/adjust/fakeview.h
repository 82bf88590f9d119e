// A small stand-in for the editing view: it owns a picture and a selection mask and counts the
// repaints it is asked for.
#pragma once

#include <map>

#include "core/iebitmap.h"
#include "proc/iemask.h"
#include "proc/ieview.h"

class TFakeView : public IIEView {
 public:
  TIEBitmap picture;
  TIEMask mask;
  bool selected = false;
  TColor background = clBlack;
  int refreshes = 0;
  int pictureChanges = 0;

  // Replaces the selection by a rectangle (inclusive) with one bit (value 1) or one byte a
  // pixel (value 1..255) over the current picture.
  void SelectRect(int x1, int y1, int x2, int y2, int value = 1, int bitsPerPixel = 1) {
    mask.Allocate(picture.Width(), picture.Height(), bitsPerPixel);
    mask.SelectRect(x1, y1, x2, y2, value);
    selected = true;
  }
  void Deselect() {
    mask.Clear();
    selected = false;
  }

  TIEBitmap* PictureBitmap() override { return &picture; }
  bool HasSelection() const override { return selected; }
  TIEMask* SelectionMask() override { return &mask; }
  TColor BackgroundColor() const override { return background; }
  void SetBackgroundColor(TColor c) override { background = c; }
  void RefreshView() override { ++refreshes; }
  void PictureChanged() override { ++pictureChanges; }
  int RegisterChangeCallback(ChangeCallback cb) override {
    callbacks_[next_] = std::move(cb);
    return next_++;
  }
  void UnregisterChangeCallback(int handle) override { callbacks_.erase(handle); }
  int CallbackCount() const { return static_cast<int>(callbacks_.size()); }

 private:
  std::map<int, ChangeCallback> callbacks_;
  int next_ = 0;
};
