// The input/output component's parameter dialog: the settings of one writer's page beside two
// panes at 100 %, the picture as it is and as that writer will put it on disk. TImageIO's
// DoPreviews runs it.
//
// The result pane is the real thing: the whole picture goes through the writer's own encoder
// into memory and is read back through the reader, so it shows (and counts the bytes of)
// exactly what a save with these settings writes. That encode runs on a worker thread, one
// at a time, started by a short single-shot timer after the last change, so typing stays
// quick and a large picture leaves the dialog usable while its preview is being made.
#pragma once

#include <QDialog>
#include <QImage>
#include <QScrollArea>
#include <QSpinBox>
#include <memory>
#include <thread>

#include "imageio.h"

class QCheckBox;
class QLabel;
class QTimer;

// The pages DoPreviews knows; another page number opens nothing.
constexpr int kParamsPageJPEG = 4;
constexpr int kParamsPageGIF = 16;

namespace pictavo::io {

// A scrollable pane that shows a picture at 100 %.
class TPreviewPane : public QScrollArea {
  Q_OBJECT
 public:
  explicit TPreviewPane(QWidget* parent = nullptr);
  // The pane keeps the bitmap (it draws from its rows); a null one shows an empty area of the
  // given size, so that a pane waiting for its picture still scrolls like its partner.
  void SetPicture(std::shared_ptr<TIEBitmap> picture, int width, int height);
  const TIEBitmap* Picture() const { return picture_.get(); }

 private:
  class TCanvas;
  std::shared_ptr<TIEBitmap> picture_;
  TCanvas* canvas_;
};

class TIOParamsDialog : public QDialog {
  Q_OBJECT
 public:
  // Starts from io's settings; accept() writes them back into io, reject() leaves io alone.
  TIOParamsDialog(TImageIO& io, int page, QWidget* parent = nullptr);
  ~TIOParamsDialog() override;
  void accept() override;

  int Page() const { return page_; }
  // The settings as the fields hold them now.
  TImageIO::TSaveParams CurrentParams() const;
  // True from a change until the preview of the fields' current settings is shown.
  bool PreviewPending() const { return pending_; }
  // The bytes the writer produced for the preview shown; -1 before the first one, or when the
  // writer refused the picture.
  long long ResultBytes() const { return resultBytes_; }

 signals:
  void PreviewUpdated();

 private:
  struct TJob;
  void SettingsChanged();
  void StartPreview();
  void PreviewDone(std::shared_ptr<TJob> job);
  void Follow(QScrollArea* from, QScrollArea* to);
  void JoinWorker();

  TImageIO& io_;
  const int page_;
  std::shared_ptr<const TIEBitmap> source_;  // the picture as 24-bit colour, read by the worker
  QSpinBox* quality_ = nullptr;
  QSpinBox* smooth_ = nullptr;
  QCheckBox* huffman_ = nullptr;
  QCheckBox* progressive_ = nullptr;
  QCheckBox* lock_ = nullptr;
  TPreviewPane* original_ = nullptr;
  TPreviewPane* result_ = nullptr;
  QLabel* resultSize_ = nullptr;
  QTimer* timer_ = nullptr;
  std::thread worker_;
  bool pending_ = true;
  bool following_ = false;
  long long resultBytes_ = -1;
  unsigned generation_ = 0;
};

}  // namespace pictavo::io
