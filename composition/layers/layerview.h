// The editing view's layers, drawn bottom to top (layer 0 is the picture), with the view's
// zoom and scroll mapping, the merge of all layers into the picture and the layers' undo
// records. Headless: the view widget holds one, paints what it draws and forwards the
// processing component's layer questions to it.
#pragma once

#include <functional>
#include <iosfwd>
#include <memory>
#include <vector>

#include "layers/layer.h"
#include "render/composite.h"

enum TIEBackgroundStyle : std::uint8_t { iebsSolid = 0, iebsChessboard = 1 };

// Where the picture lies in the destination: view column v shows picture column
// floor((v - originX + scrollX) / zoomX), so picture column x begins at originX - scrollX +
// ceil(x * zoomX); zoom 1.0 is 100 %. A host with its own rounding of the picture's displayed
// size gives it in displayWidth and displayHeight (0: worked out from the zoom).
struct TIEDisplayMapping {
  double zoomX = 1.0, zoomY = 1.0;
  int scrollX = 0, scrollY = 0;
  int originX = 0, originY = 0;
  int displayWidth = 0, displayHeight = 0;
  int XToView(std::int64_t x) const;
  int YToView(std::int64_t y) const;
  // The picture column (row) that view column (row) v shows.
  std::int64_t XToPicture(int v) const;
  std::int64_t YToPicture(int v) const;
};

class TIELayerView {
 public:
  TIELayerView();
  virtual ~TIELayerView();
  TIELayerView(const TIELayerView&) = delete;
  TIELayerView& operator=(const TIELayerView&) = delete;

  // ---- layers ----
  int LayerCount() const { return static_cast<int>(layers_.size()); }
  TIELayer& Layer(int index) { return *layers_[static_cast<std::size_t>(index)]; }
  const TIELayer& Layer(int index) const { return *layers_[static_cast<std::size_t>(index)]; }
  int CurrentLayer() const { return current_; }
  // The current layer's bitmap, which the processing and the display treat as the picture.
  TIEBitmap* PictureBitmap() { return picture_; }
  TIEBitmap* LayerBitmap(int index);

  // Adds a top layer holding a copy of bitmap; returns its index and makes it current.
  int AddLayer(const TIEBitmap& bitmap);
  // The same, the layer taking the bitmap itself.
  int AddLayer(std::unique_ptr<TIEBitmap> bitmap);
  // Leaves layer 0 alone, reset, and clears the picture.
  void ClearLayers();
  // Binds the current layer to the picture bitmap and records the base size.
  void SyncBaseLayer();
  // Takes every layer above the picture off and makes the picture current; the picture's
  // pixels and settings are left as they are.
  void DropUpperLayers();
  // Merges every layer into a new picture of the background colour. False, with every layer
  // as it was, when memory ran out. With before given, the picture as it was (layer 0's, with
  // its alpha channel) is moved there instead of being freed.
  bool MergeAllLayers(TIEBitmap* before = nullptr);
  // The same bytes, the layers drawn straight over the picture's own pixels where the painter
  // would copy the picture as it is (one to one, opaque, filling the canvas): no second
  // picture is needed. For a caller that holds a copy of the picture: when memory runs out
  // the layers are as they were but the picture is lost. Otherwise as MergeAllLayers.
  bool MergeAllLayersOverPicture();
  // Draws all layers at full size into dest, which is resized to hold them. False when memory
  // ran out on the way; dest is then emptied, so that no half-drawn picture is taken for it.
  bool DrawLayersTo(TIEBitmap& dest);
  // The layer painter.
  virtual void DrawLayers(TIEBitmap& dest, TIERenderTables* rows, const TIERect* update, bool paintBackground,
                          bool drawGadgets);
  virtual void AfterDrawLayer(int index, TIEBitmap& dest, const TIERect* update) {}
  virtual void FlattenAlpha(bool merge);
  virtual void SetCurrentLayer(int index);
  // Replaces layer 0's bitmap (the picture object changes; the component hears of it).
  void ReplacePicture(std::unique_ptr<TIEBitmap> picture);
  int BaseWidth() const { return baseW_; }
  int BaseHeight() const { return baseH_; }

  // ---- undo records: length, identifier, then the layer's own data ----
  bool SaveLayers(std::ostream& s, bool fullCurrent);
  bool LoadLayerRecord(const std::uint8_t* id16, std::istream& record, std::uint32_t length);

  // ---- what the painter reads ----
  TColor Background = clBlack;
  TIEBackgroundStyle BackgroundStyle = iebsSolid;
  bool EnableAlphaChannel = true;
  TResampleFilter ZoomFilter = rfNone;
  int LayersOutsideMode = 0;  // 0 none, 1 fade, 2 checker, 3 lighten
  int LayersOutsideValue = 60;
  int LayerMinSize = 2;
  bool LayersSync = false;     // the layer-size synchronisation option
  bool RotateAntialias = false;
  int RotateQuality = 2;       // 2 or 3 with the antialias on
  bool FastDrawing = false;    // during interactive moves
  bool KeepLensSize = false;
  TIEDisplayMapping Mapping;
  // The view's cached X and Y tables for the whole-display draw; kept by the caller.
  TIERenderTables* CachedTables = nullptr;

  // ---- the host's hooks ----
  std::function<void()> OnRefresh;           // recompute and repaint
  std::function<void()> OnPictureReplaced;   // the picture bitmap is another object now
  std::function<void(TIEBitmap& dest, int index)> OnDrawLayer;
  // May paint the background itself; true when it did.
  std::function<bool(TIEBitmap& dest, const TIERect* update)> OnPaintBackground;

 protected:
  void Refresh() {
    if (OnRefresh) OnRefresh();
  }
  // A drawing step could not have its memory: the DrawLayersTo under way fails.
  void NoteShortOfMemory() { shortOfMemory_ = true; }
  bool ShortOfMemory() const { return shortOfMemory_; }
  void SetShortOfMemory(bool v) { shortOfMemory_ = v; }
  void PaintLayersBackground(TIEBitmap& dest, const TIERect* update, const TIELayer* first);

 private:
  void ApplyMaskLayer(TIELayer& layer, TIELayer& mask, TIEBitmap*& ownAlphaHolder);
  // The merged result becomes the picture; the layers above it go.
  void TakeMerged(TIEBitmap& result);
  // The size of the canvas every layer fits on, and how far layers reach left of and above
  // the picture.
  void CanvasSize(std::int64_t& w, std::int64_t& h, std::int64_t& nx, std::int64_t& ny) const;
  // Whether the painter would draw layer 0 as a copy of its pixels over the whole canvas.
  bool PictureDrawnAsItIs() const;
  void RestoreMaskedAlpha(TIELayer& layer, TIEBitmap* ownAlphaHolder);
  int SnapToBitmapX(std::int64_t x) const;
  int SnapToBitmapY(std::int64_t y) const;
  void DrawZoomLens(TIELayer& layer, TIEBitmap& b, TIEBitmap& dest, TResampleFilter filter);
  void NotifyPictureReplaced() {
    if (OnPictureReplaced) OnPictureReplaced();
  }

  std::vector<std::unique_ptr<TIELayer>> layers_;
  int current_ = 0;
  TIEBitmap* picture_ = nullptr;
  int baseW_ = 0, baseH_ = 0;
  std::vector<std::unique_ptr<TIEBitmap>> setAside_;  // own alpha channels of masked layers
  bool shortOfMemory_ = false;
  bool drawOverBase_ = false;  // the painter leaves layer 0 out: the canvas is its bitmap
};
