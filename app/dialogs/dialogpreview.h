// The preview pane docked at the right of the open dialogs: a small picture of the file the
// dialog shows now, its size, resolution and file size, and a "Preview" check box that turns
// it off.
#pragma once

#include <QImage>
#include <QWidget>
#include <functional>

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

  TPreviewImageView* PictureView1;
  QLabel* Label1;
  QCheckBox* CheckBox1;
  // The selection handler of the open dialog the pane is docked in; checking "Preview" runs it.
  std::function<void()> SelectionHandler;

  void CheckBox1Click();
  // Loads the file into the pane and describes it; blanks the pane and gives false when it is
  // no file or cannot be read.
  bool ShowFile(const QString& path);
  void Blank();

  // The largest side the pane keeps of a picture.
  static constexpr int kThumbSide = 512;
};
