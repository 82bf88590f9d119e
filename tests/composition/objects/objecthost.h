// A view for the object tests: the engine's view interface over an object view.
#pragma once

#include "composition/viewhost.h"
#include "objects/imagevect.h"

class TObjectHost : public TViewHost<TImageVect> {
 public:
  TObjectHost() : TViewHost(view) {
    view.OnRefresh = [this] { ++refreshes; };
  }
  TImageVect view;

  bool IsObjectView() const override { return view.IsObjectView(); }
  bool SaveObjects(std::ostream& s) override { return view.SaveObjects(s); }
  bool LoadObjects(std::istream& s) override { return view.LoadObjects(s); }
  bool SaveObjectsAndLayers(std::ostream& s) override { return view.SaveObjectsAndLayers(s); }
  bool LoadObjectsAndLayers(std::istream& s) override { return view.LoadObjectsAndLayers(s); }
};
