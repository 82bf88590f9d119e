// A view without a widget for the temporary pictures of a decoration (the decoration image,
// the reduced copy of a strip build): layers, a background, and a processing component of its
// own attached to it. It holds image bitmaps of every kind, with their alpha channel.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "layers/layerview.h"
#include "proc/iemask.h"
#include "proc/ieview.h"
#include "proc/imageproc.h"

class THeadlessView : public IIEView {
 public:
  THeadlessView();
  ~THeadlessView() override;
  THeadlessView(const THeadlessView&) = delete;
  THeadlessView& operator=(const THeadlessView&) = delete;

  TIELayerView& Layers() { return layers_; }
  TImageProc& Proc() { return proc_; }
  // Puts a copy of source (pixels, kind, alpha) in as the picture; false when memory ran out.
  bool AssignPicture(const TIEBitmap& source);

  TIEBitmap* PictureBitmap() override { return layers_.PictureBitmap(); }
  bool HasSelection() const override { return false; }
  TIEMask* SelectionMask() override { return &mask_; }
  TColor BackgroundColor() const override { return layers_.Background; }
  void SetBackgroundColor(TColor c) override { layers_.Background = c; }
  int LayerCount() const override { return layers_.LayerCount(); }
  int CurrentLayer() const override { return layers_.CurrentLayer(); }
  TIEBitmap* LayerBitmap(int index) override { return layers_.LayerBitmap(index); }
  void RefreshView() override {}
  void PictureChanged() override { layers_.SyncBaseLayer(); }
  int RegisterChangeCallback(ChangeCallback cb) override;
  void UnregisterChangeCallback(int handle) override;

 private:
  TIELayerView layers_;
  TIEMask mask_;
  std::vector<std::pair<int, ChangeCallback>> callbacks_;
  int nextHandle_ = 1;
  TImageProc proc_;  // last: it leaves the view before the view goes
};
