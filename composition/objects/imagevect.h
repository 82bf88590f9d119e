// The editing view with overlay objects: the records, their drawing order, the selection, the
// stored pictures the objects share and the template new objects are made from. Headless: the
// view widget holds one, forwards the object questions of the processing component to it.
//
// A handle (hobj) is the index of a record and stays valid for the view's life; -1 names the
// template, -2 the newest record. Records never move once made.
#pragma once

#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "layers/layerview.h"
#include "objects/vectobject.h"

class TIECanvas;

class TImageVect : public TIELayerView {
 public:
  TImageVect();
  ~TImageVect() override;

  // ---- records ----
  // The record a handle names, or nullptr (-3, -4, removed, past the array).
  TVectObjectRecord* ObjectRecord(int hobj);
  int ObjectsCount() const { return static_cast<int>(drawingOrder_.size()); }
  int RecordCount() const { return static_cast<int>(records_.size()); }
  // The live handles, bottom first.
  const std::vector<int>& DrawingOrder() const { return drawingOrder_; }
  const std::vector<int>& ObjectSelection() const { return selection_; }

  int AddObjectFromTemplate();
  // Takes an object out of the view and releases its record; its handle is never reused.
  void RemoveObject(int hobj);
  void DeleteAllObjects();
  // Drawing order: the object goes to the top (drawn last) or the bottom (drawn first).
  void BringObjectToTop(int hobj);
  void SendObjectToBottom(int hobj);

  // ---- accessors: each refreshes afterwards unless the handle is -1 ----
  void SetObjectKind(int hobj, TVectObjectKind kind);
  void SetObjectRect(int hobj, int left, int top, int right, int bottom);
  void SetObjectLeft(int hobj, int x);
  void SetObjectTop(int hobj, int y);
  void SetObjectWidth(int hobj, int w);
  void SetObjectHeight(int hobj, int h);
  int GetObjectWidth(int hobj);
  int GetObjectHeight(int hobj);
  void SetObjectPenColor(int hobj, TColor c);
  void SetObjectPenStyle(int hobj, std::uint8_t style);
  void SetObjectPenWidth(int hobj, int w);
  void SetObjectBrushColor(int hobj, TColor c);
  void SetObjectBrushStyle(int hobj, std::uint8_t style);
  void SetObjectHighlight(int hobj, bool v);
  void SetObjectTransparency(int hobj, int v);
  void SetObjectBeginShape(int hobj, std::uint8_t shape);
  void SetObjectEndShape(int hobj, std::uint8_t shape);
  void SetObjectClosed(int hobj, bool v);
  void SetObjectBorderColor(int hobj, TColor c);
  void SetObjectBorderStyle(int hobj, std::uint8_t style);
  void SetObjectFillStyle(int hobj, std::uint8_t style);
  void SetObjectUniformFont(int hobj, bool v);
  // The record keeps its own copy of the block.
  void SetObjectUserData(int hobj, const void* data, int size);
  void SetObjectUserDataSize(int hobj, int size);
  void SetObjectStyleFlags(int hobj, std::uint8_t flags);
  int GetObjectLayer(int hobj);
  void SetObjectFont(int hobj, const TIELogFont& font, TColor color);
  // One byte a character; the text ends at an embedded NUL and loses every CR.
  void SetObjectText(int hobj, const std::string& text);
  std::string GetObjectText(int hobj);

  // ---- pictures ----
  void SetObjectPicture(int hobj, const TIEBitmap* bitmap);
  void AssignObjectPicture(int hobj, const TIEBitmap* bitmap);
  bool LoadObjectPicture(int hobj, const std::string& fileName);
  void SetObjectPictureFromIcon(int hobj, int iconId, int height, int width);
  // The platform's reader: a bitmap, or nullptr when the read was aborted.
  static std::function<std::unique_ptr<TIEBitmap>(const std::string& fileName)> PictureLoader;
  int StoredBitmapCount() const { return static_cast<int>(stored_.size()); }
  // The bitmap of a stored entry (nullptr for a free one) and its use count.
  const TIEBitmap* StoredBitmap(int index) const;
  int StoredBitmapUseCount(int index) const;

  // ---- polylines ----
  void SetPolylinePoints(int hobj, const std::vector<TIEPoint>& points);
  std::optional<TIEPoint> GetPolylinePoint(int hobj, int index);
  int GetPolylinePointCount(int hobj);
  static TIEEdges AngleBounds(const TIEPoint points[3]);

  // ---- selection ----
  void AddToObjectSelection(int hobj);
  bool IsObjectSelected(int hobj) const;
  void RemoveFromSelection(int hobj);
  void DeselectAllObjects();

  // ---- undo streams, in a versioned format of our own ----
  bool IsObjectView() const { return true; }
  bool SaveObjects(std::ostream& s);
  // Replaces every object with the stream's; false, with the objects unchanged, when it is damaged.
  bool LoadObjects(std::istream& s);
  bool SaveObjectsAndLayers(std::ostream& s);
  bool LoadObjectsAndLayers(std::istream& s);

  // ---- settings the object code reads ----
  bool ShareBitmaps = true;
  TResampleFilter BitmapResampleFilter = rfFastLinear;
  bool ObjAntialias = true;
  bool ZoomObjectsWidth = true;
  std::uint8_t MUnit = 0;
  int EditedObject = -1;

  std::function<void(int hobj)> OnSelectObject;
  std::function<void(int hobj)> OnNewObject;
  // The grip (0..7 clockwise from the top left) and the offsets of the move, which the
  // handler may change.
  std::function<void(int hobj, int grip, int& offsetX, int& offsetY)> OnObjectMoveResize;
  std::function<void(int hobj)> OnObjectClick;
  std::function<void(int hobj)> OnObjectDblClick;
  std::function<void(int hobj)> OnObjectOver;
  // The firers the view's mouse handling calls; each fires only when its event is assigned.
  // The grip arrives with its top bit cleared.
  virtual void DoObjectMoveResize(int hobj, int grip, int& offsetX, int& offsetY) {
    if (OnObjectMoveResize) OnObjectMoveResize(hobj, grip & 127, offsetX, offsetY);
  }
  virtual void DoObjectClick(int hobj) {
    if (OnObjectClick) OnObjectClick(hobj);
  }
  virtual void DoObjectDblClick(int hobj) {
    if (OnObjectDblClick) OnObjectDblClick(hobj);
  }
  virtual void DoObjectOver(int hobj) {
    if (OnObjectOver) OnObjectOver(hobj);
  }
  void DoNewObject(int hobj) {
    if (OnNewObject) OnNewObject(hobj);
  }
  std::function<void()> OnObjectsChanged;
  std::function<void()> OnEndTextEdit;

  // The 64 x 64 picture a picture object shows when it has none of its own.
  static std::unique_ptr<TIEBitmap> ErrorIcon(int width, int height);

  // ---- drawing ----
  // The painter draws each layer's objects right after the layer. Objects go into what is shown
  // (paintBackground or drawGadgets) and into DrawLayersTo's flattened picture, never into a
  // merge of the layers: they stay live above the merged picture.
  void DrawLayers(TIEBitmap& dest, TIERenderTables* rows, const TIERect* update, bool paintBackground,
                  bool drawGadgets) override;
  void AfterDrawLayer(int index, TIEBitmap& dest, const TIERect* update) override;
  // Every visible layer and object at full size into dest, for saving and printing; false, with
  // dest emptied, when memory ran out.
  bool DrawLayersTo(TIEBitmap& dest);
  // Merges the layers into the picture; the objects are left out. False, with the layers as
  // they were, when memory ran out.
  bool MergeAllLayers(TIEBitmap* before = nullptr);
  // After the layers: the selection outlines, grips and polyline handles, only with drawGadgets.
  void DrawObjectsToBitmap(TIEBitmap& dest, bool drawGadgets);
  // hobj -3 draws every object in drawing order, any other handle that object alone; layer -1
  // each object's own layer. False when memory ran out: the object it happened to is left out
  // of dest (objects drawn before it stay).
  bool DrawObjects(bool toPictureCoords, TIEBitmap& dest, bool antialias, int hobj, int layer, bool throughAreaCopy);
  // True when the object was drawn. scale is the supersampling factor.
  bool DrawObject(TVectObjectRecord& r, int hobj, int layer, bool drawingAlpha, double scale, bool toView,
                  bool clipToView, TIEBitmap& dest, bool throughAreaCopy);
  // The objects drawn by the last pass.
  int DrawnObjectCount() const { return drawnCount_; }
  void SetSupersampling(bool on);
  bool Supersampling() const { return supersampling_; }

  // Picture coordinate to destination coordinate, through the object's layer when toView.
  int ToDestinationX(std::int64_t x, bool toView, double scale, int layer) const;
  int ToDestinationY(std::int64_t y, bool toView, double scale, int layer) const;
  // Through the placement of the layer when the index is valid, else the view's zoom and scroll.
  int BitmapToViewX(std::int64_t x, int layer) const;
  int BitmapToViewY(std::int64_t y, int layer) const;
  int ViewToBitmapX(int v, int layer) const;
  int ViewToBitmapY(int v, int layer) const;
  // The layer's rectangle in view coordinates (half-open); the whole view for an invalid index.
  TIERect LayerViewport(int layer) const;
  // The topmost visible layer under a view point; 0 when none is.
  int LayerAtViewPoint(int x, int y) const;
  // The topmost visible object whose box holds the view point, or -1.
  int ObjectAtViewPoint(int x, int y);
  int ScaledPenWidth(int penWidth, double zoomX, double zoomY) const;
  double PolylineScale() const { return polylineScale_; }
  // Sets the edges of a polyline object to the bounds of its points.
  void FitEdgesToPoints(int hobj);

  // Set by the widget while an object is dragged with the mouse: no antialiasing, no work
  // bitmap, no picture filter.
  bool Interacting = false;
  // The widget's polyline editing mode: the selected polyline's points get handles.
  bool EditingPolyline = false;
  // Prepares the whole work bitmap for each object instead of what the object can touch; the
  // pixels are the same either way.
  bool FillWholeWorkBitmap = false;
  // The cached 24-bit bitmap the work-bitmap path draws in.
  const TIEBitmap& WorkBitmap() const { return work_; }
  // A picture object's kept stretched copy of its showing part, or nullptr.
  const TIEBitmap* StretchedCopy(int hobj) const {
    return hobj >= 0 && std::size_t(hobj) < stretch_.size() ? stretch_[std::size_t(hobj)].bitmap.get() : nullptr;
  }
  // Angle and ruler labels: digits after the point.
  int FloatPrecision = 15;
  int FloatDigits = 2;
  // May change the text of a ruler's length label.
  std::function<void(std::string& text)> OnPresentMeasure;

  // Fires before each object's drawing; setting handled skips the kind's own drawing.
  std::function<void(int hobj, TIEBitmap& dest, const TIERect& destRect, bool drawingAlpha, bool& handled)>
      OnBeforeDrawObject;
  std::function<void(int hobj, TIEBitmap& dest, const TIERect& destRect, bool drawingAlpha, bool& handled)>
      OnAfterDrawObject;
  // Draws an okText or okMemo object's text; the canvas is over the destination, the
  // rectangle in destination coordinates, DrawnRect to be widened by what the text touches.
  std::function<void(TIECanvas& canvas, const TIERect& rect, TIEEdges& drawnRect, bool drawingAlpha, double zoomY,
                     double zoomX, int hobj, TVectObjectRecord& r)>
      TextPainter;

 private:
  struct StoredEntry {
    std::unique_ptr<TIEBitmap> bitmap;
    int useCount = 0;
    std::uint64_t serial = 0;  // names this bitmap among all the entry ever held
  };
  // A picture object's stretched copy of the part that shows, kept while nothing of it changes.
  struct StretchCache {
    int picture = -1;
    std::uint64_t serial = 0;
    std::int64_t dxDst = 0, dyDst = 0;  // the whole stretched size
    int xSrc = 0, ySrc = 0, dxSrc = 0, dySrc = 0, cxDst = 0, cyDst = 0;  // the part that shows
    TResampleFilter filter = rfNone;
    std::unique_ptr<TIEBitmap> bitmap;
  };
  void DrawObjectThroughWork(TVectObjectRecord& r, int hobj, int layer, TIEBitmap& dest, bool wholeFill);
  TIERect WorkFillArea(const TVectObjectRecord& r, int layer, const TIEBitmap& dest) const;
  void DrawKind(TIECanvas& canvas, TVectObjectRecord& r, int hobj, TIEBitmap& dest, bool drawingAlpha, double zoomX,
                double zoomY, int x1, int y1, int x2, int y2, int xr, int yb, int w);
  void DrawPictureObject(TVectObjectRecord& r, int hobj, TIEBitmap& dest, int x1, int y1, int x2, int y2, int w,
                         bool drawingAlpha);
  void DrawPictureFrame(TVectObjectRecord& r, TIEBitmap& dest, int& x1, int& y1, int& x2, int& y2, int w);
  void DrawArrow(TIECanvas& canvas, TVectObjectRecord& r, int shape, double x, double y, double fromX, double fromY,
                 double width, double length);
  void DrawLineLabel(TIECanvas& canvas, TVectObjectRecord& r, int x1, int y1, int x2, int y2, double zoomX, int layer);
  void DrawAngle(TIECanvas& canvas, TVectObjectRecord& r, bool toView, double scale, int w, double zoomX, int layer);
  void DrawRuler(TIECanvas& canvas, TVectObjectRecord& r, int x1, int y1, int x2, int y2, double zoomX, int w);
  void DrawPolylineHandles(TIEBitmap& dest);
  void DrawSelectionGadgets(TIEBitmap& dest);
  TIEBitmap* StretchedPicture(int hobj, TVectObjectRecord& r, TIEBitmap& pic, const TIEBitmap& dest, int x1, int y1,
                              std::int64_t dw, std::int64_t dh, TResampleFilter filter, int& cx, int& cy, int& cw, int& ch);
  void Widen(TVectObjectRecord& r, double x, double y) const;
  void DropPictureCaches() { stretch_.clear(); }

  TIEBitmap work_;
  bool drawToView_ = true;  // the object drawing under way: its mapping and area copy origin
  double drawScale_ = 1.0;
  int drawOx_ = 0, drawOy_ = 0;
  bool workPass_ = false;       // drawing into the work bitmap: the colours go opaque there
  bool objectsInPass_ = false;  // the layer painter draws objects in this pass
  bool onScreenPass_ = false;
  bool flattening_ = false;
  bool supersampling_ = false;
  int drawnCount_ = 0;
  double polylineScale_ = 1.0;
  std::uint64_t nextSerial_ = 1;
  std::vector<StretchCache> stretch_;  // by handle

  template <class F>
  void Change(int hobj, F&& f);
  int AddObjectFromRecord(const TVectObjectRecord& from);
  int ResolveHandle(int hobj) const;
  void EnsureObjectFont(TVectObjectRecord& r);
  void ReleaseObjectRecord(TVectObjectRecord& r);
  static void ReleaseObjectText(TVectObjectRecord& r);
  // LoadObjects after the block's head: the body, read whole.
  bool LoadObjectsBody(const std::string& body);
  void ReleaseStoredBitmap(TVectObjectRecord& r);
  void BindStoredBitmap(TVectObjectRecord& r, int index);
  // SetObjectPicture taking the bitmap itself instead of a copy of it.
  void TakeObjectPicture(int hobj, std::unique_ptr<TIEBitmap> bitmap);
  // r shares an equal stored picture when pictures are shared; false when it does not.
  bool ShareStoredPicture(TVectObjectRecord& r, const TIEBitmap& bitmap);
  void StoreNewPicture(TVectObjectRecord& r, std::unique_ptr<TIEBitmap> bitmap);
  int NewStoredBitmapSlot();
  void ClearPolylinePoints(TVectObjectRecord& r);
  void AddPolylinePoint(TVectObjectRecord& r, TIEPoint p);
  void RemoveFromDrawingOrder(int hobj);
  void ReleaseAllObjectRecords();
  void EndTextEdit();
  // Ends in-place editing, releases every record and empties the lists; the stored pictures that
  // only the template uses stay.
  void DropAllRecords();

  std::vector<std::unique_ptr<TVectObjectRecord>> records_;  // removed ones are null
  std::vector<int> drawingOrder_;
  std::vector<int> selection_;
  std::vector<StoredEntry> stored_;
  TVectObjectRecord template_;
};
