// The engine's view interface over a headless view of the composition layer (a layer list or
// an object view), as the editing view widget serves it, without any widget. The hosts of the
// layer and object tests add what their view has beyond the layers.
#pragma once

#include <map>

#include "proc/iemask.h"
#include "proc/ieview.h"

template <class View>
class TViewHost : public IIEView {
 public:
  TIEMask mask;
  int refreshes = 0;

  TIEBitmap* PictureBitmap() override { return view_.PictureBitmap(); }
  bool HasSelection() const override { return false; }
  TIEMask* SelectionMask() override { return &mask; }
  TColor BackgroundColor() const override { return view_.Background; }
  void SetBackgroundColor(TColor c) override { view_.Background = c; }
  int LayerCount() const override { return view_.LayerCount(); }
  int CurrentLayer() const override { return view_.CurrentLayer(); }
  TIEBitmap* LayerBitmap(int i) override { return view_.LayerBitmap(i); }
  void RefreshView() override { ++refreshes; }
  void PictureChanged() override {}
  bool SaveLayers(std::ostream& s, bool full) override { return view_.SaveLayers(s, full); }
  bool LoadLayerRecord(const std::uint8_t* id, std::istream& r, std::uint32_t len) override {
    return view_.LoadLayerRecord(id, r, len);
  }
  int RegisterChangeCallback(ChangeCallback cb) override {
    callbacks_[next_] = std::move(cb);
    return next_++;
  }
  void UnregisterChangeCallback(int h) override { callbacks_.erase(h); }

 protected:
  // The view is a member of the derived host, constructed after this base: only kept here.
  explicit TViewHost(View& view) : view_(view) {}
  void Notify(int kind) {
    auto cbs = callbacks_;
    for (auto& [h, cb] : cbs) cb(kind);
  }

 private:
  View& view_;
  std::map<int, ChangeCallback> callbacks_;
  int next_ = 1;
};
