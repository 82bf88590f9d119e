// The thumbnail strip: one row of cells in a horizontal scroll area, each cell a reduced copy
// of a bitmap put into it. The main window's preview strips fill it; a click or an arrow key
// selects a cell and tells the window.
//
// A cell keeps the largest copy of its bitmap that fits ThumbWidth × ThumbHeight with the
// bitmap's aspect (made with ThumbnailResampleFilter), so a bitmap of exactly that size is
// kept as it is. Cells are drawn pixel for pixel, centred in their slot, alpha over the
// background.
//
// Every slot position comes from CellRect, so a later grid layout (several rows, vertical
// scrolling) changes that one place; cells from files and a background loader are not here.
#pragma once

#include <QAbstractScrollArea>
#include <QColor>
#include <QImage>
#include <memory>
#include <vector>

#include "core/globalsettings.h"
#include "core/iebitmap.h"

class QFrame;
class TImageProc;

class TImageMView : public QAbstractScrollArea {
  Q_OBJECT
 public:
  explicit TImageMView(QWidget* parent = nullptr);
  ~TImageMView() override;

  // ---- cells ----
  int ImageCount() const { return static_cast<int>(cells_.size()); }
  void Clear();
  // An empty cell at k: appended when k is at or past the end, else the cells from k on
  // move up by one. A negative k inserts at 0.
  void InsertImage(int k);
  // The reduced copy of bitmap into cell k (nothing when k names no cell). False when the
  // copy could not be made; the cell is then empty.
  bool SetImage(int k, const TIEBitmap& bitmap);
  // The top-left ThumbWidth × ThumbHeight area of bitmap (less where the bitmap is smaller),
  // unscaled.
  bool SetImageRect(int k, const TIEBitmap& bitmap);
  // The stored copy of cell k; nullptr when k names no cell.
  TIEBitmap* ImageBitmap(int k);
  // Call after changing a cell's bitmap from outside, so it is drawn anew.
  void UpdateImage(int k);

  // ---- selection ----
  // Selects cell k (-1: none) and scrolls it into view; raises no ImageSelect.
  void SetSelectedItem(int k);
  int SelectedImage() const { return selected_; }
  TIEBitmap* SelectedBitmap() { return ImageBitmap(selected_); }
  // A copy of the selected cell as Qt shows it; null when nothing is selected.
  QImage SelectedImageAsQImage() const;

  // ---- sizes and filters ----
  int ThumbWidth() const { return thumbWidth_; }
  int ThumbHeight() const { return thumbHeight_; }
  void SetThumbWidth(int w);   // at least 1
  void SetThumbHeight(int h);  // at least 1
  // The size a w × h bitmap is kept at in a cell of tw × th: the largest with its aspect,
  // each side at least 1, rounded halves to even.
  static QSize FitSize(int w, int h, int tw, int th);
  TResampleFilter ThumbnailResampleFilter = rfFastLinear;  // making a cell
  TResampleFilter ThumbnailDisplayFilter = rfFastLinear;   // drawing a cell that does not fit its slot

  // ---- look ----
  int HorizBorder() const { return horizBorder_; }
  int VertBorder() const { return vertBorder_; }
  int SelectionWidth() const { return selectionWidth_; }
  void SetBorders(int horiz, int vert, int selectionWidth);
  void SetBackground(QColor c);
  QColor Background() const { return background_; }
  QColor SelectionColor() const { return selectionColor_; }
  void SetSelectionColor(QColor c);
  // The slot of cell k in viewport coordinates, and the cell's image inside it.
  QRect CellRect(int k) const;
  QRect ImageRect(int k) const;
  // The cell under a viewport point, or -1.
  int CellAt(QPoint viewportPoint) const;
  // The height that shows a whole row of cells, the scroll bar and the bevel.
  int RowHeight() const;
  QFrame* Bevel() const { return bevel_; }

  // ---- processing ----
  // The strip's own processing component on the selected cell (none selected: on nothing),
  // made on first use with AutoUndo off. Whatever it changes is drawn anew.
  TImageProc& Proc();

  // One scroll line (one slot) left (direction < 0) or right (direction > 0).
  void ScrollLine(int direction);

  // ---- the grid use: as many columns as the width holds, rows under a vertical bar, each
  // cell with the file it shows (filled by TImageMIO) ----
  void SetGridLayout(bool on);
  bool GridLayout() const { return grid_; }
  int GridColumns() const;
  QString ImageFileName(int k) const;  // empty when k names no cell
  void SetImageFileName(int k, const QString& path);

 signals:
  // The user chose cell index (a press on a cell, the selected one too, or an arrow key).
  void ImageSelect(int index);
  // A wheel turn with a vertical delta (wheelDelta > 0: away from the user). Wheel events
  // without one scroll the strip sideways as Qt does and raise nothing.
  void MouseWheel(Qt::KeyboardModifiers shift, int wheelDelta, QPoint pos, bool* handled);
  // A double click on a cell (after the press that chose it).
  void ImageDblClick();

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
  void keyPressEvent(QKeyEvent*) override;
  void wheelEvent(QWheelEvent*) override;
  void mouseDoubleClickEvent(QMouseEvent*) override;

 private:
  struct Cell {
    std::unique_ptr<TIEBitmap> bitmap;
    QImage shown;  // what is drawn; rebuilt when null
    QString source;  // the file the cell shows, in the grid use
  };
  int SlotWidth() const { return thumbWidth_ + 2 * horizBorder_; }
  int SlotHeight() const { return thumbHeight_ + 2 * vertBorder_; }
  void UpdateScrollRange();
  void EnsureVisible(int k);
  void ChooseByUser(int k);
  const QImage& Shown(int k);

  std::vector<Cell> cells_;
  int selected_ = -1;
  int thumbWidth_ = 130, thumbHeight_ = 90;
  int horizBorder_ = 4, vertBorder_ = 4, selectionWidth_ = 4;
  QColor background_;
  QColor selectionColor_;
  QFrame* bevel_ = nullptr;
  std::unique_ptr<TImageProc> proc_;
  bool grid_ = false;
  QRect GridCellRect(int k) const;
  int GridCellAt(QPoint p) const;
  void GridUpdateScrollRange();
  void GridEnsureVisible(int k);
};
