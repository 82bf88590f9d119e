// The editing view: shows the picture bitmap with zoom and scroll bars, offers the mouse
// tools (rectangle and ellipse selection) and serves the processing component as its view.
#pragma once

#include <QAbstractScrollArea>
#include <QColor>
#include <memory>
#include <vector>

#include "core/globalsettings.h"
#include "core/iebitmap.h"
#include "proc/iemask.h"
#include "proc/ieview.h"

// What the mouse does in the view.
enum TIEMouseInteractItem : unsigned {
  miNone = 0,
  miSelect = 1 << 0,        // rectangle selection
  miSelectCircle = 1 << 1,  // ellipse selection
  miScroll = 1 << 2,
};

class TImageView : public QAbstractScrollArea, public IIEView {
  Q_OBJECT
 public:
  explicit TImageView(QWidget* parent = nullptr);
  ~TImageView() override;

  // ---- the view interface of the engine ----
  TIEBitmap* PictureBitmap() override { return bitmap_.get(); }
  bool HasSelection() const override;
  TIEMask* SelectionMask() override { return &mask_; }
  TColor BackgroundColor() const override { return background_; }
  void SetBackgroundColor(TColor c) override;
  void RefreshView() override;
  void PictureChanged() override;
  int RegisterChangeCallback(ChangeCallback cb) override;
  void UnregisterChangeCallback(int handle) override;

  // ---- zoom ----
  double Zoom() const { return zoom_; }  // per cent; 100 shows the picture pixel for pixel
  void SetZoom(double percent);
  void Fit();  // the largest zoom that shows the whole picture
  TResampleFilter ZoomFilter = rfFastLinear;

  // ---- mouse tools and selection ----
  unsigned MouseInteract() const { return mouseInteract_; }
  void SetMouseInteract(unsigned items);
  void Select(int x1, int y1, int x2, int y2);  // inclusive, picture coordinates
  void SelectEllipse(int x1, int y1, int x2, int y2);
  void Deselect();
  bool Selected() const { return HasSelection(); }
  void SetSelectionGrips(QColor c1, QColor c2, int size, bool extended, int shape);

  // Replaces the picture with an empty width × height one filled with the background.
  void ResetPicture(int width = 1, int height = 1);
  // Picture coordinates of a point of the viewport (may lie outside the picture).
  QPointF ViewToPicture(QPointF p) const;
  QPointF PictureToView(QPointF p) const;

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

 private:
  void UpdateScrollBars();
  std::unique_ptr<TIEBitmap> bitmap_;
  TIEMask mask_;
  bool selected_ = false;
  TColor background_ = clAppWorkSpace;
  double zoom_ = 100.0;
  unsigned mouseInteract_ = miNone;
  std::vector<std::pair<int, ChangeCallback>> callbacks_;
  int nextHandle_ = 1;
  QPoint dragStart_;
  bool dragging_ = false;
  QColor gripColor1_ = Qt::black, gripColor2_ = Qt::white;
  int gripSize_ = 4;
  bool gripsExtended_ = true;
  int gripShape_ = 0;
};
