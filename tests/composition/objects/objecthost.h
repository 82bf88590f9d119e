// A view for the object tests: the engine's view interface over an object view, as the editing
// view widget serves it, without any widget.
#pragma once

#include <map>

#include "objects/imagevect.h"
#include "proc/iemask.h"
#include "proc/ieview.h"

class TObjectHost : public IIEView {
 public:
  TObjectHost() {
    view.OnRefresh = [this] { ++refreshes; };
  }
  TImageVect view;
  TIEMask mask;
  int refreshes = 0;

  TIEBitmap* PictureBitmap() override { return view.PictureBitmap(); }
  bool HasSelection() const override { return false; }
  TIEMask* SelectionMask() override { return &mask; }
  TColor BackgroundColor() const override { return view.Background; }
  void SetBackgroundColor(TColor c) override { view.Background = c; }
  int LayerCount() const override { return view.LayerCount(); }
  int CurrentLayer() const override { return view.CurrentLayer(); }
  TIEBitmap* LayerBitmap(int i) override { return view.LayerBitmap(i); }
  void RefreshView() override { ++refreshes; }
  void PictureChanged() override {}
  bool IsObjectView() const override { return view.IsObjectView(); }
  bool SaveObjects(std::ostream& s) override { return view.SaveObjects(s); }
  bool LoadObjects(std::istream& s) override { return view.LoadObjects(s); }
  bool SaveLayers(std::ostream& s, bool full) override { return view.SaveLayers(s, full); }
  bool LoadLayerRecord(const std::uint8_t* id, std::istream& r, std::uint32_t len) override {
    return view.LoadLayerRecord(id, r, len);
  }
  bool SaveObjectsAndLayers(std::ostream& s) override { return view.SaveObjectsAndLayers(s); }
  bool LoadObjectsAndLayers(std::istream& s) override { return view.LoadObjectsAndLayers(s); }
  int RegisterChangeCallback(ChangeCallback cb) override {
    callbacks_[next_] = std::move(cb);
    return next_++;
  }
  void UnregisterChangeCallback(int h) override { callbacks_.erase(h); }

 private:
  std::map<int, ChangeCallback> callbacks_;
  int next_ = 1;
};
