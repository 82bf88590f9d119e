/*
 * Keeps a layer view and its own processing component with no widget, and tells registered change
 * callbacks about events: 0 when the picture is replaced, 1 when the view is destroyed.
 */
#include "decor/headlessview.h"

#include <algorithm>

THeadlessView::THeadlessView() {
  layers_.Background = clWhite;
  layers_.OnPictureReplaced = [this] {
    // The loop runs over a copy, so a callback that registers or unregisters during it does not
    // disturb the iteration.
    auto cbs = callbacks_;
    for (auto& [h, cb] : cbs) cb(0);
  };
  proc_.SetAttachedImageView(this);
}

THeadlessView::~THeadlessView() {
  auto cbs = callbacks_;
  callbacks_.clear();
  for (auto& [h, cb] : cbs) cb(1);
}

bool THeadlessView::AssignPicture(const TIEBitmap& source) {
  auto copy = std::make_unique<TIEBitmap>();
  // An empty source skips the copy; on a failed copy the old picture and layers stay untouched.
  if (!source.IsEmpty() && !copy->AssignFrom(source)) return false;
  layers_.ClearLayers();
  layers_.ReplacePicture(std::move(copy));
  return true;
}

int THeadlessView::RegisterChangeCallback(ChangeCallback cb) {
  callbacks_.emplace_back(nextHandle_, std::move(cb));
  return nextHandle_++;
}

void THeadlessView::UnregisterChangeCallback(int handle) {
  callbacks_.erase(std::remove_if(callbacks_.begin(), callbacks_.end(), [&](auto& p) { return p.first == handle; }),
                   callbacks_.end());
}
