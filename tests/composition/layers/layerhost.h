// A view for the layer tests: the engine's view interface over a layer list, as the editing
// view widget serves it, without any widget.
#pragma once

#include <map>

#include "layers/layerview.h"
#include "proc/iemask.h"
#include "proc/ieview.h"

class TLayerHost : public IIEView {
 public:
  TLayerHost() {
    layers.OnRefresh = [this] { ++refreshes; };
    layers.OnPictureReplaced = [this] {
      ++replaced;
      auto cbs = callbacks_;
      for (auto& [h, cb] : cbs) cb(0);
    };
  }
  ~TLayerHost() override {
    auto cbs = callbacks_;
    for (auto& [h, cb] : cbs) cb(1);
  }
  TIELayerView layers;
  TIEMask mask;
  int refreshes = 0, replaced = 0;

  TIEBitmap* PictureBitmap() override { return layers.PictureBitmap(); }
  bool HasSelection() const override { return false; }
  TIEMask* SelectionMask() override { return &mask; }
  TColor BackgroundColor() const override { return layers.Background; }
  void SetBackgroundColor(TColor c) override { layers.Background = c; }
  int LayerCount() const override { return layers.LayerCount(); }
  int CurrentLayer() const override { return layers.CurrentLayer(); }
  TIEBitmap* LayerBitmap(int i) override { return layers.LayerBitmap(i); }
  void RefreshView() override { ++refreshes; }
  void PictureChanged() override {}
  bool SaveLayers(std::ostream& s, bool full) override { return layers.SaveLayers(s, full); }
  bool LoadLayerRecord(const std::uint8_t* id, std::istream& r, std::uint32_t len) override {
    return layers.LoadLayerRecord(id, r, len);
  }
  int RegisterChangeCallback(ChangeCallback cb) override {
    callbacks_[next_] = std::move(cb);
    return next_++;
  }
  void UnregisterChangeCallback(int h) override { callbacks_.erase(h); }

 private:
  std::map<int, ChangeCallback> callbacks_;
  int next_ = 1;
};
