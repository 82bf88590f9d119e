// The thumbnail strip: one row of cells in a horizontal scroll area, each cell a reduced copy
// of a bitmap put into it. The main window's preview strips fill it; a click or an arrow key
// selects a cell and tells the window.
//
// A cell keeps the largest copy of its bitmap that fits ThumbWidth × ThumbHeight with the
// bitmap's aspect (made with ThumbnailResampleFilter), so a bitmap of exactly that size is
// kept as it is. Cells are drawn pixel for pixel, centred in their slot, alpha over the
// background.
//
// Every slot position comes from CellRect, so the grid layout (several rows, vertical
// scrolling) changes that one place.
//
// Cells that show a file (the grid use) are filled by a loader and kept in a cache of
// ThumbnailCacheSize decoded thumbnails: the cells nearest the visible ones are asked for
// first, the others are dropped, least recently shown first, and asked for again when they
// come back into view. A cell keeps its file whether its thumbnail is held or not.
#pragma once

#include <QAbstractScrollArea>
#include <QColor>
#include <QImage>
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/globalsettings.h"
#include "core/iebitmap.h"

class QFrame;
class TImageProc;

// One thumbnail asked of the loader: the file of cell `index`, to be made at most
// width × height with the filter. `live` stays true while the cell still wants it; the loader
// may skip a request whose flag has gone false, and the view ignores what comes back for it.
struct TThumbRequest {
  int index = -1;
  QString path;
  int width = 0, height = 0;
  TResampleFilter filter = rfFastLinear;
  int priority = 0;  // higher first: the visible cells, then outwards
  std::shared_ptr<std::atomic<bool>> live;
};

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

  // ---- the thumbnail cache of the cells that show files ----
  using ThumbnailLoader = std::function<void(const TThumbRequest&)>;
  // Without a loader, file cells are never filled.
  void SetThumbnailLoader(ThumbnailLoader loader);
  void SetThumbnailCacheSize(int n);  // at least 1
  int ThumbnailCacheSize() const { return cacheSize_; }
  // The decoded thumbnails of file cells held now, and the requests still out.
  int HeldThumbnails() const { return static_cast<int>(held_.size()); }
  int PendingThumbnails() const;
  bool ThumbnailHeld(int k) const;
  // Asks the loader for the wanted cells that are neither held nor asked for, and forgets the
  // requests of cells no longer wanted. Runs by itself on scrolling, resizing and new cells.
  void FetchThumbnails();
  // The answer to a request, on the GUI thread: the thumbnail made from the file (empty: the
  // file could not be read). Ignored unless the request is still live.
  void DeliverThumbnail(const TThumbRequest& request, TIEBitmap& thumbnail);
  // The reduced copy kept for a bitmap in a tw × th cell (what SetImage keeps); thread-safe.
  static bool MakeThumbnail(const TIEBitmap& source, int tw, int th, TResampleFilter filter, TIEBitmap& out);

 signals:
  // The user chose cell index (a press on a cell, the selected one too, or an arrow key).
  void ImageSelect(int index);
  // A wheel turn with a vertical delta (wheelDelta > 0: away from the user). Wheel events
  // without one scroll the strip sideways as Qt does and raise nothing.
  void MouseWheel(Qt::KeyboardModifiers shift, int wheelDelta, QPoint pos, bool* handled);
  // A double click on a cell (after the press that chose it), or Enter on the selected cell.
  void ImageDblClick();
  // A file cell's thumbnail arrived and is held.
  void ThumbnailLoaded(int index);

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
  void keyPressEvent(QKeyEvent*) override;
  void wheelEvent(QWheelEvent*) override;
  void mouseDoubleClickEvent(QMouseEvent*) override;

 private:
  enum TThumbState : std::uint8_t { tsNone, tsAsked, tsHeld, tsFailed };
  struct Cell {
    std::unique_ptr<TIEBitmap> bitmap;
    QImage shown;  // what is drawn; rebuilt when null
    QString source;  // the file the cell shows, in the grid use
    TThumbState state = tsNone;  // of a file cell's thumbnail
    bool wanted = false;
    std::uint64_t lastShown = 0;
    std::shared_ptr<std::atomic<bool>> live;  // the request out, while asked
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
  void GridKey(QKeyEvent* event);
  // The cache.
  void VisibleCells(int& first, int& last) const;
  void ForgetRequest(Cell& c);
  void DropThumbnail(int k);
  void DropAllThumbnails();
  void ScheduleFetch();
  ThumbnailLoader loader_;
  int cacheSize_ = 100;
  std::vector<int> held_;    // file cells whose thumbnail is in memory
  std::vector<int> wanted_;  // nearest the visible area first
  std::uint64_t showClock_ = 0;
  bool fetchScheduled_ = false;
};
