// The editing view: shows the picture bitmap with zoom and scroll bars, offers the mouse
// tools (rectangle and ellipse selection) and serves the processing component as its view.
#pragma once

#include <QAbstractScrollArea>
#include <QColor>
#include <QImage>
#include <QTimer>
#include <memory>
#include <optional>
#include <vector>

#include "core/globalsettings.h"
#include "core/iebitmap.h"
#include "layers/layerview.h"
#include "objects/imagevect.h"
#include "proc/iemask.h"
#include "proc/ieview.h"
#include "selection/selectionmodel.h"
#include "text/textcontrol.h"

class TViewTool;

// What the mouse does in the view.
enum TIEMouseInteractItem : unsigned {
  miNone = 0,
  miSelect = 1 << 0,        // rectangle selection
  miSelectCircle = 1 << 1,  // ellipse selection
  miScroll = 1 << 2,
};
// What the mouse does with the overlay objects.
enum TIEMouseInteractVtItem : unsigned {
  miObjectSelect = 1 << 0,  // pick, move and resize objects
  miPutMemo = 1 << 1,       // the next click or drag makes a caption box from the template
};

class TImageView : public QAbstractScrollArea, public IIEView {
  Q_OBJECT
  // The resolution is also a property, for the code that reads the view through Qt's
  // property system (the writers take the vertical resolution this way).
  Q_PROPERTY(int DpiX MEMBER DpiX)
  Q_PROPERTY(int DpiY MEMBER DpiY)
 public:
  explicit TImageView(QWidget* parent = nullptr);
  ~TImageView() override;

  // ---- the view interface of the engine ----
  TIEBitmap* PictureBitmap() override { return layers_.PictureBitmap(); }
  bool HasSelection() const override;
  // The mask of the current selection, brought in step with the picture size first.
  TIEMask* SelectionMask() override;
  TColor BackgroundColor() const override { return background_; }
  void SetBackgroundColor(TColor c) override;
  void RefreshView() override;
  void PictureChanged() override;
  int RegisterChangeCallback(ChangeCallback cb) override;
  void UnregisterChangeCallback(int handle) override;
  bool SaveSelection(std::ostream& s) override;
  bool LoadSelection(std::istream& s) override;
  int LayerCount() const override { return layers_.LayerCount(); }
  int CurrentLayer() const override { return layers_.CurrentLayer(); }
  TIEBitmap* LayerBitmap(int index) override { return layers_.LayerBitmap(index); }
  bool SaveLayers(std::ostream& s, bool fullCurrent) override { return layers_.SaveLayers(s, fullCurrent); }
  bool LoadLayerRecord(const std::uint8_t* id16, std::istream& record, std::uint32_t length) override {
    return layers_.LoadLayerRecord(id16, record, length);
  }

  // ---- layers: the picture is layer 0; what is shown is what the layer painter draws ----
  // The object view itself, so that its DrawLayersTo draws the objects in and its merge
  // leaves them out.
  TImageVect& Layers() { return layers_; }

  // ---- overlay objects: captions and clip art drawn after their layer, on screen and into
  // every flattened picture; merges leave them out, so they stay live ----
  TImageVect& Objects() { return layers_; }
  bool IsObjectView() const override { return true; }
  bool SaveObjects(std::ostream& s) override { return layers_.SaveObjects(s); }
  bool LoadObjects(std::istream& s) override { return layers_.LoadObjects(s); }
  bool SaveObjectsAndLayers(std::ostream& s) override { return layers_.SaveObjectsAndLayers(s); }
  bool LoadObjectsAndLayers(std::istream& s) override { return layers_.LoadObjectsAndLayers(s); }
  int AddObjectFromTemplate() { return layers_.AddObjectFromTemplate(); }
  void RemoveObject(int hobj) { layers_.RemoveObject(hobj); }
  void DeselectAllObjects() { layers_.DeselectAllObjects(); }
  void DeleteAllObjects() { layers_.DeleteAllObjects(); }
  void AddToObjectSelection(int hobj) { layers_.AddToObjectSelection(hobj); }
  int ObjectsCount() const { return layers_.ObjectsCount(); }
  TVectObjectRecord* ObjectRecord(int hobj) { return layers_.ObjectRecord(hobj); }
  void SetObjectStyleFlags(int hobj, std::uint8_t flags) { layers_.SetObjectStyleFlags(hobj, flags); }
  // The picture as saved and printed: every visible layer with its objects, at full size.
  // False, with dest empty, when memory ran out: a caller that went on would save or print
  // an empty picture.
  bool DrawLayersTo(TIEBitmap& dest) { return layers_.DrawLayersTo(dest); }
  // Merges the layers into the picture (objects stay above it) and repaints. False, with the
  // layers as they were, when memory ran out.
  bool MergeAllLayers();
  void FlattenAlpha(bool merge) { layers_.FlattenAlpha(merge); }
  // An object is dragged with the mouse: drawing goes plain until the left button has been up
  // for a moment, then the full drawing returns.
  void BeginObjectInteraction();
  bool ObjectInteraction() const { return layers_.Interacting; }

  // ---- the object tools and the caption editor (objecttools.cpp) ----
  unsigned MouseInteractVt() const { return mouseInteractVt_; }
  void SetMouseInteractVt(unsigned items);
  void BringObjectToTop(int hobj) { layers_.BringObjectToTop(hobj); }
  void SendObjectToBottom(int hobj) { layers_.SendObjectToBottom(hobj); }
  const std::vector<int>& SelectedObjects() const { return layers_.ObjectSelection(); }
  int SelectedObjectsCount() const { return int(layers_.ObjectSelection().size()); }
  // How far from an object or one of its grips, in viewport pixels, a click still picks it.
  int PickDistance = 10;
  // The box a drag is putting out (viewport coordinates, inclusive), drawn over the picture on
  // the widget only while that drag lasts; nothing to draw it no more.
  void SetRubberBand(std::optional<QRect> viewRect);
  std::optional<QRect> RubberBand() const { return tool_ ? rubberBand_ : std::nullopt; }
  // The caption under edit, or -1.
  int EditedObject() const { return layers_.EditedObject; }
  // Starts editing a caption: the caret at the character under the viewport point, or the
  // whole text selected when there is no point.
  void BeginTextEdit(int hobj, std::optional<QPoint> caretAt = std::nullopt);
  void EndTextEdit();
  // The caption editor's control while a caption is edited, else nullptr.
  TIETextControl* TextEditor() { return textEditor_.get(); }
  // After a format was applied to the editor from outside: keep it and repaint.
  void TextEditFormatChanged() { TextEditChanged(true); }
  // The object tools report here; each raises its signal.
  void NotifyNewObject(int hobj) {
    layers_.DoNewObject(hobj);
    emit NewObject(hobj);
  }
  void NotifyObjectClick(int hobj) {
    layers_.DoObjectClick(hobj);
    emit ObjectClick(hobj);
  }
 signals:
  void NewObject(int hobj);
  void ObjectClick(int hobj);
  void ActivateTextEdit();
  void DeactivateTextEdit();
  void TextEditCursorMoved();
  void TextKeyDown();
  // Any button let go over the view, at a point of the view's client area.
  void ViewMouseUp(Qt::MouseButton button, int x, int y);

 private:
  bool TextEditKey(QKeyEvent* e);
  void TextEditMouse(QMouseEvent* e, bool press);
  // Lays the edited caption out again and saves its text and formats into the object.
  void TextEditChanged(bool textChanged);
  bool TextEditHolds(QPoint viewPoint) const;
  void PaintTextEditor(QPainter& p);
  void TextEditDoubleClick(QMouseEvent* e);
  unsigned mouseInteractVt_ = 0;
  TIERect editorRect_;  // viewport coordinates of the caption under edit
  int selectAnchor_ = 0;
  std::unique_ptr<TIETextControl> textEditor_;
  bool textSelecting_ = false;
  std::optional<QRect> rubberBand_;
  void PaintRubberBand(QPainter& p);

 protected:
  void keyPressEvent(QKeyEvent*) override;
  void mouseDoubleClickEvent(QMouseEvent*) override;
  bool event(QEvent*) override;

 public:

  // ---- the picture ----
  // Replaces the picture object (the change callbacks hear kind 0); returns the old one.
  std::unique_ptr<TIEBitmap> ReplacePicture(std::unique_ptr<TIEBitmap> picture);
  // Shows a copy of source.
  void AssignPicture(const TIEBitmap& source);

  // ---- zoom ----
  // The picture's resolution in pixels per inch: 96 until a file gives one.
  int DpiX = 96, DpiY = 96;

  double Zoom() const { return zoom_; }  // per cent; 100 shows the picture pixel for pixel
  void SetZoom(double percent);
  void Fit();  // the largest zoom that shows the whole picture
  TResampleFilter ZoomFilter = rfFastLinear;
  static constexpr double kMinZoom = 0.01;
  static constexpr double kMaxZoom = 10000.0;

  // ---- mouse tools and selection ----
  unsigned MouseInteract() const { return mouseInteract_; }
  void SetMouseInteract(unsigned items);
  void Select(int x1, int y1, int x2, int y2);  // inclusive, picture coordinates
  void SelectEllipse(int x1, int y1, int x2, int y2);
  void Deselect();
  bool Selected() const { return HasSelection(); }
  void SetSelectionGrips(QColor c1, QColor c2, int size, bool extended, int shape);
  void SetSelectionGrips(QColor c1, QColor c2, Qt::BrushStyle brush, int size, bool extended, int shape);
  // The bounding box of the selection as drawn (inclusive); false when nothing is selected.
  bool SelectionBox(int& x1, int& y1, int& x2, int& y2) const;
  TIESelectionShape SelectionShape() const { return selection_.Shape(); }
  // The selection itself, for the mouse tools; after changing it, call SelectionEdited().
  TSelectionModel& Selection() { return selection_; }
  const TSelectionModel& Selection() const { return selection_; }
  void SelectionEdited();
  // Picture pixel → viewport point, the mapping the selection's grips are placed by.
  TSelectionModel::PixelToScreen PixelMap() const;
  // Every drag draws a new selection, as with Alt held: a drag that starts inside the
  // selection does not move it. Grips still resize.
  bool AlwaysAltSelection = false;
  // The grip under a viewport point, or iegNone.
  int GripAt(QPoint viewPoint) const;
  // The viewport point at the centre of a grip of the current selection.
  QPoint GripCenter(int grip) const;

  // Replaces the picture with an empty width × height one filled with the background.
  void ResetPicture(int width = 1, int height = 1);

  // ---- display mapping ----
  // Picture coordinates of a point of the viewport (may lie outside the picture).
  QPointF ViewToPicture(QPointF p) const;
  QPointF PictureToView(QPointF p) const;
  // The picture pixel that a viewport pixel shows (outside the picture beyond its edges).
  QPoint ViewToPixel(QPoint p) const;
  // The first viewport column and row that show picture pixel p.
  QPoint PixelToView(QPoint p) const;
  // The size of the whole picture on screen at the current zoom, in viewport pixels.
  QSize DisplaySize() const;
  // Where the picture's left and top edges are in the viewport.
  QPoint DisplayOrigin() const;

 signals:
  void SelectionChanged();
  void ZoomChanged(double percent);
  void PictureWasChanged();
  void MouseMovedOnPicture(int x, int y);

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
  void scrollContentsBy(int dx, int dy) override;
  void showEvent(QShowEvent*) override;
  void hideEvent(QHideEvent*) override;

 private:
  // Content coordinate (0 at the picture's left edge on screen) → picture column; the one
  // rule both the painting and the mouse use, so what is under the mouse is what is shown.
  std::int64_t ContentToPixel(std::int64_t c) const;
  std::int64_t PixelToContent(std::int64_t p) const;  // first content coordinate of pixel p
  QPoint CenteringOffset() const;
  void UpdateScrollBars();
  void SyncMaskSize();
  void BuildMask();
  void SetSelectionBox(TIESelectionShape shape, int x1, int y1, int x2, int y2);
  void InvalidateDisplay(bool pictureToo);
  void UpdateMarching();
  void RenderBuffer();
  // The picture as the processing sees it (the current layer's bitmap) and the base picture
  // that the display is measured on (layer 0).
  TIEBitmap* Pic() const { return const_cast<TImageVect&>(layers_).PictureBitmap(); }
  const TIEBitmap* Base() const { return const_cast<TImageVect&>(layers_).LayerBitmap(0); }
  void PaintSelection(QPainter& p);
  QRect SelectionViewRect() const;

  TImageVect layers_;  // the layers and the objects above them
  QTimer interactionTimer_;
  TIEMask mask_;
  bool maskDirty_ = false;
  TSelectionModel selection_;
  TColor background_ = clAppWorkSpace;
  double zoom_ = 100.0;
  unsigned mouseInteract_ = miNone;
  std::vector<std::pair<int, ChangeCallback>> callbacks_;
  int nextHandle_ = 1;
  std::unique_ptr<TViewTool> tool_;  // the tool whose drag is under way

  QColor gripColor1_ = Qt::black, gripColor2_ = Qt::white;
  Qt::BrushStyle gripBrush_ = Qt::NoBrush;
  int gripShape_ = 0;
  QTimer marchTimer_;
  int marchPhase_ = 0;

  // The rendered viewport and the display's column and row tables, drawn with the same rule
  // the mouse uses.
  TIEBitmap back_;
  TIERenderTables displayTables_;
  bool bufferValid_ = false;
};
