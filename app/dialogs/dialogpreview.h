// The preview pane docked at the right of the open dialogs: a small picture of the file the
// dialog shows now, its size, resolution and file size, and a "Preview" check box that turns
// it off. Files are read on worker threads, so that a large one never holds up the dialog;
// each new selection stops the read of the one before.
#pragma once

#include <QImage>
#include <QThreadPool>
#include <QWidget>
#include <atomic>
#include <functional>
#include <memory>

class QCheckBox;
class QLabel;

// Shows a picture shrunk to fit (never enlarged), centred on the background colour.
class TPreviewImageView : public QWidget {
  Q_OBJECT
 public:
  explicit TPreviewImageView(QWidget* parent = nullptr);
  void SetPicture(const QImage& picture);
  void FillWithBackground() { SetPicture(QImage()); }
  const QImage& Picture() const { return picture_; }
  QColor Background;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QImage picture_;
};

class TDialogPreview1 : public QWidget {
  Q_OBJECT
 public:
  explicit TDialogPreview1(QWidget* parent = nullptr);
  // Stops the reads under way and waits for their threads.
  ~TDialogPreview1() override;

  TPreviewImageView* PictureView1;
  QLabel* Label1;
  QCheckBox* CheckBox1;
  // The selection handler of the open dialog the pane is docked in; checking "Preview" runs it.
  std::function<void()> SelectionHandler;

  void CheckBox1Click();
  // Blanks the pane and starts reading the file on a worker; the picture and its description
  // follow when the read is done, or the pane stays blank when the file cannot be read. False,
  // with nothing started, when the path is no file.
  bool ShowFile(const QString& path);
  // Blanks the pane and stops the read under way.
  void Blank();
  // Stops the read under way; what the pane shows stays.
  void StopReading();
  // A read is under way whose result the pane is waiting for.
  bool Busy() const { return current_ != nullptr; }
  // For tests: reads that stopped because the selection moved on before they were done.
  int StoppedReads() const { return stoppedReads_->load(); }

  // The largest side the pane keeps of a picture.
  static constexpr int kThumbSide = 512;

 private:
  struct TRead;
  struct TResult;
  static void Read(const std::shared_ptr<TRead>& read, TDialogPreview1* pane);
  void Show(const std::shared_ptr<TRead>& read, const TResult& result);

  QThreadPool pool_;
  std::shared_ptr<TRead> current_;
  std::shared_ptr<std::atomic<int>> stoppedReads_ = std::make_shared<std::atomic<int>>(0);
};
