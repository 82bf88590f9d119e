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
  std::function<void(int hobj)> OnObjectMoveResize;
  std::function<void(int hobj)> OnObjectClick;
  std::function<void(int hobj)> OnObjectDblClick;
  std::function<void(int hobj)> OnObjectOver;
  std::function<void()> OnObjectsChanged;
  std::function<void()> OnEndTextEdit;

  // The 64 x 64 picture a picture object shows when it has none of its own.
  static std::unique_ptr<TIEBitmap> ErrorIcon(int width, int height);

 private:
  struct StoredEntry {
    std::unique_ptr<TIEBitmap> bitmap;
    int useCount = 0;
  };
  template <class F>
  void Change(int hobj, F&& f);
  int AddObjectFromRecord(const TVectObjectRecord& from);
  int ResolveHandle(int hobj) const;
  void EnsureObjectFont(TVectObjectRecord& r);
  void ReleaseObjectRecord(TVectObjectRecord& r);
  static void ReleaseObjectText(TVectObjectRecord& r);
  void ReleaseStoredBitmap(TVectObjectRecord& r);
  void BindStoredBitmap(TVectObjectRecord& r, int index);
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
