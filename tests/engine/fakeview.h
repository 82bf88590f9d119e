// A small stand-in for the editing view, so the processing component can be driven through
// selections, layers and change callbacks without any widget.
#pragma once

#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/iebitmap.h"
#include "proc/iemask.h"
#include "proc/ieview.h"

class FakeView : public IIEView {
 public:
  FakeView() { layers.push_back(std::make_unique<TIEBitmap>()); }
  ~FakeView() override {
    auto cbs = callbacks;
    for (auto& [h, cb] : cbs) cb(1);
  }
  TIEBitmap* PictureBitmap() override { return layers[0].get(); }
  bool HasSelection() const override { return selected; }
  TIEMask* SelectionMask() override { return &mask; }
  TColor BackgroundColor() const override { return background; }
  void SetBackgroundColor(TColor c) override { background = c; }
  int LayerCount() const override { return static_cast<int>(layers.size()); }
  int CurrentLayer() const override { return current; }
  TIEBitmap* LayerBitmap(int i) override {
    return i >= 0 && i < LayerCount() ? layers[static_cast<std::size_t>(i)].get() : nullptr;
  }
  void RefreshView() override { ++refreshes; }
  void PictureChanged() override { ++changes; }
  bool SaveSelection(std::ostream& s) override {
    s << (selected ? 1 : 0) << ' ' << mask.X1() << ' ' << mask.Y1() << ' ' << mask.X2() << ' ' << mask.Y2();
    return true;
  }
  bool LoadSelection(std::istream& s) override {
    int sel, x1, y1, x2, y2;
    s >> sel >> x1 >> y1 >> x2 >> y2;
    SelectRect(x1, y1, x2, y2);
    selected = sel != 0;
    return true;
  }
  int RegisterChangeCallback(ChangeCallback cb) override {
    callbacks[next] = std::move(cb);
    return next++;
  }
  void UnregisterChangeCallback(int h) override { callbacks.erase(h); }

  // Selects an inclusive rectangle of the picture with a hard (1-bit) or soft (8-bit) mask.
  void SelectRect(int x1, int y1, int x2, int y2, int bits = 1, int value = 1) {
    mask.Allocate(PictureBitmap()->Width(), PictureBitmap()->Height(), bits);
    mask.SelectRect(x1, y1, x2, y2, value);
    selected = true;
  }

  std::vector<std::unique_ptr<TIEBitmap>> layers;
  TIEMask mask;
  bool selected = false;
  TColor background = clBlack;
  int current = 0;
  int refreshes = 0, changes = 0;
  std::map<int, ChangeCallback> callbacks;
  int next = 1;
};
