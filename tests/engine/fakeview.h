// A small stand-in for the editing view, so the processing component can be driven through
// selections, layers and change callbacks without any widget. It counts the repaints and
// change notices it is asked for.
#pragma once

#include <map>
#include <memory>
#include <sstream>
#include <vector>

#include "core/iebitmap.h"
#include "proc/iemask.h"
#include "proc/ieview.h"

class TFakeView : public IIEView {
 public:
  TFakeView() = default;
  explicit TFakeView(std::unique_ptr<TIEBitmap> pic) {
    if (pic) pic->MoveTo(picture);
  }
  ~TFakeView() override {
    auto cbs = callbacks_;
    for (auto& [h, cb] : cbs) cb(1);
  }

  TIEBitmap picture;
  // When set, the view shows this bitmap of the test's own instead of `picture`.
  TIEBitmap* external = nullptr;
  // Layers above the picture: layer i (i >= 1) is extraLayers[i - 1].
  std::vector<std::unique_ptr<TIEBitmap>> extraLayers;
  TIEMask mask;
  bool selected = false;
  TColor background = clBlack;
  int current = 0;
  int refreshes = 0;
  int changes = 0;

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
  int CallbackCount() const { return static_cast<int>(callbacks_.size()); }

  TIEBitmap* PictureBitmap() override { return external ? external : &picture; }
  bool HasSelection() const override { return selected; }
  TIEMask* SelectionMask() override { return &mask; }
  TColor BackgroundColor() const override { return background; }
  void SetBackgroundColor(TColor c) override { background = c; }
  int LayerCount() const override { return 1 + static_cast<int>(extraLayers.size()); }
  int CurrentLayer() const override { return current; }
  TIEBitmap* LayerBitmap(int i) override {
    if (i == 0) return PictureBitmap();
    return i > 0 && i < LayerCount() ? extraLayers[static_cast<std::size_t>(i - 1)].get() : nullptr;
  }
  void RefreshView() override { ++refreshes; }
  void PictureChanged() override { ++changes; }
  bool SaveSelection(std::ostream& s) override {
    s << (selected ? 1 : 0) << ' ' << mask.X1() << ' ' << mask.Y1() << ' ' << mask.X2() << ' ' << mask.Y2();
    return true;
  }
  bool LoadSelection(std::istream& s) override {
    int sel = 0, x1 = 0, y1 = 0, x2 = -1, y2 = -1;
    s >> sel >> x1 >> y1 >> x2 >> y2;
    SelectRect(x1, y1, x2, y2);
    selected = sel != 0;
    return true;
  }
  int RegisterChangeCallback(ChangeCallback cb) override {
    callbacks_[next_] = std::move(cb);
    return next_++;
  }
  void UnregisterChangeCallback(int handle) override { callbacks_.erase(handle); }

 private:
  std::map<int, ChangeCallback> callbacks_;
  int next_ = 1;
};
