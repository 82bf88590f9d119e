// What the processing component needs of the view that shows the picture. The editing view
// widget implements it; tests use a small fake.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <vector>

#include "core/ietypes.h"

class TIEBitmap;
class TIEMask;

struct TIEPoint {
  int x, y;
};

class IIEView {
 public:
  virtual ~IIEView() = default;
  virtual TIEBitmap* PictureBitmap() = 0;
  // The current selection, or nullptr / an empty mask when there is none.
  virtual bool HasSelection() const = 0;
  virtual TIEMask* SelectionMask() = 0;
  virtual std::vector<TIEPoint> SelectionPolygon() const { return {}; }
  virtual TColor BackgroundColor() const = 0;
  virtual void SetBackgroundColor(TColor c) = 0;
  // Layers: count, current, and the bitmap of layer i (layer 0 is the picture).
  virtual int LayerCount() const { return 1; }
  virtual int CurrentLayer() const { return 0; }
  virtual TIEBitmap* LayerBitmap(int index) { return index == 0 ? PictureBitmap() : nullptr; }
  virtual void RefreshView() = 0;      // recompute and repaint
  virtual void PictureChanged() = 0;   // bring layer 0 in step and fire the change event

  // Stream hooks for undo snapshots; a view without the feature returns false.
  virtual bool SaveSelection(std::ostream&) { return false; }
  virtual bool LoadSelection(std::istream&) { return false; }
  virtual bool IsObjectView() const { return false; }
  virtual bool SaveObjects(std::ostream&) { return false; }
  virtual bool LoadObjects(std::istream&) { return false; }
  // One record a layer: length (4 bytes), 16-byte identifier, then the layer's own data.
  virtual bool SaveLayers(std::ostream&, bool fullCurrent) { return false; }
  // Restores the layer whose identifier matches; false when none does.
  virtual bool LoadLayerRecord(const std::uint8_t* id16, std::istream& record, std::uint32_t length) { return false; }
  virtual bool SaveObjectsAndLayers(std::ostream&) { return false; }
  virtual bool LoadObjectsAndLayers(std::istream&) { return false; }

  // Change callbacks: kind 0 the picture object was replaced, other kinds the view goes away.
  using ChangeCallback = std::function<void(int kind)>;
  virtual int RegisterChangeCallback(ChangeCallback cb) = 0;
  virtual void UnregisterChangeCallback(int handle) = 0;
};
