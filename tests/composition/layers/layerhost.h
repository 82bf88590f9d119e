// A view for the layer tests: the engine's view interface over a layer list.
#pragma once

#include "composition/viewhost.h"
#include "layers/layerview.h"

class TLayerHost : public TViewHost<TIELayerView> {
 public:
  TLayerHost() : TViewHost(layers) {
    layers.OnRefresh = [this] { ++refreshes; };
    layers.OnPictureReplaced = [this] {
      ++replaced;
      Notify(0);
    };
  }
  ~TLayerHost() override { Notify(1); }
  TIELayerView layers;
  int replaced = 0;
};
